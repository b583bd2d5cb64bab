#pragma once
// A program's command line read strictly: --help and --version answered at
// once, and anything the program cannot use (an unknown option, a missing or
// empty value, a stray argument) told on stderr as one problem line and the
// usage line, for the program to end with status 2. It needs no application
// object, so it is read before the GUI starts (see GuiStart for the arguments
// that are Qt's own).
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace common::ui {

class CommandLine {
public:
    static constexpr int kBadUsage = 2;

    // options: the usage line after the program's name, as in "[--settings FILE]".
    CommandLine(QString program, QString options);

    void setApplicationDescription(const QString& description) { m_parser.setApplicationDescription(description); }
    void addOption(const QCommandLineOption& option);
    // An option naming a file or folder: an empty value is refused.
    void addPathOption(const QCommandLineOption& option);
    void addVersionOption();

    // Parses the arguments (the program's path first); --help and --version
    // print and end the program. The problem found, or nothing.
    std::optional<QString> check(const QStringList& arguments);

    bool isSet(const QCommandLineOption& option) const { return m_parser.isSet(option); }
    QString value(const QCommandLineOption& option) const { return m_parser.value(option); }

    // The problem and the usage line on stderr; the status to end with.
    int refuse(const QString& problem) const;

private:
    QString usage() const;
    [[noreturn]] void showHelp() const;

    QCommandLineParser m_parser;
    QString m_program;
    QString m_options;
    QList<QCommandLineOption> m_pathOptions;
};

} // namespace common::ui
