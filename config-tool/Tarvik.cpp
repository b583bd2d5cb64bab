#include "Tarvik.h"

#include "QtUiInvoker.h"
#include "TarvikContext.h"
#include "TarvikDlg.h"
#include "core/RecordAdminCode.h"
#include "ui/QtNotifier.h"

int CTarvikApp::InitInstance()
{
    QtUiInvoker ui;
    common::ui::QtNotifier notifier;  // captioned with the application's name
    tarvik::RecordAdminCodeStore adminCode(tarvik::g_ConfigRecord);
    TarvikContext context(adminCode, notifier, ui);
    CTarvikDlg dlg(context);
    notifier.setParent(&dlg);
    dlg.exec();
    return 0;
}
