#pragma once
// The press that closed a window presses nothing under it. A double press or
// a double-click aimed at a box or dialog closes it with the first half; the
// second half then lands on the window that was beneath, on its default button
// or on whatever control sits under the pointer. For half a second after a
// top-level dialog (a message box, a tool dialog, a file dialog) closes, the
// windows that were showing at that moment take no mouse button and none of
// the keys that act: Return, Enter, Space, Escape and the key that closed the
// dialog. Typed text (a space too, unless Space closed the dialog) and
// windows shown after the close are left alone.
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

private:
    void noteInput(const QEvent* event);
    void dialogClosed(QWidget* dialog);
    bool holds(QObject* receiver) const;
    bool holdsKey(int key) const;
    QWidget* keyTarget(QObject* receiver) const;
    bool swallowKey(QObject* receiver, int key) const;
    bool swallowMouse(QObject* receiver, const QEvent* event) const;

    Clock m_clock;
    // The last key of the user's input, 0 when a mouse button came after it.
    int m_lastKey = 0;
    // What the last close holds back, and until when.
    std::vector<QPointer<QWidget>> m_beneath;
    int m_closingKey = 0;
    std::chrono::steady_clock::time_point m_until{};
};

} // namespace common::ui
