#include "core/ConfigFile.h"

#include "core/ConfigChecks.h"
#include "core/TextInt.h"
#include "core/ValueForms.h"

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

// Hands out the file's pieces in order; past the last one it records the
// truncation once, naming the first field that is missing.
class FileCursor {
public:
    FileCursor(const Tokens& tokens, ParsedConfig& out) : m_tokens(tokens), m_out(out) {}

    std::optional<std::string> next(std::string_view nameIfMissing)
    {
        if (m_pos >= m_tokens.pieces.size()) {
            if (!m_out.truncated) {
                m_out.truncated = true;
                m_out.reports.push_back("File is truncated: " + std::string(nameIfMissing)
                                        + " and the fields after it are missing\n");
            }
            return std::nullopt;
        }
        std::string_view piece = m_tokens.pieces[m_pos++];
        // Older files can hold the odometer with the line end it arrived with.
        while (!piece.empty() && (piece.back() == '\r' || piece.back() == '\n'))
            piece.remove_suffix(1);
        return std::string(piece);
    }

    bool exhausted() const { return m_pos >= m_tokens.pieces.size(); }

private:
    const Tokens& m_tokens;
    ParsedConfig& m_out;
    std::size_t m_pos = 0;
};

std::string fieldName(int code)
{
    const FieldDef* row = findField(code);
    return row ? std::string(replyKey(*row)) : std::to_string(code);
}

void readField(FileCursor& cursor, ParsedConfig& out, int code)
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

bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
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
    FileCursor cursor(tokens, out);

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
                for (int k = 0; k < 8; ++k)
                    cursor.next(name);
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

std::optional<std::string> fileSave(ConfigRecord& record, const std::string& chosen, common::Notifier& notifier,
                                    const std::function<void()>& gather)
{
    const std::string path = savePathFor(chosen);
    // Written beside the target and renamed over it, so a failure keeps the old file.
    const std::string temp = path + ".saving";
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) {
        notifier.message(systemError("Can not open file", path, errno));
        return std::nullopt;
    }
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        notifier.message(systemError("Can not open file", path, errno));
        return std::nullopt;
    }
    auto discard = [&] {
        ::close(fd);
        ::unlink(temp.c_str());
    };
    if (gather)
        gather();
    if (auto fault = separatorFault(record, false)) {
        discard();
        notifier.message(*fault + "The configuration was not saved.\n");
        return std::nullopt;
    }
    const std::string text = buildFileText(record);
    CheckConfigRecord(record, notifier);
    if (!writeAll(fd, text) || ::fsync(fd) != 0) {
        const int error = errno;
        discard();
        notifier.message(systemError("Can not write file", path, error));
        return std::nullopt;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        notifier.message(systemError("Can not write file", path, error));
        return std::nullopt;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        notifier.message(systemError("Can not write file", path, error));
        return std::nullopt;
    }
    return path;
}

} // namespace tarvik
