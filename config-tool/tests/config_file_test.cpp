// The configuration text file: byte-exact writing, reading back, and every way a
// file can be wrong.
#include "ConfigSamples.h"
#include "core/ConfigChecks.h"
#include "core/ConfigFile.h"
#include "testing/FileFaults.h"
#include "testing/RecordingNotifier.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarvik;
using namespace tarvik::testing;
namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode, so CR, LF and NUL bytes reach the byte comparisons
// unchanged. A file that cannot be opened gives an empty string, which then fails the comparison.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes exactly the given bytes and truncates any earlier content. Tests use it to build damaged
// files; the string_view length lets embedded NUL bytes through.
void spit(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Counts values by their separators. Every value in the file is followed by a comma, so "1,2,"
// counts as 2.
std::size_t elements(std::string_view text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), ','));
}

// Each test gets its own empty folder under the temp directory, and a notifier that records every
// box instead of showing it.
class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep parallel runs and different tests out of each
        // other's folders. remove_all clears anything left by an earlier run that stopped before
        // TearDown.
        m_dir = fs::temp_directory_path() / ("cfgfile-" + std::to_string(::getpid()) + "-"
                                             + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        // Gives the owner full rights on the folder before removing it, so cleanup can delete its
        // entries. The error_code overloads keep TearDown from throwing if something is already
        // gone.
        fs::permissions(m_dir, fs::perms::owner_all, ec);
        fs::remove_all(m_dir, ec);
    }
    // Joins a name onto the test folder. A name with a slash, such as "nowhere/x", reaches into a
    // subfolder.
    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    fs::path m_dir;
    // Collects the text and settings of every box shown. It accumulates, so tests clear it between
    // cases.
    common::RecordingNotifier m_boxes;
};

TEST_F(ConfigFileTest, SaveWritesTheGoldenBytes)
{
    struct Case {
        const char* golden;
        ConfigRecord record;
        std::size_t elements;
    };
    // Setting field 70 to "1" and field 71 to "0" gives a file with two more values than the
    // default sample: 60 against 58. The two-area sample adds 16 more, eight per area, for 76.
    ConfigRecord none = sampleRecord();
    none.field(70) = "1";
    none.field(71) = "0";
    Case cases[] = {
        {"config_geofence_off.txt", sampleRecord(), 58},
        {"config_geofence_none.txt", none, 60},
        {"config_geofence_two.txt", sampleTwoAreas(), 76},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.golden);
        m_boxes.clear();
        // On success fileSave returns the path it wrote. value_or("") turns a failed save into a
        // plain mismatch, and ASSERT_EQ then stops before *saved is used.
        const auto saved = fileSave(c.record, path("out.txt"), m_boxes);
        ASSERT_EQ(saved.value_or(""), path("out.txt"));
        const std::string bytes = slurp(*saved);
        EXPECT_EQ(bytes, slurp(dataDir() / c.golden));
        EXPECT_EQ(elements(bytes), c.elements);
        EXPECT_EQ(m_boxes.count(), 0u);
        // The test folder holds only out.txt, so any temporary file used during the write was
        // renamed or removed.
        EXPECT_EQ(common::testing::folderEntries(m_dir), std::vector<std::string>{"out.txt"});  // no temporary left
    }
}

