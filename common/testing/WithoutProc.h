#pragma once
// Runs part of a test where /proc is not mounted, as in a minimal container or
// a chroot: in a child process with a mount namespace of its own, where an
// empty folder covers /proc. Root gets the namespace directly; another user
// through a user namespace that maps it to itself, so its files stay its own,
// and gives up the namespace's capabilities once /proc is covered, so file
// permissions bind it as before.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace common::testing {

namespace detail {

inline bool writeProcFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// `userNamespace`: the namespace came with one of its own.
inline bool ownMountNamespace(bool& userNamespace)
{
    userNamespace = false;
    if (::unshare(CLONE_NEWNS) == 0)
        return true;
    userNamespace = true;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeProcFile("/proc/self/setgroups", "deny")
           && writeProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1")
           && writeProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

inline bool dropCapabilities()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[2]{};
    return ::syscall(SYS_capset, &header, none) == 0;
}

inline bool hideProc()
{
    bool userNamespace = false;
    return ownMountNamespace(userNamespace) && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
           && ::mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k,mode=0555") == 0
           && ::access("/proc/self", F_OK) != 0 && (!userNamespace || dropCapabilities());
}

inline constexpr int kNoNamespace = 7;

} // namespace detail

// Runs body() in a child process that sees no /proc; its failed expectations
// (printed by the child) fail the test. False when this system lets the test
// make no such process (no mount namespace): the caller skips.
inline bool withoutProc(const std::function<void()>& body)
{
    std::fflush(stdout);  // else the child prints the parent's pending output again
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return true;
    }
    if (child == 0) {
        if (!detail::hideProc())
            ::_exit(detail::kNoNamespace);
        body();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "waitpid failed";
        return true;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == detail::kNoNamespace)
        return false;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the part without /proc failed; status " << status;
    return true;
}

} // namespace common::testing
