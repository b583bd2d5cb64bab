#include "ui/CloseGuard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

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

bool closedDialog(QObject* watched, QEvent* event)
{
    // A spontaneous hide is the window system's (minimised), not a close.
    if (event->type() != QEvent::Hide || event->spontaneous())
        return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    return dialog && dialog->isWindow();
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
    case QEvent::Hide:
        if (closedDialog(watched, event))
            dialogClosed(static_cast<QWidget*>(watched));
        return false;
    case QEvent::ShortcutOverride: {
        // Taken as the focus widget's own key, so no shortcut fires; its
        // press then comes as a key press, which is held back below.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (holdsKey(key) && holds(watched)) {
            event->accept();
            return true;
        }
        return false;
    }
    case QEvent::KeyPress:
        noteInput(event);
        return swallowKey(watched, static_cast<QKeyEvent*>(event)->key());
    case QEvent::KeyRelease:
        noteInput(event);
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
        noteInput(event);
        return swallowMouse(watched, event);
    default:
        return false;
    }
}

void CloseGuard::noteInput(const QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const int key = static_cast<const QKeyEvent*>(event)->key();
        if (!modifierKey(key))
            m_lastKey = key;
    } else {
        m_lastKey = 0;
    }
}

void CloseGuard::dialogClosed(QWidget* dialog)
{
    m_beneath.clear();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != dialog && w->isVisible())
            m_beneath.emplace_back(w);
    m_closingKey = m_lastKey;
    m_until = m_clock() + kHold;
}

bool CloseGuard::holds(QObject* receiver) const
{
    if (m_beneath.empty() || m_clock() >= m_until)
        return false;
    // X input comes to the window first, then to its widgets.
    if (auto* window = qobject_cast<QWindow*>(receiver)) {
        for (const auto& w : m_beneath)
            if (w && w->windowHandle() == window)
                return true;
        return false;
    }
    QWidget* widget = widgetOf(receiver);
    if (!widget)
        return false;
    QWidget* top = widget->window();
    for (const auto& w : m_beneath)
        if (w == top)
            return true;
    return false;
}

bool CloseGuard::holdsKey(int key) const { return actingKey(key) || (key != 0 && key == m_closingKey); }

bool CloseGuard::swallowKey(QObject* receiver, int key) const
{
    if (!holdsKey(key) || !holds(receiver))
        return false;
    return !(key == Qt::Key_Space && key != m_closingKey && takesText(keyTarget(receiver)));
}

QWidget* CloseGuard::keyTarget(QObject* receiver) const
{
    // A key comes to the window first, and goes on to the window's focus widget.
    if (auto* window = qobject_cast<QWindow*>(receiver)) {
        for (const auto& w : m_beneath)
            if (w && w->windowHandle() == window)
                return w->focusWidget();
        return nullptr;
    }
    return widgetOf(receiver);
}

bool CloseGuard::swallowMouse(QObject* receiver, const QEvent* event) const
{
    // A release alone reaches no widget: Qt gives it to the one that had the press.
    return event->type() != QEvent::MouseButtonRelease && holds(receiver);
}

} // namespace common::ui