TEST_F(ConfigFileTest, SaveThenReadGivesTheSameRecord)
{
    ConfigRecord none = sampleRecord();
    none.field(70) = "1";
    none.field(71) = "0";
    const std::pair<const char*, ConfigRecord> cases[] = {
        {"off", sampleRecord()}, {"none", none}, {"two", sampleTwoAreas()}, {"ten full", sampleFullLength()}};
    for (const auto& [name, original] : cases) {
        SCOPED_TRACE(name);
        ConfigRecord saved = original;
        ASSERT_TRUE(fileSave(saved, path("rt.txt"), m_boxes));
        ConfigRecord loaded;
        // fileRead does not fill the admin code (the hand-edited test below expects it empty after
        // a read). It is copied in by hand so recordDiff compares only what the file carries.
        loaded.m_strAdminCode = saved.m_strAdminCode;
        ASSERT_TRUE(fileRead(loaded, path("rt.txt"), false, m_boxes));
        EXPECT_TRUE(loaded.m_bLoadedFromFile);
        // The read sets this flag; clearing it keeps the flag from showing up as a difference from
        // the saved record.
        loaded.m_bLoadedFromFile = false;
        // 151..153 are not in the file.
        EXPECT_EQ(recordDiff(loaded, saved), "");
    }
    // Checked once after all four round trips, so a box from any case fails it. The message is
    // only streamed on failure, so front() is never taken on an empty list.
    EXPECT_EQ(m_boxes.count(), 0u) << m_boxes.texts().front();
    ConfigRecord full = sampleFullLength();
    // Confirms the full-length sample used above produces a file text longer than 1000 bytes, so
    // the round trip covers a long file.
    EXPECT_GT(buildFileText(full).size(), 1000u);
}

// The record holds two areas before the read. Reading a golden file whose field 70 is "0" must
// leave the areas, the area count, the in/out value and field 71 as they were.
TEST_F(ConfigFileTest, ReadWithGeofencingOffKeepsTheAreas)
{
    ConfigRecord r = sampleTwoAreas();
    ConfigRecord before = r;
    ASSERT_TRUE(fileRead(r, (dataDir() / "config_geofence_off.txt").string(), true, m_boxes));
    EXPECT_EQ(r.field(70), "0");
    EXPECT_EQ(r.m_strAreaLatitude, before.m_strAreaLatitude);
    EXPECT_EQ(r.m_strAreaEastWest, before.m_strAreaEastWest);
    EXPECT_EQ(r.m_nGeoFenceValidNumber, 2);
    EXPECT_EQ(r.m_nGeoFenceInOut, 1);
    EXPECT_EQ(r.field(71), "1");
}

TEST_F(ConfigFileTest, ExtensionRules)
{
    // savePathFor adds ".txt" unless the name already ends in lowercase ".txt". Case matters, so
    // "a.TXT" becomes "a.TXT.txt". Only the last path component counts, so "dir.txt/a" still gets
    // the extension.
    const std::pair<const char*, const char*> save[] = {
        {"a", "a.txt"}, {"a.txt", "a.txt"}, {"a.TXT", "a.TXT.txt"}, {"dir.txt/a", "dir.txt/a.txt"},
        {"a.", "a..txt"}, {"a.txt.bak", "a.txt.bak.txt"}};
    for (const auto& [chosen, written] : save)
        EXPECT_EQ(savePathFor(chosen), written) << chosen;

    // The read refuses any extension other than exact ".txt" before looking at the content "1,".
    // It shows one box and leaves the record equal to before.
    spit(path("a.TXT"), "1,");
    ConfigRecord r = sampleRecord();
    const ConfigRecord before = r;
    EXPECT_FALSE(fileRead(r, path("a.TXT"), false, m_boxes));
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"Error : Can not Read file extension"});
    EXPECT_EQ(r, before);
}

TEST_F(ConfigFileTest, EmptyFileChangesNothing)
{
    // A file whose first byte is NUL is treated like a zero-length file, even with five more bytes
    // after it. Both fail with one box and touch neither the record nor its loaded flag.
    for (std::string_view bytes : {std::string_view(""), std::string_view("\0tail,", 6)}) {
        spit(path("e.txt"), bytes);
        ConfigRecord r = sampleTwoAreas();
        const ConfigRecord before = r;
        m_boxes.clear();
        EXPECT_FALSE(fileRead(r, path("e.txt"), true, m_boxes));
        EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"File is empty!!\n"});
        EXPECT_EQ(r, before);
        EXPECT_FALSE(r.m_bLoadedFromFile);
    }
}

