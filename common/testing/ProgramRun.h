#pragma once
// Runs a program as a person would from a shell and gathers what it printed
// and how it ended; one that outlives the time limit is killed (by its own id).
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace common::testing {

struct ProgramRun {
    bool exited = false;    // ended by exit(), not by a signal or the time limit
    int status = -1;        // the exit status when exited
    int signal = 0;         // the signal that ended it, if one did
    bool timedOut = false;
    std::string out;
    std::string err;

    // For test messages: how it ended and what it said on stderr.
    std::string describe() const
    {
        std::string how = exited ? "exit status " + std::to_string(status)
                          : timedOut ? std::string("still running at the time limit")
                                     : "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
        return how + "; stderr: \"" + err + "\"";
    }
};

namespace detail {

inline bool drain(int fd, std::string& into)
{
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0)
        into.append(buf, static_cast<std::size_t>(n));
    return n > 0 || (n < 0 && errno == EINTR);
}

// Both pipes until they close or the deadline passes; false at the deadline.
inline bool readUntilClosed(int outFd, int errFd, ProgramRun& run, std::chrono::steady_clock::time_point deadline)
{
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* into[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return false;
        for (int i = 0; i < 2; ++i)
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && !drain(fds[i].fd, *into[i])) {
                fds[i].fd = -1;
                --open;
            }
    }
    return true;
}

} // namespace detail

// argv[0] is the program's path; extraEnv entries ("NAME=value") are added to this process's environment,
// over what it holds.
inline ProgramRun runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
                             std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;  // the added entries first: the first of a name is the one read
    for (const auto& e : extraEnv)
        env.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back(nullptr);

    ProgramRun run;
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    const bool closed = pid > 0 && detail::readUntilClosed(outPipe[0], errPipe[0], run, std::chrono::steady_clock::now() + limit);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    if (pid <= 0)
        return run;
    if (!closed) {
        run.timedOut = true;
        ::kill(pid, SIGKILL);
    }
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    run.exited = !run.timedOut && WIFEXITED(wstatus);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    return run;
}

// A command line a program must refuse, and the problem it names.
struct RefusedLine {
    const char* name;  // the row's part of the test's name
    std::vector<std::string> args;
    const char* problem;
};

// Runs the Qt program at `exe` (offscreen) with the row's arguments: it ends by
// itself with status 2, "<program>: <problem>" and `usage` on stderr, and
// nothing on stdout.
inline void expectRefused(const std::string& exe, const std::string& program, const std::string& usage,
                          const RefusedLine& row)
{
    std::vector<std::string> argv = {exe};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const ProgramRun run = runProgram(argv, {"QT_QPA_PLATFORM=offscreen"}, std::chrono::seconds(10));
    ASSERT_TRUE(run.exited && run.status == 2) << run.describe();
    EXPECT_NE(run.err.find(program + ": " + row.problem + "\nusage: " + usage + "\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

} // namespace common::testing
