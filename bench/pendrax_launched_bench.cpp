// The upgrade server as a person runs it: the Pendrax program started as the
// README says, its window shown on an Xvfb display of its own, serving a
// 999,999-byte file to the simulated tracker over loopback. In the same run the
// same frames go through a plain lock-step loopback exchange (a thread that
// writes each frame as soon as the reply line is read, nothing else), which is
// what the network and the tracker alone allow on this machine.
//
// Each iteration runs one download of each, back to back, so both see the same
// load on the machine. Counters (medians over the iterations): frames_per_s
// (Pendrax), plain_frames_per_s, ratio (Pendrax / plain of the same iteration).
#include "testing/CpuTime.h"
#include "tracker/TcpTracker.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef PENDRAX_EXE
#define PENDRAX_EXE "upgrade-server/Pendrax"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kFileSize = 999'999;

// A child process, ended by its own id.
class Child {
public:
    Child() = default;
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keepFd = -1)
    {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            for (const auto& e : env)
                ::putenv(const_cast<char*>(e.c_str()));
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            if (!std::getenv("BENCH_CHILD_OUTPUT")) {
                ::dup2(null, STDOUT_FILENO);
                ::dup2(null, STDERR_FILENO);
            }
            for (int fd = 3; fd < 256; ++fd)
                if (fd != keepFd)
                    ::close(fd);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
    }
    ~Child() { stop(); }
    Child(Child&& o) noexcept : m_pid(std::exchange(o.m_pid, -1)) {}
    Child& operator=(Child&& o) noexcept
    {
        stop();
        m_pid = std::exchange(o.m_pid, -1);
        return *this;
    }
    pid_t pid() const { return m_pid; }
    bool running() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }
    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 200 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(10ms);
        if (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

// An Xvfb of our own: -displayfd picks a free display number and writes it to the pipe.
std::string startXvfb(Child& xvfb)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    xvfb = Child({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                 {}, fds[1]);
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline && ::poll(&p, 1, 100) >= 0) {
        char c;
        if (!(p.revents & POLLIN))
            continue;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    return number.empty() ? std::string{} : ":" + number;
}

std::uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// The program's main window mapped on the display.
bool waitForWindow(const std::string& display)
{
    const std::string command = "DISPLAY=" + display +
                                " timeout 20 xdotool search --sync --onlyvisible --name 'KVT Zedize' >/dev/null 2>&1";
    return run(command);
}

struct Timed {
    double seconds = 0;
    sim::DownloadState state;
};

Timed downloadFrom(std::uint16_t port)
{
    Timed t;
    sim::TcpTracker tracker;
    if (!tracker.connect(port)) {
        t.state.error = "cannot connect: " + tracker.lastError();
        return t;
    }
    const auto start = Clock::now();
    tracker.download("fw.bin", t.state);
    t.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return t;
}

// The plain exchange: the same frames, each written as soon as the line before it is read.
class PlainServer {
public:
    explicit PlainServer(std::vector<std::string> frames) : m_frames(std::move(frames))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 5);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~PlainServer() { ::close(m_listen); }
    std::uint16_t port() const { return m_port; }

    // Serves one download on this thread.
    void serveOne()
    {
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        std::string inbox;
        auto readLine = [&] {
            for (;;) {
                const auto end = inbox.find("\r\n");
                if (end != std::string::npos) {
                    inbox.erase(0, end + 2);
                    return true;
                }
                char buffer[8192];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return false;
                inbox.append(buffer, static_cast<std::size_t>(n));
            }
        };
        auto sendAll = [&](const std::string& bytes) {
            for (std::size_t off = 0; off < bytes.size();) {
                const ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
                if (n <= 0)
                    return false;
                off += static_cast<std::size_t>(n);
            }
            return true;
        };
        // Frames 2 and 3 answer the request; every later frame answers one reply.
        if (readLine() && sendAll(m_frames.at(0)) && sendAll(m_frames.at(1))) {
            for (std::size_t i = 2; i < m_frames.size(); ++i)
                if (!readLine() || !sendAll(m_frames[i]))
                    break;
            readLine();  // status 5
        }
        ::close(fd);
    }

private:
    std::vector<std::string> m_frames;
    int m_listen = -1;
    std::uint16_t m_port = 0;
};

// CPU seconds a process has used (user and system, all its threads).
double cpuSeconds(pid_t pid)
{
    return static_cast<double>(common::testing::cpuTicks("/proc/" + std::to_string(pid) + "/stat"))
           / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_LaunchedPendraxServesFullSizeFile(benchmark::State& state)
{
    const auto dir = std::filesystem::temp_directory_path() / ("pendrax-launched-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        std::mt19937 rng(1);
        std::string file(kFileSize, '\0');
        for (auto& c : file)
            c = static_cast<char>(rng());
        std::ofstream(dir / "fw.bin", std::ios::binary) << file;
    }

    Child xvfb;
    const std::string display = startXvfb(xvfb);
    if (display.empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    const std::uint16_t port = freePort();
    const char* exe = std::getenv("PENDRAX_EXE");  // another build to compare with
    Child pendrax({exe ? exe : PENDRAX_EXE, "--flash-dir", dir.string(), "--port", std::to_string(port)},
                  {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"});
    if (!waitForWindow(display) || !pendrax.running()) {
        state.SkipWithError("the Pendrax window did not show (is xdotool installed?)");
        return;
    }

    std::vector<double> fps, plainFps, ratios, cpuPerFrame;
    std::vector<std::string> sameFrames;
    for (auto _ : state) {
        const double cpu0 = cpuSeconds(pendrax.pid());
        Timed served = downloadFrom(port);
        const double cpu = cpuSeconds(pendrax.pid()) - cpu0;
        if (!served.state.complete || served.state.data.size() != kFileSize) {
            state.SkipWithError(("download from Pendrax failed: " + served.state.error).c_str());
            break;
        }
        if (sameFrames.empty())
            sameFrames = served.state.frames;

        PlainServer plain(sameFrames);
        std::thread server([&] { plain.serveOne(); });
        Timed direct = downloadFrom(plain.port());
        server.join();
        if (!direct.state.complete || direct.state.frames != sameFrames) {
            state.SkipWithError(("plain exchange failed: " + direct.state.error).c_str());
            break;
        }
        state.SetIterationTime(served.seconds);
        const auto frames = static_cast<double>(served.state.frames.size());
        fps.push_back(frames / served.seconds);
        plainFps.push_back(frames / direct.seconds);
        ratios.push_back(direct.seconds / served.seconds);
        cpuPerFrame.push_back(cpu / frames);
        if (std::getenv("BENCH_VERBOSE"))
            std::fprintf(stderr, "pendrax %.1f ms (its CPU %.0f ms), plain %.1f ms\n", served.seconds * 1e3, cpu * 1e3,
                         direct.seconds * 1e3);
    }
    if (!fps.empty()) {
        state.counters["frames_per_s"] = median(fps);
        state.counters["plain_frames_per_s"] = median(plainFps);
        state.counters["ratio"] = median(ratios);
        state.counters["pendrax_cpu_us_per_frame"] = median(cpuPerFrame) * 1e6;
    }
    if (!pendrax.running())
        state.SkipWithError("Pendrax ended during the run");
    pendrax.stop();
    xvfb.stop();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LaunchedPendraxServesFullSizeFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

} // namespace

BENCHMARK_MAIN();
