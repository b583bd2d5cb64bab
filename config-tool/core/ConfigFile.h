#pragma once
// The configuration text file: every value followed by one comma, no codes, no
// line end. Fields 2..69, the odometer (154), 70, then (geofencing on) 71, 72
// and the areas corner by corner, then the vehicle-port fields 100..124.
#include "core/ConfigTokens.h"
#include "notify/Notifier.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

inline constexpr std::size_t kMaxConfigFileSize = 64 * 1024;
inline constexpr std::string_view kBadExtension = "Error : Can not Read file extension";
inline constexpr std::string_view kFileEmpty = "File is empty!!\n";

// The file's text. Sets field 72 to the text of the area count first.
std::string buildFileText(ConfigRecord& record);

// Reads a file's text by position. The areas are read when field 70 reads 1 or,
// without a field 70, when `geofenceChecked` (the dialog's box) says so.
ParsedConfig parseFileText(std::string_view text, bool geofenceChecked);

// The text after the last '.' of the file name ("" without one).
std::string fileExtension(std::string_view path);
// The path FILE SAVE writes: ".txt" appended unless the extension is exactly "txt".
std::string savePathFor(std::string_view chosen);

// FILE READ of `path`: refuses another extension, an unreadable, empty or oversized
// file and anything but a regular file, without waiting on it (reported, nothing
// changed). Otherwise applies the values to the record,
// calls `show` with them, runs the field checks and sets m_bLoadedFromFile.
bool fileRead(ConfigRecord& record, const std::string& path, bool geofenceChecked, common::Notifier& notifier,
              const std::function<void(const ParsedConfig&)>& show = {});

// What FILE SAVE asks before it replaces a file the save dialog did not ask
// about (".txt" was added to the chosen name after it).
std::string replaceQuestion(const std::string& path);

// FILE SAVE of the configuration as gathered when the button was pressed, to
// `chosen` (extension rule applied; a file that only the added ".txt" names is
// replaced only if the user agrees). Once the file can be written the record
// takes the gathered controls, the gathering's reports and the field checks are
// shown, and the text replaces the file whole (common::FileSave): it keeps its
// mode, owner and links, a symbolic link keeps pointing at it, and no other name
// is touched. A new file is created 0600 (it holds passwords). A value holding a
// separator refuses the save; a failed or interrupted write leaves the old file.
// Returns the path written, or nullopt.
std::optional<std::string> fileSave(ConfigRecord& record, const GatheredConfig& gathered, const std::string& chosen,
                                    common::Notifier& notifier);
// The same for a record whose controls are already in it.
std::optional<std::string> fileSave(ConfigRecord& record, const std::string& chosen, common::Notifier& notifier);

} // namespace tarvik
