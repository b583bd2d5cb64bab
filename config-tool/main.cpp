// Tarvik: configures a GPS/GLONASS tracker over a serial port.
#include "Tarvik.h"
#include "ui/CommandLine.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvik"));
    common::ui::CommandLine commandLine(QStringLiteral("Tarvik"), QString());
    if (const auto problem = commandLine.check(QApplication::arguments()))
        return commandLine.refuse(*problem);
    CTarvikApp theApp;
    return theApp.InitInstance();
}
