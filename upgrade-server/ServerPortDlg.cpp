/*
 * Asks for the server's listening port in a dialog built from a control table, with the edit
 * prefilled with 6567. OK runs parsePortText on the edit's text. A valid port goes into
 * CSharedState::m_nServerPort and the dialog accepts; anything else brings up a message and leaves
 * the dialog open. ask() runs the dialog modally and reads the stored port back from the shared
 * state.
 */
#include "ServerPortDlg.h"

#include "core/CSharedState.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

using common::ui::ControlKind;
using common::ui::ControlSpec;
namespace Style = common::ui::Style;

constexpr int kIdPort = 1008;
constexpr int kIdOk = 1;

constexpr ControlSpec kControls[] = {
    {ControlKind::GroupBox, "Server Port Number", common::ui::kNoId, 11, 6, 117, 32},
    {ControlKind::Edit, "", kIdPort, 23, 17, 55, 13},
    {ControlKind::PushButton, "OK", kIdOk, 81, 17, 43, 13, Style::DefaultButton},
};
constexpr common::ui::DialogSpec kTemplate{"KVT Zedize Zovorod Izered", "Arial", 9, 139, 47, kControls};

} // namespace

std::optional<quint16> parsePortText(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Leading zeros are digits like any other; the value, not the length, is bounded.
    int port = 0;
    // Only ASCII digits pass, so a sign, an inner space or a digit of another script ends the
    // parse. Checking after every digit keeps the int far from overflow however long the text is:
    // "0065535" gives 65535, and "65536" fails at its last digit.
    for (QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        port = port * 10 + (c.unicode() - '0');
        if (port > 65535)
            return std::nullopt;
    }
    // Zero is refused, even when written as "000".
    if (port < 1)
        return std::nullopt;
    return static_cast<quint16>(port);
}

CServerPortDlg::CServerPortDlg(CSharedState& shared, common::Notifier& notifier, QWidget* parent)
    : QDialog(parent), m_shared(shared), m_notifier(notifier)
{
    m_controls = common::ui::buildDialog(this, kTemplate);
    m_controls.get<QLineEdit>(kIdPort)->setText(QStringLiteral("6567"));
    connect(m_controls.get<QPushButton>(kIdOk), &QPushButton::clicked, this, &CServerPortDlg::onOK);
}

void CServerPortDlg::onOK()
{
    const auto port = parsePortText(m_controls.get<QLineEdit>(kIdPort)->text());
    if (!port) {
        // The dialog stays open: a port the system would pick, or one cut to 16 bits, reaches no tracker.
        m_notifier.message("The port number must be a number from 1 to 65535.");
        return;
    }
    m_shared.m_nServerPort = *port;
    accept();
}

std::optional<quint16> CServerPortDlg::ask(CSharedState& shared, common::Notifier& notifier, QWidget* parent)
{
    CServerPortDlg dialog(shared, notifier, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return static_cast<quint16>(shared.m_nServerPort);
}