TEST_F(ConfigFileTest, TruncatedFileKeepsTheMissingFields)
{
    // The first ten values only, the last of them cut short.
    const std::string golden = slurp(dataDir() / "config_geofence_off.txt");
    // Eight finds leave cut just past the eighth comma. Keeping two more bytes cuts the ninth
    // value, field 13, to "10", with no comma after it.
    std::size_t cut = 0;
    for (int i = 0; i < 8; ++i)
        cut = golden.find(',', cut) + 1;
    spit(path("t.txt"), golden.substr(0, cut + 2));  // "10.0.0.1" becomes "10"

    // Fields past the cut are preset. The checks then show that a truncated read leaves missing
    // fields alone instead of clearing them.
    ConfigRecord r;
    r.field(14) = "old14";
    r.field(124) = "old124";
    r.field(154) = "old154";
    ASSERT_TRUE(fileRead(r, path("t.txt"), false, m_boxes));
    EXPECT_EQ(r.field(2), "1234");
    EXPECT_EQ(r.field(13), "10");
    EXPECT_EQ(r.field(14), "old14");
    EXPECT_EQ(r.field(124), "old124");
    EXPECT_EQ(r.field(154), "old154");
    const auto texts = m_boxes.texts();
    ASSERT_FALSE(texts.empty());
    // The report names the first field the file does not reach and appears only once. The read
    // still succeeds and marks the record as loaded.
    EXPECT_EQ(texts.front(), "File is truncated: CTRLCNTR_PORT_NUMBER and the fields after it are missing\n");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), texts.front()), 1);
    EXPECT_TRUE(r.m_bLoadedFromFile);
}

// After a full read into one record, a fresh record is read from the one-value file "9,".
// Everything past field 2, including the areas, must stay empty, so no value may carry over from
// the earlier call.
TEST_F(ConfigFileTest, StaleValuesNeverComeFromAnEarlierRead)
{
    ConfigRecord r;
    ASSERT_TRUE(fileRead(r, (dataDir() / "config_geofence_two.txt").string(), false, m_boxes));
    ConfigRecord second;
    spit(path("short.txt"), "9,");
    ASSERT_TRUE(fileRead(second, path("short.txt"), false, m_boxes));
    EXPECT_EQ(second.field(2), "9");
    EXPECT_EQ(second.field(3), "");
    EXPECT_EQ(second.field(124), "");
    EXPECT_EQ(second.m_strAreaLatitude[0][0], "");
}

TEST_F(ConfigFileTest, AreaCountsOutsideTheTenAreas)
{
    const std::string golden = slurp(dataDir() / "config_geofence_off.txt");
    // The splice point is just after "98765,". The tail starts two bytes later, so the "0," that
    // followed is replaced by "1,1,11," and eleven area groups.
    const std::size_t ports = golden.find("98765,") + 6;
    const std::string head = golden.substr(0, ports);
    const std::string tail = golden.substr(ports + 2);  // drops "0,"
    std::string eleven = "1,1,11,";
    for (int i = 0; i < 11; ++i)
        eleven += "1.0,N,2.0,E,3.0,S,4." + std::to_string(i) + ",W,";
    spit(path("eleven.txt"), head + eleven + tail);

    ConfigRecord r;
    ASSERT_TRUE(fileRead(r, path("eleven.txt"), false, m_boxes));
    // The count is kept as read (11) while only ten areas are stored. The extra group is still
    // consumed, so field 100 and field 124 line up. One box reports the count.
    EXPECT_EQ(r.m_nGeoFenceValidNumber, 11);
    EXPECT_EQ(r.m_strAreaLongitude[9][1], "4.9");
    EXPECT_EQ(r.field(100), "1");  // still in step after the skipped area
    EXPECT_EQ(r.field(124), "4.2");
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"GeoFenceValidNumber0 Invalid\r\n"});

    // Saved again, the count matches the ten areas that exist.
    const std::string text = buildFileText(r);
    // Rebuilding the text writes the count as 10 and ten areas: 60 values outside the areas plus
    // 10 × 8 = 80 area values.
    EXPECT_NE(text.find(",1,1,10,1.0,N,"), std::string::npos);
    EXPECT_EQ(elements(text), 60u + 80u);

    // More areas claimed than the file holds: reported as truncated, nothing read past it.
    m_boxes.clear();
    // This file ends after one area of its claimed twelve. The read still succeeds and keeps the
    // count 12. Field 124 is never reached and keeps "keep". The report names where the file ran
    // out.
    spit(path("twelve.txt"), head + "1,1,12," + "1.0,N,2.0,E,");
    ConfigRecord s;
    s.field(124) = "keep";
    ASSERT_TRUE(fileRead(s, path("twelve.txt"), false, m_boxes));
    EXPECT_EQ(s.m_nGeoFenceValidNumber, 12);
    EXPECT_EQ(s.field(124), "keep");
    EXPECT_NE(m_boxes.texts().front().find("File is truncated: geofence Area 1 and"), std::string::npos);

    // A negative count reads no area.
    m_boxes.clear();
    // A count of -1 is stored as is and consumes no area group. The tail is read in step, so field
    // 124 is again "4.2".
    spit(path("negative.txt"), head + "1,1,-1," + tail);
    ConfigRecord n;
    ASSERT_TRUE(fileRead(n, path("negative.txt"), false, m_boxes));
    EXPECT_EQ(n.m_nGeoFenceValidNumber, -1);
    EXPECT_EQ(n.field(124), "4.2");
}

