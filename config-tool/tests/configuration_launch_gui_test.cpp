// The configuration dialog as the program opens it: from the main dialog's
// launcher, on the program's record, with the admin code applied there.
#include "ConfigurationDlg.h"
#include "QtUiInvoker.h"
#include "TarvikContext.h"
#include "TarvikDlg.h"
#include "QtTestInvoker.h"
#include "core/RecordAdminCode.h"
#include "testing/RecordingNotifier.h"
#include "tracker/ConfigBehaviour.h"
#include "tracker/TrackerSim.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>

using namespace std::chrono_literals;

namespace {

// Looks a control up by the object name `common::ui::controlObjectName` builds from its id;
// `findChild` returns null when no child carries that name.
template <class T>
T* child(QWidget* dlg, int id)
{
    return dlg->findChild<T*>(common::ui::controlObjectName(id));
}

TEST(ConfigurationLaunch, OpensOnTheProgramRecordWithTheAppliedAdminCode)
{
    // `mkdtemp` rewrites the trailing six X's in place, so the pattern must be a writable array,
    // not a literal; the queued-message log is put inside this directory and removed with it at
    // the end.
    char pattern[] = "/tmp/tarvik-launch-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    common::RecordingNotifier boxes;
    // The store writes to the global `g_ConfigRecord`, which is why Apply in the main dialog shows
    // up in that record.
    tarvik::RecordAdminCodeStore adminCode(tarvik::g_ConfigRecord);
    QtUiInvoker ui;
    TarvikContext context(adminCode, boxes, ui);
    context.comm.SetLogName(dir + "/Queued.log");
    sim::TrackerSim tracker;
    sim::ConfigBehaviour trackerConfig(tracker);
    {
        CTarvikDlg main(context, [] { return std::vector<std::string>{}; });
        main.show();
        child<QComboBox>(&main, CTarvikDlg::IDC_PORT)->setEditText(QString::fromStdString(tracker.portPath()));
        child<QPushButton>(&main, CTarvikDlg::IDC_CONNECT)->click();
        // Everything after needs the open port to the simulator, so a failed connect ends the test
        // here.
        ASSERT_TRUE(context.comm.IsOpen());
        child<QLineEdit>(&main, CTarvikDlg::IDC_ADMIN_CODE)->setText("AB12345");
        child<QPushButton>(&main, CTarvikDlg::IDC_APPLY)->click();
        EXPECT_EQ(tarvik::g_ConfigRecord.m_strAdminCode, "AB12345");

        child<QPushButton>(&main, CTarvikDlg::IDC_CONFIGURATION)->click();
        // The cast yields null when no dialog is held for that id or it is of another class, so
        // the ASSERT stops here rather than dereferencing it.
        auto* config = qobject_cast<CConfigurationDlg*>(main.toolDialog(CTarvikDlg::IDC_CONFIGURATION));
        ASSERT_NE(config, nullptr);
        child<QPushButton>(config, CConfigurationDlg::IDC_READ)->click();
        auto* status = child<QLineEdit>(config, CConfigurationDlg::IDC_STATUS);
        // The status text is set when the `&CONFGR` reply is dispatched, so waiting for it also
        // waits for the reply to be stored.
        ASSERT_TRUE(waitUntil([&] { return status->text() == "Recv &CONFGR"; }));
        // The request carries the code applied in the main dialog, showing the configuration
        // dialog reads it from the program's record.
        EXPECT_TRUE(tracker.waitForReceived("&CONFGQ,AB12345,2\r\n", 5s));
        EXPECT_EQ(tarvik::g_ConfigRecord.field(10), "654321");
        EXPECT_TRUE(tarvik::g_ConfigRecord.m_bReceivedFromTracker);

        // Closed, it is gone; a reply now is reported.
        child<QPushButton>(config, CConfigurationDlg::IDC_CLOSE)->click();
        // Closing is awaited, and once the launcher has dropped the dialog, the port's directory
        // must hold no configuration handler either.
        ASSERT_TRUE(waitUntil([&] { return main.toolDialog(CTarvikDlg::IDC_CONFIGURATION) == nullptr; }));
        EXPECT_EQ(context.comm.Directory().ConfigurationDlg(), nullptr);
        // With no handler registered, a configuration reply is not dropped but produces the "not
        // activated" message box.
        tracker.sendLine(trackerConfig.confgrLine());
        ASSERT_TRUE(waitUntil([&] { return boxes.count() > 0; }));
        EXPECT_EQ(boxes.texts().back(), "ConfigurationDlg is not activated\n");

        // Opened again: empty controls, both flags cleared, the record kept.
        child<QPushButton>(&main, CTarvikDlg::IDC_CONFIGURATION)->click();
        config = qobject_cast<CConfigurationDlg*>(main.toolDialog(CTarvikDlg::IDC_CONFIGURATION));
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(child<QLineEdit>(config, 1011)->text(), "");
        EXPECT_FALSE(tarvik::g_ConfigRecord.m_bReceivedFromTracker);
        EXPECT_EQ(tarvik::g_ConfigRecord.field(10), "654321");
    }
    // The record is global, so it is reset here for later tests that share it.
    tarvik::g_ConfigRecord = {};
    std::filesystem::remove_all(dir);
}

} // namespace
