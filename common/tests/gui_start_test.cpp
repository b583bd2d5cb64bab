// What a program learns of its start before Qt's application object exists,
// checked against Qt itself: for each command line and environment a child
// process builds a real QApplication, and its verdict (started, or aborted for
// want of a display) and the arguments it leaves must be what GuiStart said.
// The X platform is tried on an X server of the test's own (Xvfb).
#include "testing/TempDir.h"
#include "testing/XServer.h"
#include "ui/GuiStart.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using common::ui::GuiStart;

using common::testing::deadDisplay;
using common::testing::XServer;

// The variables that choose Qt's platform and display; each row starts without them.
const char* const kDisplayVariables[] = {"DISPLAY",          "WAYLAND_DISPLAY",  "WAYLAND_SOCKET", "QT_QPA_PLATFORM",
                                         "XDG_SESSION_TYPE", "XDG_RUNTIME_DIR", "XAUTHORITY"};

// Sets the row's environment ("NAME=value"; a bare "NAME" stays unset) and puts the old one back.
class RowEnvironment {
public:
    explicit RowEnvironment(const std::vector<std::string>& entries)
    {
        for (const char* name : kDisplayVariables) {
            if (const char* value = std::getenv(name))
                m_saved.emplace_back(name, value);
            ::unsetenv(name);
        }
        for (const std::string& entry : entries)
            if (const auto eq = entry.find('='); eq != std::string::npos)
                ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
    ~RowEnvironment()
    {
        for (const char* name : kDisplayVariables)
            ::unsetenv(name);
        for (const auto& [name, value] : m_saved)
            ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::string>> m_saved;
};

struct QtStart {
    bool started = false;          // QApplication was built
    bool aborted = false;          // Qt ended the process (no display it could reach)
    QStringList arguments;         // what QApplication::arguments() held
};

// Builds a QApplication from `argv` in a child process, with this process's environment.
QtStart startQt(const std::vector<std::string>& argv)
{
    QtStart result;
    int fds[2];
    if (::pipe(fds) != 0)
        return result;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        const struct rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int argc = static_cast<int>(argv.size());
        QApplication app(argc, args.data());
        const QByteArray text = QApplication::arguments().join(QLatin1Char('\n')).toLocal8Bit();
        (void)!::write(fds[1], text.constData(), static_cast<std::size_t>(text.size()));
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);)
        if (n > 0)
            text.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.started = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.aborted = WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
    if (result.started)
        result.arguments = QString::fromLocal8Bit(text).split(QLatin1Char('\n'));
    return result;
}

GuiStart guiStart(const std::vector<std::string>& argv)
{
    std::vector<const char*> args;
    for (const auto& a : argv)
        args.push_back(a.c_str());
    return GuiStart(static_cast<int>(args.size()), args.data());
}

// "%L" is the live X display, "%D" one that nothing serves, "%R" one that
// refuses a client without its cookie, "%C" the file that holds that cookie.
using Marks = std::vector<std::pair<std::string, std::string>>;

std::string fill(std::string text, const Marks& marks)
{
    for (const auto& [mark, value] : marks)
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), value);
    return text;
}

std::vector<std::string> fill(std::vector<std::string> texts, const Marks& marks)
{
    for (auto& t : texts)
        t = fill(t, marks);
    return texts;
}

class GuiStartAgainstQt : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_cookieDir = new common::testing::TempDir("x-cookie");
        const std::string cookie = s_cookieDir->path("cookie");
        s_x = new XServer;
        s_refusing = common::testing::writeCookieFile(cookie) ? new XServer(cookie) : nullptr;
    }
    static void TearDownTestSuite()
    {
        delete s_refusing;
        delete s_x;
        delete s_cookieDir;
        s_refusing = s_x = nullptr;
        s_cookieDir = nullptr;
    }
    void SetUp() override
    {
        ASSERT_FALSE(s_x->display().empty()) << "Xvfb did not start (scripts/setup installs it)";
        ASSERT_TRUE(s_x->answers()) << "the X server went away";
        ASSERT_TRUE(s_refusing && s_refusing->answers()) << "the X server with a cookie did not start";
        m_marks = {{"%L", s_x->display()},
                   {"%D", deadDisplay()},
                   {"%R", s_refusing->display()},
                   {"%C", s_cookieDir->path("cookie")}};
    }

    Marks m_marks;
    static XServer* s_x;
    static XServer* s_refusing;
    static common::testing::TempDir* s_cookieDir;
};

