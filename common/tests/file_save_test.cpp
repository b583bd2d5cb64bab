// The save routine's promise under the faults that happen for real: it reports
// success and the file holds the new bytes, or it reports why and the file
// holds the old ones; either way no temporary is left beside it.
#include "platform/FileSave.h"
#include "testing/FileFaults.h"
#include "testing/SyscallFaults.h"
#include "testing/TempDir.h"
#include "testing/Unprivileged.h"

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

enum class Fault {
    None,
    FileSizeLimit,  // writes past the limit fail (EFBIG), as on a full disk
    FailingWrite,   // the write of the new bytes fails (EIO)
    FailingSync,    // every fsync fails (EIO)
    NoTmpfile,      // a file system that cannot make an unnamed file
};

enum class Target { New, Plain, HardLinked };

struct Row {
    const char* name;
    Target target;
    mode_t fileMode;    // of an existing target
    mode_t folderMode;
    std::size_t nameLength;  // 0: a short name
    Fault fault;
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
    {"folder without read permission", Target::Plain, kRW, kUnlisted, 0, Fault::None, true, nullptr},
    {"new file, folder without read permission", Target::New, kRW, kUnlisted, 0, Fault::None, true, nullptr},
    {"255-byte name", Target::Plain, kRW, kOpenFolder, NAME_MAX, Fault::None, false, nullptr},
    {"new file, 255-byte name", Target::New, kRW, kOpenFolder, NAME_MAX, Fault::None, false, nullptr},
    {"named temporary", Target::Plain, kRW, kOpenFolder, 0, Fault::NoTmpfile, false, nullptr},
    {"named temporary, new file", Target::New, kRW, kOpenFolder, 0, Fault::NoTmpfile, false, nullptr},
    {"named temporary, 255-byte name", Target::Plain, kRW, kOpenFolder, NAME_MAX, Fault::NoTmpfile, false,
     nullptr},
    {"named temporary, size limit", Target::Plain, kRW, kOpenFolder, 0, Fault::FileSizeLimit, false,
     "File too large"},
};

void fail(Fault fault, std::size_t textSize)
{
    switch (fault) {
    case Fault::None:
        return;
    case Fault::FileSizeLimit: {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit small{kSizeLimit, kSizeLimit};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        return;
    }
    case Fault::FailingWrite:
        ASSERT_TRUE(failSyscalls({{__NR_pwrite64, EIO, 2, static_cast<std::uint32_t>(textSize)}}));
        return;
    case Fault::FailingSync:
        ASSERT_TRUE(failSyscalls({{__NR_fsync, EIO}, {__NR_fdatasync, EIO}}));
        return;
    case Fault::NoTmpfile:
        ASSERT_TRUE(failSyscalls({{__NR_openat, EOPNOTSUPP, 2, O_TMPFILE & ~O_DIRECTORY, true}}));
        return;
    }
}

// What saveFile() said in a child process under the fault: the reason, or
// empty for success; "killed" when the child did not end by itself.
std::string saveInChild(const std::string& path, const std::string& bytes, Fault fault, bool unprivileged)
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
        fail(fault, bytes.size());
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

// The name a save by process `pid` gives its temporary of `name`.
std::string leftoverOf(const std::string& name, pid_t pid)
{
    const std::string suffix = "." + std::to_string(pid) + "-0-0";
    return "." + name.substr(0, NAME_MAX - 1 - suffix.size()) + suffix;
}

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
        std::vector<std::string> entries{name};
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
        ASSERT_EQ(::chmod(folder.c_str(), row.folderMode), 0);

        const std::string why = saveInChild(path, row.bytes, row.fault, row.unprivileged);

        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        EXPECT_EQ(why, row.refusal ? row.refusal : "");
        if (row.target != Target::New) {
            EXPECT_EQ(modeOf(path), row.fileMode);
            ::chmod(path.c_str(), 0600);  // to read it back
        }
        EXPECT_EQ(held(tmp.read(file)), held(row.refusal ? kOld : row.bytes));
        EXPECT_EQ(folderEntries(folder), entries) << "a temporary was left, or a link lost";
        if (row.target == Target::HardLinked) {
            EXPECT_EQ(tmp.read("work/other-link"), tmp.read(file));
        }
    }
}

// A save killed where the temporary has a name leaves it behind: the next
// save of that file removes it, and only what is surely such a leftover.
TEST(FileSave, NextSaveRemovesWhatAKilledSaveLeft)
{
    for (std::size_t length : {std::size_t{0}, std::size_t{NAME_MAX}}) {
        SCOPED_TRACE(length);
        TempDir tmp{"file-save"};
        const std::string name = length ? std::string(length, 'b') : "saved.txt";
        const std::string path = tmp.write(name, kOld);

        std::fflush(stdout);
        const pid_t killed = ::fork();
        ASSERT_GE(killed, 0);
        if (killed == 0) {
            fail(Fault::NoTmpfile, kNew.size());
            setSaveHookBeforeRename([] { ::raise(SIGKILL); });
            ::_exit(saveFile(path, kNew, 0600).empty() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(killed, &status, 0), killed);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        const auto afterKill = folderEntries(tmp.dir());
        ASSERT_EQ(afterKill.size(), 2u) << "the killed save left no temporary";
        EXPECT_EQ(held(tmp.read(name)), held(kOld));

        // Not leftovers of a killed save of this file: one of a running process, one of another file.
        const std::string kept[] = {leftoverOf(name, 1), leftoverOf("other.txt", killed)};
        for (const std::string& entry : kept)
            tmp.write(entry, "x");

        EXPECT_EQ(saveInChild(path, kNew, Fault::NoTmpfile, false), "");
        EXPECT_EQ(held(tmp.read(name)), held(kNew));
        std::vector<std::string> expected{name, kept[0], kept[1]};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folderEntries(tmp.dir()), expected);
    }
}

} // namespace
