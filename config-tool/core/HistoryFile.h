#pragma once
// Saving the history log to a text file.
#include <string>
#include <string_view>

namespace tarvik {

// The name the log is written under: the chosen path, with ".txt" appended
// unless the file name's extension is exactly "txt" (case-sensitive).
std::string historySaveName(std::string_view chosen);

// Creates the file anew and writes the bytes. Returns an empty string on
// success, else a message naming the file and the system's reason; a file
// that could not be written whole is removed again.
std::string writeFileAnew(const std::string& path, std::string_view bytes);

} // namespace tarvik
