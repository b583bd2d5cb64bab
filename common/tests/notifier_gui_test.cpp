/*
 * Tests QtNotifier, which shows a BoxRequest as a QMessageBox and turns the pressed button into a
 * BoxResult. It also tests boxText's line-break conversion, makeMessageBox and toBoxResult for a
 * given title and the Escape answer, a call from a worker thread, and RecordingNotifier.
 * BoxAnswerer is armed before each show call: its timers run from the event loop while the box is
 * open, find the visible box among top-level widgets, record its title, text, icon and default,
 * and click the chosen button. After show returns, the test compares what was recorded with the
 * case.
 */
#include "testing/RecordingNotifier.h"
#include "ui/QtNotifier.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

using namespace common;
using namespace common::ui;

namespace {

// Presses `button` on the next message box that opens, and remembers what it showed.
struct BoxAnswerer {
    // The standard button to click once a box is found.
    QMessageBox::StandardButton button;
    QString seenTitle, seenText;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    QMessageBox::StandardButton seenDefault = QMessageBox::NoButton;
    bool seen = false;
    explicit BoxAnswerer(QMessageBox::StandardButton b) : button(b) {}

    void arm()
    {
        // A zero-delay single shot queues the first search on the event loop rather than searching
        // now, before any box exists.
        QTimer::singleShot(0, [this] { poll(); });
    }
    // Scans top-level widgets for a visible message box. If none is open yet, it tries again in 10
    // ms and keeps retrying until one appears.
    void poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            seen = true;
            seenTitle = box->windowTitle();
            seenText = box->text();
            seenIcon = box->icon();
            if (box->defaultButton())
                seenDefault = box->standardButton(box->defaultButton());
            box->button(button)->click();
            return;
        }
        QTimer::singleShot(10, [this] { poll(); });
    }
};

} // namespace

TEST(QtNotifier, ShowsTheRequestAndReturnsThePressedButton)
{
    QApplication::setApplicationDisplayName("Tracker Tool");
    QtNotifier notifier;
    struct Case {
        BoxRequest request;
        QMessageBox::StandardButton press;
        BoxResult expected;
        QString title;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton defaultButton;
    } cases[] = {
        {{"Port initializing fail", "", BoxIcon::Error}, QMessageBox::Ok, BoxResult::Ok,
         "Tracker Tool", QMessageBox::Critical, QMessageBox::Ok},
        {{"Stop?\rReally", "Warning", BoxIcon::None, BoxButtons::YesNo, BoxResult::No},
         QMessageBox::Yes, BoxResult::Yes, "Warning", QMessageBox::NoIcon, QMessageBox::No},
        {{"Save?", "", BoxIcon::Question, BoxButtons::YesNoCancel, BoxResult::Yes},
         QMessageBox::Cancel, BoxResult::Cancel, "Tracker Tool", QMessageBox::Question,
         QMessageBox::Yes},
        {{"소켓 초기화에 실패하였습니다.", "", BoxIcon::Warning, BoxButtons::OkCancel, BoxResult::Cancel},
         QMessageBox::Ok, BoxResult::Ok, "Tracker Tool", QMessageBox::Warning, QMessageBox::Cancel},
    };
    for (const Case& c : cases) {
        BoxAnswerer answerer{c.press};
        answerer.arm();
        const BoxResult result = notifier.show(c.request);
        ASSERT_TRUE(answerer.seen) << c.request.text;
        EXPECT_EQ(result, c.expected) << c.request.text;
        EXPECT_EQ(answerer.seenTitle, c.title);
        // The box text is compared with boxText of the request, so line-break conversion applies.
        EXPECT_EQ(answerer.seenText, boxText(c.request.text));
        EXPECT_EQ(answerer.seenIcon, c.icon);
        EXPECT_EQ(answerer.seenDefault, c.defaultButton) << c.request.text;
    }
}

TEST(QtNotifier, TextConversionKeepsUtf8AndMakesLineBreaks)
{
    // CR LF, lone CR and LF each become '\n'; a trailing '\n' is kept, and UTF-8 is decoded.
    EXPECT_EQ(boxText("a\r\nb\rc\nd"), "a\nb\nc\nd");
    EXPECT_EQ(boxText("Admin Code is must be 7 digits.\n"), "Admin Code is must be 7 digits.\n");
    EXPECT_EQ(boxText("Начало"), QString::fromUtf8("Начало"));
}

TEST(QtNotifier, OwnTitleAndEscapeAnswer)
{
    // A title passed in replaces the display name, and Escape maps to the request's default No.
    // With NoButton, toBoxResult answers Cancel for YesNoCancel and Ok for Ok.
    auto box = makeMessageBox({"x", "", BoxIcon::None, BoxButtons::YesNo, BoxResult::No}, nullptr, "Mine");
    EXPECT_EQ(box->windowTitle(), "Mine");
    EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::No));
    EXPECT_EQ(toBoxResult(QMessageBox::NoButton, BoxButtons::YesNoCancel), BoxResult::Cancel);
    EXPECT_EQ(toBoxResult(QMessageBox::NoButton, BoxButtons::Ok), BoxResult::Ok);
}

TEST(QtNotifier, OffTheUiThreadItShowsNothingAndAnswersTheDefault)
{
    QtNotifier notifier;
    // Starts as Ok so that reading No proves the worker's call wrote its result.
    BoxResult result = BoxResult::Ok;
    std::thread worker([&] {
        result = notifier.show({"from a worker", "", BoxIcon::None, BoxButtons::YesNo, BoxResult::No});
    });
    worker.join();
    // From a thread other than the UI thread, show returns the request's default and leaves no
    // message box among the top-level widgets.
    EXPECT_EQ(result, BoxResult::No);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<QMessageBox*>(w), nullptr);
}

TEST(RecordingNotifier, AnswersWithoutBlockingAndRecordsInOrder)
{
    RecordingNotifier recorder;
    Notifier& hook = recorder;
    // The queued Yes answers the first box. The following message with nothing queued answers Ok,
    // and both are recorded in call order.
    recorder.queueAnswer(BoxResult::Yes);
    EXPECT_EQ(hook.show({"first", "", BoxIcon::Question, BoxButtons::YesNo, BoxResult::No}), BoxResult::Yes);
    EXPECT_EQ(hook.message("second", BoxIcon::Error), BoxResult::Ok);
    ASSERT_EQ(recorder.count(), 2u);
    EXPECT_EQ(recorder.texts(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(recorder.boxes()[1].icon, BoxIcon::Error);
}
