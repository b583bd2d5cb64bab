#pragma once
// Where a dialog asks the user for a file to save to. The program uses the
// system's save dialog; tests answer with a path of their own.
#include <optional>
#include <string>

class SaveFilePicker {
public:
    virtual ~SaveFilePicker() = default;
    // The chosen path (in the file system's encoding), or nullopt when cancelled.
    virtual std::optional<std::string> PickSaveFile() = 0;
};

// The save-file dialog: no owner, no filter, no default extension, no initial
// name, and a question before an existing file is replaced.
class QtSaveFilePicker : public SaveFilePicker {
public:
    std::optional<std::string> PickSaveFile() override;
};
