#include "PendraxApp.h"

#include "PendraxDlg.h"
#include "ServerPortDlg.h"

#include <QCommandLineParser>

namespace pendrax {

int runPendrax(const QStringList& arguments, common::Notifier& notifier, const std::function<bool()>& networkCheck)
{
    if (!networkCheck()) {
        notifier.message(kTextSocketInitFailed);
        return 1;
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Firmware upgrade server for trackers"));
    parser.addHelpOption();
    const QCommandLineOption dirOption(QStringLiteral("flash-dir"), QStringLiteral("Firmware directory."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Listen on PORT without asking."),
                                        QStringLiteral("PORT"));
    parser.addOption(dirOption);
    parser.addOption(portOption);
    parser.process(arguments);

    ServerOptions options;
    options.directory = parser.isSet(dirOption)
                            ? std::filesystem::absolute(parser.value(dirOption).toStdString()) / ""
                            : defaultFirmwareDirectory();

    std::optional<quint16> fixedPort;
    if (parser.isSet(portOption)) {
        fixedPort = parsePortText(parser.value(portOption));
        if (!fixedPort) {
            notifier.message("The port number must be a number from 1 to 65535.");
            return 2;
        }
    }

    CSharedState shared;
    CPendraxDlg dialog(shared, options);
    bool fixedPortUsed = false;
    const CPendraxDlg::PortPrompt prompt = [&]() -> std::optional<quint16> {
        if (fixedPort) {
            if (fixedPortUsed)
                return std::nullopt;  // the given port failed: nothing else to try
            fixedPortUsed = true;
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
