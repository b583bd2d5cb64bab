#pragma once
// The updater's shared data: the settings and their file, the language flag,
// the firmware image with its header and sums, the firmware descriptor, the
// resident loader image and the result texts.
#include "core/LoaderConstants.h"
#include "core/ResidentSource.h"
#include "core/Texts.h"
#include "notify/Notifier.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace omsley {

using Bytes = std::vector<std::uint8_t>;

struct TSets {
    std::string ComPort;             // device path of the serial port
    std::string ComRate = "115200";
    std::string Protocol = "NMEA";
    std::string SystemFile;
    std::int32_t ResetType = 1;      // 0 Auto, anything else Manual
    std::int32_t Lang = 0;           // 1 Russian, anything else English
    bool operator==(const TSets&) const = default;
};

// The firmware descriptor: marker and length (the loader's constants are in LoaderConstants.h).
inline constexpr const char* kDescriptorMarker = loader::DescriptorMarker;
inline constexpr std::size_t kDescriptorSize = loader::DescriptorSize;

// Byte sum modulo 2^32.
std::uint32_t byteSum(std::span<const std::uint8_t> bytes);

// The 8-byte header (u32 length, u32 byte sum, little-endian) followed by the file's bytes.
// Empty when the file is too long for the header's length field.
std::optional<Bytes> buildSystemImage(std::span<const std::uint8_t> file);

// Index of the first occurrence of text in bytes, or -1.
int FindBytes(std::span<const std::uint8_t> bytes, std::string_view text);

// The last component of a path.
std::string FileNameOf(const std::string& path);

// Where the firmware descriptor starts in bytes; nullopt when absent or shorter than 93 bytes.
std::optional<std::size_t> findDescriptor(std::span<const std::uint8_t> bytes);

// The description lines of a 93-byte descriptor: File, Device Id, Version Id, Date/Time[, Comment].
std::vector<std::string> descriptorLines(std::span<const std::uint8_t> descriptor, const std::string& fileName);

// The descriptor text field at offset, up to its first zero byte, at most width bytes.
std::string descriptorField(std::span<const std::uint8_t> descriptor, std::size_t offset, std::size_t width);

// Removes every character of code 32 and below from both ends.
std::string trimText(const std::string& s);

// 1..12 for "jan".."dec" (any case, trimmed), else 0.
int MonthNumber(const std::string& text);

// "Nov 26 2009" -> "26/11/09". Runs of spaces count as one ("Nov  5 2009" -> "05/11/09").
std::string ShortBuildDate(const std::string& text);

// The result text of an operation's code; codes are compared unsigned.
std::string ResultText(int code, bool russian);

// Reads a whole regular file. Fails on a missing/non-regular file or a read error.
enum class FileReadError { None, NotFound, CantOpen, CantRead, TooLarge };
FileReadError readWholeFile(const std::string& path, Bytes& out, std::uint64_t maxSize);

class TDM {
public:
    // settingsPath: the settings file; notifier shows the data module's messages.
    TDM(std::string settingsPath, common::Notifier& notifier, ResidentSource resident = {});

    // Defaults, then the file; a missing or damaged file is written anew. Fixes RussianUI.
    void LoadSettings();
    // Writes TSets into the existing file in place; false (and a message) when it cannot.
    bool SaveSettings();

    // Builds SystemImage and ImageSum from the file; false after a message.
    bool LoadSystemFile(const std::string& path);
    // The hint for the file edit: descriptor lines joined by CR LF, or "No data".
    std::string DescribeSystemFile(const std::string& path);
    // Fills lines when the file carries a descriptor.
    bool ReadDescriptor(const std::string& path, std::vector<std::string>& lines);
    // Reads the resident loader again; false when missing, empty or short.
    bool LoadResident();

    std::string ResultText(int code) const { return omsley::ResultText(code, RussianUI); }
    const std::string& Text(TextId id) const { return text(id, RussianUI); }

    TSets Sets;
    bool RussianUI = false;
    Bytes SystemImage;
    std::uint32_t ImageSum = 0;
    Bytes ResidentImage;
    std::uint32_t ResidentSize = 0;
    std::uint32_t ResidentSum = 0;
    Bytes Descriptor;  // the last descriptor found (93 bytes)

    const std::string& settingsPath() const { return m_settingsPath; }
    common::Notifier& notifier() { return m_notifier; }

private:
    void message(const std::string& text);

    std::string m_settingsPath;
    common::Notifier& m_notifier;
    ResidentSource m_resident;
};

} // namespace omsley
