#pragma once
// The configuration exchange with the tracker as pure functions over lines:
// &CONFGQ / &CONFGR (read) and &CONFSQ / &CONFSR (write).
#include "core/ConfigTokens.h"
#include "notify/Notifier.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

// What WRITE puts into fields 151, 152 and 153 (2, 2 and 8 characters).
inline constexpr std::string_view kToolSwVersion = "23";
inline constexpr std::string_view kToolHwVersion = "10";
inline constexpr std::string_view kToolCompany = "TARVIKCO";

inline constexpr std::string_view kStatusSent = "Send &CONFSQ";
inline constexpr std::string_view kNotConnected = "The port is not open: nothing was sent.\n";

// "&CONFGQ,<admin>,2\r\n"
std::string buildConfgq(const ConfigRecord& record);

// The &CONFSQ line (CR LF included) for the record as it stands.
std::string buildConfsq(const ConfigRecord& record);

// WRITE's steps before sending, from the configuration as gathered when WRITE
// was pressed: field 72 from the count, 151..153 filled, the fixed field, and
// the line built from that before any box opens. The record then takes what is
// written; the gathering's reports and the field checks (reports only) follow.
// A value holding a separator refuses the write: reported, nullopt.
std::optional<std::string> prepareConfsq(ConfigRecord& record, GatheredConfig gathered, common::Notifier& notifier);
// The same for a record whose controls are already in it.
std::optional<std::string> prepareConfsq(ConfigRecord& record, common::Notifier& notifier);

// The &CONFGR parser. Pairs are taken by position from the third token on; a
// code that is not the one expected is reported and costs one token. The areas
// are read when field 70 reads 1 or, without a field 70, when `geofenceChecked`
// (the dialog's box); without a field 72 their number is `areaCount` (the
// record's). A line shorter than expected reports its truncation; nothing is
// taken from beyond its end.
ParsedConfig parseConfgr(std::string_view line, bool geofenceChecked, int areaCount);

// Fields 151..154 of an &CONFSR reply (151 and 152 in the Version form).
ParsedConfig parseConfsrProducts(std::string_view lastConfsq, std::string_view line);

// Whether the reply repeats what `lastConfsq` sent between its admin code and
// its field 150, followed by ",151,". Cut by position, so values such as "150"
// or "151" inside the echo do not end it early.
bool confsrEchoAgrees(std::string_view lastConfsq, std::string_view line);

// The part of a sent &CONFSQ the reply must repeat ("2,2,<v2>,...,124,<v124>"),
// empty when the line has no field 150.
std::string_view confsqEcho(std::string_view lastConfsq);

// The &CONFGR handling on the record's thread: reports of the parse, the values
// into the record, `show` with them (the controls), the received flag, the checks.
void applyConfgrReply(ConfigRecord& record, std::string_view line, bool geofenceChecked, common::Notifier& notifier,
                      const std::function<void(const ParsedConfig&)>& show = {});

// The &CONFSR handling on the record's thread: fields 151..154 into the record and `show`.
void applyConfsrReply(ConfigRecord& record, std::string_view line, common::Notifier& notifier,
                      const std::function<void(const ParsedConfig&)>& show = {});

// A line without its trailing CR and LF characters.
std::string_view withoutLineEnd(std::string_view line);

} // namespace tarvik
