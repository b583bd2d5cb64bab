#pragma once
// What a request field may hold when typed: printable Latin-1 without a comma
// (a comma or a line break would shift or end the command on the line), and
// the Latin-1 bytes of an edit's text as they go on the line.
#include <QString>

#include <string>

class QLineEdit;

void limitToRequestFieldText(QLineEdit* edit);
std::string latin1Text(const QLineEdit* edit);
// Line bytes (Latin-1) as the UTF-8 text of a message box.
std::string boxTextFromLatin1(const std::string& bytes);
