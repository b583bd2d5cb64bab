// The server's dialog templates as the program builds them: no static text or
// caption may be wider than its control with the font the dialogs really get.
#include "AboutDlg.h"
#include "PendraxDlg.h"
#include "ServerPortDlg.h"
#include "testing/RecordingNotifier.h"

#include "testing/CaptionFit.h"
#include "notify/Notifier.h"

#include <QFontInfo>

#include <gtest/gtest.h>

namespace {

void expectFits(QWidget* dialog)
{
    SCOPED_TRACE(dialog->windowTitle().toStdString() + " in " + QFontInfo(dialog->font()).family().toStdString());
    for (const QString& cut : common::ui::cutCaptions(dialog))
        ADD_FAILURE() << cut.toStdString();
}

TEST(CaptionFit, EveryServerTemplateTextFitsItsControl)
{
    CSharedState shared;
    common::RecordingNotifier notifier;
    CPendraxDlg main(shared, pendrax::ServerOptions{});
    expectFits(&main);
    CServerPortDlg port(shared, notifier);
    expectFits(&port);
    CAboutDlg about;
    expectFits(&about);
}

} // namespace
