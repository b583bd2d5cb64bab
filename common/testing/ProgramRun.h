#pragma once
// Runs a program as a person would from a shell and gathers what it printed
// and how it ended; one that outlives the time limit is killed (by its own id).
#include <algorithm>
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

#include "testing/TempDir.h"
#include "testing/XServer.h"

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

// Whether the environment entry "NAME=value" is for the variable that `entry` names.
inline bool namesVariable(const std::string& entry, const char* variable)
{
    const std::string name = entry.substr(0, entry.find('='));
    return std::strncmp(variable, name.c_str(), name.size()) == 0 && variable[name.size()] == '=';
}

} // namespace detail

// argv[0] is the program's path; extraEnv entries ("NAME=value") are added to this process's environment,
// over what it holds, and a bare "NAME" takes that variable out.
inline ProgramRun runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
                             std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const auto& e : extraEnv)
        if (e.find('=') != std::string::npos)
            env.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e)
        if (std::none_of(extraEnv.begin(), extraEnv.end(), [&](const std::string& x) { return detail::namesVariable(x, *e); }))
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

// A terminal with no display (a shell over ssh): no display named, no Qt platform chosen.
inline const std::vector<std::string> kNoDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM",
                                                     "XDG_SESSION_TYPE"};
// As with a display: Qt's offscreen platform.
inline const std::vector<std::string> kOffscreen = {"QT_QPA_PLATFORM=offscreen"};

inline ProgramRun runRow(const std::string& exe, const std::vector<std::string>& rowArgs,
                         const std::vector<std::string>& env, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    std::vector<std::string> argv = {exe};
    argv.insert(argv.end(), rowArgs.begin(), rowArgs.end());
    return runProgram(argv, env, limit);
}

// Runs the Qt program at `exe` with the row's arguments in `env`: it ends by
// itself with status 2, "<program>: <problem>" and `usage` on stderr, and
// nothing on stdout.
inline ProgramRun expectRefusedIn(const std::vector<std::string>& env, const std::string& exe,
                                  const std::string& program, const std::string& usage, const RefusedLine& row)
{
    const ProgramRun run = runRow(exe, row.args, env);
    EXPECT_TRUE(run.exited && run.status == 2) << run.describe();
    EXPECT_NE(run.err.find(program + ": " + row.problem + "\nusage: " + usage + "\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    return run;
}

// The row refused as above, with a display (offscreen) and without one alike.
inline void expectRefused(const std::string& exe, const std::string& program, const std::string& usage,
                          const RefusedLine& row)
{
    const ProgramRun shown = expectRefusedIn(kOffscreen, exe, program, usage, row);
    SCOPED_TRACE("with no display");
    const ProgramRun none = expectRefusedIn(kNoDisplay, exe, program, usage, row);
    EXPECT_EQ(none.err, shown.err);
}

// A program started where no display can be reached: a command line it can
// answer is answered (--help with status 0, a refused option with status 2 and
// the usage line), and a start that needs a window ends with status 1 and one
// line that says so; never a signal. `refused` is a line the program refuses.
inline void expectAnswersWithoutDisplay(const std::string& exe, const std::string& program, const std::string& usage,
                                        const std::vector<std::string>& refused)
{
    const ProgramRun help = runRow(exe, {"--help"}, kNoDisplay);
    EXPECT_TRUE(help.exited && help.status == 0) << help.describe();
    EXPECT_EQ(help.out.rfind("Usage: " + usage + "\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    const ProgramRun bad = runRow(exe, refused, kNoDisplay);
    EXPECT_TRUE(bad.exited && bad.status == 2) << bad.describe();
    EXPECT_NE(bad.err.find("\nusage: " + usage + "\n"), std::string::npos) << bad.err;

    const std::string noDisplay = program + ": no display to show the window on (DISPLAY is not set).\n";
    const ProgramRun bare = runRow(exe, {}, kNoDisplay);
    EXPECT_TRUE(bare.exited && bare.status == 1) << bare.describe();
    EXPECT_EQ(bare.err, noDisplay);
    EXPECT_EQ(bare.out, "");

    // A display that is named but does not answer is tried, not taken on its name.
    std::vector<std::string> deadDisplay = kNoDisplay;
    deadDisplay.push_back("DISPLAY=:65000");
    const ProgramRun dead = runRow(exe, {}, deadDisplay);
    EXPECT_TRUE(dead.exited && dead.status == 1) << dead.describe();
    EXPECT_EQ(dead.err, program + ": no display to show the window on (the X display ':65000' does not answer).\n");

    // A server that answers but lacks the screen named, or refuses a client without its cookie: one line each, as Qt
    // would abort there.
    const TempDir cookieDir("x-cookie");
    const std::string cookie = cookieDir.path("cookie");
    ASSERT_TRUE(writeCookieFile(cookie));
    const XServer plain;
    const XServer refusing(cookie);
    ASSERT_TRUE(plain.answers() && refusing.answers()) << "Xvfb did not start (scripts/setup installs it)";
    const struct {
        std::string display, xauthority, why;
    } reachedButRefused[] = {
        {plain.display() + ".1", cookie, "the X display '" + plain.display() + ".1' has no screen 1"},
        {refusing.display(), cookie + ".none",
         "the X display '" + refusing.display()
             + "' refuses this program: Authorization required, but no authorization protocol specified"},
    };
    for (const auto& row : reachedButRefused) {
        std::vector<std::string> env = kNoDisplay;
        env.push_back("DISPLAY=" + row.display);
        env.push_back("XAUTHORITY=" + row.xauthority);
        const ProgramRun refused = runRow(exe, {}, env);
        EXPECT_TRUE(refused.exited && refused.status == 1) << refused.describe();
        EXPECT_EQ(refused.err, program + ": no display to show the window on (" + row.why + ").\n");
        EXPECT_EQ(refused.out, "");
    }
}

} // namespace common::testing
