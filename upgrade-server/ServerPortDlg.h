#pragma once
// Asks for the listening port before the server starts.
#include "ui/DialogTemplate.h"
#include "notify/Notifier.h"

#include <QDialog>

#include <optional>

struct CSharedState;

// A port from 1 to 65535 written in decimal digits; nothing else.
std::optional<quint16> parsePortText(const QString& text);

class CServerPortDlg : public QDialog {
    Q_OBJECT
public:
    CServerPortDlg(CSharedState& shared, common::Notifier& notifier, QWidget* parent = nullptr);
    const common::ui::Controls& controls() const { return m_controls; }

    // Runs the dialog; the port entered, or nothing when it was cancelled.
    static std::optional<quint16> ask(CSharedState& shared, common::Notifier& notifier, QWidget* parent = nullptr);

private:
    void onOK();

    CSharedState& m_shared;
    common::Notifier& m_notifier;
    common::ui::Controls m_controls;
};