TEST_F(ConfigFileTest, HandEditedLineEndsAreTolerated)
{
    std::string golden = slurp(dataDir() / "config_geofence_off.txt");
    // An older file with the odometer's CR LF inside, and a newline at the end.
    const std::size_t odo = golden.find("98765,") + 5;
    golden.insert(odo, "\r\n");
    spit(path("h.txt"), golden + "\n");
    ConfigRecord r;
    ASSERT_TRUE(fileRead(r, path("h.txt"), false, m_boxes));
    ConfigRecord expected = sampleRecord();
    expected.m_strAdminCode.clear();
    // The read leaves no admin code and the fixed field at "2", so the expectation is adjusted to
    // match before comparing.
    expected.m_strFixedField = "2";
    expected.m_bLoadedFromFile = true;
    EXPECT_EQ(recordDiff(r, expected), "");
    EXPECT_EQ(m_boxes.count(), 0u);
}

TEST_F(ConfigFileTest, OversizedAndOverlongFiles)
{
    // One byte over kMaxConfigFileSize is refused before any parsing. There is exactly one box,
    // whose text mentions 65536, and the record is unchanged.
    spit(path("big.txt"), std::string(kMaxConfigFileSize + 1, '1'));
    ConfigRecord r = sampleRecord();
    const ConfigRecord before = r;
    EXPECT_FALSE(fileRead(r, path("big.txt"), false, m_boxes));
    ASSERT_EQ(m_boxes.count(), 1u);
    EXPECT_NE(m_boxes.texts()[0].find("larger than 65536"), std::string::npos);
    EXPECT_EQ(r, before);

    // Exactly at the cap it is read; 400 pieces are one report, not one per piece.
    m_boxes.clear();
    // 400 pieces of "1," (800 bytes), padded with 'x' to exactly kMaxConfigFileSize bytes. The
    // read succeeds, and the too-many-pieces report appears once.
    std::string many;
    for (int i = 0; i < 400; ++i)
        many += "1,";
    many += std::string(kMaxConfigFileSize - many.size(), 'x');
    spit(path("many.txt"), many);
    ASSERT_TRUE(fileRead(r, path("many.txt"), false, m_boxes));
    const auto texts = m_boxes.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "separated string numbers exceeds max number\n"), 1);
}

