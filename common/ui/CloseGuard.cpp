#include "ui/CloseGuard.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QShortcutEvent>
#include <QTextEdit>
#include <QWindow>

#include <algorithm>

namespace common::ui {

namespace {

bool actingKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Escape;
}

// Shift, Control, Alt and their kind come and go around the key that acts.
bool modifierKey(int key)
{
    return (key >= Qt::Key_Shift && key <= Qt::Key_ScrollLock) || key == Qt::Key_AltGr
           || key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_Hyper_L
           || key == Qt::Key_Hyper_R;
}

QDialog* topLevelDialog(QObject* watched)
{
    auto* dialog = qobject_cast<QDialog*>(watched);
    return dialog && dialog->isWindow() ? dialog : nullptr;
}

// The widget an event to `receiver` is for: a widget's own, the widget a
// shortcut belongs to.
QWidget* widgetOf(QObject* receiver)
{
    for (QObject* o = receiver; o; o = o->parent())
        if (o->isWidgetType())
            return static_cast<QWidget*>(o);
    return nullptr;
}

// A space there is text being typed, not a press of anything.
bool takesText(const QWidget* w)
{
    if (const auto* e = qobject_cast<const QLineEdit*>(w))
        return !e->isReadOnly();
    if (const auto* e = qobject_cast<const QPlainTextEdit*>(w))
        return !e->isReadOnly();
    if (const auto* e = qobject_cast<const QTextEdit*>(w))
        return !e->isReadOnly();
    if (const auto* c = qobject_cast<const QComboBox*>(w))
        return c->isEditable();
    return qobject_cast<const QAbstractSpinBox*>(w) != nullptr;
}

// Posted when a key comes in: by the time it is delivered, that key's own
// handling is over.
class KeyHandled : public QEvent {
public:
    explicit KeyHandled(unsigned serial) : QEvent(type()), serial(serial) {}
    static Type type()
    {
        static const auto t = static_cast<Type>(registerEventType());
        return t;
    }
    const unsigned serial;
};

} // namespace

CloseGuard::CloseGuard(Clock clock) : m_clock(std::move(clock))
{
    QCoreApplication::instance()->installEventFilter(this);
}

CloseGuard::~CloseGuard()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool CloseGuard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        // A spontaneous show is the window system's (restored), not a new window.
        if (QDialog* dialog = topLevelDialog(watched); dialog && !event->spontaneous())
            dialogShown(dialog);
        return false;
    case QEvent::Hide:
        // A spontaneous hide is the window system's (minimised), not a close.
        if (QDialog* dialog = topLevelDialog(watched); dialog && !event->spontaneous())
            dialogClosed(dialog);
        return false;
    case QEvent::ShortcutOverride:
        noteKey(event);  // the shortcut a key fires comes before its press
        // Taken as the focus widget's own key, so no shortcut fires; its
        // press then comes as a key press, which is held back below.
        if (holdsKey(watched, static_cast<QKeyEvent*>(event)->key(), true)) {
            event->accept();
            return true;
        }
        return false;
    case QEvent::Shortcut:
        if (m_keyAtWork != 0 && qobject_cast<QAbstractButton*>(watched)
            && !static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
            m_shortcutButton = watched;
            m_shortcutKey = m_keyAtWork;
        }
        return false;
    case QEvent::KeyPress:
        noteKey(event);
        return holdsKey(watched, static_cast<QKeyEvent*>(event)->key(), false);
    case QEvent::KeyRelease:
        noteKey(event);
        return false;
    case QEvent::Timer:
        // A button a key's shortcut pressed is clicked by its timer: that
        // click is still the key's.
        if (m_shortcutButton && watched == m_shortcutButton) {
            m_shortcutButton = nullptr;
            noteKeyAtWork(m_shortcutKey);
        }
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
        m_keyAtWork = 0;  // even when it comes in one go with the key before it
        return holdsMouse(watched, event);
    default:
        return false;
    }
}

void CloseGuard::customEvent(QEvent* event)
{
    if (event->type() == KeyHandled::type() && static_cast<KeyHandled*>(event)->serial == m_keySerial)
        m_keyAtWork = 0;
}

void CloseGuard::noteKey(const QEvent* event)
{
    const int key = static_cast<const QKeyEvent*>(event)->key();
    noteKeyAtWork(modifierKey(key) ? 0 : key);
}

void CloseGuard::noteKeyAtWork(int key)
{
    m_keyAtWork = key;
    QCoreApplication::postEvent(this, new KeyHandled(++m_keySerial));
}

void CloseGuard::dialogShown(QWidget* dialog) { hold(dialog, Why::Shown, 0); }

void CloseGuard::dialogClosed(QWidget* dialog)
{
    // A later close replaces what the last one held beneath it.
    std::erase_if(m_held, [](const Held& h) { return h.why == Why::Beneath; });
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != dialog && w->isVisible())
            hold(w, Why::Beneath, m_keyAtWork);
}

void CloseGuard::hold(QWidget* window, Why why, int closingKey)
{
    const auto now = m_clock();
    std::erase_if(m_held, [now](const Held& h) { return !h.window || now >= h.until; });
    m_held.push_back({window, now + kHold, why, closingKey});
}

bool CloseGuard::holdsNow(const Held& h, QObject* receiver) const
{
    if (!h.window || m_clock() >= h.until)
        return false;
    // X input comes to the window first, then to its widgets.
    if (auto* window = qobject_cast<QWindow*>(receiver))
        return h.window->windowHandle() == window;
    const QWidget* widget = widgetOf(receiver);
    return widget && widget->window() == h.window;
}

bool CloseGuard::holdsKey(QObject* receiver, int key, bool asShortcut) const
{
    for (const Held& h : m_held) {
        if (!holdsNow(h, receiver))
            continue;
        if (h.why == Why::Beneath && key != 0 && key == h.closingKey)
            return true;
        if (!actingKey(key))
            continue;
        if (h.why == Why::Shown || asShortcut || key != Qt::Key_Space || h.closingKey == Qt::Key_Space)
            return true;
        // A key comes to the window first, and goes on to its focus widget.
        const QWidget* target = qobject_cast<QWindow*>(receiver) ? h.window->focusWidget() : widgetOf(receiver);
        if (!takesText(target))
            return true;
    }
    return false;
}

bool CloseGuard::holdsMouse(QObject* receiver, const QEvent* event) const
{
    // A release alone reaches no widget: Qt gives it to the one that had the press.
    if (event->type() == QEvent::MouseButtonRelease)
        return false;
    return std::any_of(m_held.begin(), m_held.end(), [&](const Held& h) { return holdsNow(h, receiver); });
}

} // namespace common::ui
