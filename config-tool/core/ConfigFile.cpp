/*
 * Writes the configuration as comma-separated text and reads such a file back by position, with no
 * field codes to steer by. fileSave takes a gathered snapshot, checks it, opens the destination
 * through common::FileSave, builds the text and commits it. fileRead checks the name and contents,
 * then passes parseFileText's result to applyParsedConfig. The value order in buildFileText and
 * parseFileText must match token for token, since any shift moves every later value into the wrong
 * field.
 */
#include "core/ConfigFile.h"

#include "core/ConfigChecks.h"
#include "core/GeofenceResult.h"
#include "core/TextInt.h"
#include "core/ValueForms.h"

#include "platform/FileRead.h"
#include "platform/FileSave.h"

#include <sys/stat.h>

namespace tarvik {

namespace {

// Every value, the last included, is followed by a comma, so splitting the text leaves a trailing
// empty token that parseFileText never reads.
void appendElement(std::string& out, std::string_view value)
{
    out += value;
    out += ',';
}

// Falls back to the code's digits when the table does not list the code, so reports still name
// something.
std::string fieldName(int code)
{
    const FieldDef* row = findField(code);
    return row ? std::string(replyKey(*row)) : std::to_string(code);
}

// Values are taken by position only; a missing one is reported once by the cursor and left out of
// the result.
void readField(TokenCursor& cursor, ParsedConfig& out, int code)
{
    if (auto value = cursor.next(fieldName(code)))
        out.fields.emplace_back(code, std::move(*value));
}

std::string systemError(std::string_view what, const std::string& path, const std::string& reason)
{
    return std::string(what) + " \"" + path + "\": " + reason + "\n";
}

// The whole file, or nullopt after reporting why it cannot be had.
std::optional<std::string> readWholeFile(const std::string& path, common::Notifier& notifier)
{
    using Failure = common::FileRead::Failure;
    common::FileRead file = common::readRegularFile(path, kMaxConfigFileSize);
    switch (file.failure) {
    case Failure::None:
        return std::string(file.bytes.begin(), file.bytes.end());
    // Contents above kMaxConfigFileSize come back as TooLarge and are refused without a system
    // reason.
    case Failure::TooLarge:
        notifier.message("File is larger than " + std::to_string(kMaxConfigFileSize)
                         + " bytes: it is not a configuration file and was not read\n");
        break;
    case Failure::Read:
        notifier.message(systemError("Can not read file", path, file.reason(kMaxConfigFileSize)));
        break;
    case Failure::Open:
    // A path that opens but is not a regular file gets the same "Can not open" report.
    case Failure::NotRegular:
        notifier.message(systemError("Can not open file", path, file.reason(kMaxConfigFileSize)));
        break;
    }
    return std::nullopt;
}

} // namespace

// Changes its argument: field 72 is rewritten from the numeric count first. fileSave passes a
// snapshot, so the live record's field is not touched here.
std::string buildFileText(ConfigRecord& r)
{
    r.field(72) = std::to_string(r.m_nGeoFenceValidNumber);
    std::string out;
    out.reserve(1024);
    for (int code : kMainCodes)
        appendElement(out, r.field(code));
    appendElement(out, r.field(154));
    appendElement(out, r.field(70));
    // Same rule as the &CONFSQ line: anything but "0" counts as on, and with "0" the fields 71 and
    // 72 and the areas are left out.
    if (r.field(70) != "0") {
        appendElement(out, r.field(71));
        // Only ten areas exist; the count written matches the areas that follow it.
        const int areas = r.validAreaCount();
        // A count above ten is written as "10", matching the ten area blocks that follow.
        appendElement(out, r.m_nGeoFenceValidNumber > areas ? std::to_string(areas) : r.field(72));
        // Corner by corner: latitude, north/south, longitude and east/west for corner 0, then for
        // corner 1. The &CONFSQ line uses a different order.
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
    // A field 70 in the file overrides the caller's flag; only a file that ends before it leaves
    // the flag in charge.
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
        // Without a field 72 no areas are read. The &CONFGR parser falls back to the record's
        // count instead.
        const int count = out.validNumber.value_or(0);
        // Areas beyond the ten that exist are skipped so the later fields stay in step.
        for (int i = 0; i < count && !cursor.exhausted(); ++i) {
            const std::string name = "geofence " + geofenceAreaName(i);
            // Areas past ten consume their eight values unread, keeping the port fields in step.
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

// Only the last path component is looked at: "a.b/cfg" gives "", "cfg.tar.txt" gives "txt" and
// "cfg." gives "". Callers compare the result with "txt" case-sensitively.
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
    // E.g. "cfg" becomes "cfg.txt" and "cfg.TXT" becomes "cfg.TXT.txt".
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
    // Content is cut at the first NUL, so a file of only NUL bytes counts as empty below.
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
    // Set whenever the text was parsed, even if parsing reported missing or mismatched fields.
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
    // Only a path the ".txt" rule changed is asked about; a file at exactly the chosen path is
    // replaced without a question here. The box defaults to No, and any answer but Yes cancels
    // with nothing changed.
    if (path != chosen && ::stat(path.c_str(), &st) == 0) {
        const common::BoxRequest ask{replaceQuestion(path), {}, common::BoxIcon::Question, common::BoxButtons::YesNo,
                                     common::BoxResult::No};
        if (notifier.show(ask) != common::BoxResult::Yes)
            return std::nullopt;
    }
    // The snapshot is what gets checked and written; buildFileText changes its field 72, not the
    // record's.
    ConfigRecord snapshot = gathered.record;
    if (auto fault = separatorFault(snapshot, false)) {
        notifier.message(*fault + "The configuration was not saved.\n");
        return std::nullopt;
    }
    // The old file stays whole until the new text has taken its place.
    common::FileSave save;
    // The destination is opened before the record is touched, so a failed open leaves the record
    // as it was.
    if (const std::string why = save.open(path, 0600); !why.empty()) {
        notifier.message(systemError("Can not open file", path, why));
        return std::nullopt;
    }
    const std::string text = buildFileText(snapshot);
    // The record takes the controls, field 72 and the fixed field "2" before the commit, so these
    // stay in it even when the commit fails.
    copyControlFields(record, snapshot);
    record.field(72) = snapshot.field(72);
    record.m_strFixedField = std::string(1, '2');
    for (const auto& report : gathered.reports)
        notifier.message(report);
    CheckConfigRecord(snapshot, notifier);

    if (const std::string why = save.commit(text); !why.empty()) {
        notifier.message(systemError("Can not write file", path, why));
        return std::nullopt;
    }
    // The path written may differ from chosen by the added ".txt".
    return path;
}

std::optional<std::string> fileSave(ConfigRecord& record, const std::string& chosen, common::Notifier& notifier)
{
    // Saves the record as it stands, with no gathering reports.
    return fileSave(record, GatheredConfig{record, {}}, chosen, notifier);
}

} // namespace tarvik
