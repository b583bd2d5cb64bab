#include "core/ReceiveLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ReceiveLog::~ReceiveLog()
{
    Close();
}

bool ReceiveLog::Open(const std::string& path)
{
    Close();
    // The log holds every received byte, admin codes included: private to the
    // user, and never written through a link planted in its place.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // An existing log keeps the mode it had unless made private again; one of
    // another user's is left as it is.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0600)
        ::fchmod(fd, 0600);
    m_pLogFile = ::fdopen(fd, "w+");
    if (!m_pLogFile) {
        ::close(fd);
        return false;
    }
    return true;
}

void ReceiveLog::Write(const std::uint8_t* bytes, std::size_t count)
{
    if (!m_pLogFile)
        return;
    static constexpr char kHex[] = "0123456789abcdef";
    char text[3 * 1024];
    while (count > 0) {
        const std::size_t n = count < 1024 ? count : 1024;
        for (std::size_t i = 0; i < n; ++i) {
            text[3 * i] = kHex[bytes[i] >> 4];
            text[3 * i + 1] = kHex[bytes[i] & 0x0f];
            text[3 * i + 2] = ' ';
        }
        std::fwrite(text, 1, 3 * n, m_pLogFile);
        bytes += n;
        count -= n;
    }
}

void ReceiveLog::Close()
{
    if (m_pLogFile) {
        std::fclose(m_pLogFile);
        m_pLogFile = nullptr;
    }
}
