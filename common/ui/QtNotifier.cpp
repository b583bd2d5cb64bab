/*
 * Shows a message box for a BoxRequest and returns the answer as a BoxResult. The request's UTF-8
 * texts become Qt strings with CR LF and lone CR made LF, and its icon, buttons and default are
 * mapped to Qt's enums. The escape button is set from the same table that reads an unknown result
 * back, so Escape and the close box give one known answer. show needs the UI thread; elsewhere it
 * logs the text and returns the request's default.
 */
#include "ui/QtNotifier.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QThread>

namespace common::ui {

namespace {

QMessageBox::Icon toIcon(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::None: return QMessageBox::NoIcon;
    case BoxIcon::Error: return QMessageBox::Critical;
    case BoxIcon::Warning: return QMessageBox::Warning;
    case BoxIcon::Information: return QMessageBox::Information;
    case BoxIcon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons toButtons(BoxButtons buttons)
{
    switch (buttons) {
    case BoxButtons::Ok: return QMessageBox::Ok;
    case BoxButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case BoxButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case BoxButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

QMessageBox::StandardButton toStandardButton(BoxResult result)
{
    switch (result) {
    case BoxResult::Ok: return QMessageBox::Ok;
    case BoxResult::Cancel: return QMessageBox::Cancel;
    case BoxResult::Yes: return QMessageBox::Yes;
    case BoxResult::No: return QMessageBox::No;
    }
    return QMessageBox::Ok;
}

// The answer a box gives when it is closed without a button (Escape, close box).
BoxResult escapeResult(BoxButtons buttons)
{
    switch (buttons) {
    case BoxButtons::Ok: return BoxResult::Ok;
    case BoxButtons::OkCancel: return BoxResult::Cancel;
    case BoxButtons::YesNo: return BoxResult::No;
    case BoxButtons::YesNoCancel: return BoxResult::Cancel;
    }
    return BoxResult::Ok;
}

bool onUiThread()
{
    // False before the application object exists as well, so show never builds a widget then.
    return QCoreApplication::instance()
           && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

QString boxText(const std::string& utf8)
{
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // CR LF must become LF before lone CRs do: "a\r\nb" gives "a\nb", where the other order would
    // give "a\n\nb".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

BoxResult toBoxResult(int standardButton, BoxButtons buttons)
{
    switch (standardButton) {
    case QMessageBox::Ok: return BoxResult::Ok;
    case QMessageBox::Cancel: return BoxResult::Cancel;
    case QMessageBox::Yes: return BoxResult::Yes;
    case QMessageBox::No: return BoxResult::No;
    // Any other value, such as a box closed without a button, falls back to the answer that box
    // gives on Escape.
    default: return escapeResult(buttons);
    }
}

std::unique_ptr<QMessageBox> makeMessageBox(const BoxRequest& request, QWidget* parent,
                                            const QString& defaultTitle)
{
    auto box = std::make_unique<QMessageBox>(parent);
    const QString title = request.caption.empty() ? defaultTitle : boxText(request.caption);
    box->setWindowTitle(title);
    box->setText(boxText(request.text));
    // Plain text, so that characters from the caller are never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setIcon(toIcon(request.icon));
    box->setStandardButtons(toButtons(request.buttons));
    const auto wanted = toStandardButton(request.defaultButton);
    // A default that is not among the buttons, such as Yes on an OkCancel box, is left unset.
    if (box->standardButtons() & wanted)
        box->setDefaultButton(wanted);
    // Escape and the close box press this button, for example No on a YesNo box.
    box->setEscapeButton(toStandardButton(escapeResult(request.buttons)));
    return box;
}

QtNotifier::QtNotifier(QWidget* parent, QString title) : m_parent(parent), m_title(std::move(title)) {}

BoxResult QtNotifier::show(const BoxRequest& request)
{
    if (!onUiThread()) {
        qCritical("message box off the UI thread, not shown: %s", request.text.c_str());
        return request.defaultButton;
    }
    // Without a parent of its own, the box goes over whichever window is active now, if any.
    QWidget* parent = m_parent ? m_parent.data() : QApplication::activeWindow();
    const QString title = m_title.isEmpty() ? QGuiApplication::applicationDisplayName() : m_title;
    auto box = makeMessageBox(request, parent, title);
    // exec runs a nested event loop until the box closes.
    const int pressed = box->exec();
    return toBoxResult(pressed, request.buttons);
}

} // namespace common::ui
