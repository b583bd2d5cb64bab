// Every dialog template of the program, built as the program builds it: no
// static text or caption may be wider than its control with the font the
// dialogs really get.
#include "ConfigSamples.h"
#include "GeofenceDlg.h"
#include "QtUiInvoker.h"
#include "TarvikContext.h"
#include "TarvikDlg.h"
#include "VehiclePortDlg.h"
#include "core/AdminCodeStore.h"
#include "testing/RecordingNotifier.h"
#include "testing/CaptionFit.h"

#include <QDialog>
#include <QFontInfo>

#include <gtest/gtest.h>

#include <memory>

namespace {

class CaptionFit : public ::testing::Test {
protected:
    void expectFits(QWidget* dialog)
    {
        SCOPED_TRACE(dialog->windowTitle().toStdString() + " in "
                     + QFontInfo(dialog->font()).family().toStdString());
        for (const QString& cut : common::ui::cutCaptions(dialog))
            ADD_FAILURE() << cut.toStdString();
    }

    common::RecordingNotifier boxes;
    PlainAdminCodeStore adminCode;
    QtUiInvoker ui;
    TarvikContext context{adminCode, boxes, ui};
};

TEST_F(CaptionFit, EveryTemplateTextFitsItsControl)
{
    {
        CTarvikDlg main(context, [] { return std::vector<std::string>{}; });
        expectFits(&main);
    }
    for (const auto& tool : CTarvikDlg::toolDialogs()) {
        ASSERT_TRUE(tool.factory) << tool.caption;
        std::unique_ptr<QDialog> dlg(tool.factory(context, context.notifier));
        expectFits(dlg.get());
    }
    tarvik::ConfigRecord record;
    CGeofenceDlg geofence(record, boxes);
    expectFits(&geofence);
    CVehiclePortDlg ports(record, boxes);
    expectFits(&ports);
}

} // namespace
