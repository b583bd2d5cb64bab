#include "GuiStart.h"

#include <QtGlobal>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <span>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace common::ui {

namespace {

// How a Qt option is followed: by nothing, by a value taken even where none
// follows (the option alone is then dropped), by a value only where one
// follows (else the option is left to the program), or by "=value" in the
// same argument.
enum class Takes { Nothing, Value, ValueIfAny, Joined };

struct QtOption {
    std::string_view name;  // "-x" (Qt reads "--x" as "-x"); a Joined one ends in '='
    Takes takes = Takes::Nothing;
    bool xcbNamedOnly = false;  // only while the platform named so far starts with "xcb"
};

// Qt's passes over argv, in the order QApplication makes them; each takes its
// options out before the next one looks.
constexpr QtOption kCoreOptions[] = {
    {"-qmljsdebugger=", Takes::Joined},
    {"-qmljsdebugger", Takes::ValueIfAny},
};
constexpr QtOption kPlatformOptions[] = {
    {"-platformpluginpath", Takes::Value}, {"-platform", Takes::Value},       {"-platformtheme", Takes::Value},
    {"-qwindowgeometry", Takes::Value},    {"-qwindowtitle", Takes::Value},   {"-qwindowicon", Takes::Value},
    {"-geometry", Takes::Value, true},     {"-title", Takes::Value, true},    {"-icon", Takes::Value, true},
};
constexpr QtOption kXcbOptions[] = {
    {"-display", Takes::ValueIfAny}, {"-name", Takes::ValueIfAny}, {"-visual", Takes::ValueIfAny},
    {"-nograb"},                     {"-dograb"},
};
constexpr QtOption kGuiOptions[] = {
    {"-plugin", Takes::Value}, {"-reverse"}, {"-testability"}, {"-session", Takes::ValueIfAny},
};
constexpr QtOption kWidgetOptions[] = {
    {"-qdevel"},
    {"-qdebug"},
    {"-style=", Takes::Joined},
    {"-style", Takes::ValueIfAny},
    {"-stylesheet=", Takes::Joined},
    {"-stylesheet", Takes::ValueIfAny},
    {"-widgetcount"},
};

// The platform Qt is built to use when nothing names one.
constexpr const char* kDefaultPlatform = "xcb";

using Taken = std::function<void(std::string_view name, const QString& value)>;

const QtOption* findOption(std::span<const QtOption> table, const QString& argument, bool xcbNamed)
{
    const QString name = argument.startsWith(QLatin1String("--")) ? argument.mid(1) : argument;
    for (const QtOption& option : table) {
        const QLatin1String wanted(option.name.data(), static_cast<qsizetype>(option.name.size()));
        const bool matches = option.takes == Takes::Joined ? name.startsWith(wanted) : name == wanted;
        if (matches && (!option.xcbNamedOnly || xcbNamed))
            return &option;
    }
    return nullptr;
}

// One pass: the table's options taken out of `arguments`, each told to `taken`.
void takeOptions(QStringList& arguments, std::span<const QtOption> table, const Taken& taken,
                 const std::function<bool()>& xcbNamed = [] { return false; })
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const QtOption* option = i > 0 && argument.startsWith(QLatin1Char('-'))
                                     ? findOption(table, argument, xcbNamed())
                                     : nullptr;
        if (!option || (option->takes == Takes::ValueIfAny && i + 1 >= arguments.size())) {
            kept.append(argument);
            continue;
        }
        QString value;
        if (option->takes == Takes::Joined)
            value = argument.mid(argument.indexOf(QLatin1Char('=')) + 1);
        else if (option->takes != Takes::Nothing && ++i < arguments.size())
            value = arguments[i];
        taken(option->name, value);
    }
    arguments = kept;
}

// The platform list before the command line: QT_QPA_PLATFORM, else Wayland
// first where a Wayland session shows, else the default.
QString platformFromEnvironment()
{
    const QString named = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!named.isEmpty())
        return named;
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland")
        return QStringLiteral("wayland;") + QLatin1String(kDefaultPlatform);
    return QLatin1String(kDefaultPlatform);
}

