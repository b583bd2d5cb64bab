// The save routine's promise under the faults that happen for real: it reports
// success and the file holds the new bytes, or it reports why and the file
// holds the old ones; either way no temporary is left beside it.
#include "platform/FileSave.h"
#include "platform/ProcessSignals.h"
#include "testing/FileFaults.h"
#include "testing/InotifyWatch.h"
#include "testing/SyscallFaults.h"
#include "testing/TempDir.h"
#include "testing/Unprivileged.h"
#include "testing/WithoutProc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace common;
using namespace common::testing;

namespace {

const std::string kOld = "old,content,the,user,keeps,";
const std::string kNew(4000, 'n');
const std::string kShortNew = "new";  // in place, shorter than the old bytes: their tail must come back too
constexpr rlim_t kSizeLimit = 64;  // room for the old bytes, not for the new

// A row's faults, any of them at once.
enum Fault : unsigned {
    None = 0,
    FileSizeLimit = 1u << 0,      // writes past the limit fail (EFBIG), as on a full disk
    FailingWrite = 1u << 1,       // the write of the new bytes fails (EIO)
    FailingSync = 1u << 2,        // every fsync fails (EIO)
    NoTmpfile = 1u << 3,          // a file system that cannot make an unnamed file
    ProgramsSizeLimit = 1u << 4,  // the limit, with SIGXFSZ only as each program's start leaves it
    FailingReadBack = 1u << 5,    // the read of the old bytes fails (EIO)
    FailingRename = 1u << 6,      // the rename over the target fails (EIO)
};

enum class Target { New, Plain, HardLinked };

struct Row {
    const char* name;
    Target target;
    mode_t fileMode;    // of an existing target
    mode_t folderMode;
    std::size_t nameLength;  // 0: a short name
    unsigned faults;
    bool unprivileged;  // permissions bind: run as a user that is not root
    const char* refusal;  // the reason given; nullptr: it saves
    const std::string& bytes = kNew;
};

constexpr mode_t kRW = 0600, kOpenFolder = 0755, kNoNewFile = 0555, kUnlisted = 0300;

const Row kRows[] = {
    {"read-only target", Target::Plain, 0444, kOpenFolder, 0, Fault::None, true, "Permission denied"},
    {"read-only hard-linked target", Target::HardLinked, 0444, kOpenFolder, 0, Fault::None, true,
     "Permission denied"},
    {"write-only target, folder takes no new file", Target::Plain, 0200, kNoNewFile, 0, Fault::None, true,
     "Permission denied"},
    {"write-only target, folder takes no new file, size limit", Target::Plain, 0200, kNoNewFile, 0,
     Fault::FileSizeLimit, true, "Permission denied"},
    {"write-only target, folder takes no new file, failing fsync", Target::Plain, 0200, kNoNewFile, 0,
     Fault::FailingSync, true, "Permission denied"},
    {"folder takes no new file", Target::Plain, kRW, kNoNewFile, 0, Fault::None, true, nullptr},
    {"folder takes no new file, size limit", Target::Plain, kRW, kNoNewFile, 0, Fault::FileSizeLimit, true,
     "File too large"},
    {"folder takes no new file, failing fsync", Target::Plain, kRW, kNoNewFile, 0, Fault::FailingSync, true,
     "Input/output error"},
    {"hard-linked target", Target::HardLinked, kRW, kOpenFolder, 0, Fault::None, false, nullptr},
    {"hard-linked target, size limit", Target::HardLinked, kRW, kOpenFolder, 0, Fault::FileSizeLimit, false,
     "File too large"},
    {"hard-linked target, failing write", Target::HardLinked, kRW, kOpenFolder, 0, Fault::FailingWrite, false,
     "Input/output error"},
    {"hard-linked target, failing read-back", Target::HardLinked, kRW, kOpenFolder, 0, Fault::FailingReadBack, false,
     "Input/output error"},
    {"hard-linked target, failing read-back, size limit", Target::HardLinked, kRW, kOpenFolder, 0,
     Fault::FailingReadBack | Fault::FileSizeLimit, false, "Input/output error"},
    {"folder takes no new file, failing read-back", Target::Plain, kRW, kNoNewFile, 0, Fault::FailingReadBack,
     true, "Input/output error"},
    {"hard-linked target, failing fsync", Target::HardLinked, kRW, kOpenFolder, 0, Fault::FailingSync, false,
     "Input/output error"},
    {"hard-linked target, shorter text, failing fsync", Target::HardLinked, kRW, kOpenFolder, 0,
     Fault::FailingSync, false, "Input/output error", kShortNew},
    {"hard-linked target, shorter text", Target::HardLinked, kRW, kOpenFolder, 0, Fault::None, false, nullptr,
     kShortNew},
    {"target, size limit", Target::Plain, kRW, kOpenFolder, 0, Fault::FileSizeLimit, false, "File too large"},
    {"target, failing write", Target::Plain, kRW, kOpenFolder, 0, Fault::FailingWrite, false,
     "Input/output error"},
    {"target, failing fsync", Target::Plain, kRW, kOpenFolder, 0, Fault::FailingSync, false, "Input/output error"},
    {"target, failing rename", Target::Plain, kRW, kOpenFolder, 0, Fault::FailingRename, false,
     "Input/output error"},
    {"new file, failing rename", Target::New, kRW, kOpenFolder, 0, Fault::FailingRename, false,
     "Input/output error"},
    {"folder without read permission", Target::Plain, kRW, kUnlisted, 0, Fault::None, true, nullptr},
    {"new file, folder without read permission", Target::New, kRW, kUnlisted, 0, Fault::None, true, nullptr},
    {"255-byte name", Target::Plain, kRW, kOpenFolder, NAME_MAX, Fault::None, false, nullptr},
    {"new file, 255-byte name", Target::New, kRW, kOpenFolder, NAME_MAX, Fault::None, false, nullptr},
    {"named temporary", Target::Plain, kRW, kOpenFolder, 0, Fault::NoTmpfile, false, nullptr},
    {"named temporary, new file", Target::New, kRW, kOpenFolder, 0, Fault::NoTmpfile, false, nullptr},
    {"named temporary, 255-byte name", Target::Plain, kRW, kOpenFolder, NAME_MAX, Fault::NoTmpfile, false,
     nullptr},
    {"named temporary, size limit", Target::Plain, kRW, kOpenFolder, 0, Fault::NoTmpfile | Fault::FileSizeLimit,
     false, "File too large"},
    {"named temporary, failing write", Target::Plain, kRW, kOpenFolder, 0, Fault::NoTmpfile | Fault::FailingWrite,
     false, "Input/output error"},
    {"named temporary, failing fsync", Target::Plain, kRW, kOpenFolder, 0, Fault::NoTmpfile | Fault::FailingSync,
     false, "Input/output error"},
    {"named temporary, failing rename", Target::Plain, kRW, kOpenFolder, 0,
     Fault::NoTmpfile | Fault::FailingRename, false, "Input/output error"},
    {"target, size limit, signal as the programs leave it", Target::Plain, kRW, kOpenFolder, 0,
     Fault::ProgramsSizeLimit, false, "File too large"},
    {"hard-linked target, size limit, signal as the programs leave it", Target::HardLinked, kRW, kOpenFolder, 0,
     Fault::ProgramsSizeLimit, false, "File too large"},
};

void fail(unsigned faults, std::size_t textSize)
{
    if (faults & Fault::ProgramsSizeLimit) {
        ::signal(SIGXFSZ, SIG_DFL);
        common::platform::ignoreFileSizeSignal();
    } else if (faults & Fault::FileSizeLimit) {
        ::signal(SIGXFSZ, SIG_IGN);
    }
    if (faults & (Fault::FileSizeLimit | Fault::ProgramsSizeLimit)) {
        const struct rlimit small{kSizeLimit, kSizeLimit};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    if (faults & Fault::FailingWrite) {
        ASSERT_TRUE(failSyscalls({{__NR_pwrite64, EIO, 2, static_cast<std::uint32_t>(textSize)}}));
    }
    if (faults & Fault::FailingSync) {
        ASSERT_TRUE(failSyscalls({{__NR_fsync, EIO}, {__NR_fdatasync, EIO}}));
    }
    if (faults & Fault::NoTmpfile) {
        ASSERT_TRUE(failSyscalls({{__NR_openat, EOPNOTSUPP, 2, O_TMPFILE & ~O_DIRECTORY, true}}));
    }
    if (faults & Fault::FailingReadBack) {
        ASSERT_TRUE(failSyscalls({{__NR_pread64, EIO}, {__NR_read, EIO}, {__NR_readv, EIO}, {__NR_preadv, EIO}}));
    }
    if (faults & Fault::FailingRename) {
        ASSERT_TRUE(failSyscalls({{__NR_rename, EIO}, {__NR_renameat, EIO}, {__NR_renameat2, EIO}}));
    }
}

// What saveFile() said in a child process under the fault: the reason, or
// empty for success; "killed" when the child did not end by itself.
std::string saveInChild(const std::string& path, const std::string& bytes, unsigned faults, bool unprivileged)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "no pipe";
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (unprivileged && !dropToUnprivileged())
            ::_exit(3);
        fail(faults, bytes.size());
        if (::testing::Test::HasFatalFailure())
            ::_exit(4);
        const std::string why = saveFile(path, bytes, 0600);
        const ssize_t written = ::write(pipeEnds[1], why.data(), why.size());
        ::_exit(written == static_cast<ssize_t>(why.size()) ? 0 : 5);
    }
    ::close(pipeEnds[1]);
    std::string why;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        why.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status))
        return "killed";
    if (WEXITSTATUS(status) != 0)
        return "child failed with " + std::to_string(WEXITSTATUS(status));
    return why;
}

