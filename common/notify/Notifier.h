#pragma once
// The message-box hook. Cores raise boxes through it and never touch a GUI;
// the dialogs install a Qt implementation, tests a recorder that answers at once
// (testing/RecordingNotifier.h).
#include <string>

namespace common {

enum class BoxIcon { None, Error, Warning, Information, Question };
enum class BoxButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class BoxResult { Ok, Cancel, Yes, No };

struct BoxRequest {
    std::string text;     // UTF-8; "\r" and "\n" are line breaks
    std::string caption;  // empty: the program's title
    BoxIcon icon = BoxIcon::None;
    BoxButtons buttons = BoxButtons::Ok;
    BoxResult defaultButton = BoxResult::Ok;
};

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual BoxResult show(const BoxRequest& request) = 0;

    BoxResult message(const std::string& text, BoxIcon icon = BoxIcon::None)
    {
        return show(BoxRequest{text, {}, icon, BoxButtons::Ok, BoxResult::Ok});
    }
};

} // namespace common
