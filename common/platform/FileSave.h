#pragma once
// Saves a user's file with one promise: it reports success and the file holds
// the new bytes, or it reports the reason and the file holds the old bytes.
// The bytes go to a temporary file beside the target (a symbolic link is
// followed, so it keeps pointing at its file), which gets the target's mode and
// owner, is synced, and is renamed over the target; once renamed, the save is
// done (the folder is then synced where it can be). A file the user may not
// write is refused, never replaced. A temporary that a killed save left behind
// is removed by a later save of that file, once it is surely abandoned: made on
// this host by a process that is gone, untouched for a minute, a regular file
// of the user's own. Nothing else beside the file is ever removed.
//
// Where a temporary cannot take the target's place (several hard links, a
// folder that takes no new file, another user's file), the file is written in
// place, and only where its old bytes can be read back first: a failed write
// puts them back. What in place cannot promise: a process killed in the middle
// of that write can leave the file part new, part old.
//
// Use: FileSave save; if (auto why = save.open(path, 0600); !why.empty()) ...;
// then save.commit(bytes). What was not committed leaves no file behind.
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace common {

class FileSave {
public:
    FileSave() = default;
    ~FileSave();  // an uncommitted temporary goes
    FileSave(const FileSave&) = delete;
    FileSave& operator=(const FileSave&) = delete;

    // Gets ready to replace `path`; a new file is made with `newFileMode` (less
    // the umask). Empty string on success, else the reason; nothing is changed.
    std::string open(const std::string& path, mode_t newFileMode);
    // Writes the bytes and puts them in place. Empty string on success, else the
    // reason; the old file is then as it was.
    std::string commit(std::string_view bytes);

    // The file really written (links followed).
    const std::string& target() const { return m_target; }

private:
    enum class Way { None, Temporary, NamedTemporary, InPlace };

    std::string openTemporary();
    std::string openInPlace();
    std::string commitTemporary(std::string_view bytes);
    std::string commitInPlace(std::string_view bytes);
    int nameTemporary();
    void discard();

    Way m_way = Way::None;
    int m_fd = -1;
    std::string m_target;
    std::string m_dir;
    std::string m_tempPath;  // a temporary that has a name
    bool m_exists = false;
    mode_t m_mode = 0;
    mode_t m_newFileMode = 0;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

// Both steps at once.
std::string saveFile(const std::string& path, std::string_view bytes, mode_t newFileMode);

// Tests only: runs once the new bytes are written and synced, before they take
// the target's place (to kill a save there). Not for the program.
void setSaveHookBeforeRename(std::function<void()> hook);

} // namespace common
