// The reader of users' files learns what a path names before opening it: a
// terminal or a FIFO named to it is refused without ever being opened (opening
// a terminal raises its modem lines; a FIFO waits for a writer).
#include "platform/FileRead.h"
#include "platform/Pty.h"
#include "testing/FileFaults.h"
#include "testing/InotifyWatch.h"
#include "testing/TempDir.h"
#include "testing/Unprivileged.h"
#include "testing/WithoutProc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace common;
using namespace common::testing;

namespace {

// Counts the opens of one file, whatever name they come through.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& path) : m_watch(path, IN_OPEN) {}
    bool watching() const { return m_watch.watching(); }
    int opens()
    {
        int count = 0;
        for (const auto& event : m_watch.events(50))
            count += (event.mask & IN_OPEN) != 0;
        return count;
    }

private:
    InotifyWatch m_watch;
};

TEST(FileRead, NeverOpensWhatIsNoRegularFile)
{
    Pty pty;
    TempDir dir{"file-read"};
    const std::string fifo = dir.path("fifo.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string linkToPty = dir.path("config.txt");
    ASSERT_EQ(::symlink(pty.slavePath().c_str(), linkToPty.c_str()), 0);
    const struct {
        const char* name;
        std::string path;     // named to the reader
        std::string watched;  // the file behind it
    } cases[] = {
        {"terminal", pty.slavePath(), pty.slavePath()},
        {"link to a terminal", linkToPty, pty.slavePath()},
        {"FIFO", fifo, fifo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenWatch watch(c.watched);
        ASSERT_TRUE(watch.watching());
        // A reader that opened it after all could wait on it for good: the row fails in seconds instead.
        expectReadEndsWithin(std::chrono::seconds(5), c.name, [&] {
            const FileRead r = readRegularFile(c.path, 1 << 16);
            EXPECT_EQ(r.failure, FileRead::Failure::NotRegular);
            EXPECT_EQ(r.reason(1 << 16), "not a regular file");
        });
        EXPECT_EQ(watch.opens(), 0) << "opened before it was refused";
    }
    // The watch sees the opens it is there for.
    OpenWatch watch(pty.slavePath());
    const int fd = ::open(pty.slavePath().c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(watch.opens(), 1);
}

TEST(FileRead, ReadsARegularFileThroughALinkAndRefusesOneItMayNotRead)
{
    TempDir dir{"file-read"};
    const std::string file = dir.write("config.txt", std::string("1,2,3,"));
    const std::string link = dir.path("link.txt");
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    const FileRead r = readRegularFile(link, 6);
    ASSERT_TRUE(r.ok()) << r.reason(6);
    EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "1,2,3,");
    // One byte over the bound is too large.
    EXPECT_EQ(readRegularFile(file, 5).failure, FileRead::Failure::TooLarge);

    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    handOver(dir.dir());
    asUnprivilegedUser([&] {
        const FileRead locked = readRegularFile(file, 6);
        EXPECT_EQ(locked.failure, FileRead::Failure::Open);
        EXPECT_EQ(locked.reason(6), "Permission denied");
    });
}

// A minimal container or a chroot has no /proc: files are read all the same,
// and what is no regular file is still refused unopened.
TEST(FileRead, ReadsWhereProcIsNotMounted)
{
    TempDir dir{"file-read"};
    const std::string file = dir.write("config.txt", std::string("1,2,3,"));
    const std::string link = dir.path("link.txt");
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    const std::string fifo = dir.path("fifo.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string locked = dir.write("locked.txt", std::string("4,5,6,"));
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    handOver(dir.dir());

    const bool ran = withoutProc([&] {
        asUnprivilegedUser([&] {
            for (const std::string& path : {file, link}) {
                SCOPED_TRACE(path);
                const FileRead r = readRegularFile(path, 6);
                ASSERT_TRUE(r.ok()) << r.reason(6);
                EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "1,2,3,");
            }
            EXPECT_EQ(readRegularFile(file, 5).failure, FileRead::Failure::TooLarge);
            EXPECT_EQ(readRegularFile(locked, 6).reason(6), "Permission denied");
            expectReadEndsWithin(std::chrono::seconds(5), "FIFO", [&] {
                EXPECT_EQ(readRegularFile(fifo, 6).failure, FileRead::Failure::NotRegular);
            });
        });
    });
    if (!ran)
        GTEST_SKIP() << "no mount namespace to hide /proc in";
}

// A file put in the checked one's place before it is opened is not read in
// its stead: through /proc the checked file is read; without /proc the path
// opened again leads elsewhere, and the read is refused.
TEST(FileRead, ReadsOnlyTheFileItChecked)
{
    enum class Swap { Regular, Fifo };
    const struct {
        const char* name;
        bool proc;
        Swap swap;
        FileRead::Failure failure;
        const char* reason;  // nullptr: reads the checked bytes
    } rows[] = {
        {"regular file swapped in", true, Swap::Regular, FileRead::Failure::None, nullptr},
        {"FIFO swapped in", true, Swap::Fifo, FileRead::Failure::None, nullptr},
        {"regular file swapped in, no /proc", false, Swap::Regular, FileRead::Failure::Open,
         "Resource temporarily unavailable"},
        {"FIFO swapped in, no /proc", false, Swap::Fifo, FileRead::Failure::NotRegular, "not a regular file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir{"file-read"};
        const std::string file = dir.write("config.txt", std::string("1,2,3,"));
        const std::string other = dir.path("other.txt");
        if (row.swap == Swap::Regular) {
            dir.write("other.txt", std::string("7,8,9,"));
        } else {
            ASSERT_EQ(::mkfifo(other.c_str(), 0600), 0);
        }
        const auto read = [&] {
            setReadHookBeforeOpen([&] { ASSERT_EQ(::rename(other.c_str(), file.c_str()), 0); });
            expectReadEndsWithin(std::chrono::seconds(5), row.name, [&] {
                const FileRead r = readRegularFile(file, 6);
                EXPECT_EQ(r.failure, row.failure);
                if (row.reason) {
                    EXPECT_EQ(r.reason(6), row.reason);
                    EXPECT_TRUE(r.bytes.empty());
                } else {
                    EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "1,2,3,");
                }
            });
            setReadHookBeforeOpen(nullptr);
        };
        if (row.proc) {
            read();
        } else if (!withoutProc(read)) {
            GTEST_SKIP() << "no mount namespace to hide /proc in";
        }
    }
}

} // namespace
