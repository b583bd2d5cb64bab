/*
 * Holds the pure helpers behind the updater's data module (image building, byte sums, descriptor
 * search and formatting, date and result texts, file reading with its error mapping) and TDM,
 * which ties them to the settings file, the firmware file and the resident loader. TDM's load
 * methods fill its public fields; most failures are reported through the notifier before the
 * method returns false. LoadSettings sets RussianUI, which the Text and ResultText members read to
 * choose the language.
 */
#include "core/DMU.h"

#include "core/SettingsFile.h"
#include "platform/FileRead.h"
#include "platform/FileSave.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <unistd.h>

namespace omsley {

std::uint32_t byteSum(std::span<const std::uint8_t> bytes)
{
    // Unsigned arithmetic wraps, so the sum is modulo 2^32 for any length.
    std::uint32_t sum = 0;
    for (std::uint8_t b : bytes)
        sum += b;
    return sum;
}

namespace {

void putLe32(Bytes& out, std::size_t at, std::uint32_t v)
{
    // Byte i takes bits 8i to 8i+7, little-endian: 0x00001234 is written 34 12 00 00.
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The largest file whose image length (file + 8) still fits the u32 erase argument.
constexpr std::uint64_t kMaxFirmwareSize = 0xFFFFFFFFull - 8;

} // namespace

std::optional<Bytes> buildSystemImage(std::span<const std::uint8_t> file)
{
    if (file.size() > kMaxFirmwareSize)
        return std::nullopt;
    // Bytes 0 to 3 hold the file length, 4 to 7 the byte sum of the file alone, then the file
    // follows; e.g. file 01 02 03 gives 03 00 00 00 06 00 00 00 01 02 03.
    Bytes image(file.size() + 8);
    putLe32(image, 0, static_cast<std::uint32_t>(file.size()));
    putLe32(image, 4, byteSum(file));
    std::copy(file.begin(), file.end(), image.begin() + 8);
    return image;
}

int FindBytes(std::span<const std::uint8_t> bytes, std::string_view text)
{
    // Each byte is compared with the text's char taken as unsigned, so characters above 127 match
    // their byte values.
    const auto it = std::search(bytes.begin(), bytes.end(), text.begin(), text.end(),
                                [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    return it == bytes.end() ? -1 : static_cast<int>(it - bytes.begin());
}

std::string FileNameOf(const std::string& path)
{
    // Only '/' separates components; a path without one is returned whole, and one ending in '/'
    // gives an empty name.
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::size_t> findDescriptor(std::span<const std::uint8_t> bytes)
{
    const int found = FindBytes(bytes, kDescriptorMarker);
    if (found < 0)
        return std::nullopt;
    const auto at = static_cast<std::size_t>(found);
    // Only the first marker is considered; if fewer than 93 bytes follow its start, the descriptor
    // counts as absent, so the fixed offsets used later stay inside the file.
    if (bytes.size() - at < kDescriptorSize)
        return std::nullopt;
    return at;
}

std::string descriptorField(std::span<const std::uint8_t> d, std::size_t offset, std::size_t width)
{
    std::string out;
    // Stops at the first zero, after width bytes or at the end of d, whichever comes first.
    for (std::size_t i = offset; i < offset + width && i < d.size() && d[i] != 0; ++i)
        out.push_back(static_cast<char>(d[i]));
    return out;
}

std::vector<std::string> descriptorLines(std::span<const std::uint8_t> d, const std::string& fileName)
{
    std::vector<std::string> lines;
    lines.push_back("File: \"" + fileName + "\"");
    // Offsets count from the marker's first byte: device id 20 to 25, version 26 to 31 as
    // major.minor, date 32 to 43, time 44 to 52, comment 53 to 82.
    lines.push_back("Device Id: " + descriptorField(d, 20, 6));
    lines.push_back("Version Id: " + descriptorField(d, 26, 3) + "." + descriptorField(d, 29, 3));
    lines.push_back("Date/Time: " + descriptorField(d, 32, 12) + " " + descriptorField(d, 44, 9));
    const std::string comment = descriptorField(d, 53, 30);
    if (!comment.empty())
        lines.push_back("Comment: " + comment);
    return lines;
}

std::string trimText(const std::string& s)
{
    // Every byte up to 32 counts as blank, control characters included; bytes above 127 never do,
    // so UTF-8 text is kept.
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

int MonthNumber(const std::string& text)
{
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    std::string t = trimText(text);
    // Lower-cased after trimming, so " NOV " gives 11; anything else, the empty text included,
    // gives 0.
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
    for (int i = 0; i < 12; ++i)
        if (t == kMonths[i])
            return i + 1;
    return 0;
}

namespace {

// The text up to and including the first space (empty when there is none);
// s loses it together with any further blanks that follow, so that runs of
// spaces separate like one.
std::string takeWord(std::string& s)
{
    const auto sp = s.find(' ');
    if (sp == std::string::npos)
        return {};
    std::string word = s.substr(0, sp + 1);
    std::size_t next = sp + 1;
    // Skips every blank after the space, so the next call starts at the next word's first
    // character.
    while (next < s.size() && static_cast<unsigned char>(s[next]) <= 32)
        ++next;
    s.erase(0, next);
    return word;
}

std::string twoDigits(std::string s)
{
    // Pads only text shorter than two characters: "5" becomes "05".
    if (s.size() < 2)
        s.insert(0, "0");
    return s;
}

} // namespace

std::string ShortBuildDate(const std::string& text)
{
    // Traced for "Nov 26 2009": the first word "Nov " becomes month "11", the second "26 " is
    // trimmed to day "26", and the rest "2009" is cut to "09", giving "26/11/09"; a year of any
    // other length is kept as it stands.
    std::string s = trimText(text);
    const std::string month = twoDigits(std::to_string(MonthNumber(takeWord(s))));
    const std::string day = twoDigits(trimText(takeWord(s)));
    std::string year = trimText(s);
    if (year.size() == 4)
        year = year.substr(2);
    return day + "/" + month + "/" + year;
}

std::string ResultText(int code, bool russian)
{
    static const TextId kByCode[] = {TextId::ResultError,   TextId::ResultSuccess,     TextId::ResultConnecting,
                                     TextId::ResultInit,    TextId::ResultErase,       TextId::ResultProgramming,
                                     TextId::ResultPortLost};
    // A negative code becomes a large unsigned value, so -1 and anything past the seven table
    // entries give ResultUnknown; code 0 is error and 1 success.
    const auto u = static_cast<unsigned>(code);
    return text(u < std::size(kByCode) ? kByCode[u] : TextId::ResultUnknown, russian);
}

FileReadError readWholeFile(const std::string& path, Bytes& out, std::uint64_t maxSize)
{
    using Failure = common::FileRead::Failure;
    common::FileRead file = common::readRegularFile(path, maxSize);
    // The bytes are moved to out whatever the outcome, so out holds what readRegularFile returned
    // even on failure.
    out = std::move(file.bytes);
    switch (file.failure) {
    case Failure::None:
        return FileReadError::None;
    case Failure::NotRegular:  // there, but no file to read: never opened, never waited on
        return FileReadError::CantOpen;
    case Failure::TooLarge:
        return FileReadError::TooLarge;
    case Failure::Read:
        return FileReadError::CantRead;
    case Failure::Open:
        break;
    }
    // A name that leads nowhere is not found; one that is there but refused cannot be opened.
    const int error = file.error;
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG ? FileReadError::NotFound
                                                                                         : FileReadError::CantOpen;
}

// ---- TDM ----

TDM::TDM(std::string settingsPath, common::Notifier& notifier, ResidentSource resident)
    : m_settingsPath(std::move(settingsPath)), m_notifier(notifier), m_resident(std::move(resident))
{
}

void TDM::message(const std::string& t)
{
    // Every TDM message goes through here to the notifier given at construction.
    m_notifier.message(t);
}

namespace {

bool readText(const std::string& path, std::string& out)
{
    Bytes bytes;
    // Settings files above 16 MiB (16u << 20 bytes) are treated as unreadable.
    if (readWholeFile(path, bytes, 16u << 20) != FileReadError::None)
        return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

// A settings file is never recreated by saving: it must exist (the save refuses one the user may not write).
bool replaceFile(const std::string& path, const std::string& content)
{
    // The existence check comes first, so a missing file makes the save fail without creating it;
    // saveFile's empty result means success.
    return ::access(path.c_str(), F_OK) == 0 && common::saveFile(path, content, 0644).empty();
}

// Creates or overwrites the file (the start-up rewrite).
bool writeFresh(const std::string& path, const std::string& content)
{
    return common::saveFile(path, content, 0644).empty();
}

} // namespace

void TDM::LoadSettings()
{
    // Starts from the TSets defaults before the file is read.
    Sets = TSets{};
    std::string content;
    bool ok = readText(m_settingsPath, content);
    if (ok)
        ok = readSets(SettingsLines::parse(content), Sets);
    // On a missing, unreadable or unparsable file, the current Sets are written as a new file; a
    // failed write is ignored.
    if (!ok) {
        SettingsLines fresh;
        writeSets(fresh, Sets);
        writeFresh(m_settingsPath, fresh.serialize());   // silently, as at every start
    }
    // Only Lang 1 selects Russian; any other value, 0 by default, selects English.
    RussianUI = Sets.Lang == 1;
}

bool TDM::SaveSettings()
{
    // A value holding a line break is refused before the file is touched, and the message names
    // its key.
    if (const auto key = keyWithLineBreak(Sets)) {
        message(Text(TextId::SettingsLineBreakPrefix) + *key + Text(TextId::SettingsLineBreakSuffix));
        return false;
    }
    std::string content;
    // The current file is parsed and writeSets updates those lines; an unreadable file or a failed
    // replace ends with the SettingsNotSaved message.
    bool ok = readText(m_settingsPath, content);
    if (ok) {
        SettingsLines lines = SettingsLines::parse(content);
        writeSets(lines, Sets);
        ok = replaceFile(m_settingsPath, lines.serialize());
    }
    if (!ok)
        message(Text(TextId::SettingsNotSaved));
    return ok;
}

bool TDM::LoadSystemFile(const std::string& path)
{
    Bytes file;
    // The read is capped at kMaxFirmwareSize, so a larger file fails as TooLarge before
    // buildSystemImage sees it.
    const FileReadError err = readWholeFile(path, file, kMaxFirmwareSize);
    std::optional<Bytes> image;
    if (err == FileReadError::None)
        image = buildSystemImage(file);
    if (!image) {
        // NotFound gets the not-found text, CantRead and TooLarge the can't-read text, every other
        // case the can't-open text.
        TextId prefix = TextId::CantOpenPrefix, suffix = TextId::CantOpenSuffix;
        if (err == FileReadError::NotFound) {
            prefix = TextId::FileNotFoundPrefix;
            suffix = TextId::FileNotFoundSuffix;
        } else if (err == FileReadError::CantRead || err == FileReadError::TooLarge) {
            prefix = TextId::CantReadPrefix;
            suffix = TextId::CantReadSuffix;
        }
        message(Text(prefix) + path + Text(suffix));
        return false;
    }
    // On failure SystemImage and ImageSum keep their earlier values; ImageSum covers the whole
    // image, the 8-byte header included.
    SystemImage = std::move(*image);
    ImageSum = byteSum(SystemImage);
    return true;
}

bool TDM::ReadDescriptor(const std::string& path, std::vector<std::string>& lines)
{
    Bytes file;
    // Read failures return false without a message, unlike LoadSystemFile.
    if (readWholeFile(path, file, kMaxFirmwareSize) != FileReadError::None)
        return false;
    const auto at = findDescriptor(file);
    if (!at)
        return false;
    const std::span<const std::uint8_t> d(file.data() + *at, kDescriptorSize);
    // Descriptor is replaced only when a full descriptor is found; otherwise it keeps the last
    // one.
    Descriptor.assign(d.begin(), d.end());
    lines = descriptorLines(d, FileNameOf(path));
    return true;
}

std::string TDM::DescribeSystemFile(const std::string& path)
{
    // An empty path skips the file read and returns the NoData text in the current language.
    std::string result = Text(TextId::NoData);
    if (path.empty())
        return result;
    std::vector<std::string> lines;
    if (ReadDescriptor(path, lines)) {
        std::string joined;
        for (const auto& l : lines)
            joined += l + "\r\n";
        // trimText drops the last line's CR LF, since both are blanks.
        result = trimText(joined);
    }
    return result;
}

bool TDM::LoadResident()
{
    ResidentSource::Result r = m_resident.load();
    // NotFound with an empty path brings no message; Unreadable always names the path. Both then
    // fail below.
    if (r.status == ResidentSource::Status::NotFound && !r.path.empty())
        message(Text(TextId::FileNotFoundPrefix) + r.path + Text(TextId::FileNotFoundSuffix));
    else if (r.status == ResidentSource::Status::Unreadable)
        message(Text(TextId::CantOpenPrefix) + r.path + Text(TextId::CantOpenSuffix));
    // On any failure the image, size and sum are cleared together, so the three fields agree after
    // every call; the size test keeps the u32 cast exact.
    if (r.status != ResidentSource::Status::Ok || r.bytes.size() > 0xFFFFFFFFull) {
        ResidentImage.clear();
        ResidentSize = 0;
        ResidentSum = 0;
        return false;
    }
    ResidentImage = std::move(r.bytes);
    ResidentSize = static_cast<std::uint32_t>(ResidentImage.size());
    ResidentSum = byteSum(ResidentImage);
    return true;
}

} // namespace omsley
