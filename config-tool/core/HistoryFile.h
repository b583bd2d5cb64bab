#pragma once
// Saving the history log to a text file.
#include <string>
#include <string_view>

namespace tarvik {

// The name the log is written under: the chosen path, with ".txt" appended
// unless the file name's extension is exactly "txt" (case-sensitive).
std::string historySaveName(std::string_view chosen);

// Replaces the file whole with the bytes (a new one is made 0600). Returns an
// empty string on success, else a message naming the file and the system's
// reason; the previous file is then as it was.
std::string writeFileAnew(const std::string& path, std::string_view bytes);

} // namespace tarvik
