#pragma once
// A press meant for one window never lands on another. A double press or a
// double-click aimed at a box or dialog closes it, or brings up the next box,
// with its first half; the second half would then answer whatever is there.
// For half a second the guard holds windows:
//   - the windows showing when a top-level dialog (a message box, a tool
//     dialog, a file dialog) closes, beneath it: they take no mouse button and
//     none of the keys that act (Return, Enter, Space, Escape) nor the key that
//     closed the dialog; a space typed into an edit goes through, unless Space
//     closed the dialog;
//   - a top-level dialog just shown: it takes no mouse button and none of the
//     keys that act, whatever has the focus in it, so it is read before it is
//     answered.
// Typed letters and digits, Tab and key releases go through.
//
// One per program, made in main() after the QApplication:
//   const common::ui::CloseGuard closeGuard;
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <vector>

namespace common::ui {

class CloseGuard : public QObject {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kHold{500};

    // clock: a monotonic time; tests pass their own.
    explicit CloseGuard(Clock clock = std::chrono::steady_clock::now);
    ~CloseGuard() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    enum class Why { Beneath, Shown };
    struct Held {
        QPointer<QWidget> window;
        std::chrono::steady_clock::time_point until;
        Why why;
        int closingKey;  // Beneath: the key that closed the dialog, 0 for none
    };

    void noteKey(const QEvent* event);
    void noteKeyAtWork(int key);
    void dialogShown(QWidget* dialog);
    void dialogClosed(QWidget* dialog);
    void hold(QWidget* window, Why why, int closingKey);
    bool holdsNow(const Held& h, QObject* receiver) const;
    bool holdsKey(QObject* receiver, int key, bool asShortcut) const;
    bool holdsMouse(QObject* receiver, const QEvent* event) const;

    Clock m_clock;
    std::vector<Held> m_held;
    // The key whose press or release is being handled: 0 once that is over or
    // a click has come. Only this key closes a dialog with its own press.
    int m_keyAtWork = 0;
    unsigned m_keySerial = 0;
    // A button a key's shortcut pressed: its click comes a moment later.
    QPointer<QObject> m_shortcutButton;
    int m_shortcutKey = 0;
};

} // namespace common::ui
