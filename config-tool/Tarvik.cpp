#include "Tarvik.h"

#include "QtUiInvoker.h"
#include "TarvikContext.h"
#include "TarvikDlg.h"
#include "core/RecordAdminCode.h"
#include "ui/QtNotifier.h"

#include <QApplication>

int CTarvikApp::InitInstance()
{
    // Worker threads reach the UI thread only through this invoker
    // (common::ui::UiHandOver): the receive thread waits until each batch of
    // lines is handled, as with a sent window message, while the watch thread
    // keeps queueing bytes and posts its notices without waiting.
    QtUiInvoker ui;
    common::ui::QtNotifier notifier;  // captioned with the application's name
    // Every request sender reads the admin code from the one configuration record.
    tarvik::RecordAdminCodeStore adminCode(tarvik::g_ConfigRecord);
    TarvikContext context(adminCode, notifier, ui);
    CTarvikDlg dlg(context);
    notifier.setParent(&dlg);
    QApplication::setWindowIcon(CTarvikDlg::programIcon());
    // Shown, not exec()'d: a modal main dialog would block input to every
    // tool dialog (top-level windows of their own). The run still lasts
    // exactly as long as the main dialog.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&dlg, &QDialog::finished, qApp, &QCoreApplication::quit);
    dlg.show();
    QApplication::exec();
    return 0;
}
