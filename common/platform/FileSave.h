#pragma once
// Saves a user's file so that a failed or interrupted save leaves the old one
// whole: the bytes go to a temporary file beside the target (a symbolic link is
// followed, so it keeps pointing at its file), which gets the target's mode and
// owner, is synced, and is renamed over the target; then the folder is synced.
// Where a temporary cannot take the target's place, the file is written in place
// and a failed write puts the old bytes back.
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