TEST_F(ConfigFileTest, OpenFailuresInBothDirections)
{
    ConfigRecord r = sampleRecord();
    const ConfigRecord before = r;
    // The box names the missing file and includes the system's error text. The record is left as
    // it was.
    EXPECT_FALSE(fileRead(r, path("missing.txt"), false, m_boxes));
    ASSERT_EQ(m_boxes.count(), 1u);
    EXPECT_NE(m_boxes.texts()[0].find("missing.txt"), std::string::npos);
    EXPECT_NE(m_boxes.texts()[0].find("No such file"), std::string::npos);
    EXPECT_EQ(r, before);

    // A directory cannot be read as a file.
    fs::create_directories(m_dir / "d.txt");
    // A directory named d.txt passes the extension rule but cannot be read; exactly one box
    // results.
    m_boxes.clear();
    EXPECT_FALSE(fileRead(r, path("d.txt"), false, m_boxes));
    EXPECT_EQ(m_boxes.count(), 1u);

    // Saving into a folder that does not exist, or over a directory.
    for (const char* target : {"nowhere/x", "d.txt"}) {
        m_boxes.clear();
        // "nowhere/x" becomes nowhere/x.txt in a folder that does not exist; "d.txt" is a
        // directory. Each save fails with one box, and the directory survives with nothing left
        // beside it.
        EXPECT_FALSE(fileSave(r, path(target), m_boxes)) << target;
        EXPECT_EQ(m_boxes.count(), 1u) << target;
    }
    EXPECT_TRUE(fs::is_directory(m_dir / "d.txt"));
    EXPECT_EQ(common::testing::folderEntries(m_dir), std::vector<std::string>{"d.txt"});  // no temporary left

    // Permission bits do not stop root, so the read-only folder case would succeed; the rest is
    // skipped.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    fs::create_directories(m_dir / "ro");
    // Mode 0500 lets the folder be listed and entered but not written, so no file can be created
    // in it.
    fs::permissions(m_dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    m_boxes.clear();
    // The gathered record differs from r only in field 3, so any copy into r before the failed
    // write would show in the comparison below.
    GatheredConfig gathered{r, {}};
    gathered.record.field(3) = "from.the.controls";
    const ConfigRecord unsaved = r;
    EXPECT_FALSE(fileSave(r, gathered, path("ro/x"), m_boxes));
    EXPECT_EQ(m_boxes.count(), 1u);
    EXPECT_EQ(r, unsaved);  // the controls are not copied when the file cannot be written
}

TEST_F(ConfigFileTest, SeparatorInAValueRefusesTheSaveAndKeepsTheOldFile)
{
    // A comma inside a value would shift every later field. The save is refused with one box
    // naming the field, the earlier file keeps its bytes, and no temporary file remains.
    ConfigRecord r = sampleRecord();
    ASSERT_TRUE(fileSave(r, path("keep.txt"), m_boxes));
    const std::string old = slurp(path("keep.txt"));
    r.field(3) = "apn,with,commas";
    m_boxes.clear();
    EXPECT_FALSE(fileSave(r, path("keep.txt"), m_boxes));
    ASSERT_EQ(m_boxes.count(), 1u);
    EXPECT_NE(m_boxes.texts()[0].find("GPRSCONN_APN"), std::string::npos);
    EXPECT_EQ(slurp(path("keep.txt")), old);
    EXPECT_EQ(common::testing::folderEntries(m_dir), std::vector<std::string>{"keep.txt"});  // no temporary left
}

TEST_F(ConfigFileTest, SaveReportsInvalidFieldsButStillSaves)
{
    ConfigRecord r = sampleRecord();
    // Fields 2 and 27 get values that fail their checks. The save reports one box for each, in
    // this order, and still writes. "inv" gains ".txt", and the file starts with the rejected
    // "12345,".
    r.field(2) = "12345";
    r.field(27) = "999";
    EXPECT_TRUE(fileSave(r, path("inv"), m_boxes));
    EXPECT_EQ(m_boxes.texts(), (std::vector<std::string>{"PinNumber Invalid\r\n", "Rotation Invalid\r\n"}));
    EXPECT_EQ(slurp(path("inv.txt")).substr(0, 6), "12345,");
}

} // namespace

