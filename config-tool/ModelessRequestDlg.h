#pragma once
// What the modeless request dialogs (History Log, KVT Port Control, Report
// Request) have in common: built from their template, deleted when closed,
// registered in the dialog directory as their Handler from construction until
// CLOSE or destruction, one log edit filled from the device, and a request
// that goes out only while the port is open and says so when it is cut short.
#include "RequestFieldText.h"
#include "TarvikContext.h"
#include "core/ConfigRecord.h"
#include "core/SerialComm.h"
#include "core/ToolRequests.h"
#include "ui/DialogTemplate.h"
#include "ui/LogAppend.h"
#include "notify/Notifier.h"

#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <string>

template <class Handler>
class ModelessRequestDlg : public QDialog, public Handler {
public:
    static constexpr int kIdClose = 2;

    ~ModelessRequestDlg() override { unregister(); }

    void reject() override  // OnCancel
    {
        unregister();
        QDialog::reject();
    }

protected:
    // logLineCap as common::ui::prepareLogEdit takes it (0 keeps every line).
    ModelessRequestDlg(TarvikContext& context, tarvik::ConfigRecord& record, common::Notifier& notifier,
                       const common::ui::DialogSpec& spec, int logId, int logLineCap, QWidget* parent)
        : QDialog(parent),
          m_comm(context.comm),
          m_adminCode(context.adminCode),
          m_record(record),
          m_notifier(notifier)
    {
        setAttribute(Qt::WA_DeleteOnClose);
        m_controls = common::ui::buildDialog(this, spec);
        m_editLog = m_controls.get<QPlainTextEdit>(logId);
        common::ui::prepareLogEdit(m_editLog, logLineCap);
        connect(m_controls.get<QPushButton>(kIdClose), &QPushButton::clicked, this, &ModelessRequestDlg::reject);
        m_comm.Directory().Register(static_cast<Handler*>(this));
    }

    // The Latin-1 bytes of edit `id`, as they go on the line.
    std::string text(int id) const { return latin1Text(m_controls.get<QLineEdit>(id)); }

    // False, after telling the user "Serial is not connected", when the port is closed.
    bool portOpenOrSay()
    {
        if (m_comm.IsOpen())
            return true;
        m_notifier.message(tarvik::request_text::kSerialNotConnected);
        return false;
    }

    // Sends the line; false, after telling the user, when the tracker took
    // only part of it.
    bool sendOrSay(const std::string& line)
    {
        const std::size_t sent = m_comm.WriteComm(line);
        if (sent == line.size())
            return true;
        m_notifier.message(tarvik::requestCutShortText(sent, line.size()));
        return false;
    }

    CSerialComm& m_comm;
    AdminCodeStore& m_adminCode;
    tarvik::ConfigRecord& m_record;
    common::Notifier& m_notifier;
    common::ui::Controls m_controls;
    QPlainTextEdit* m_editLog = nullptr;

private:
    void unregister() { m_comm.Directory().Unregister(static_cast<Handler*>(this)); }
};
