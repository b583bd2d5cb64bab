// Tarvik: configures a GPS/GLONASS tracker over a serial port.
#include "Tarvik.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvik"));
    CTarvikApp theApp;
    return theApp.InitInstance();
}
