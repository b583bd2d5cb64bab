#include "platform/SerialDevice.h"

#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace common {

namespace {

std::string errorText(const std::string& what, int err)
{
    return what + ": " + std::strerror(err);
}

int makeWakeFd() { return ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

} // namespace

SerialDevice::SerialDevice() : m_wakeFd(makeWakeFd()) {}

SerialDevice::~SerialDevice()
{
    close();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

std::string SerialDevice::open(const std::string& path, const SerialSettings& settings)
{
    close();
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errorText(path, errno);
    // Without the wake-up nothing could end a wait on this port: do not open it.
    if (m_wakeFd < 0)
        m_wakeFd = makeWakeFd();
    if (m_wakeFd < 0) {
        const int err = errno;
        ::close(fd);
        return errorText(path + ": cannot make the wake-up event", err);
    }
    if (!::isatty(fd)) {
        ::close(fd);
        return path + ": not a serial device";
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        int err = errno;
        ::close(fd);
        return errorText(path + " is in use", err);
    }
    m_fd = fd;
    m_path = path;
    std::string failure = configure(settings);
    if (!failure.empty()) {
        close();
        return failure;
    }
    if (settings.dropDtrRts) {
        int bits = TIOCM_DTR | TIOCM_RTS;
        (void)::ioctl(fd, TIOCMBIC, &bits);  // fails on a pseudo-terminal: harmless
    }
    purge();
    // Drain a stale wake-up from an earlier session.
    std::uint64_t value;
    while (::read(m_wakeFd, &value, sizeof value) > 0) {
    }
    return {};
}

std::string SerialDevice::configure(const SerialSettings& settings)
{
    if (m_fd < 0)
        return "the port is not open";
    struct termios2 current;
    if (::ioctl(m_fd, TCGETS2, &current) != 0)
        return errorText(m_path, errno);
    TermiosValue value;
    std::memcpy(static_cast<void*>(&value), &current, sizeof current);
    TermiosValue wanted = makeTermios(settings, value);
    struct termios2 next;
    std::memcpy(&next, &wanted, sizeof next);
    if (::ioctl(m_fd, TCSETS2, &next) != 0)
        return errorText(m_path + ": cannot set " + describe(settings), errno);
    return {};
}

void SerialDevice::close()
{
    if (m_fd < 0)
        return;
    std::lock_guard lock(m_writeMutex);
    // Unread input goes. Output the driver still holds (unsent) goes too, so that
    // close never waits on a stalled line; output it has handed on stays, so bytes
    // written just before close still reach the device (a pseudo-terminal's peer
    // would otherwise lose what it has not read yet).
    (void)::ioctl(m_fd, TCFLSH, TCIFLUSH);
    int queued = 0;
    if (::ioctl(m_fd, TIOCOUTQ, &queued) == 0 && queued > 0)
        (void)::ioctl(m_fd, TCFLSH, TCOFLUSH);
    (void)::ioctl(m_fd, TIOCNXCL);  // the flag outlives us while others hold the tty
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

SerialDevice::Wait SerialDevice::waitReadable(std::chrono::milliseconds timeout)
{
    if (m_fd < 0)
        return Wait::Error;
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    int rc;
    do {
        rc = ::poll(fds, 2, timeout.count() < 0 ? -1 : static_cast<int>(timeout.count()));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0)
        return Wait::Error;
    if (rc == 0)
        return Wait::Timeout;
    if (fds[1].revents & POLLIN) {
        std::uint64_t value;
        while (::read(m_wakeFd, &value, sizeof value) > 0) {
        }
        return Wait::Woken;
    }
    // A hung-up tty reports POLLIN as well, and its reads then give 0 for ever.
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
        return Wait::HangUp;
    if (fds[0].revents & POLLIN)
        return Wait::Readable;
    return Wait::Timeout;
}

bool SerialDevice::hungUp() const
{
    if (m_fd < 0)
        return false;
    pollfd pfd{m_fd, POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL));
}

void SerialDevice::wake()
{
    const int fd = m_wakeFd.load();
    if (fd < 0)
        return;
    std::uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
}

long SerialDevice::read(void* buffer, std::size_t max)
{
    if (m_fd < 0)
        return -1;
    for (;;) {
        ssize_t n = ::read(m_fd, buffer, max);
        if (n > 0)
            return static_cast<long>(n);
        if (n == 0)  // raw mode with VMIN 0: "nothing yet", unless the line hung up
            return hungUp() ? -1 : 0;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;
    }
}

std::size_t SerialDevice::write(const void* data, std::size_t length, std::chrono::milliseconds deadline)
{
    std::lock_guard lock(m_writeMutex);
    if (m_fd < 0)
        return 0;
    const auto until = std::chrono::steady_clock::now() + deadline;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t sent = 0;
    while (sent < length) {
        ssize_t n = ::write(m_fd, bytes + sent, length - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd pfd{m_fd, POLLOUT, 0};
        int rc = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno != EINTR)
            break;
        if (rc > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)))
            break;
    }
    return sent;
}

void SerialDevice::purge()
{
    if (m_fd >= 0)
        (void)::ioctl(m_fd, TCFLSH, TCIOFLUSH);
}

std::size_t SerialDevice::available() const
{
    int n = 0;
    if (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &n) != 0 || n < 0)
        return 0;
    return static_cast<std::size_t>(n);
}

} // namespace common