// The hidden files written in a folder while it is watched: a named temporary
// is written under its name there; an unnamed one has none while written.
class TemporaryWatch {
public:
    explicit TemporaryWatch(const std::string& folder) : m_watch(folder, IN_CLOSE_WRITE) {}
    bool watching() const { return m_watch.watching(); }
    std::vector<std::string> hiddenWritten()
    {
        std::vector<std::string> names;
        for (const auto& event : m_watch.events(0))  // queued by the time the saving child has ended
            if (!event.name.empty() && event.name[0] == '.')
                names.push_back(event.name);
        return names;
    }

private:
    InotifyWatch m_watch;
};

// Which bytes a file holds, in a few words.
std::string held(const std::string& content)
{
    if (content == kOld)
        return "the old bytes";
    if (content == kNew || content == kShortNew)
        return "the new bytes";
    return std::to_string(content.size()) + " other bytes: " + content.substr(0, 40);
}

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(FileSave, KeepsItsPromiseUnderEachFault)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        TempDir tmp{"file-save"};
        const std::string folder = tmp.path("work");
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const std::string name = row.nameLength ? std::string(row.nameLength, 'a') : "saved.txt";
        const std::string file = "work/" + name;
        const std::string path = tmp.path(file);
        // A refused new file is not made at all.
        const bool madeOrKept = row.target != Target::New || !row.refusal;
        std::vector<std::string> entries;
        if (madeOrKept)
            entries.push_back(name);
        if (row.target != Target::New) {
            tmp.write(file, kOld);
            ASSERT_EQ(::chmod(path.c_str(), row.fileMode), 0);
        }
        if (row.target == Target::HardLinked) {
            ASSERT_EQ(::link(path.c_str(), (folder + "/other-link").c_str()), 0);
            entries.push_back("other-link");
        }
        std::sort(entries.begin(), entries.end());
        if (row.unprivileged)
            handOver(tmp.dir());
        TemporaryWatch temporaries(folder);  // while the folder may be read
        ASSERT_TRUE(temporaries.watching());
        ASSERT_EQ(::chmod(folder.c_str(), row.folderMode), 0);

        const std::string why = saveInChild(path, row.bytes, row.faults, row.unprivileged);
        const bool named = (row.faults & Fault::NoTmpfile) != 0;
        EXPECT_EQ(temporaries.hiddenWritten().size(), named ? 1u : 0u) << "not the route the row names";

        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        EXPECT_EQ(why, row.refusal ? row.refusal : "");
        if (row.target != Target::New) {
            EXPECT_EQ(modeOf(path), row.fileMode);
            ::chmod(path.c_str(), 0600);  // to read it back
        }
        if (madeOrKept) {
            EXPECT_EQ(held(tmp.read(file)), held(row.refusal ? kOld : row.bytes));
        }
        EXPECT_EQ(folderEntries(folder), entries) << "a temporary was left, or a link lost";
        if (row.target == Target::HardLinked) {
            EXPECT_EQ(tmp.read("work/other-link"), tmp.read(file));
        }
    }
}

