#pragma once
// The Qt side of the message-box hook: each box is a modal QMessageBox.
#include "notify/Notifier.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QMessageBox;

namespace common::ui {

// show() runs a modal box and returns the button pressed. It must be called on
// the UI thread (the thread of the QApplication); a call from any other thread
// shows nothing, logs the text and answers with the box's default button,
// because a widget touched off the UI thread is undefined behaviour. Cores on
// other threads reach the user through the UI hand-over, which runs their
// handlers (and so their boxes) on the UI thread.
class QtNotifier : public Notifier {
public:
    // title: caption for boxes that name none; empty = the application's
    // display name at the time the box is shown. parent: the window the box is
    // centred on; none = the active window.
    explicit QtNotifier(QWidget* parent = nullptr, QString title = {});

    BoxResult show(const BoxRequest& request) override;

    void setParent(QWidget* parent) { m_parent = parent; }
    void setTitle(const QString& title) { m_title = title; }
    const QString& title() const { return m_title; }

private:
    QPointer<QWidget> m_parent;
    QString m_title;
};

// The box for a request, configured but not shown (also what tests inspect).
std::unique_ptr<QMessageBox> makeMessageBox(const BoxRequest& request, QWidget* parent,
                                            const QString& defaultTitle);
// The box's text: UTF-8, with CR LF, CR and LF each one line break.
QString boxText(const std::string& utf8);
BoxResult toBoxResult(int standardButton, BoxButtons buttons);

} // namespace common::ui
