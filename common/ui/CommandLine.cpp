/*
 * Reads a command line with QCommandLineParser: options are registered first, then check() parses
 * once, ends the program for help or version, and returns the first problem found, which the
 * caller hands to refuse() for printing with the usage line and the exit status.
 */
#include "CommandLine.h"

#include <cstdlib>
#include <iostream>
#include <utility>

namespace common::ui {

CommandLine::CommandLine(QString program, QString options) : m_program(std::move(program)), m_options(std::move(options))
{
    m_parser.addHelpOption();
}

void CommandLine::addOption(const QCommandLineOption& option)
{
    m_parser.addOption(option);
}

void CommandLine::addPathOption(const QCommandLineOption& option)
{
    m_parser.addOption(option);
    // Kept so check() can refuse an option given with an empty value.
    m_pathOptions.append(option);
}

void CommandLine::addVersionOption()
{
    m_parser.addVersionOption();
}

std::optional<QString> CommandLine::check(const QStringList& arguments)
{
    if (!m_parser.parse(arguments))
        return m_parser.errorText();
    if (m_parser.isSet(QStringLiteral("help")) || m_parser.isSet(QStringLiteral("help-all")))
        showHelp();
    // The arguments parse, so this only answers --version.
    m_parser.process(arguments);
    if (!m_parser.positionalArguments().isEmpty())
        return QStringLiteral("Unexpected argument '%1'.").arg(m_parser.positionalArguments().constFirst());
    for (const QCommandLineOption& option : m_pathOptions)
        if (m_parser.isSet(option) && m_parser.value(option).isEmpty())
            return QStringLiteral("Empty value for '--%1'.").arg(option.names().constLast());
    return std::nullopt;
}

QString CommandLine::usage() const
{
    // Program "tool" with options "[--settings FILE]" gives "tool [--settings FILE]"; empty
    // options leave just "tool".
    return m_options.isEmpty() ? m_program : m_program + QLatin1Char(' ') + m_options;
}

void CommandLine::showHelp() const
{
    // Without an application object Qt's first line names no program: the usage line takes its place.
    QString text = m_parser.helpText();
    // Only the text before the first newline is replaced, so the rest of Qt's help keeps its
    // layout.
    text.replace(0, text.indexOf(QLatin1Char('\n')), QStringLiteral("Usage: ") + usage());
    std::cout << text.toLocal8Bit().constData() << std::flush;
    std::exit(EXIT_SUCCESS);
}

int CommandLine::refuse(const QString& problem) const
{
    std::cerr << (m_program + QStringLiteral(": ") + problem + QStringLiteral("\nusage: ") + usage() + QLatin1Char('\n'))
                     .toLocal8Bit()
                     .constData()
              << std::flush;
    return kBadUsage;
}

} // namespace common::ui
