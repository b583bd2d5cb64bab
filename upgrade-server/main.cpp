#include "PendraxApp.h"
#include "UpgradeServer.h"

#include "ui/QtNotifier.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pendrax"));
    QApplication::setApplicationVersion(QStringLiteral("1.2.0.0"));
    common::ui::QtNotifier notifier;
    return pendrax::runPendrax(QApplication::arguments(), notifier, pendrax::networkLayerAvailable);
}
