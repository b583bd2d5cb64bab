// Tarvik: configures a GPS/GLONASS tracker over a serial port.
#include "Tarvik.h"
#include "platform/ProcessSignals.h"
#include "ui/CloseGuard.h"
#include "ui/CommandLine.h"
#include "ui/GuiStart.h"

#include <QApplication>

int main(int argc, char** argv)
{
    common::platform::ignoreFileSizeSignal();
    QApplication::setApplicationName(QStringLiteral("Tarvik"));
    // The command line is answered before the GUI starts, so that it is answered without a display too.
    const common::ui::GuiStart start(argc, argv);
    common::ui::CommandLine commandLine(QStringLiteral("Tarvik"), QString());
    if (const auto problem = commandLine.check(start.programArguments()))
        return commandLine.refuse(*problem);
    if (const auto why = start.displayProblem())
        return common::ui::GuiStart::refuse(QStringLiteral("Tarvik"), *why);
    QApplication app(argc, argv);
    const common::ui::CloseGuard closeGuard;
    CTarvikApp theApp;
    return theApp.InitInstance();
}
