#pragma once
// Faults for the tests of the programs' savers and readers of user files: a
// save run in a child process that meets the file size limit or is killed on
// the way, and the kinds of file a reader must refuse without waiting on them.
#include "platform/FileSave.h"
#include "testing/Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <future>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace common::testing {

enum class SaveFault {
    FileTooLarge,        // the file size limit: writes fail (EFBIG), as on a full disk
    KilledInWrite,       // the limit's own signal ends the program in the middle of a write
    KilledBeforeRename,  // killed once the new bytes are written, before they take the old file's place
};

inline constexpr SaveFault kSaveFaults[] = {SaveFault::FileTooLarge, SaveFault::KilledInWrite,
                                            SaveFault::KilledBeforeRename};

inline const char* faultName(SaveFault fault)
{
    switch (fault) {
    case SaveFault::FileTooLarge:
        return "file too large";
    case SaveFault::KilledInWrite:
        return "killed in write";
    case SaveFault::KilledBeforeRename:
        return "killed before rename";
    }
    return "?";
}

// Runs save() (true: it reported success) in a child process under the fault,
// with files limited to `sizeLimit` bytes for the first two. Expects the
// saver to report the failure, or the child to die by the fault's signal.
inline void expectSaveStoppedBy(SaveFault fault, const std::function<bool()>& save, rlim_t sizeLimit = 16)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const struct rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (fault == SaveFault::KilledBeforeRename) {
            common::setSaveHookBeforeRename([] { ::raise(SIGKILL); });
        } else {
            ::signal(SIGXFSZ, fault == SaveFault::FileTooLarge ? SIG_IGN : SIG_DFL);
            struct rlimit small{};
            ::getrlimit(RLIMIT_FSIZE, &small);
            small.rlim_cur = sizeLimit;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        ::_exit(save() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    switch (fault) {
    case SaveFault::FileTooLarge:
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "the failed save was not reported";
        break;
    case SaveFault::KilledInWrite:
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
        break;
    case SaveFault::KilledBeforeRename:
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        break;
    }
}

// The names in a folder, sorted.
inline std::vector<std::string> folderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

enum class BadFile { Fifo, Directory, Empty, TooLarge, Unreadable };

inline constexpr BadFile kBadFiles[] = {BadFile::Fifo, BadFile::Directory, BadFile::Empty, BadFile::TooLarge,
                                        BadFile::Unreadable};

inline const char* badFileName(BadFile kind)
{
    switch (kind) {
    case BadFile::Fifo:
        return "FIFO";
    case BadFile::Directory:
        return "directory";
    case BadFile::Empty:
        return "empty file";
    case BadFile::TooLarge:
        return "over-size file";
    case BadFile::Unreadable:
        return "unreadable file";
    }
    return "?";
}

// Makes `path` that kind of file; an over-size file is a sparse one of
// `largeSize` bytes. Permissions do not bind root: read an unreadable file
// through readBadFile().
inline bool makeBadFile(BadFile kind, const std::string& path, std::uint64_t largeSize)
{
    switch (kind) {
    case BadFile::Fifo:
        return ::mkfifo(path.c_str(), 0600) == 0;
    case BadFile::Directory:
        return std::filesystem::create_directory(path);
    case BadFile::Empty:
    case BadFile::TooLarge:
    case BadFile::Unreadable: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        bool ok = true;
        if (kind == BadFile::TooLarge)
            ok = ::ftruncate(fd, static_cast<off_t>(largeSize)) == 0;
        if (kind == BadFile::Unreadable)
            ok = ::write(fd, "1,2,3,", 6) == 6 && ::fchmod(fd, 0) == 0;
        ::close(fd);
        return ok;
    }
    }
    return false;
}

// Runs a row's read and checks of a bad file in `folder`; an unreadable file's
// as a user its permissions bind.
inline void readBadFile(BadFile kind, const std::string& folder, const std::function<void()>& checks)
{
    if (kind != BadFile::Unreadable)
        return checks();
    handOver(folder);
    asUnprivilegedUser(checks);
}

// Runs read() on a thread of its own and fails the test, instead of hanging,
// when it has not ended within the deadline; a read stuck on `fifo` is then
// released by opening and closing its other end.
inline void expectEndsWithin(std::chrono::seconds deadline, const std::function<void()>& read,
                             const std::string& fifo)
{
    std::packaged_task<void()> task(read);
    auto done = task.get_future();
    std::thread reader(std::move(task));
    if (done.wait_for(deadline) != std::future_status::ready) {
        ADD_FAILURE() << "the read of " << fifo << " did not end within " << deadline.count() << " s";
        // A writer that comes and goes: the open returns, the read meets the end.
        const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        done.wait();
    }
    reader.join();
}

// Runs body(), a read and the checks of what it gave, in a child process and
// fails the test, instead of hanging, when it has not ended within the
// deadline: whatever the read waits on, the child is then killed. `row` names
// the case in that failure; the child's own failures fail the test too.
inline void expectReadEndsWithin(std::chrono::seconds deadline, const std::string& row,
                                 const std::function<void()>& body)
{
    std::fflush(stdout);  // else the child prints the parent's pending output again
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        body();
        std::fflush(stdout);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    const auto end = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "the read of the " << row << " did not end within " << deadline.count() << " s";
        return;
    }
    EXPECT_TRUE(ended == child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the read of the " << row << " failed; status " << status;
}

} // namespace common::testing
