#pragma once
// What Qt will make of a program's start, known before the application object
// exists: which arguments are Qt's own (QApplication takes them out of argv, so
// the program must not read them as its own), and whether the platform Qt will
// choose can reach a display. Qt itself ends a program that can reach none by
// abort(); asked first, the program can say so and exit with a status instead.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace common::ui {

class GuiStart {
public:
    static constexpr int kNoDisplay = 1;

    // Reads the arguments (the program's path first) and the environment.
    GuiStart(int argc, const char* const* argv);

    // The program's path and the arguments that are not Qt's.
    const QStringList& programArguments() const { return m_programArguments; }
    // The platforms Qt will try, in order: lower-case names without their parameters.
    const QStringList& platforms() const { return m_platforms; }

    // Nothing when one of the platforms can reach its display or needs none;
    // else why none can, in a few words. An X display is tried by connecting:
    // one that does not answer, refuses us, or lacks the screen named is none.
    std::optional<QString> displayProblem() const;

    // "<program>: no display to show the window on (<why>)." on stderr; the status to end with.
    static int refuse(const QString& program, const QString& why);

private:
    QStringList m_programArguments;
    QStringList m_platforms;
    std::optional<QByteArray> m_xDisplayOption;  // -display, taken by the X platform
};

} // namespace common::ui