QStringList platformNames(const QString& list)
{
    QStringList names;
    for (const QString& entry : list.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        names.append(entry.section(QLatin1Char(':'), 0, 0).toLower());
    return names;
}

// libxcb writes a server's reason for refusing a connection straight to fd 2;
// it is held aside here so that the program can tell it in its own one line.
class StderrAside {
public:
    StderrAside()
    {
        std::fflush(stderr);
        m_file = ::memfd_create("x-refusal", MFD_CLOEXEC);
        m_saved = m_file >= 0 ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
        if (m_saved >= 0 && ::dup2(m_file, STDERR_FILENO) < 0)
            restore();
    }
    ~StderrAside()
    {
        restore();
        if (m_file >= 0)
            ::close(m_file);
    }
    StderrAside(const StderrAside&) = delete;
    StderrAside& operator=(const StderrAside&) = delete;

    // Its first line, without surrounding blanks; stderr is its own again.
    QString firstLine()
    {
        restore();
        QByteArray text(512, '\0');
        const ssize_t n = m_file >= 0 ? ::pread(m_file, text.data(), static_cast<std::size_t>(text.size()), 0) : -1;
        text.resize(n > 0 ? n : 0);
        return QString::fromLocal8Bit(text.left(text.indexOf('\n'))).trimmed();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    int m_file = -1;
    int m_saved = -1;
};

std::optional<QString> xDisplayProblem(const std::optional<QByteArray>& option)
{
    const QByteArray name = option ? *option : qgetenv("DISPLAY");
    if (name.isEmpty() && !option)
        return QStringLiteral("DISPLAY is not set");
    const QString shown = QString::fromLocal8Bit(name);
    StderrAside aside;
    // With the screen asked for, libxcb also checks that the server has it, as Qt does.
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(name.constData(), &screen);
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    const QString reason = aside.firstLine();
    if (error == 0)
        return std::nullopt;
    if (error == XCB_CONN_CLOSED_INVALID_SCREEN)
        return QStringLiteral("the X display '%1' has no screen %2").arg(shown).arg(screen);
    if (!reason.isEmpty())
        return QStringLiteral("the X display '%1' refuses this program: %2").arg(shown, reason);
    return QStringLiteral("the X display '%1' does not answer").arg(shown);
}

bool socketAnswers(const QByteArray& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

std::optional<QString> waylandProblem()
{
    if (qEnvironmentVariableIsSet("WAYLAND_SOCKET"))
        return std::nullopt;  // a connection handed over: it cannot be tried here
    QByteArray path = qgetenv("WAYLAND_DISPLAY");
    if (path.isEmpty())
        path = "wayland-0";
    if (!path.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return QStringLiteral("XDG_RUNTIME_DIR is not set for a Wayland display");
        path = runtime + '/' + path;
    }
    if (!socketAnswers(path))
        return QStringLiteral("the Wayland display '%1' does not answer").arg(QString::fromLocal8Bit(path));
    return std::nullopt;
}

} // namespace

GuiStart::GuiStart(int argc, const char* const* argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    takeOptions(arguments, kCoreOptions, [](std::string_view, const QString&) {});
    QString platform = platformFromEnvironment();
    takeOptions(
        arguments, kPlatformOptions,
        [&platform](std::string_view name, const QString& value) {
            if (name == "-platform" && !value.isNull())
                platform = value;
        },
        [&platform] { return platform.startsWith(QLatin1String("xcb")); });
    m_platforms = platformNames(platform);
    if (m_platforms.contains(QLatin1String("xcb")))
        takeOptions(arguments, kXcbOptions, [this](std::string_view name, const QString& value) {
            if (name == "-display")
                m_xDisplayOption = value.toLocal8Bit();
        });
    takeOptions(arguments, kGuiOptions, [](std::string_view, const QString&) {});
    takeOptions(arguments, kWidgetOptions, [](std::string_view, const QString&) {});
    m_programArguments = arguments;
}

std::optional<QString> GuiStart::displayProblem() const
{
    QStringList problems;
    for (const QString& platform : m_platforms) {
        std::optional<QString> problem;
        if (platform == QLatin1String("xcb"))
            problem = xDisplayProblem(m_xDisplayOption);
        else if (platform.startsWith(QLatin1String("wayland")))
            problem = waylandProblem();
        if (!problem)
            return std::nullopt;  // reached, or a platform that needs no display (offscreen, vnc, ...)
        problems.append(*problem);
    }
    if (problems.isEmpty())
        return QStringLiteral("no platform is named");
    return problems.join(QStringLiteral("; "));
}

int GuiStart::refuse(const QString& program, const QString& why)
{
    std::cerr << (program + QStringLiteral(": no display to show the window on (") + why + QStringLiteral(").\n"))
                     .toLocal8Bit()
                     .constData()
              << std::flush;
    return kNoDisplay;
}

} // namespace common::ui
