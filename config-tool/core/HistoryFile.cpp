#include "core/HistoryFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarvik {

std::string historySaveName(std::string_view chosen)
{
    const std::size_t slash = chosen.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? chosen : chosen.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    const bool isTxt = dot != std::string_view::npos && name.substr(dot + 1) == "txt";
    std::string out(chosen);
    if (!isTxt)
        out += ".txt";
    return out;
}

std::string writeFileAnew(const std::string& path, std::string_view bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return "Cannot create the file " + path + ": " + std::strerror(errno);
    const std::size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
    int error = written == bytes.size() ? 0 : errno;
    if (std::fclose(file) != 0 && error == 0)
        error = errno ? errno : EIO;
    if (written != bytes.size() && error == 0)
        error = EIO;
    if (error != 0) {
        std::remove(path.c_str());
        return "Cannot write the file " + path + ": " + std::strerror(error);
    }
    return {};
}

} // namespace tarvik
