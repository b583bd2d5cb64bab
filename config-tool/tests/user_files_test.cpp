// Tarvik's user files under faults: a save that fails or is cut short leaves
// the previous file whole and no temporary beside it; FILE READ refuses what is
// not a readable regular configuration without waiting on it.
#include "ConfigSamples.h"
#include "core/ConfigFile.h"
#include "core/HistoryFile.h"
#include "testing/FileFaults.h"
#include "testing/RecordingNotifier.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarvik;
using namespace tarvik::testing;
using namespace common::testing;
using namespace std::chrono_literals;

namespace {

class TarvikUserFiles : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir.path(name); }

    TempDir dir{"tarvik-files"};
    common::RecordingNotifier boxes;
};

struct Saver {
    const char* name;
    std::function<bool(const std::string& path, common::Notifier& boxes)> save;
};

const Saver kSavers[] = {
    {"History SAVE",
     [](const std::string& path, common::Notifier&) {
         return writeFileAnew(path, std::string(4000, 'h')).empty();
     }},
    {"configuration FILE SAVE",
     [](const std::string& path, common::Notifier& boxes) {
         ConfigRecord record = sampleTwoAreas();
         return fileSave(record, path, boxes).has_value();
     }},
};

TEST_F(TarvikUserFiles, SaveThatFailsOrIsCutShortKeepsTheOldFile)
{
    const std::string old = "old,content,the,user,keeps,";
    for (const Saver& saver : kSavers) {
        for (SaveFault fault : kSaveFaults) {
            SCOPED_TRACE(std::string(saver.name) + ", " + faultName(fault));
            dir.write("saved.txt", old);
            expectSaveStoppedBy(fault, [&] { return saver.save(path("saved.txt"), boxes); });
            EXPECT_EQ(dir.read("saved.txt"), old);
            EXPECT_EQ(folderEntries(dir.dir()), std::vector<std::string>{"saved.txt"});
        }
    }
}

// A file the user may not write is refused, not replaced, though its folder
// would take a new one.
TEST_F(TarvikUserFiles, SaveRefusesAFileTheUserMayNotWrite)
{
    const std::string old = "old,content,the,user,keeps,";
    const std::string file = dir.write("read-only.txt", old);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    handOver(dir.dir());
    for (const Saver& saver : kSavers) {
        SCOPED_TRACE(saver.name);
        asUnprivilegedUser([&] { EXPECT_FALSE(saver.save(file, boxes)); });
        EXPECT_EQ(dir.read("read-only.txt"), old);
        EXPECT_EQ(folderEntries(dir.dir()), std::vector<std::string>{"read-only.txt"});
    }
}

TEST_F(TarvikUserFiles, NewHistoryFileIsPrivate)
{
    const mode_t mask = ::umask(022);
    ASSERT_EQ(writeFileAnew(path("new.txt"), "&HISTGR\r\n"), "");
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(path("new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// FILE READ opens without waiting: a FIFO named like a configuration is
// refused at once, as is anything else that is no readable configuration.
TEST_F(TarvikUserFiles, FileReadRefusesWhatIsNoConfigurationWithoutBlocking)
{
    struct Case {
        BadFile kind;
        std::string box;  // with <path> for the file's path
    };
    const Case cases[] = {
        {BadFile::Fifo, "Can not open file \"<path>\": not a regular file\n"},
        {BadFile::Directory, "Can not open file \"<path>\": not a regular file\n"},
        {BadFile::Empty, "File is empty!!\n"},
        {BadFile::TooLarge, "File is larger than 65536 bytes: it is not a configuration file and was not read\n"},
        {BadFile::Unreadable, "Can not open file \"<path>\": Permission denied\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(badFileName(c.kind));
        const std::string file = path(std::string(badFileName(c.kind)) + ".txt");
        ASSERT_TRUE(makeBadFile(c.kind, file, kMaxConfigFileSize + 1));
        readBadFile(c.kind, dir.dir(), [&] {
            boxes.clear();
            ConfigRecord record = sampleRecord();
            const ConfigRecord before = record;
            bool read = true;
            expectEndsWithin(10s, [&] { read = fileRead(record, file, false, boxes); }, file);
            EXPECT_FALSE(read);
            std::string expected = c.box;
            if (const auto at = expected.find("<path>"); at != std::string::npos)
                expected.replace(at, 6, file);
            EXPECT_EQ(boxes.texts(), std::vector<std::string>{expected});
            EXPECT_EQ(record, before);
        });
    }
}

} // namespace
