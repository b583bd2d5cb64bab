/*
 * Names and writes the history log file. historySaveName settles the name, and writeFileAnew opens
 * then commits through common::FileSave. Either step's failure reason is returned inside a message
 * naming the file.
 */
#include "core/HistoryFile.h"

#include "platform/FileSave.h"

namespace tarvik {

std::string historySaveName(std::string_view chosen)
{
    const std::size_t slash = chosen.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? chosen : chosen.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // Only text after the last dot of the last path part counts: "a.txt/log", "log.TXT" and "log."
    // all get ".txt" appended.
    const bool isTxt = dot != std::string_view::npos && name.substr(dot + 1) == "txt";
    std::string out(chosen);
    if (!isTxt)
        out += ".txt";
    return out;
}

std::string writeFileAnew(const std::string& path, std::string_view bytes)
{
    // The log tells where the vehicle was: a new file is the user's alone.
    common::FileSave save;
    if (const std::string why = save.open(path, 0600); !why.empty())
        return "Cannot create the file " + path + ": " + why;
    if (const std::string why = save.commit(bytes); !why.empty())
        return "Cannot write the file " + path + ": " + why;
    return {};
}

} // namespace tarvik
