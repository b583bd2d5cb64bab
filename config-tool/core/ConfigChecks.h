#pragma once
// The field checks: each configuration field against the tracker's rule for it.
// They only report ("<name> Invalid\r\n", one box each) and never stop the caller.
#include "core/ConfigRecord.h"
#include "notify/Notifier.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

// Whether `text` passes `kind` with maximum length `maxLength`.
bool ruleAccepts(RuleKind kind, int maxLength, std::string_view text);

// The report for one field: nullopt when valid, else its message (for an unknown
// code the BAD index text). `subField` is 0..8 for the area codes 80..89.
std::optional<std::string> checkField(std::string_view text, int code, int subField = 0);

// The one-field check: reports through `notifier` and returns whether the field is valid.
bool CheckRcvdFlashConfigInfoData(std::string_view text, int code, int subField, common::Notifier& notifier);

// The whole-record check in its fixed order. Sets the fixed field to "2" and field 72
// to the text of the area count; changes nothing else. Returns the reports in order.
std::vector<std::string> checkConfigRecord(ConfigRecord& record);

// checkConfigRecord, each report shown through `notifier`.
void CheckConfigRecord(ConfigRecord& record, common::Notifier& notifier);

// Values that go on the line or into the file must not hold a separator: a comma,
// CR or LF would shift every later field. The report naming the first such value,
// else nullopt. `sentFields` covers what &CONFSQ sends (admin code, 151..153),
// otherwise what the configuration file holds (154).
std::optional<std::string> separatorFault(const ConfigRecord& record, bool sentFields);

} // namespace tarvik
