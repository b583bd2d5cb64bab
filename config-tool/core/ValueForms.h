#pragma once
// Converting a field's text to what its control shows, and back.
#include "core/FieldCodeTable.h"

#include <string>
#include <string_view>
#include <utility>

namespace tarvik {

// Check: the box is checked when the text's integer is 1.
bool checkFromText(std::string_view text);
std::string textFromCheck(bool checked);

// Index / IndexPlus1: the combo item the text selects (may be out of range; the
// dialog then selects nothing), and the text of a selected item.
int comboIndexFromText(ValueForm form, std::string_view text);
std::string textFromComboIndex(ValueForm form, int index);

// Sign (field 15): the first character is the sign button's caption, the rest the edit's text.
std::pair<std::string, std::string> splitSign(std::string_view text);

// Version (151, 152): '.' after the first character; "" becomes ".".
std::string versionText(std::string_view raw);

// The sign button's next caption: "+" <-> "-"; empty for any other caption (undefined sign).
std::string toggledSign(std::string_view caption);
inline constexpr std::string_view kUndefinedSign = "undefined sign error in configuraton dialog\n";

} // namespace tarvik
