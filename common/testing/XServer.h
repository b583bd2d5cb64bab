#pragma once
// An X server (Xvfb) of one test's own, at a display number of its process's
// own, ended by its own id. Started with a cookie, it refuses every client
// that does not present it. It never resets: a server resets when its last
// client leaves, and refuses whoever connects meanwhile.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace common::testing {

inline bool unixSocketAnswers(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

// Display numbers of this process's own, for live displays and a dead one:
// servers that start and stop at the same number at once (as -displayfd has
// them all start at 0) can remove each other's socket.
inline int firstDisplayNumber()
{
    return 1000 + static_cast<int>(::getpid() % 3000) * 20;
}

inline bool displayTaken(int n)
{
    return std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
           std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n));
}

// A display number that nothing serves.
inline std::string deadDisplay()
{
    int n = firstDisplayNumber() + 19;
    while (displayTaken(n))
        ++n;
    return ":" + std::to_string(n);
}

// An authority file holding one MIT-MAGIC-COOKIE-1 for any display, as the
// server reads it (-auth) and as a client reads it (XAUTHORITY).
inline bool writeCookieFile(const std::string& path)
{
    const auto counted = [](const std::string& bytes) {
        return std::string{static_cast<char>(bytes.size() >> 8), static_cast<char>(bytes.size() & 0xff)} + bytes;
    };
    std::string cookie;
    std::random_device random;
    for (int i = 0; i < 16; ++i)
        cookie.push_back(static_cast<char>(random() & 0xff));
    const std::string wildFamily = "\xff\xff";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << wildFamily << counted("") << counted("") << counted("MIT-MAGIC-COOKIE-1") << counted(cookie);
    return static_cast<bool>(out.flush());
}

class XServer {
public:
    // authFile: the cookie file the server demands (see writeCookieFile); empty: it takes anyone.
    explicit XServer(std::string authFile = {}) : m_authFile(std::move(authFile))
    {
        for (int n = firstDisplayNumber(); n < firstDisplayNumber() + 10 && m_display.empty(); ++n)
            if (start(n))
                m_display = ":" + std::to_string(n);
    }
    ~XServer() { stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return m_display; }  // empty when it did not start
    bool answers() const { return !m_display.empty() && unixSocketAnswers("/tmp/.X11-unix/X" + m_display.substr(1)); }

private:
    // Started and answering at display n; false when another server has n.
    bool start(int n)
    {
        if (displayTaken(n))
            return false;
        m_pid = ::fork();
        if (m_pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            const std::string display = ":" + std::to_string(n);
            if (m_authFile.empty())
                ::execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                         "-noreset", static_cast<char*>(nullptr));
            else
                ::execlp("Xvfb", "Xvfb", display.c_str(), "-auth", m_authFile.c_str(), "-screen", "0", "640x480x24",
                         "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        for (int waited = 0; m_pid > 0 && waited < 20'000; waited += 20) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {  // it found display n taken
                m_pid = -1;
                return false;
            }
            if (unixSocketAnswers(socket))
                return true;
            ::usleep(20'000);
        }
        stop();
        return false;
    }
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

    std::string m_authFile;
    pid_t m_pid = -1;
    std::string m_display;
};

} // namespace common::testing
