/*
 * Builds the &CONFGQ and &CONFSQ lines from a ConfigRecord and reads the tracker's &CONFGR and
 * &CONFSR replies into a ParsedConfig, which applyParsedConfig then copies into the record. A
 * write goes through prepareConfsq: it fills fields 72 and 151..153 on a gathered copy, builds the
 * line from that copy, then copies what was written into the live record. An &CONFSR reply is
 * judged against the record's m_strLastConfsq: confsqEcho cuts out the part the reply must repeat,
 * and parseConfsrProducts reads the product fields after it. Both reply handlers report, apply and
 * call the optional show callback; only the &CONFGR handler sets the received flag and runs the
 * field checks.
 */
#include "core/ConfigExchange.h"

#include "core/ConfigChecks.h"
#include "core/GeofenceResult.h"
#include "core/TextInt.h"
#include "core/ValueForms.h"

namespace tarvik {

namespace {

// Each pair brings its own leading comma, so nothing separates the last pair from the CR LF added
// at the end.
void appendPair(std::string& out, std::string_view code, std::string_view value)
{
    out += ',';
    out += code;
    out += ',';
    out += value;
}

// Empty when there is no comma, so a line without separators yields nothing rather than the whole
// line.
std::string_view afterComma(std::string_view text)
{
    const std::size_t comma = text.find(',');
    return comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
}

// A pair whose code does not match, or that lies past the line's end, adds nothing; the cursor has
// already reported it.
void takePair(TokenCursor& reader, ParsedConfig& out, int code)
{
    if (auto v = reader.pair(code))
        out.fields.emplace_back(code, std::move(*v));
}

// Keeps one entry per product code. A repeated code overwrites the earlier value in place, so the
// last occurrence wins and the first position is kept. Fields 151 and 152 are stored after
// versionText.
void takeProduct(ParsedConfig& out, int code, std::string value)
{
    if (code == 151 || code == 152)
        value = versionText(value);
    for (auto& [c, v] : out.fields)
        if (c == code) {
            v = std::move(value);
            return;
        }
    out.fields.emplace_back(code, std::move(value));
}

} // namespace

// Strips any run of trailing CR and LF, e.g. "x\r\n\r\n" becomes "x"; a CR or LF inside the line
// is kept.
std::string_view withoutLineEnd(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    return line;
}

std::string buildConfgq(const ConfigRecord& r)
{
    return "&CONFGQ," + r.m_strAdminCode + ",2\r\n";
}

// Wire order: admin code and fixed field, the main pairs, field 70, the geofence block only when
// 70 is not "0", the port pairs, 150 carrying the admin code again, then 151..153. confsqEcho
// relies on 150 being followed only by those three pairs.
std::string buildConfsq(const ConfigRecord& r)
{
    std::string out = "&CONFSQ," + r.m_strAdminCode + "," + r.m_strFixedField;
    out.reserve(1400);
    for (int code : kMainCodes)
        appendPair(out, findField(code)->codeText, r.field(code));
    // With geofencing off only "70,0" is sent; 71, 72 and the areas are left out altogether.
    if (r.field(70) == "0") {
        appendPair(out, "70", "0");
    } else {
        appendPair(out, "70", r.field(70));
        appendPair(out, "71", r.field(71));
        // Only ten areas exist; the count sent matches the areas that follow it.
        const int areas = r.validAreaCount();
        // A count above ten is replaced by the clamped number, e.g. 12 sends "10"; otherwise field
        // 72's own text goes out.
        appendPair(out, "72", r.m_nGeoFenceValidNumber > areas ? std::to_string(areas) : r.field(72));
        for (std::size_t i = 0; i < static_cast<std::size_t>(areas); ++i) {
            // Each area opens with a pair whose code is kGeofenceAreaCode plus the index and whose
            // value is the index, e.g. area 3 sends that code, then "3". parseConfgr skips both
            // tokens.
            appendPair(out, std::to_string(kGeofenceAreaCode + static_cast<int>(i)), std::to_string(i));
            // Eight bare values with no codes: latitude and north/south for corner 0, then for
            // corner 1, then longitude and east/west for both corners. parseConfgr reads them back
            // in exactly this order.
            const std::string* order[8] = {&r.m_strAreaLatitude[i][0], &r.m_strAreaNorthSouth[i][0],
                                           &r.m_strAreaLatitude[i][1], &r.m_strAreaNorthSouth[i][1],
                                           &r.m_strAreaLongitude[i][0], &r.m_strAreaEastWest[i][0],
                                           &r.m_strAreaLongitude[i][1], &r.m_strAreaEastWest[i][1]};
            for (const std::string* text : order) {
                out += ',';
                out += *text;
            }
        }
    }
    for (int code : kPortCodes)
        appendPair(out, findField(code)->codeText, r.field(code));
    // Field 150 comes from the admin code, since field() throws for code 150.
    appendPair(out, "150", r.m_strAdminCode);
    for (int code : {151, 152, 153})
        appendPair(out, findField(code)->codeText, r.field(code));
    out += "\r\n";
    return out;
}

std::optional<std::string> prepareConfsq(ConfigRecord& record, GatheredConfig gathered, common::Notifier& notifier)
{
    ConfigRecord& r = gathered.record;
    r.field(72) = std::to_string(r.m_nGeoFenceValidNumber);
    r.field(151) = kToolSwVersion;
    r.field(152) = kToolHwVersion;
    r.field(153) = kToolCompany;
    r.m_strFixedField = std::string(1, '2');  // not a literal: g++ 12 -O2 warns falsely on that
    // Built before any message or check runs, so the line reflects the copy exactly as it was
    // filled above.
    const std::string line = buildConfsq(r);

    // The live record takes the controls and the fields filled here before the separator check, so
    // it holds them even when the write is refused below.
    copyControlFields(record, r);
    for (int code : {72, 151, 152, 153})
        record.field(code) = r.field(code);
    record.m_strFixedField = r.m_strFixedField;
    for (const auto& report : gathered.reports)
        notifier.message(report);
    // Checked on the copy the line was built from; on a fault the line already built is discarded.
    if (auto fault = separatorFault(r, true)) {
        notifier.message(*fault + "The configuration was not sent.\n");
        return std::nullopt;
    }
    // Its outcome does not affect the return: the line is returned whatever it reports.
    CheckConfigRecord(r, notifier);
    return line;
}

std::optional<std::string> prepareConfsq(ConfigRecord& record, common::Notifier& notifier)
{
    // The gathered copy is made from the record itself, with no reports.
    return prepareConfsq(record, GatheredConfig{record, {}}, notifier);
}

ParsedConfig parseConfgr(std::string_view line, bool geofenceChecked, int areaCount)
{
    ParsedConfig out;
    const Tokens tokens = splitTokens(withoutLineEnd(line));
    if (tokens.overflowed)
        out.reports.emplace_back(kTooManyTokens);
    // The cursor starts at the third token, so the first two are passed over; "Reply" names the
    // source in truncation reports.
    TokenCursor reader(tokens, out, 2, "Reply");

    for (int code : kMainCodes)
        takePair(reader, out, code);
    takePair(reader, out, 70);
    // A field 70 in the reply overrides the dialog's box; only when the reply lacks it does the
    // caller's flag decide.
    if (const std::string* v70 = out.value(70))
        geofenceChecked = checkFromText(*v70);

    if (geofenceChecked) {
        if (auto v71 = reader.pair(71)) {
            out.inOut = toIntSaturating(*v71);
            out.fields.emplace_back(71, std::move(*v71));
        }
        if (auto v72 = reader.pair(72)) {
            out.validNumber = toIntSaturating(*v72);
            out.fields.emplace_back(72, std::move(*v72));
        }
        // Without a field 72 the record's count is used, e.g. no 72 and areaCount 3 reads three
        // areas; a negative count reads none.
        const int count = out.validNumber.value_or(areaCount);
        // Areas beyond the ten that exist are skipped so the later pairs stay in step.
        for (int i = 0; i < count && !reader.exhausted(); ++i) {
            const std::string name = "geofence " + geofenceAreaName(i);
            if (!reader.skip(2, name))  // its code and index, not compared
                break;
            // Areas past ten consume their eight values unread, e.g. a count of 12 keeps areas
            // 0..9 and passes over 2 blocks of ten tokens each.
            if (i >= kGeofenceAreaCount) {
                reader.skip(8, name);
                continue;
            }
            // Each value is optional: one missing at the line's end stays empty, and
            // applyParsedConfig keeps the record's old text for it.
            ParsedArea& a = out.areas.emplace_back();
            a.latitude[0] = reader.next(name);
            a.northSouth[0] = reader.next(name);
            a.latitude[1] = reader.next(name);
            a.northSouth[1] = reader.next(name);
            a.longitude[0] = reader.next(name);
            a.eastWest[0] = reader.next(name);
            a.longitude[1] = reader.next(name);
            a.eastWest[1] = reader.next(name);
        }
    }
    for (int code : kPortCodes)
        takePair(reader, out, code);
    // Product codes go through takeProduct, so 151 and 152 are stored after versionText.
    for (int code : kProductCodes)
        if (auto v = reader.pair(code))
            takeProduct(out, code, std::move(*v));
    return out;
}

void applyConfgrReply(ConfigRecord& record, std::string_view line, bool geofenceChecked, common::Notifier& notifier,
                      const std::function<void(const ParsedConfig&)>& show)
{
    // The record's current area count is the fallback when the reply has no field 72.
    const ParsedConfig parsed = parseConfgr(line, geofenceChecked, record.m_nGeoFenceValidNumber);
    for (const auto& report : parsed.reports)
        notifier.message(report);
    applyParsedConfig(record, parsed);
    if (show)
        show(parsed);
    // Set even when the parse reported mismatched or truncated fields.
    record.m_bReceivedFromTracker = true;
    CheckConfigRecord(record, notifier);
}

void applyConfsrReply(ConfigRecord& record, std::string_view line, common::Notifier& notifier,
                      const std::function<void(const ParsedConfig&)>& show)
{
    // The reply is judged against the last &CONFSQ stored in the record; no received flag is set
    // and no field checks run here.
    const ParsedConfig parsed = parseConfsrProducts(record.m_strLastConfsq, line);
    for (const auto& report : parsed.reports)
        notifier.message(report);
    applyParsedConfig(record, parsed);
    if (show)
        show(parsed);
}

// Drops the keyword and the admin code, then cuts the rest just before the last ",150,<admin>".
// With admin 12, "&CONFSQ,12,2,2,a,150,1234,150,12,151,23" gives "2,2,a,150,1234".
std::string_view confsqEcho(std::string_view lastConfsq)
{
    const std::string_view sent = withoutLineEnd(lastConfsq);
    const std::string_view afterKeyword = afterComma(sent);
    const std::size_t comma = afterKeyword.find(',');
    if (comma == std::string_view::npos)
        return {};
    const std::string_view admin = afterKeyword.substr(0, comma);
    const std::string_view rest = afterKeyword.substr(comma + 1);
    // The 150 pair is the last one carrying the admin code: only 151..153 follow it.
    const std::string marker = ",150," + std::string(admin);
    // Searches backward so the last marker wins; the loop stops at position 0 because at - 1 would
    // wrap around.
    for (std::size_t at = rest.rfind(marker); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : rest.rfind(marker, at - 1)) {
        const std::size_t end = at + marker.size();
        // The match must reach the line's end or be followed by a comma, so with admin 12 a
        // ",150,1234" is not taken for the marker.
        if (end == rest.size() || rest[end] == ',')
            return rest.substr(0, at);
    }
    // No field 150 with this admin code: the echo is empty.
    return {};
}

// Drops the reply's keyword, then requires the echo to match exactly and be followed by ",151,".
// Echo "2,2,a" agrees with "&CONFSR,2,2,a,151,23" but not with "&CONFSR,2,2,b,151,23".
bool confsrEchoAgrees(std::string_view lastConfsq, std::string_view line)
{
    const std::string_view echo = confsqEcho(lastConfsq);
    const std::string_view reply = afterComma(line);
    if (echo.empty() && reply.find(",151,") == std::string_view::npos)
        return true;  // neither side has its marker: both parts are empty
    return reply.substr(0, echo.size()) == echo && reply.substr(echo.size(), 5) == ",151,";
}

ParsedConfig parseConfsrProducts(std::string_view lastConfsq, std::string_view line)
{
    ParsedConfig out;
    const std::string_view text = withoutLineEnd(line);
    if (confsrEchoAgrees(lastConfsq, line)) {
        // The product pairs follow the echo.
        const std::string_view echo = confsqEcho(lastConfsq);
        const std::string_view reply = afterComma(text);
        // Skips the echo and the comma after it: echo "2,2,a" with reply "2,2,a,151,23,152,10"
        // leaves "151,23,152,10".
        const std::string_view tail = reply.size() > echo.size() ? reply.substr(echo.size() + 1) : std::string_view{};
        const Tokens tokens = splitTokens(tail);
        // Walks code/value pairs two tokens at a time; unknown codes and codes outside 151..154
        // are passed over along with their values.
        for (std::size_t i = 0; i + 1 < tokens.pieces.size(); i += 2)
            if (const FieldDef* row = findFieldByText(tokens.pieces[i]); row && row->code >= 151 && row->code <= 154)
                takeProduct(out, row->code, std::string(tokens.pieces[i + 1]));
        return out;
    }
    // An echo that differs: every code token anywhere, the last one winning.
    const Tokens tokens = splitTokens(text);
    // Only this path reports overflow; in the agreeing path tokens past the limit are dropped
    // without a report.
    if (tokens.overflowed)
        out.reports.emplace_back(kTooManyTokens);
    // Steps one token at a time, so a code is found at any position, even where a value would sit;
    // takeProduct keeps the last value of each code.
    for (std::size_t i = 0; i + 1 < tokens.pieces.size(); ++i)
        if (const FieldDef* row = findFieldByText(tokens.pieces[i]); row && row->code >= 151 && row->code <= 154)
            takeProduct(out, row->code, std::string(tokens.pieces[i + 1]));
    return out;
}

} // namespace tarvik
