/*
 * Entry point of the upgrade server. It reads the options, refuses when no display is usable,
 * shows a command-line problem in a box, or else runs the server.
 */
#include "PendraxApp.h"
#include "UpgradeServer.h"

#include "platform/ProcessSignals.h"
#include "ui/CloseGuard.h"
#include "ui/CommandLine.h"
#include "ui/GuiStart.h"
#include "ui/QtNotifier.h"

#include <QApplication>

int main(int argc, char** argv)
{
    common::platform::ignoreFileSizeSignal();
    QApplication::setApplicationName(QStringLiteral("Pendrax"));
    QApplication::setApplicationVersion(QStringLiteral("1.2.0.0"));
    // The command line is answered before the GUI starts, so that it is answered without a display too.
    const common::ui::GuiStart start(argc, argv);
    pendrax::StartOptions options;
    const std::optional<QString> problem = pendrax::readStartOptions(start.programArguments(), options);
    // Without a display, a bad command line still ends with the usage status; a good one is
    // refused with the display's reason.
    if (const auto why = start.displayProblem())
        return problem ? common::ui::CommandLine::kBadUsage : common::ui::GuiStart::refuse(QStringLiteral("Pendrax"), *why);
    QApplication app(argc, argv);
    const common::ui::CloseGuard closeGuard;
    common::ui::QtNotifier notifier;
    if (problem)
        return pendrax::showRefusal(*problem, notifier);
    return pendrax::runPendrax(options, notifier, pendrax::networkLayerAvailable);
}
