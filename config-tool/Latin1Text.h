#pragma once
// Texts between the dialogs and the configuration: the tracker takes one byte
// per character (Latin-1). A character beyond that travels as '?', and the
// user is told which field it is in.
#include "notify/Notifier.h"

#include <QString>

#include <string>
#include <string_view>

// Record bytes as the text a control shows.
QString latin1ToQt(std::string_view bytes);

// A control's text as record bytes; `lossless` says whether every character fit.
struct Latin1Bytes {
    std::string bytes;
    bool lossless = true;
};
Latin1Bytes latin1FromQt(const QString& text);

// The report for a field whose text did not fit ("<name> holds ...").
std::string latin1Report(std::string_view fieldName);

// Gathers a control's text for the field `fieldName`; reports through
// `notifier` when a character became '?'.
std::string latin1Field(const QString& text, std::string_view fieldName, common::Notifier& notifier);
