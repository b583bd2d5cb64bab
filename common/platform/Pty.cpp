/*
 * Opens a master pseudo-terminal in raw, non-blocking mode and keeps its own handle on the slave,
 * so the program under test can open and close the slave path freely. Writes and reads on the
 * master loop or poll against a timeout. The held slave handle also carries the output hold and
 * the exclusive-mode query. close releases both descriptors and is run again by the destructor.
 */
#include "platform/Pty.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace common {

Pty::Pty()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        throw std::runtime_error("cannot open a pseudo-terminal");
    char name[128];
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        throw std::runtime_error("cannot name the pseudo-terminal");
    m_slavePath = name;
    termios t;
    if (::tcgetattr(m_master, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(m_master, TCSANOW, &t);
    }
    // Holding the slave open keeps the master from reading EIO (hang-up)
    // between the program's close and its next open.
    m_slaveKeep = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_slaveKeep >= 0 && ::tcgetattr(m_slaveKeep, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(m_slaveKeep, TCSANOW, &t);
    }
}

Pty::~Pty()
{
    close();
}

void Pty::close()
{
    if (m_slaveKeep >= 0)
        ::close(m_slaveKeep);
    if (m_master >= 0)
        ::close(m_master);
    m_slaveKeep = m_master = -1;
}

std::size_t Pty::write(const void* data, std::size_t length, std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t sent = 0;
    // close sets m_master to -1, which ends the loop with whatever count was sent.
    while (sent < length && m_master >= 0) {
        ssize_t n = ::write(m_master, bytes + sent, length - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            break;
        // Reached on EAGAIN or a zero-byte write. It waits for room in steps of at most 50 ms, so
        // a 120 ms timeout polls about 50, 50, then 20.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd pfd{m_master, POLLOUT, 0};
        ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
    }
    return sent;
}

bool Pty::holdSlaveOutput(bool hold)
{
    return m_slaveKeep >= 0 && ::ioctl(m_slaveKeep, TCXONC, hold ? TCOOFF : TCOON) == 0;
}

bool Pty::slaveHeldExclusively() const
{
    int exclusive = 0;
    // False when the slave copy was never opened or is closed, when the query fails, or when the
    // flag is clear.
    return m_slaveKeep >= 0 && ::ioctl(m_slaveKeep, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

long Pty::read(void* buffer, std::size_t max, std::chrono::milliseconds timeout)
{
    if (m_master < 0)
        return -1;
    pollfd pfd{m_master, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&pfd, 1, static_cast<int>(timeout.count()));
    } while (rc < 0 && errno == EINTR);
    // A poll error gives -1 and a time-out gives 0. A hang-up also wakes poll, so the read below
    // is the one that reports it.
    if (rc <= 0)
        return rc == 0 ? 0 : -1;
    ssize_t n = ::read(m_master, buffer, max);
    // The master is non-blocking, so a wake-up with nothing to read gives EAGAIN, which is
    // reported like a time-out.
    if (n < 0)
        return errno == EAGAIN ? 0 : -1;
    return n;
}

} // namespace common