XServer* GuiStartAgainstQt::s_x = nullptr;
XServer* GuiStartAgainstQt::s_refusing = nullptr;
common::testing::TempDir* GuiStartAgainstQt::s_cookieDir = nullptr;

struct ArgumentRow {
    std::vector<std::string> env;
    std::vector<std::string> args;  // after the program's path
};

// Qt's own options taken out exactly as QApplication takes them, on the
// offscreen platform and on X (where the X platform has options of its own).
TEST_F(GuiStartAgainstQt, QtsOwnOptionsAreSetApartAsQApplicationTakesThem)
{
    const std::vector<std::string> offscreen = {"QT_QPA_PLATFORM=offscreen"};
    const std::vector<std::string> x = {"DISPLAY=%L"};
    const std::vector<std::vector<std::string>> lines = {
        {"-style", "fusion", "--bogus"},
        {"--style=fusion", "stray"},
        {"--settings", "-style"},
        {"-stylesheet", "/dev/null", "--stylesheet=/dev/null", "y"},
        {"-reverse", "--widgetcount", "-testability", "-qdevel", "-qdebug", "---reverse", "-reverse="},
        {"x", "-platform"},
        {"-platform", "minimal", "-geometry", "1x1", "-title", "t"},
        {"-geometry", "1x1", "-icon", "i", "-platform", "minimal"},
        {"--platform", "offscreen", "-qwindowtitle", "t", "-qwindowgeometry", "1x1", "-qwindowicon", "i"},
        {"-display", "%L", "-name", "n", "-visual", "33", "-nograb", "-dograb", "-sync"},
        {"-version", "-display"},
        {"-plugin", "none", "-session", "s", "-qmljsdebugger=port:1", "-qmljsdebugger", "x", "y"},
        {"-session", "-session=x", "-platformtheme", "none"},
        {"-style", "-platform", "offscreen"},
        {"--", "-reverse", "-h", "-", "--help"},
    };
    for (const auto& env : {offscreen, x}) {
        for (const auto& line : lines) {
            std::vector<std::string> argv = {"/usr/bin/program"};
            for (const auto& a : fill(line, m_marks))
                argv.push_back(a);
            std::string trace = fill(env[0], m_marks) + ":";
            for (const auto& a : argv)
                trace += " " + a;
            SCOPED_TRACE(trace);
            const RowEnvironment environment(fill(env, m_marks));
            const QtStart qt = startQt(argv);
            ASSERT_TRUE(qt.started);
            EXPECT_EQ(guiStart(argv).programArguments(), qt.arguments);
        }
    }
}

struct VerdictRow {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> args;
    const char* problem;  // nullptr: a display is reached (or none is needed)
};

