/*
 * Applies the request-field character rule to single characters, whole texts and line edits. It
 * also turns edit text into line bytes and line bytes into message-box text.
 */
#include "RequestFieldText.h"

#include "Latin1Text.h"

#include <QLineEdit>
#include <QValidator>

#include <algorithm>

namespace {

class RequestFieldValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        // Any text that breaks the rule is Invalid, never Intermediate, so the edit drops the
        // keystroke or the paste outright.
        return isRequestFieldText(input) ? Acceptable : Invalid;
    }
};

} // namespace

bool isRequestFieldChar(QChar c)
{
    const char16_t u = c.unicode();
    // Examples: 'A' (0x41) and 'é' (0xE9) pass, while ',' (0x2C), TAB (0x09), DEL (0x7F) and 0x80
    // to 0x9F fail.
    return (u >= 0x20 && u <= 0x7E && u != u',') || (u >= 0xA0 && u <= 0xFF);
}

bool isRequestFieldText(const QString& text) { return std::all_of(text.begin(), text.end(), isRequestFieldChar); }

void limitToRequestFieldText(QLineEdit* edit) { edit->setValidator(new RequestFieldValidator(edit)); }

std::string latin1Text(const QLineEdit* edit) { return latin1FromQt(edit->text()).bytes; }

std::string boxTextFromLatin1(const std::string& bytes)
{
    return latin1ToQt(bytes).toStdString();
}
