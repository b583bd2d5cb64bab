/*
 * Builds a dialog from a table of controls and checks that cutCaptions reports exactly those whose
 * text cannot be shown whole in the size the table gives them. Most kinds appear twice, once roomy
 * and once far too narrow, and a few test line breaks and a word that cannot wrap.
 */
#include "testing/CaptionFit.h"
#include "ui/DialogTemplate.h"

#include <QDialog>

#include <gtest/gtest.h>

using namespace common::ui;
using K = ControlKind;

namespace {

// Each kind once roomy and once far too narrow for its text.
constexpr ControlSpec kControls[] = {
    {K::Static, "Upgrade Server IP Address: ", 1, 5, 5, 150, 8},
    {K::Static, "Upgrade Server IP Address: ", 2, 5, 20, 40, 8},
    {K::Static, "Two\nlines", 3, 5, 35, 60, 8},  // one line high
    {K::Static, "(0 to 86400 sec)", 4, 5, 50, 40, 16, Style::MultiLine},
    {K::Static, "Unbreakablelongword", 5, 5, 70, 20, 40, Style::MultiLine},
    {K::PushButton, "CONFIGURATION\nWRITE", 6, 160, 5, 70, 22},
    {K::PushButton, "CONFIGURATION", 7, 160, 30, 20, 14},
    {K::CheckBox, "Geofence Detect Enable: ", 8, 160, 50, 130, 10},
    {K::CheckBox, "Geofence Detect Enable: ", 9, 160, 65, 40, 10},
    {K::RadioButton, "Out_Area", 10, 160, 80, 15, 10},
    {K::GroupBox, "Identification and Control Center Information", 11, 5, 120, 200, 30},
    {K::GroupBox, "Identification and Control Center Information", 12, 5, 160, 60, 30},
    {K::PushButton, "Read && Write", 13, 160, 95, 70, 14},
};
constexpr DialogSpec kTemplate{"Fit", "Arial", 9, 300, 200, kControls};

TEST(CaptionFit, FindsEveryTextWiderThanItsControl)
{
    QDialog dialog;
    buildDialog(&dialog, kTemplate);
    QStringList ids;
    // Each reported string begins with the control's object name, which is "id" plus its table id,
    // so the text before the first space names the control.
    for (const QString& cut : cutCaptions(&dialog))
        ids << cut.section(QLatin1Char(' '), 0, 0);
    // Beside each narrow twin, id3 is reported because its two lines sit in a one-line-high
    // control, and id5 because a single word cannot wrap. id4 and id6 pass because their two lines
    // have room.
    EXPECT_EQ(ids.join(' ').toStdString(), "id2 id3 id5 id7 id9 id10 id12");
}

} // namespace
