#pragma once
// The forms keep their texts as UTF-8 std::string; Qt wants QString.
#include <QString>

#include <string>

namespace omsley {

inline QString q(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

inline std::string s(const QString& text)
{
    return text.toUtf8().toStdString();
}

} // namespace omsley