// Whether a display can be reached is what Qt finds: where GuiStart sees none,
// Qt would have aborted, and where it sees one, Qt starts.
TEST_F(GuiStartAgainstQt, DisplayVerdictIsQtsOwn)
{
    const VerdictRow rows[] = {
        {"no_display_at_all", {}, {}, "DISPLAY is not set"},
        {"offscreen_needs_none", {"QT_QPA_PLATFORM=offscreen"}, {}, nullptr},
        {"minimal_by_option", {}, {"-platform", "minimal"}, nullptr},
        {"x_display_live", {"DISPLAY=%L"}, {}, nullptr},
        {"x_display_dead", {"DISPLAY=%D"}, {}, "the X display '%D' does not answer"},
        {"x_display_empty", {"DISPLAY="}, {}, "DISPLAY is not set"},
        {"display_option_live", {}, {"-display", "%L"}, nullptr},
        {"display_option_dead", {"DISPLAY=%L"}, {"--display", "%D"}, "the X display '%D' does not answer"},
        {"option_chooses_x", {"QT_QPA_PLATFORM=offscreen"}, {"-platform", "xcb"}, "DISPLAY is not set"},
        {"option_chooses_offscreen", {"QT_QPA_PLATFORM=xcb"}, {"--platform", "offscreen"}, nullptr},
        {"x_with_parameters", {"QT_QPA_PLATFORM=XCB:foo=1", "DISPLAY=%D"}, {}, "the X display '%D' does not answer"},
        {"falls_back_to_offscreen", {"QT_QPA_PLATFORM=xcb;offscreen"}, {}, nullptr},
        {"x_screen_missing", {"DISPLAY=%L.1"}, {}, "the X display '%L.1' has no screen 1"},
        {"x_screen_missing_by_option", {"DISPLAY=%L"}, {"-display", "%L.3"}, "the X display '%L.3' has no screen 3"},
        {"x_screen_present", {"DISPLAY=%L.0"}, {}, nullptr},
        {"x_refuses_without_cookie", {"DISPLAY=%R", "XAUTHORITY=%C.none"}, {},
         "the X display '%R' refuses this program: Authorization required, but no authorization protocol specified"},
        {"x_takes_the_cookie", {"DISPLAY=%R", "XAUTHORITY=%C"}, {}, nullptr},
        {"wayland_gone_x_live", {"WAYLAND_DISPLAY=wayland-none", "XDG_RUNTIME_DIR=/tmp", "DISPLAY=%L"}, {}, nullptr},
        {"wayland_gone_no_x", {"WAYLAND_DISPLAY=wayland-none", "XDG_RUNTIME_DIR=/tmp"}, {},
         "the Wayland display '/tmp/wayland-none' does not answer; DISPLAY is not set"},
        {"wayland_session_without_runtime_dir", {"XDG_SESSION_TYPE=wayland"}, {},
         "XDG_RUNTIME_DIR is not set for a Wayland display; DISPLAY is not set"},
    };
    for (const VerdictRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> argv = {"/usr/bin/program"};
        for (const auto& a : fill(row.args, m_marks))
            argv.push_back(a);
        const RowEnvironment environment(fill(row.env, m_marks));
        const std::optional<QString> problem = guiStart(argv).displayProblem();
        if (row.problem)
            EXPECT_EQ(problem.value_or(QStringLiteral("(none)")).toStdString(), fill(row.problem, m_marks));
        else
            EXPECT_EQ(problem, std::nullopt) << problem->toStdString();
        const QtStart qt = startQt(argv);
        EXPECT_EQ(qt.started, !row.problem);
        EXPECT_EQ(qt.aborted, row.problem != nullptr);
    }
}

// A Wayland display is tried at its socket; one that answers is left to Qt.
TEST(GuiStartWayland, DisplayIsTriedAtItsSocket)
{
    const common::testing::TempDir runtime("wayland");
    const std::string path = runtime.path("wayland-7");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    const std::vector<std::string> argv = {"/usr/bin/program"};
    {
        const RowEnvironment environment({"WAYLAND_DISPLAY=wayland-7", "XDG_RUNTIME_DIR=" + runtime.dir()});
        EXPECT_EQ(guiStart(argv).platforms(), QStringList({"wayland", "xcb"}));
        EXPECT_EQ(guiStart(argv).displayProblem(), std::nullopt);
    }
    {
        const RowEnvironment environment({"WAYLAND_DISPLAY=" + path});
        EXPECT_EQ(guiStart(argv).displayProblem(), std::nullopt) << "an absolute name needs no runtime folder";
    }
    ::close(listener);
    const RowEnvironment environment({"WAYLAND_DISPLAY=wayland-7", "XDG_RUNTIME_DIR=" + runtime.dir()});
    EXPECT_EQ(guiStart(argv).displayProblem(),
              QStringLiteral("the Wayland display '%1' does not answer; DISPLAY is not set").arg(QString::fromStdString(path)));
}

} // namespace
