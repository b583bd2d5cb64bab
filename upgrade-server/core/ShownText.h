#pragma once
// Bytes from a tracker or the disk (a requested name, a received line, a path)
// as text a person can read, the same in the log, the boxes and the file box:
// UTF-8 where they are UTF-8, else one character per byte (Latin-1). A
// message made of several such pieces converts each on its own, and a path
// each of its names, so a name that is not UTF-8 leaves a UTF-8 folder name
// beside it readable.
#include <string>
#include <string_view>

namespace pendrax {

bool isUtf8(std::string_view bytes);

// UTF-8 text: `bytes` unchanged when they are UTF-8, else each byte as the
// Latin-1 character of that value; NUL becomes a space either way.
std::string shownText(std::string_view bytes);

// A path as shownText() shows each of its names.
std::string shownPath(std::string_view path);

} // namespace pendrax