namespace {

// Holds the bytes, the permission bits and whether the path itself is a symbolic link.
struct FileState {
    std::string bytes;
    mode_t mode = 0;
    bool symlink = false;
};

FileState stateOf(const fs::path& path)
{
    // lstat looks at the path itself, so a link shows as a link. stat follows it, so the mode is
    // the target's. The 07777 mask keeps only permission, setuid, setgid and sticky bits.
    struct stat st{};
    FileState s;
    if (::lstat(path.c_str(), &st) == 0)
        s.symlink = S_ISLNK(st.st_mode);
    if (::stat(path.c_str(), &st) == 0)
        s.mode = st.st_mode & 07777;
    s.bytes = slurp(path);
    return s;
}

} // namespace

// FILE SAVE writes the user's file; it does not put another file in its place.
TEST_F(ConfigFileTest, SaveKeepsTheUsersFile)
{
    // A fixed umask of 022 makes the expected modes independent of the environment. Files spit
    // creates then get 0644; the save must still create a new file as 0600.
    const mode_t oldMask = ::umask(022);
    const ConfigRecord r = sampleRecord();
    std::string expected;
    {
        // Built from a copy, so r stays const and every case below starts from the same record.
        ConfigRecord copy = r;
        expected = buildFileText(copy);
    }
    // The old private content, 4000 bytes, is longer than the new text, so a write that did not
    // truncate would leave trailing x's.
    const std::string longOld(4000, 'x');

    // A file holding passwords, kept private.
    spit(path("private.txt"), longOld);
    fs::permissions(path("private.txt"), fs::perms::owner_read | fs::perms::owner_write);
    // A link to the real file elsewhere; and a hard link that must see the change.
    fs::create_directories(m_dir / "real");
    spit(m_dir / "real" / "conf.txt", "old,");
    // link.txt points at real/conf.txt, and hard.txt shares that file's inode. Writing through the
    // link must therefore also change what hard.txt holds.
    fs::create_symlink(m_dir / "real" / "conf.txt", m_dir / "link.txt");
    fs::create_hard_link(m_dir / "real" / "conf.txt", m_dir / "hard.txt");
    // A file of the user's that merely looks like a temporary name.
    spit(path("mine.txt.saving"), "keep me");

    // chosen is the name saved; checked is the path examined. Saving private.txt keeps 0600.
    // Saving link.txt keeps it a link and writes through it, which hard.txt then shows. The new
    // mine.txt is 0600. mine.txt.saving keeps "keep me".
    struct Case {
        const char* chosen;
        const char* checked;
        mode_t mode;
        bool symlink;
    } cases[] = {
        {"private.txt", "private.txt", 0600, false},
        {"link.txt", "link.txt", 0644, true},
        {"link.txt", "hard.txt", 0644, false},
        {"mine.txt", "mine.txt", 0600, false},  // new: created private
        {"mine.txt", "mine.txt.saving", 0644, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chosen) + " -> " + c.checked);
        m_boxes.clear();
        ConfigRecord saved = r;
        ASSERT_EQ(fileSave(saved, path(c.chosen), m_boxes).value_or(""), path(c.chosen));
        const FileState s = stateOf(path(c.checked));
        EXPECT_EQ(s.mode, c.mode);
        EXPECT_EQ(s.symlink, c.symlink);
        EXPECT_EQ(s.bytes, std::string(c.checked) == "mine.txt.saving" ? "keep me" : expected);
        EXPECT_EQ(m_boxes.count(), 0u);
    }
    // Another user's file, saved by one who may write it, stays theirs.
    if (::geteuid() == 0) {
        // Gives the file to another uid and gid. The owner is still 4321 after root saves it,
        // which a new file created by root in its place would not be.
        ASSERT_EQ(::chown(path("private.txt").c_str(), 4321, 4321), 0);
        ConfigRecord saved = r;
        ASSERT_TRUE(fileSave(saved, path("private.txt"), m_boxes));
        struct stat st{};
        ASSERT_EQ(::stat(path("private.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4321u);
    }
    // The listing shows nothing was added or replaced. The link is still a link entry, and no
    // temporary name remains.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"hard.txt", "link.txt", "mine.txt", "mine.txt.saving", "private.txt",
                                               "real"}));
    ::umask(oldMask);
}

