#pragma once
// Runs part of a test as a user that file permissions bind. Root is bound by
// none, so a test running as root hands the folder to the unprivileged user
// "nobody" and runs the part in a child process under that user's ids; any
// other user runs it in a child as itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace common::testing {

inline constexpr uid_t kUnprivilegedId = 65534;

// Gives `folder` and all in it to the user the child will run as.
inline void handOver(const std::string& folder)
{
    if (::geteuid() != 0)
        return;
    ::chown(folder.c_str(), kUnprivilegedId, kUnprivilegedId);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        ::lchown(entry.path().c_str(), kUnprivilegedId, kUnprivilegedId);
}

// In the child: gives up root for good. False when it could not.
inline bool dropToUnprivileged()
{
    if (::geteuid() != 0)
        return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(kUnprivilegedId) == 0 && ::setuid(kUnprivilegedId) == 0
           && ::geteuid() == kUnprivilegedId;
}

// Runs body() in a child process as the unprivileged user; its failed
// expectations (printed by the child) fail the test.
inline void asUnprivilegedUser(const std::function<void()>& body)
{
    std::fflush(stdout);  // else the child prints the parent's pending output again
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!dropToUnprivileged())
            ::_exit(3);
        body();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFEXITED(status) && WEXITSTATUS(status) == 3 ? "could not become an unprivileged user"
                                                          : "the unprivileged part failed; status ")
        << status;
}

} // namespace common::testing
