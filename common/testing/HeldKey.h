#pragma once
// A held key as X11 hands it to Qt: the first press, then for each repeat a
// release and a press with one time stamp, then the last release. Qt marks a
// repeat as auto-repeat only when the repeat's press has already arrived as it
// reads the release, so some repeats come unmarked; here every other one does.
// Each event goes to the widget that has the focus at that moment, as a real
// key's would.
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace common::testing {

inline void sendKey(QEvent::Type type, int key, ulong time, bool autoRepeat = false)
{
    QWidget* to = QApplication::focusWidget();
    if (!to)
        return;
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    QKeyEvent event(type, key, Qt::NoModifier, text, autoRepeat);
    event.setTimestamp(time);
    QApplication::sendEvent(to, &event);
}

// The repeats only, `count` of them from `time` on, 40 ms apart (25 a second).
inline ulong sendRepeats(int key, ulong time, int count)
{
    for (int i = 0; i < count; ++i, time += 40) {
        const bool marked = i % 2 == 0;
        sendKey(QEvent::KeyRelease, key, time, marked);
        sendKey(QEvent::KeyPress, key, time, marked);
    }
    return time;
}

// The whole hold: pressed at `time`, repeating after 660 ms, released.
inline ulong sendHeldKey(int key, ulong time, int repeats = 10)
{
    sendKey(QEvent::KeyPress, key, time);
    time = sendRepeats(key, time + 660, repeats);
    sendKey(QEvent::KeyRelease, key, time);
    return time;
}

} // namespace common::testing