// The save dialog asked about the name the user typed; the file really written
// has ".txt" added, and replacing it needs a yes of its own.
TEST_F(ConfigFileTest, AddedExtensionAsksBeforeReplacing)
{
    // other.TXT exists, but its save target other.TXT.txt does not, so that case asks nothing.
    spit(path("name.txt"), "old,");
    spit(path("other.TXT"), "old,");
    struct Case {
        const char* chosen;
        const char* written;
        std::optional<common::BoxResult> answer;  // nullopt: no question expected
        bool replaced;
    } cases[] = {
        {"name", "name.txt", common::BoxResult::No, false},
        {"name", "name.txt", common::BoxResult::Yes, true},
        {"name.txt", "name.txt", std::nullopt, true},  // the save dialog asked
        {"fresh", "fresh.txt", std::nullopt, true},
        {"other.TXT", "other.TXT.txt", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        // Rewritten before each case, since the Yes and "name.txt" cases replace it.
        spit(path("name.txt"), "old,");
        m_boxes.clear();
        // queueAnswer sets what the next box returns. Cases with no queued answer expect no box at
        // all.
        if (c.answer)
            m_boxes.queueAnswer(*c.answer);
        ConfigRecord r = sampleRecord();
        const ConfigRecord before = r;
        const auto saved = fileSave(r, path(c.chosen), m_boxes);
        EXPECT_EQ(saved.has_value(), c.replaced);
        const auto boxes = m_boxes.boxes();
        if (c.answer) {
            ASSERT_EQ(boxes.size(), 1u);
            // The question names the full written path, including the added ".txt", offers Yes and
            // No, and defaults to No.
            EXPECT_EQ(boxes[0].text, path(c.written) + " already exists.\nDo you want to replace it?");
            EXPECT_EQ(boxes[0].buttons, common::BoxButtons::YesNo);
            EXPECT_EQ(boxes[0].defaultButton, common::BoxResult::No);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        // The old bytes survive exactly when the save returned nothing. On No, the record also
        // stays equal to before.
        EXPECT_EQ(slurp(path(c.written)) == "old,", !c.replaced);
        if (!c.replaced) {
            EXPECT_EQ(r, before);
        }
    }
}

// A write that fails half-way leaves the old content, and says so.
TEST_F(ConfigFileTest, FailedWriteKeepsTheOldContent)
{
    const std::string old = "old content,";
    spit(path("small.txt"), old);
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    // A 64-byte file-size limit makes both writes fail part way. SIGXFSZ is ignored above so the
    // oversized write returns an error instead of ending the test process.
    small.rlim_cur = 64;  // far less than a configuration
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ConfigRecord r = sampleRecord();
    const auto result = fileSave(r, path("small.txt"), m_boxes);
    const auto created = fileSave(r, path("new.txt"), m_boxes);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(result);
    EXPECT_FALSE(created);
    // The existing file keeps its old bytes and no new file appears. Each failed save gives one
    // box, two in all.
    EXPECT_EQ(slurp(path("small.txt")), old);
    EXPECT_FALSE(fs::exists(path("new.txt")));
    const auto texts = m_boxes.texts();
    ASSERT_EQ(texts.size(), 2u);
    // rfind at position 0 returning 0 is a starts-with check: the box begins with the quoted path
    // and a colon.
    EXPECT_EQ(texts[0].rfind("Can not write file \"" + path("small.txt") + "\": ", 0), 0u) << texts[0];
}
