#include "RequestFieldText.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

void limitToRequestFieldText(QLineEdit* edit)
{
    static const QRegularExpression kFieldText(QStringLiteral("[\\x{20}-\\x{2B}\\x{2D}-\\x{7E}\\x{A0}-\\x{FF}]*"));
    edit->setValidator(new QRegularExpressionValidator(kFieldText, edit));
}

std::string latin1Text(const QLineEdit* edit) { return edit->text().toLatin1().toStdString(); }

std::string boxTextFromLatin1(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}
