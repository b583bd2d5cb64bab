/*
 * Turns the command line into StartOptions and runs the main window. readStartOptions checks
 * --port and --flash-dir and reports a refusal on stderr; showRefusal repeats it in a box.
 * runPendrax checks the network, builds the shared state and the dialog, and gives initDialog a
 * port prompt. The prompt hands out a fixed port once, or else asks through the port dialog each
 * time.
 */
#include "PendraxApp.h"

#include "PendraxDlg.h"
#include "ServerPortDlg.h"
#include "ui/CommandLine.h"

#include <system_error>

namespace pendrax {

namespace {

// The folder as given, made absolute while the current folder is the one the user meant.
std::optional<QString> resolveDirectory(const QString& given, std::filesystem::path& directory)
{
    std::error_code error;
    // Appending "" gives the path a trailing separator. For example, "fw" given in /home/u becomes
    // "/home/u/fw/".
    directory = std::filesystem::absolute(given.toStdString(), error) / "";
    if (error)
        return QStringLiteral("Cannot use '%1' for '--flash-dir': %2.").arg(given, QString::fromStdString(error.message()));
    return std::nullopt;
}

// The problem with the arguments, or nothing when every option was taken into `start`.
std::optional<QString> readOptions(common::ui::CommandLine& commandLine, const QStringList& arguments,
                                   StartOptions& start)
{
    const QCommandLineOption dirOption(QStringLiteral("flash-dir"), QStringLiteral("Firmware directory."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Listen on PORT without asking."),
                                        QStringLiteral("PORT"));
    commandLine.addPathOption(dirOption);
    commandLine.addOption(portOption);
    // Any problem found by the generic check, such as an unknown option, is returned before --port
    // or --flash-dir are looked at.
    if (auto problem = commandLine.check(arguments))
        return problem;
    if (commandLine.isSet(portOption)) {
        // Whole digits: the blanks the port dialog forgives are no part of a command line's number.
        const QString port = commandLine.value(portOption);
        // A value with blanks, such as " 80", differs from its trimmed form and is refused
        // outright instead of being parsed.
        start.fixedPort = port == port.trimmed() ? parsePortText(port) : std::nullopt;
        if (!start.fixedPort)
            return QStringLiteral("The port number must be a number from 1 to 65535.");
    }
    if (!commandLine.isSet(dirOption)) {
        start.server.directory = defaultFirmwareDirectory();
        return std::nullopt;
    }
    // A failed resolution returns its message, which readStartOptions then refuses with.
    return resolveDirectory(commandLine.value(dirOption), start.server.directory);
}

} // namespace

std::optional<QString> readStartOptions(const QStringList& arguments, StartOptions& start)
{
    // Parsing and refusing share one CommandLine, so the refusal carries this program name and
    // usage line.
    common::ui::CommandLine commandLine(QStringLiteral("Pendrax"), QStringLiteral("[--flash-dir DIR] [--port N]"));
    commandLine.setApplicationDescription(QStringLiteral("Firmware upgrade server for trackers"));
    commandLine.addVersionOption();
    auto problem = readOptions(commandLine, arguments, start);
    if (problem)
        commandLine.refuse(*problem);
    return problem;
}

int showRefusal(const QString& problem, common::Notifier& notifier)
{
    notifier.message(problem.toStdString());
    return common::ui::CommandLine::kBadUsage;
}

int runPendrax(const StartOptions& start, common::Notifier& notifier, const std::function<bool()>& networkCheck)
{
    if (!networkCheck()) {
        notifier.message(kTextSocketInitFailed);
        return 1;
    }

    CSharedState shared;
    CPendraxDlg dialog(shared, start.server);
    const std::optional<quint16> fixedPort = start.fixedPort;
    bool fixedPortUsed = false;
    // initDialog calls this again after each port that could not be listened on.
    const CPendraxDlg::PortPrompt prompt = [&]() -> std::optional<quint16> {
        if (fixedPort) {
            // With --port, a second call means the only allowed port failed. Returning nothing
            // makes initDialog give up instead of looping on the same port.
            if (fixedPortUsed)
                return std::nullopt;  // the given port failed: nothing else to try
            fixedPortUsed = true;
            // The fixed port is stored in the shared state before it is returned.
            shared.m_nServerPort = *fixedPort;
            return fixedPort;
        }
        return CServerPortDlg::ask(shared, notifier);
    };
    if (!dialog.initDialog(prompt, notifier))
        return fixedPort ? 1 : 0;
    dialog.exec();
    return 0;
}

} // namespace pendrax
