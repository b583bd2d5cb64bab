// The data module: settings file, firmware image, descriptor, resident loader, texts.
#include "core/DMU.h"
#include "core/SettingsFile.h"
#include "testing/TempDir.h"
#include "testing/FileFaults.h"
#include "testing/RecordingNotifier.h"

#include <gtest/gtest.h>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace omsley;
using common::testing::TempDir;

namespace {

// What LoadSettings writes when there is no settings file; it is also the starting content of the
// save tests that check the file is left exactly as it was.
const char* const kDefaultsFile = "ComRate=115200\nProtocol=NMEA\nResetType=1\nLang=0\n";

// One row of the load table: the file's content before loading, the record and language expected
// after it, and the file's content after the startup rewrite.
struct LoadCase {
    const char* name;
    std::optional<std::string> content;   // none: no file
    TSets expected;
    bool russian;
    const char* fileAfter; // nullptr: the file is left as it was
};

// Arguments follow the aggregate order of TSets: port, rate, protocol, firmware file, reset type,
// language.
TSets sets(std::string port, std::string rate, std::string prot, std::string file, int reset, int lang)
{
    return TSets{std::move(port), std::move(rate), std::move(prot), std::move(file), reset, lang};
}

} // namespace

// The rows show the repair rules. A missing file gets the defaults. A missing or damaged ResetType
// brings back ResetType=1 and Lang=0, while a damaged Lang alone resets only Lang. A number with
// blanks or too many digits is damaged, but a leading sign is allowed. The file is rewritten only
// where something was repaired, and only Lang=1 makes the interface Russian: Lang=2 is kept, but
// the interface stays English.
TEST(Settings, LoadTable)
{
    const LoadCase cases[] = {
        {"missing", std::nullopt, TSets{}, false, kDefaultsFile},
        {"only Lang=1", "Lang=1\n", sets("", "", "", "", 1, 0), false, "ResetType=1\nLang=0\n"},
        {"ResetType not a number", "ComPort=/dev/ttyUSB0\nComRate=9600\nResetType=x\nLang=1\n",
         sets("/dev/ttyUSB0", "9600", "", "", 1, 0), false, "ComPort=/dev/ttyUSB0\nComRate=9600\nResetType=1\nLang=0\n"},
        {"Lang not a number keeps ResetType", "Protocol=BINR\nResetType=0\nLang=1x\n", sets("", "", "BINR", "", 0, 0),
         false, "Protocol=BINR\nResetType=0\nLang=0\n"},
        {"CR LF endings", "ComPort=/dev/ttyS0\r\nComRate=4800\r\nProtocol=BINR\r\nSystemFile=/a b/c.bin\r\nResetType=0\r\nLang=1\r\n",
         sets("/dev/ttyS0", "4800", "BINR", "/a b/c.bin", 0, 1), true, nullptr},
        {"value after the first '='", "SystemFile=/x=y.bin\nResetType=1\nLang=0\nComRate=1=2\n",
         sets("", "1=2", "", "/x=y.bin", 1, 0), false, nullptr},
        {"out of range language is English", "ResetType=7\nLang=2\n", sets("", "", "", "", 7, 2), false, nullptr},
        {"negative and signed numbers", "ResetType=-1\nLang=+1\n", sets("", "", "", "", -1, 1), true, nullptr},
        {"number with blanks is damaged", "ResetType= 1\nLang=0\n", sets("", "", "", "", 1, 0), false,
         "ResetType=1\nLang=0\n"},
        {"number too big is damaged", "ResetType=99999999999\nLang=0\n", sets("", "", "", "", 1, 0), false,
         "ResetType=1\nLang=0\n"},
        {"binary garbage", std::string("\x01\xff=\x00\x02\n\n=", 8), sets("", "", "", "", 1, 0), false, "ResetType=1\nLang=0\n"},
        {"key without '=' is no key", "ComRate\nResetType=0\nLang=0\n", sets("", "", "", "", 0, 0), false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.path("Omsley.ini");
        const std::string content = c.content.value_or("");
        if (c.content)
            dir.write("Omsley.ini", content);
        common::RecordingNotifier notifier;
        TDM dm(path, notifier);
        dm.LoadSettings();
        EXPECT_EQ(dm.Sets, c.expected);
        EXPECT_EQ(dm.RussianUI, c.russian);
        // With fileAfter null, the file must be byte for byte what was written, CR LF endings
        // included.
        EXPECT_EQ(dir.read("Omsley.ini"), c.fileAfter ? std::string(c.fileAfter) : content);
        // Repairs and the startup rewrite never raise a message box.
        EXPECT_EQ(notifier.count(), 0u);
    }
}

// Known keys are replaced where they stand and unknown lines and comments stay. Keys not yet in
// the file are appended (SystemFile, then Protocol). The line of a key whose value is now empty is
// removed (ComPort), and CR LF endings come back as LF.
TEST(Settings, SaveKeepsOtherLinesReplacesInPlaceAppendsAndRemoves)
{
    TempDir dir;
    const std::string path = dir.write("Omsley.ini", "# note\r\nComRate=9600\nFoo=bar\nResetType=1\nLang=0\nComPort=/dev/x\n");
    common::RecordingNotifier notifier;
    TDM dm(path, notifier);
    dm.Sets = sets("", "115200", "BINR", "/fw/new.bin", 0, 1);
    ASSERT_TRUE(dm.SaveSettings());
    EXPECT_EQ(dir.read("Omsley.ini"),
              "# note\nComRate=115200\nFoo=bar\nResetType=0\nLang=1\nSystemFile=/fw/new.bin\nProtocol=BINR\n");
    EXPECT_EQ(notifier.count(), 0u);
}

// The save must keep the existing file's permissions: 0600 before, 0600 after.
TEST(Settings, SaveKeepsTheFileMode)
{
    TempDir dir;
    const std::string path = dir.write("Omsley.ini", kDefaultsFile);
    ::chmod(path.c_str(), 0600);
    common::RecordingNotifier notifier;
    TDM dm(path, notifier);
    dm.LoadSettings();
    dm.Sets.ComPort = "/dev/ttyUSB1";
    ASSERT_TRUE(dm.SaveSettings());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// After the file vanishes, a save fails with one message in the interface's language, creates
// nothing and keeps the record in memory.
TEST(Settings, SaveNeverRecreatesAVanishedFile)
{
    for (bool russian : {false, true}) {
        TempDir dir;
        const std::string path = dir.path("Omsley.ini");
        common::RecordingNotifier notifier;
        TDM dm(path, notifier);
        dm.LoadSettings();            // writes the fresh file
        ASSERT_TRUE(dir.exists("Omsley.ini"));
        ::unlink(path.c_str());
        dm.RussianUI = russian;
        dm.Sets.ComPort = "/dev/ttyUSB0";
        EXPECT_FALSE(dm.SaveSettings());
        EXPECT_FALSE(dir.exists("Omsley.ini"));
        ASSERT_EQ(notifier.count(), 1u);
        EXPECT_EQ(notifier.boxes()[0].text, russian ? "Ошибка сохранения настроек!" : "Settings file not saved!");
        EXPECT_EQ(dm.Sets.ComPort, "/dev/ttyUSB0");
    }
}

// The write runs as an unprivileged user, since the superuser could write a 0444 file regardless
// of its mode. The file stays as it was and one English message is shown.
TEST(Settings, SaveIntoAReadOnlyFileWritesNothing)
{
    TempDir dir;
    const std::string path = dir.write("Omsley.ini", kDefaultsFile);
    ::chmod(path.c_str(), 0444);
    common::testing::handOver(dir.dir());
    common::testing::asUnprivilegedUser([&] {
        common::RecordingNotifier notifier;
        TDM dm(path, notifier);
        dm.LoadSettings();
        dm.Sets.ComPort = "/dev/ttyUSB0";
        EXPECT_FALSE(dm.SaveSettings());
        EXPECT_EQ(dir.read("Omsley.ini"), kDefaultsFile);
        EXPECT_EQ(notifier.texts(), std::vector<std::string>{"Settings file not saved!"});
    });
}

// One line per key: a value with a CR or LF would leave a stray line behind
// (a firmware path "fw\nResetType=0.bin" saved a "ResetType=0.bin" line).
TEST(Settings, AValueWithALineBreakIsRefusedAndNothingIsWritten)
{
    // Each row names its field by a member pointer, so one loop can put a line break into any of
    // the string fields.
    const struct Case {
        std::string TSets::*field;
        const char* key;
        std::string value;
        bool russian;
    } cases[] = {
        {&TSets::SystemFile, "SystemFile", "/fw/a\nResetType=0.bin", false},
        {&TSets::SystemFile, "SystemFile", "/fw/a\r.bin", false},
        {&TSets::ComPort, "ComPort", "/dev/ttyS0\r\nLang=1", false},
        {&TSets::ComRate, "ComRate", "9600\n", false},
        {&TSets::Protocol, "Protocol", "\nBINR", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        TempDir dir;
        const std::string path = dir.write("Omsley.ini", kDefaultsFile);
        common::RecordingNotifier notifier;
        TDM dm(path, notifier);
        dm.LoadSettings();
        dm.RussianUI = c.russian;
        dm.Sets.*c.field = c.value;
        EXPECT_FALSE(dm.SaveSettings());
        // The value is checked before anything is written, so the file keeps the loaded content
        // exactly.
        EXPECT_EQ(dir.read("Omsley.ini"), kDefaultsFile);
        const std::string expected = c.russian
            ? std::string("Ошибка сохранения настроек: значение ") + c.key + " содержит перевод строки!"
            : std::string("Settings file not saved: the value of ") + c.key + " holds a line break!";
        EXPECT_EQ(notifier.texts(), std::vector<std::string>{expected});
    }
}

// The startup rewrite cannot create a file in a folder that does not exist. The failure is not
// reported and the record stays default.
TEST(Settings, StartupRewriteIntoAnUnwritableFolderIsSilent)
{
    common::RecordingNotifier notifier;
    TDM dm("/nonexistent-folder/Omsley.ini", notifier);
    dm.LoadSettings();
    EXPECT_EQ(dm.Sets, TSets{});
    EXPECT_EQ(notifier.count(), 0u);
}

// ---- firmware image ----

namespace {

// Deterministic bytes that vary along the file, so a misplaced or dropped byte changes both the
// content and the sum.
std::vector<std::uint8_t> pattern(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>((i * 151 + 7) ^ (i >> 3));
    return v;
}

} // namespace

// Sizes around 1024, plus the empty file. The header is the file length as 4 little-endian bytes,
// then the file's byte sum as 4 little-endian bytes. Every size here is below 65536, so the
// length's upper two bytes are zero.
TEST(SystemImage, HeaderAndSumsBySize)
{
    for (std::size_t size : {0u, 1u, 1023u, 1024u, 1025u}) {
        SCOPED_TRACE(size);
        TempDir dir;
        const auto file = pattern(size);
        const std::string path = dir.write("fw.bin", file);
        common::RecordingNotifier notifier;
        TDM dm(dir.path("x.ini"), notifier);
        ASSERT_TRUE(dm.LoadSystemFile(path));
        // Expected values worked out here, byte by byte, little-endian.
        unsigned long long sum = 0;
        for (auto b : file)
            sum += b;
        const std::uint8_t header[8] = {
            static_cast<std::uint8_t>(size & 0xFF), static_cast<std::uint8_t>((size >> 8) & 0xFF), 0, 0,
            static_cast<std::uint8_t>(sum & 0xFF),  static_cast<std::uint8_t>((sum >> 8) & 0xFF),
            static_cast<std::uint8_t>((sum >> 16) & 0xFF), static_cast<std::uint8_t>((sum >> 24) & 0xFF)};
        ASSERT_EQ(dm.SystemImage.size(), size + 8);
        EXPECT_TRUE(std::equal(header, header + 8, dm.SystemImage.begin()));
        EXPECT_TRUE(std::equal(file.begin(), file.end(), dm.SystemImage.begin() + 8));
        unsigned long long imageSum = sum;
        for (auto b : header)
            imageSum += b;
        // ImageSum covers the header too and wraps at 32 bits.
        EXPECT_EQ(dm.ImageSum, static_cast<std::uint32_t>(imageSum % 0x100000000ull));
        EXPECT_EQ(notifier.count(), 0u);
    }
}

// Worked: three bytes give the length 03 00 00 00. Their sum 1+2+255 = 258 = 0x0102 gives 02 01 00
// 00. ImageSum adds the header bytes 3+2+1, so 258+6 = 264.
TEST(SystemImage, ThreeBytesExample)
{
    TempDir dir;
    const std::string path = dir.write("fw.bin", std::vector<std::uint8_t>{0x01, 0x02, 0xFF});
    common::RecordingNotifier notifier;
    TDM dm(dir.path("x.ini"), notifier);
    ASSERT_TRUE(dm.LoadSystemFile(path));
    EXPECT_EQ(dm.SystemImage, (Bytes{0x03, 0, 0, 0, 0x02, 0x01, 0, 0, 0x01, 0x02, 0xFF}));
    EXPECT_EQ(dm.ImageSum, 264u);
}

// Each failed load returns false with exactly one message and leaves SystemImage as the earlier
// good load made it. For the over-size file, the English text says it cannot be opened while the
// Russian one says it cannot be read.
TEST(SystemImage, FailuresGiveTheirMessagesAndKeepTheOldImage)
{
    TempDir dir;
    const std::string good = dir.write("good.bin", std::string("abc"));
    // A sparse file too long for the header's length field (the image would not fit u32).
    const std::string huge = dir.path("huge.bin");
    {
        const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // With the 8-byte header, 0xFFFFFFF8 bytes make an image of exactly 2^32 bytes, one more
        // than a u32 can count.
        ASSERT_EQ(::ftruncate(fd, 0xFFFFFFF8ll), 0);   // 2^32 - 8: plus the header is 2^32
        ::close(fd);
    }
    const std::string missing = dir.path("missing.bin");
    struct Case {
        std::string path;
        bool russian;
        std::string message;
    } cases[] = {
        {missing, false, "File \"" + missing + "\" not found!"},
        {missing, true, "Файл \"" + missing + "\" не найден!"},
        // Something is there, only no regular file: it cannot be opened, it is not missing.
        {dir.dir(), false, "Can`t open \"" + dir.dir() + "\" !"},
        {dir.dir(), true, "Ошибка открытия файла \"" + dir.dir() + "\" !"},
        {"/dev/null", false, "Can`t open \"/dev/null\" !"},
        {huge, false, "Can`t open \"" + huge + "\" !"},
        {huge, true, "Ошибка чтения файла \"" + huge + "\" !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        common::RecordingNotifier notifier;
        TDM dm(dir.path("x.ini"), notifier);
        dm.RussianUI = c.russian;
        // A good load comes first, so there is an image the failed load must not disturb.
        ASSERT_TRUE(dm.LoadSystemFile(good));
        const Bytes before = dm.SystemImage;
        EXPECT_FALSE(dm.LoadSystemFile(c.path));
        EXPECT_EQ(notifier.texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(dm.SystemImage, before);
    }
}

// A mode-0 file is unreadable only to a user without superuser rights, so the load runs as an
// unprivileged user, in both languages.
TEST(SystemImage, UnreadableFile)
{
    TempDir dir;
    const std::string path = dir.write("locked.bin", std::string("abc"));
    ::chmod(path.c_str(), 0);
    common::testing::handOver(dir.dir());
    common::testing::asUnprivilegedUser([&] {
        for (bool russian : {false, true}) {
            common::RecordingNotifier notifier;
            TDM dm(dir.path("x.ini"), notifier);
            dm.RussianUI = russian;
            EXPECT_FALSE(dm.LoadSystemFile(path));
            EXPECT_EQ(notifier.texts(), std::vector<std::string>{(russian ? "Ошибка открытия файла \"" : "Can`t open \"") +
                                                                 path + "\" !"});
        }
    });
}

// The firmware and the resident loader are read without waiting on the file:
// what is no readable regular file of a size the header can carry is refused
// at once with the program's own texts.
TEST(UserFiles, FirmwareAndResidentRefuseWhatIsNoImageWithoutBlocking)
{
    using namespace common::testing;
    // message holds <path> where the file's path goes; loads is what the load call must return.
    struct Case {
        BadFile kind;
        std::uint64_t size;       // of the over-size file
        std::string message;      // with <path>; empty: none
        bool loads;
    };
    const std::string cantOpen = "Can`t open \"<path>\" !";
    // The firmware's over-size file is 2^32 - 8 bytes, a length at which header plus file reach
    // 2^32.
    const Case firmware[] = {
        {BadFile::Fifo, 0, cantOpen, false},
        {BadFile::Directory, 0, cantOpen, false},
        {BadFile::Empty, 0, "", true},  // an empty image: the header alone
        {BadFile::TooLarge, 0xFFFFFFF8ull, cantOpen, false},
        {BadFile::Unreadable, 0, cantOpen, false},
    };
    // The resident image is taken without a header, so its over-size file is 2^32 bytes. An empty
    // resident file is refused without a message.
    const Case resident[] = {
        {BadFile::Fifo, 0, cantOpen, false},
        {BadFile::Directory, 0, cantOpen, false},
        {BadFile::Empty, 0, "", false},
        {BadFile::TooLarge, 0x100000000ull, cantOpen, false},
        {BadFile::Unreadable, 0, cantOpen, false},
    };
    const std::pair<const char*, const Case*> callers[] = {{"firmware", firmware}, {"resident", resident}};
    for (const auto& [caller, cases] : callers) {
        // Rows are taken by index up to the size of kBadFiles, so each table needs at least that
        // many rows. The kind in the row, not its position, picks the file that is made.
        for (std::size_t i = 0; i < std::size(kBadFiles); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(std::string(caller) + ", " + badFileName(c.kind));
            TempDir dir;
            const std::string file = dir.path("image.bin");
            ASSERT_TRUE(makeBadFile(c.kind, file, c.size));
            const bool firmwareFile = caller == std::string("firmware");  // clang 14 cannot capture a binding
            readBadFile(c.kind, dir.dir(), [&] {
                common::RecordingNotifier notifier;
                // The file is the only candidate and no embedded image is given, so LoadResident
                // has nothing else to fall back on.
                TDM dm(dir.path("x.ini"), notifier, ResidentSource{{file}, {}});
                bool loaded = false;
                // Opening a fifo for reading normally blocks until a writer appears; the load must
                // return within 10 seconds instead.
                expectEndsWithin(std::chrono::seconds(10),
                                 [&] { loaded = firmwareFile ? dm.LoadSystemFile(file) : dm.LoadResident(); },
                                 file);
                EXPECT_EQ(loaded, c.loads);
                std::string message = c.message;
                // 6 is the length of "<path>".
                if (const auto at = message.find("<path>"); at != std::string::npos)
                    message.replace(at, 6, file);
                EXPECT_EQ(notifier.texts(),
                          message.empty() ? std::vector<std::string>{} : std::vector<std::string>{message});
            });
        }
    }
}

// ---- descriptor ----

namespace {

// A 93-byte descriptor laid out field by field.
std::string descriptor(const std::string& id, const std::string& major, const std::string& minor,
                       const std::string& date, const std::string& time, const std::string& comment)
{
    // Offsets: marker 0-12, filler 13-19, device id 20-25, major 26-28, minor 29-31, date 32-43,
    // time 44-52, comment 53-82, tail 83-92, 93 bytes in all.
    std::string d(93, '\0');
    // A longer value is cut at the field's width, and a shorter one leaves the field's remaining
    // bytes zero. Replacing as many bytes as are inserted keeps the string at 93 bytes.
    auto put = [&](std::size_t at, std::size_t width, const std::string& s) { d.replace(at, std::min(width, s.size()), s.substr(0, width)); };
    put(0, 13, "=== Device ID");
    put(13, 7, "\x01\x02xx\x03\x04\x05");
    put(20, 6, id);
    put(26, 3, major);
    put(29, 3, minor);
    put(32, 12, date);
    put(44, 9, time);
    put(53, 30, comment);
    put(83, 10, "tailtailta");
    return d;
}

} // namespace

// Fields end at their width or at their first zero byte: "ABCDEFGH" shows as ABCDEF and major
// "1234" as 123. A comment starting with a zero drops the Comment line, and lines are joined with
// CR LF. A marker with fewer than 93 bytes after it, no marker or an empty file gives "No data".
// One or two '=' before the marker show that a partial match does not hide the marker that
// follows.
TEST(Descriptor, DescriptionTable)
{
    const std::string full = descriptor("RX5813", "2", "14", "Nov 26 2009", "12:34:56", "release build");
    const struct Case {
        const char* name;
        std::string content;
        std::string hint;
    } cases[] = {
        {"marker in the middle", std::string(500, '\xAB') + full + std::string(300, '\x00'),
         "File: \"fw.bin\"\r\nDevice Id: RX5813\r\nVersion Id: 2.14\r\nDate/Time: Nov 26 2009 12:34:56\r\nComment: release build"},
        {"comment starting with zero",
         descriptor("ABC", "1", "0", "Mar 5 2010", "01:02:03", std::string("\0rest", 5)),
         "File: \"fw.bin\"\r\nDevice Id: ABC\r\nVersion Id: 1.0\r\nDate/Time: Mar 5 2010 01:02:03"},
        {"full-width fields", descriptor("ABCDEFGH", "1234", "5678", "Nov 26 2009XXX", "123456789Z", std::string(40, 'c')),
         "File: \"fw.bin\"\r\nDevice Id: ABCDEF\r\nVersion Id: 123.567\r\nDate/Time: Nov 26 2009X 123456789\r\nComment: " +
             std::string(30, 'c')},
        {"marker 50 bytes before the end", std::string(100, 'x') + full.substr(0, 50), "No data"},
        {"exactly 93 bytes at the end", std::string(7, 'x') + full,
         "File: \"fw.bin\"\r\nDevice Id: RX5813\r\nVersion Id: 2.14\r\nDate/Time: Nov 26 2009 12:34:56\r\nComment: release build"},
        {"marker after a partial match", "==" + full,
         "File: \"fw.bin\"\r\nDevice Id: RX5813\r\nVersion Id: 2.14\r\nDate/Time: Nov 26 2009 12:34:56\r\nComment: release build"},
        {"a fourth '=' before the marker", "=" + full,
         "File: \"fw.bin\"\r\nDevice Id: RX5813\r\nVersion Id: 2.14\r\nDate/Time: Nov 26 2009 12:34:56\r\nComment: release build"},
        {"no marker", std::string(1000, '='), "No data"},
        {"empty file", "", "No data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.write("fw.bin", c.content);
        common::RecordingNotifier notifier;
        TDM dm(dir.path("x.ini"), notifier);
        // Describing never raises a message box, even when the file holds no descriptor.
        EXPECT_EQ(dm.DescribeSystemFile(path), c.hint);
        EXPECT_EQ(notifier.count(), 0u);
    }
}

// Neither an absent path nor a missing file is an error here. The answer is the no-data text in
// the interface's language, with no message box.
TEST(Descriptor, MissingFileOrEmptyPathIsNoDataInEitherLanguage)
{
    common::RecordingNotifier notifier;
    TDM dm("/nonexistent/x.ini", notifier);
    EXPECT_EQ(dm.DescribeSystemFile(""), "No data");
    EXPECT_EQ(dm.DescribeSystemFile("/nonexistent/fw.bin"), "No data");
    dm.RussianUI = true;
    EXPECT_EQ(dm.DescribeSystemFile("/nonexistent/fw.bin"), "Нет данных");
    EXPECT_EQ(notifier.count(), 0u);
}

// ReadDescriptor keeps exactly the 93 bytes starting at the marker, not the bytes around them.
// With an empty comment it gives four lines: file, device id, version, and date and time.
TEST(Descriptor, KeepsTheLastDescriptorFound)
{
    TempDir dir;
    const std::string d = descriptor("ID", "1", "2", "Jan 1 2020", "00:00:00", "");
    const std::string path = dir.write("fw.bin", "xx" + d + "yy");
    common::RecordingNotifier notifier;
    TDM dm(dir.path("x.ini"), notifier);
    std::vector<std::string> lines;
    ASSERT_TRUE(dm.ReadDescriptor(path, lines));
    EXPECT_EQ(std::string(dm.Descriptor.begin(), dm.Descriptor.end()), d);
    EXPECT_EQ(lines.size(), 4u);
}

// ---- dates and texts ----

TEST(BuildDate, ShortBuildDateTable)
{
    // Rows turn "Mon D YYYY" into "DD/MM/YY". The day gets a leading zero, months are matched
    // regardless of case, and repeated blanks and tabs are skipped. An unknown month gives 00. A
    // four-digit year is cut to two digits, while 209 and 20091 come out whole.
    const std::pair<const char*, const char*> cases[] = {
        {"Nov 26 2009", "26/11/09"}, {"Mar 5 2010", "05/03/10"}, {"Nov  5 2009", "05/11/09"},
        {"Foo 1 2009", "01/00/09"},  {"Nov 26 209", "26/11/209"}, {" dec 31 1999 ", "31/12/99"},
        {"JAN 01 2000", "01/01/00"}, {"Nov 26 20091", "26/11/20091"}, {"", "0/00/"},
        {"Nov", "0/00/Nov"},         {"Nov\t 5  2009", "05/11/09"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ShortBuildDate(in), out) << '"' << in << '"';
}

// Case and surrounding blanks are ignored, but "Sept" is no month; a text that is no month gives
// 0.
TEST(BuildDate, MonthNumber)
{
    EXPECT_EQ(MonthNumber("jan"), 1);
    EXPECT_EQ(MonthNumber(" DEC "), 12);
    EXPECT_EQ(MonthNumber("Sept"), 0);
    EXPECT_EQ(MonthNumber(""), 0);
}

// Codes 0 to 6 have their own texts. Codes outside that range, down to INT32_MIN, fall back to the
// unknown-error text, which -1 shares.
TEST(ResultTexts, CodesInBothLanguages)
{
    const struct {
        int code;
        const char* english;
        const char* russian;
    } cases[] = {
        {-1, "Unknown error", "Ошибка: Нет значения"},
        {0, "Error", "Ошибка"},
        {1, "Execution is successfully completed", "Выполнение успешно завершено"},
        {2, "Error at connecting", "Ошибка: Нет ответа загрузчика"},
        {3, "Error at inicialization", "Ошибка: Ошибка при загрузке резидента"},
        {4, "Error at flash erasing", "Ошибка: Ошибка стирания flash памяти"},
        {5, "Error at programming", "Ошибка: Ошибка записи системы"},
        {6, "Error: connection with the port is lost", "Ошибка: Потеряна связь с портом"},
        {7, "Unknown error", "Ошибка: Нет значения"},
        {INT32_MIN, "Unknown error", "Ошибка: Нет значения"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResultText(c.code, false), c.english) << c.code;
        EXPECT_EQ(ResultText(c.code, true), c.russian) << c.code;
    }
}

TEST(Texts, EveryIdHasBothLanguages)
{
    // The loop relies on TextId values running from 0 up to Count_ without gaps.
    for (int i = 0; i < static_cast<int>(TextId::Count_); ++i) {
        const auto id = static_cast<TextId>(i);
        EXPECT_FALSE(text(id, false).empty()) << i;
        if (id != TextId::ConnectingSuffix) {   // Russian puts the protocol last
            EXPECT_FALSE(text(id, true).empty()) << i;
        }
    }
}

// ---- resident loader ----

TEST(Resident, Sources)
{
    // Candidates are tried in order, and the first existing one is used even when it is empty,
    // which fails without a message. The embedded image is used only when no candidate exists. A
    // missing file is reported when no embedded image is given, and not when the embedded image
    // takes its place.
    TempDir dir;
    const auto image = pattern(17504);
    const std::string normal = dir.write("ResidentBin.bin", image);
    const std::string empty = dir.write("empty.bin", std::string());
    const std::string missing = dir.path("missing.bin");
    const std::vector<std::uint8_t> builtIn = {1, 2, 3};
    // Summed in 32 bits, as ResidentSum is; the same rule gives 1+2+3 = 6 for the embedded image
    // and 255 for the one-byte file.
    std::uint32_t imageSum = 0;
    for (auto b : image)
        imageSum += b;

    const struct Case {
        const char* name;
        ResidentSource source;
        bool ok;
        std::size_t size;
        std::uint32_t sum;
        std::vector<std::string> messages;
    } cases[] = {
        {"missing", {{missing}, {}}, false, 0, 0, {"File \"" + missing + "\" not found!"}},
        {"nothing configured", {{}, {}}, false, 0, 0, {}},
        {"empty file", {{empty}, {}}, false, 0, 0, {}},
        {"normal", {{normal}, {}}, true, 17504, imageSum, {}},
        {"first existing candidate wins", {{missing, normal, empty}, {}}, true, 17504, imageSum, {}},
        {"an empty file is not skipped", {{empty, normal}, {}}, false, 0, 0, {}},
        {"built-in when no file exists", {{missing}, builtIn}, true, 3, 6, {}},
        {"a file beats the built-in image", {{normal}, builtIn}, true, 17504, imageSum, {}},
        {"a one-byte image", {{dir.write("one.bin", std::string("\xFF", 1))}, {}}, true, 1, 255, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        common::RecordingNotifier notifier;
        TDM dm(dir.path("x.ini"), notifier, c.source);
        EXPECT_EQ(dm.LoadResident(), c.ok);
        EXPECT_EQ(dm.ResidentImage.size(), c.size);
        // ResidentSize follows the image's size and stays 0 when loading fails.
        EXPECT_EQ(dm.ResidentSize, c.size);
        EXPECT_EQ(dm.ResidentSum, c.sum);
        EXPECT_EQ(notifier.texts(), c.messages);
    }
}