// Sets a file's modification time `age` into the past (a link's own).
void age(const std::string& path, std::chrono::seconds age)
{
    timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    ::clock_gettime(CLOCK_REALTIME, &times[1]);
    times[1].tv_sec -= age.count();
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Names a user may keep beside "tracker.txt": dated backups and the like, and
// loose forms of them. No save of that file may touch any of them.
const char* const kUserFilesBeside[] = {
    ".tracker.txt.2023-11-30", "tracker.txt.2023-11-30", ".tracker.txt.1999-12-31", "tracker.txt.1999-12-31",
    ".tracker.txt.2024-1-5",   "tracker.txt.2024-1-5",   ".tracker.txt.bak",        "tracker.txt.bak",
    ".tracker.txt.orig",       "tracker.txt.orig",       "tracker.txt~",            ".tracker.txt~",
    ".tracker.txt. 4242-1-1",  ".tracker.txt.+4243-+1-0x1", ".tracker.txt.12345-0-0", ".tracker.txt.1-2-3",
};

TEST(FileSave, LeavesTheFilesAUserKeepsBesideIt)
{
    for (const unsigned route : {unsigned{Fault::None}, unsigned{Fault::NoTmpfile}}) {
        SCOPED_TRACE(route == Fault::None ? "unnamed temporary" : "named temporary");
        TempDir tmp{"file-save"};
        const std::string path = tmp.write("tracker.txt", kOld);
        std::vector<std::string> expected{"tracker.txt"};
        for (const char* name : kUserFilesBeside) {
            tmp.write(name, std::string("kept ") + name);
            age(tmp.path(name), std::chrono::hours(24 * 400));
            expected.emplace_back(name);
        }
        std::sort(expected.begin(), expected.end());

        EXPECT_EQ(saveInChild(path, kNew, route, false), "");
        EXPECT_EQ(held(tmp.read("tracker.txt")), held(kNew));
        EXPECT_EQ(folderEntries(tmp.dir()), expected) << "a file the user keeps was removed";
        for (const char* name : kUserFilesBeside)
            EXPECT_EQ(tmp.read(name), std::string("kept ") + name);
    }
}

// Kills a save of the file `name` once its named temporary holds the new bytes: what it left, and its pid.
void killSaveLeavingTemporary(const TempDir& tmp, const std::string& name, std::string& leftover, pid_t& pid)
{
    const std::string path = tmp.path(name);
    std::fflush(stdout);
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        fail(Fault::NoTmpfile, kNew.size());
        setSaveHookBeforeRename([] { ::raise(SIGKILL); });
        ::_exit(saveFile(path, kNew, 0600).empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(held(tmp.read(name)), held(kOld));
    const auto entries = folderEntries(tmp.dir());
    const auto left = std::find_if(entries.begin(), entries.end(), [&](const std::string& e) { return e != name; });
    ASSERT_NE(left, entries.end()) << "the killed save left no temporary";
    leftover = *left;
}

std::string tenDigits(unsigned long long value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%010llu", value);
    return text;
}

// A temporary's name ends in "<host>~<pid space>-<pid>-<serial>", ten digits
// each: the name with field `index` (0, 1, 2) spelt `text` instead.
std::string withField(const std::string& temporary, int index, const std::string& text)
{
    const std::size_t at = temporary.size() - 32 + static_cast<std::size_t>(index) * 11;
    return temporary.substr(0, at) + text + temporary.substr(at + 10);
}

// The name as another host of the same name length would give it.
std::string fromAnotherHost(const std::string& temporary)
{
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::size_t length = std::strlen(host);
    const std::size_t at = temporary.size() - 33 - length;
    EXPECT_EQ(temporary.substr(at, length), host) << "no host in " << temporary;
    std::string other = temporary;
    other[at + length - 1] = other[at + length - 1] == 'x' ? 'y' : 'x';
    return other;
}

// A save killed where the temporary has a name leaves it behind. A later save
// removes it once it is surely abandoned, and nothing that is not surely such
// a leftover of this host's: not a fresh one, not another host's or another
// pid space's, not one of a live process, no loose look-alike, nothing but a
// regular file of the user's own.
TEST(FileSave, RemovesOnlyWhatAKilledSaveOnThisHostAbandoned)
{
    for (std::size_t length : {std::size_t{0}, std::size_t{NAME_MAX}}) {
        SCOPED_TRACE(length);
        TempDir tmp{"file-save"};
        const std::string name = length ? std::string(length, 'b') : "saved.txt";
        const std::string path = tmp.write(name, kOld);
        std::string leftover;
        pid_t gone = 0;
        ASSERT_NO_FATAL_FAILURE(killSaveLeavingTemporary(tmp, name, leftover, gone));
        const std::string pid = tenDigits(static_cast<unsigned>(gone));
        ASSERT_EQ(withField(leftover, 1, pid), leftover) << "no pid where it belongs in " << leftover;

        std::string otherFile = leftover;
        otherFile[1] = otherFile[1] == 'c' ? 'd' : 'c';
        std::string otherSpace = leftover.substr(leftover.size() - 32, 10);
        otherSpace.back() = otherSpace.back() == '9' ? '8' : '9';
        std::string noMarker = leftover;
        noMarker.replace(noMarker.rfind(".~save~"), 7, ".~savf~");
        const struct {
            const char* why;
            std::string name;
        } lookAlikes[] = {
            {"another host's", fromAnotherHost(leftover)},
            {"another pid space's", withField(leftover, 0, otherSpace)},
            // What a save without /proc names: whose its pid is cannot be told, even where /proc is.
            {"an unknown pid space's", withField(leftover, 0, tenDigits(0))},
            {"a live process's", withField(leftover, 1, tenDigits(static_cast<unsigned>(::getpid())))},
            {"another file's", otherFile},
            {"no marker", noMarker},
            {"a blank in the pid", withField(leftover, 1, " " + pid.substr(1))},
            {"a signed pid", withField(leftover, 1, "+" + pid.substr(1))},
            {"a hexadecimal pid", withField(leftover, 1, "0x" + pid.substr(2))},
            {"a short pid", withField(leftover, 1, pid.substr(1))},
            {"a long pid", withField(leftover, 1, "0" + pid)},
        };
        std::vector<std::string> expected{name, leftover};
        for (const auto& look : lookAlikes) {
            SCOPED_TRACE(look.why);
            if (look.name.size() > NAME_MAX)
                continue;  // no such name to be had
            ASSERT_NE(look.name, leftover);
            tmp.write(look.name, "kept");
            expected.push_back(look.name);
        }
        // Named as this host's abandoned temporary would be, but no regular file of the user's.
        const std::string folder = withField(leftover, 2, tenDigits(1));
        const std::string link = withField(leftover, 2, tenDigits(2));
        const std::string othersFile = withField(leftover, 2, tenDigits(3));
        // A link to an old file of the user's: what it points at looks abandoned, the link is no leftover.
        const std::string linkToOldFile = withField(leftover, 2, tenDigits(4));
        const std::string oldFile = "notes.txt";
        ASSERT_EQ(::mkdir(tmp.path(folder).c_str(), 0700), 0);
        ASSERT_EQ(::symlink(name.c_str(), tmp.path(link).c_str()), 0);
        tmp.write(oldFile, "the user's notes");
        ASSERT_EQ(::symlink(oldFile.c_str(), tmp.path(linkToOldFile).c_str()), 0);
        expected.insert(expected.end(), {folder, link, oldFile, linkToOldFile});
        if (runningAsRoot()) {  // only root can give a file to another user
            tmp.write(othersFile, "another user's");
            ASSERT_EQ(::chown(tmp.path(othersFile).c_str(), kUnprivilegedId, kUnprivilegedId), 0);
            expected.push_back(othersFile);
        }
        for (const std::string& entry : expected)
            if (entry != name && entry != leftover)
                age(tmp.path(entry), std::chrono::minutes(10));
        // A gone process's, half a minute old: a save on its way might be that slow.
        const std::string halfMinuteOld = withField(leftover, 2, tenDigits(5));
        tmp.write(halfMinuteOld, "kept");
        age(tmp.path(halfMinuteOld), std::chrono::seconds(30));
        expected.push_back(halfMinuteOld);
        std::sort(expected.begin(), expected.end());

        // Its process is gone, but it is fresh: a save on its way might be that slow.
        EXPECT_EQ(saveInChild(path, kNew, Fault::None, false), "");
        EXPECT_EQ(folderEntries(tmp.dir()), expected);

        // Abandoned: the next save of the file, by its user, removes it and only it.
        age(tmp.path(leftover), std::chrono::seconds(61));
        handOver(tmp.dir());
        if (runningAsRoot()) {
            ASSERT_EQ(::chown(tmp.path(othersFile).c_str(), 0, 0), 0);
        }
        EXPECT_EQ(saveInChild(path, kShortNew, Fault::NoTmpfile, true), "");
        EXPECT_EQ(held(tmp.read(name)), held(kShortNew));
        expected.erase(std::find(expected.begin(), expected.end(), leftover));
        EXPECT_EQ(folderEntries(tmp.dir()), expected);
        EXPECT_EQ(tmp.read(oldFile), "the user's notes");
    }
}

// A minimal container or a chroot has no /proc: an unnamed temporary cannot be
// named there, so the named one is taken, and a leftover is kept, since whose
// it is cannot be told.
TEST(FileSave, SavesWhereProcIsNotMounted)
{
    TempDir tmp{"file-save"};
    const std::string path = tmp.write("saved.txt", kOld);
    std::string leftover;
    pid_t gone = 0;
    ASSERT_NO_FATAL_FAILURE(killSaveLeavingTemporary(tmp, "saved.txt", leftover, gone));
    age(tmp.path(leftover), std::chrono::minutes(10));
    // Named as a save without /proc names its temporary: in an unknown pid space, its pid tells nothing.
    const std::string unknownSpace = withField(leftover, 0, tenDigits(0));
    tmp.write(unknownSpace, "kept");
    age(tmp.path(unknownSpace), std::chrono::minutes(10));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

    const bool ran = withoutProc([&] {
        EXPECT_EQ(saveFile(path, kNew, 0600), "");
        EXPECT_EQ(saveFile(tmp.path("new.txt"), kShortNew, 0600), "");
    });
    if (!ran)
        GTEST_SKIP() << "no mount namespace to hide /proc in";
    EXPECT_EQ(held(tmp.read("saved.txt")), held(kNew));
    EXPECT_EQ(modeOf(path), 0640u);
    EXPECT_EQ(held(tmp.read("new.txt")), held(kShortNew));
    std::vector<std::string> expected{"new.txt", "saved.txt", leftover, unknownSpace};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderEntries(tmp.dir()), expected);
}

} // namespace
