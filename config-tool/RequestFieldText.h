#pragma once
// The one rule for text typed into a field that travels inside a request line:
// printable Latin-1 (0x20-0x7E, 0xA0-0xFF) without a comma. A comma would
// shift every later field of the command, a control character could end it,
// and a character beyond Latin-1 has no single byte on the line. Also the
// Latin-1 bytes of an edit's text as they go on the line.
#include <QString>

#include <string>

class QLineEdit;

bool isRequestFieldChar(QChar c);
// True when every character of text follows the rule (the empty text does).
bool isRequestFieldText(const QString& text);
// Makes the edit refuse, as it is typed or pasted, any text that breaks the rule.
void limitToRequestFieldText(QLineEdit* edit);

std::string latin1Text(const QLineEdit* edit);
// Line bytes (Latin-1) as the UTF-8 text of a message box.
std::string boxTextFromLatin1(const std::string& bytes);
