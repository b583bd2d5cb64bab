/*
 * Converts a field's stored text to and from what its dialog control shows: a check state, a combo
 * index, a sign caption plus digits, or a dotted version. Integers come from toIntSaturating, so
 * out-of-range text is clamped rather than wrapped.
 */
#include "core/ValueForms.h"

#include "core/TextInt.h"

#include <climits>

namespace tarvik {

bool checkFromText(std::string_view text)
{
    // Any other integer, for example 2, leaves the box unchecked.
    return toIntSaturating(text) == 1;
}

std::string textFromCheck(bool checked)
{
    return checked ? "1" : "0";
}

int comboIndexFromText(ValueForm form, std::string_view text)
{
    const int value = toIntSaturating(text);
    if (form == ValueForm::IndexPlus1)
        return value == INT_MIN ? INT_MIN : value - 1;
    return value;
}

std::string textFromComboIndex(ValueForm form, int index)
{
    // Index -1, meaning no selection, is stored as "0" under IndexPlus1.
    return std::to_string(form == ValueForm::IndexPlus1 ? index + 1 : index);
}

std::pair<std::string, std::string> splitSign(std::string_view text)
{
    if (text.empty())
        return {};
    // "+12.5" splits into "+" and "12.5". A one-character text gives an empty edit text.
    return {std::string(text.substr(0, 1)), std::string(text.substr(1))};
}

std::string versionText(std::string_view raw)
{
    if (raw.empty())
        return ".";
    std::string out;
    out.reserve(raw.size() + 1);
    // "23" becomes "2.3", and "2" becomes "2.".
    out.append(raw.substr(0, 1)).push_back('.');
    out.append(raw.substr(1));
    return out;
}

std::string toggledSign(std::string_view caption)
{
    if (caption == "+")
        return "-";
    if (caption == "-")
        return "+";
    return {};
}

} // namespace tarvik
