/*
 * Converts between record bytes and control text at one byte per character. A lost character is
 * found by round-tripping the text, and the loss is reported for each field.
 */
#include "Latin1Text.h"

QString latin1ToQt(std::string_view bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

Latin1Bytes latin1FromQt(const QString& text)
{
    const QByteArray latin1 = text.toLatin1();
    Latin1Bytes out;
    out.bytes.assign(latin1.constData(), static_cast<std::size_t>(latin1.size()));
    // toLatin1 turns an unmappable character into '?', so decoding back differs from the input
    // exactly when a character was lost. A '?' the user typed round-trips unchanged.
    out.lossless = QString::fromLatin1(latin1) == text;
    return out;
}

std::string latin1Report(std::string_view fieldName)
{
    return std::string(fieldName) + " holds characters the tracker cannot take; they are sent as '?'.\n";
}

std::string latin1Field(const QString& text, std::string_view fieldName, common::Notifier& notifier)
{
    Latin1Bytes gathered = latin1FromQt(text);
    if (!gathered.lossless)
        notifier.message(latin1Report(fieldName));
    return std::move(gathered.bytes);
}
