#include "core/ConfigFile.h"

#include "core/ConfigChecks.h"
#include "core/TextInt.h"
#include "core/ValueForms.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace {

void appendElement(std::string& out, std::string_view value)
{
    out += value;
    out += ',';
}

std::string fieldName(int code)
{
    const FieldDef* row = findField(code);
    return row ? std::string(replyKey(*row)) : std::to_string(code);
}

void readField(TokenCursor& cursor, ParsedConfig& out, int code)
{
    if (auto value = cursor.next(fieldName(code)))
        out.fields.emplace_back(code, std::move(*value));
}

std::string systemError(std::string_view what, const std::string& path, int error)
{
    return std::string(what) + " \"" + path + "\": " + std::strerror(error) + "\n";
}

// The whole file, or nullopt after reporting why it cannot be had.
std::optional<std::string> readWholeFile(const std::string& path, common::Notifier& notifier)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        notifier.message(systemError("Can not open file", path, errno));
        return std::nullopt;
    }
    std::string data;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            notifier.message(systemError("Can not read file", path, error));
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
        if (data.size() > kMaxConfigFileSize) {
            ::close(fd);
            notifier.message("File is larger than " + std::to_string(kMaxConfigFileSize)
                             + " bytes: it is not a configuration file and was not read\n");
            return std::nullopt;
        }
    }
    ::close(fd);
    return data;
}

