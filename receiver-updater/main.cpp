// Omsley, the RX-5813 firmware updater.
//   Omsley [--settings FILE] [--resident FILE]
#include "AboutFU.h"
#include "FileDialogs.h"
#include "FlashWorker.h"
#include "MainFU.h"
#include "platform/ProcessSignals.h"
#include "ui/CloseGuard.h"
#include "ui/CommandLine.h"
#include "ui/GuiStart.h"
#include "ui/QtNotifier.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QStandardPaths>

#include <memory>

namespace {

std::string u8(const QString& s)
{
    return s.toUtf8().toStdString();
}

// Beside the program when that folder is writable, else in the user's configuration folder.
QString settingsPath(const QString& given)
{
    if (!given.isEmpty())
        return given;
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + ".ini";
    const QString programDir = QCoreApplication::applicationDirPath();
    if (QFileInfo(programDir).isWritable())
        return QDir(programDir).filePath(name);
    const QString configDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(configDir);
    return QDir(configDir).filePath(name);
}

omsley::ResidentSource residentSource(const QString& given)
{
    omsley::ResidentSource source;
    if (!given.isEmpty()) {
        source.candidates.push_back(u8(given));   // a named file must be there: no other is looked for
        return source;
    }
    source.candidates.push_back(u8(QDir(QCoreApplication::applicationDirPath()).filePath("ResidentBin.bin")));
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::AppDataLocation))
        source.candidates.push_back(u8(QDir(dir).filePath("ResidentBin.bin")));
    source.embedded = omsley::embeddedResident();
    return source;
}

} // namespace

int main(int argc, char** argv)
{
    common::platform::ignoreFileSizeSignal();
    QApplication::setApplicationName(QStringLiteral("Omsley"));
    const omsley::TFileInfo info = omsley::ProgramFileInfo();
    QApplication::setApplicationVersion(QString::fromStdString(info.StringInfo.FileVersion));

    // The command line is answered before the GUI starts, so that it is answered without a display too.
    const common::ui::GuiStart start(argc, argv);
    common::ui::CommandLine commandLine(QStringLiteral("Omsley"), QStringLiteral("[--settings FILE] [--resident FILE]"));
    commandLine.addVersionOption();
    const QCommandLineOption settingsOption("settings", "Settings file to use.", "file");
    const QCommandLineOption residentOption("resident", "Resident loader image to use.", "file");
    commandLine.addPathOption(settingsOption);
    commandLine.addPathOption(residentOption);
    if (const auto problem = commandLine.check(start.programArguments()))
        return commandLine.refuse(*problem);
    if (const auto why = start.displayProblem())
        return common::ui::GuiStart::refuse(QStringLiteral("Omsley"), *why);
    QApplication app(argc, argv);
    const common::ui::CloseGuard closeGuard;

    // The title goes to the boxes alone: as the application's display name it
    // would be appended to every window caption (the about form's, the warning's).
    common::ui::QtNotifier notifier(nullptr, QStringLiteral("RX-5813 Firmware Updater"));
    omsley::QtFileDialogs dialogs;

    omsley::MainFDeps deps;
    deps.notifier = &notifier;
    deps.dialogs = &dialogs;
    deps.fileInfo = info;
    deps.programDir = u8(QCoreApplication::applicationDirPath());
    deps.flashWorkers = omsley::flashingThreads();

    omsley::TDM dm(u8(settingsPath(commandLine.value(settingsOption))), notifier,
                   residentSource(commandLine.value(residentOption)));
    dm.LoadSettings();

    omsley::TMainF mainForm(dm, deps);
    notifier.setParent(&mainForm);
    omsley::TAboutF aboutForm(dm, info, &mainForm);
    mainForm.setAboutForm(&aboutForm);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        mainForm.move(screen->availableGeometry().center() - mainForm.rect().center());
    mainForm.show();
    return app.exec();
}