bool writeAllAt(int fd, std::string_view text, off_t offset)
{
    while (!text.empty()) {
        const ssize_t n = ::pwrite(fd, text.data(), text.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return true;
}

bool readAllAt(int fd, std::string& out, std::size_t size)
{
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return true;
}

// Puts `text` over the open file's content. The bytes it overwrites are kept
// first, so a failed write can put them back; room for a longer text is taken
// before anything is overwritten. Returns 0 or the error.
int replaceContent(int fd, std::string_view text)
{
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return errno;
    const auto oldSize = static_cast<std::size_t>(st.st_size);
    std::string overwritten;
    readAllAt(fd, overwritten, std::min(oldSize, text.size()));
    if (text.size() > oldSize
        && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(text.size())) != 0
        && errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    if (writeAllAt(fd, text, 0) && ::ftruncate(fd, static_cast<off_t>(text.size())) == 0 && ::fsync(fd) == 0)
        return 0;
    const int error = errno;
    (void)writeAllAt(fd, overwritten, 0);
    (void)::ftruncate(fd, static_cast<off_t>(oldSize));
    return error;
}

} // namespace

std::string buildFileText(ConfigRecord& r)
{
    r.field(72) = std::to_string(r.m_nGeoFenceValidNumber);
    std::string out;
    out.reserve(1024);
    for (int code : kMainCodes)
        appendElement(out, r.field(code));
    appendElement(out, r.field(154));
    appendElement(out, r.field(70));
    if (r.field(70) != "0") {
        appendElement(out, r.field(71));
        // Only ten areas exist; the count written matches the areas that follow it.
        const int areas = r.validAreaCount();
        appendElement(out, r.m_nGeoFenceValidNumber > areas ? std::to_string(areas) : r.field(72));
        for (std::size_t i = 0; i < static_cast<std::size_t>(areas); ++i)
            for (std::size_t j = 0; j < 2; ++j) {
                appendElement(out, r.m_strAreaLatitude[i][j]);
                appendElement(out, r.m_strAreaNorthSouth[i][j]);
                appendElement(out, r.m_strAreaLongitude[i][j]);
                appendElement(out, r.m_strAreaEastWest[i][j]);
            }
    }
    for (int code : kPortCodes)
        appendElement(out, r.field(code));
    return out;
}

ParsedConfig parseFileText(std::string_view text, bool geofenceChecked)
{
    ParsedConfig out;
    const Tokens tokens = splitTokens(text);
    if (tokens.overflowed)
        out.reports.emplace_back(kTooManyTokens);
    // Older files can hold the odometer with the line end it arrived with.
    TokenCursor cursor(tokens, out, 0, "File", TokenCursor::LineEnds::Trimmed);

    for (int code : kMainCodes)
        readField(cursor, out, code);
    readField(cursor, out, 154);
    readField(cursor, out, 70);
    if (const std::string* v70 = out.value(70))
        geofenceChecked = checkFromText(*v70);

    if (geofenceChecked) {
        if (auto v71 = cursor.next(fieldName(71))) {
            out.inOut = toIntSaturating(*v71);
            out.fields.emplace_back(71, std::move(*v71));
        }
        if (auto v72 = cursor.next(fieldName(72))) {
            out.validNumber = toIntSaturating(*v72);
            out.fields.emplace_back(72, std::move(*v72));
        }
        const int count = out.validNumber.value_or(0);
        // Areas beyond the ten that exist are skipped so the later fields stay in step.
        for (int i = 0; i < count && !cursor.exhausted(); ++i) {
            const std::string name = "geofence area " + std::to_string(i);
            if (i >= kGeofenceAreaCount) {
                cursor.skip(8, name);
                continue;
            }
            ParsedArea& area = out.areas.emplace_back();
            for (std::size_t j = 0; j < 2; ++j) {
                area.latitude[j] = cursor.next(name);
                area.northSouth[j] = cursor.next(name);
                area.longitude[j] = cursor.next(name);
                area.eastWest[j] = cursor.next(name);
            }
        }
    }
    for (int code : kPortCodes)
        readField(cursor, out, code);
    return out;
}

std::string fileExtension(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

std::string savePathFor(std::string_view chosen)
{
    std::string path(chosen);
    if (fileExtension(path) != "txt")
        path += ".txt";
    return path;
}

bool fileRead(ConfigRecord& record, const std::string& path, bool geofenceChecked, common::Notifier& notifier,
              const std::function<void(const ParsedConfig&)>& show)
{
    if (fileExtension(path) != "txt") {
        notifier.message(std::string(kBadExtension));
        return false;
    }
    auto data = readWholeFile(path, notifier);
    if (!data)
        return false;
    const std::size_t nul = data->find('\0');
    if (nul != std::string::npos)
        data->resize(nul);
    if (data->empty()) {
        notifier.message(std::string(kFileEmpty));
        return false;
    }
    const ParsedConfig parsed = parseFileText(*data, geofenceChecked);
    for (const auto& report : parsed.reports)
        notifier.message(report);
    applyParsedConfig(record, parsed);
    if (show)
        show(parsed);
    CheckConfigRecord(record, notifier);
    record.m_bLoadedFromFile = true;
    return true;
}

std::string replaceQuestion(const std::string& path)
{
    return path + " already exists.\nDo you want to replace it?";
}

std::optional<std::string> fileSave(ConfigRecord& record, const GatheredConfig& gathered, const std::string& chosen,
                                    common::Notifier& notifier)
{
    const std::string path = savePathFor(chosen);
    struct stat st{};
    const bool existed = ::stat(path.c_str(), &st) == 0;
    if (path != chosen && existed) {
        const common::BoxRequest ask{replaceQuestion(path), {}, common::BoxIcon::Question, common::BoxButtons::YesNo,
                                     common::BoxResult::No};
        if (notifier.show(ask) != common::BoxResult::Yes)
            return std::nullopt;
    }
    ConfigRecord snapshot = gathered.record;
    if (auto fault = separatorFault(snapshot, false)) {
        notifier.message(*fault + "The configuration was not saved.\n");
        return std::nullopt;
    }
    // Opened without emptying it: the old content stays until the new text is
    // written, and is read back first so a failed write can restore it.
    constexpr int kFlags = O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = ::open(path.c_str(), O_RDWR | kFlags, 0600);
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.c_str(), O_WRONLY | kFlags, 0600);
    if (fd < 0) {
        notifier.message(systemError("Can not open file", path, errno));
        return std::nullopt;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        notifier.message(systemError("Can not open file", path, EINVAL));
        return std::nullopt;
    }
    const std::string text = buildFileText(snapshot);
    copyControlFields(record, snapshot);
    record.field(72) = snapshot.field(72);
    record.m_strFixedField = std::string(1, '2');
    for (const auto& report : gathered.reports)
        notifier.message(report);
    CheckConfigRecord(snapshot, notifier);

    int error = replaceContent(fd, text);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        struct stat link{};
        if (!existed && ::lstat(path.c_str(), &link) == 0 && S_ISREG(link.st_mode))
            ::unlink(path.c_str());
        notifier.message(systemError("Can not write file", path, error));
        return std::nullopt;
    }
    return path;
}

std::optional<std::string> fileSave(ConfigRecord& record, const std::string& chosen, common::Notifier& notifier)
{
    return fileSave(record, GatheredConfig{record, {}}, chosen, notifier);
}

} // namespace tarvik
