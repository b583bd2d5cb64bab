/*
 * Checks a hand-over that lets a worker thread run a function on the UI thread. The worker calls
 * invokeBlocking with a stop flag and waits. Meanwhile the test's own thread, which makes each
 * hand-over and so stands as the UI thread, pumps its events through pumpUntil. Results cross
 * threads through atomics or are read after join. The tests cover waiting for completion, stopping
 * while the call is queued or running, losing the hand-over, and post.
 */
#include "ui/UiHandOver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using common::ui::UiHandOver;

namespace {

// Runs the UI thread's event loop until pred holds or 10 s pass.
template <class Pred>
bool pumpUntil(Pred pred)
{
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > 10000)
            return false;
        // Each round processes events for at most 5 ms, then sleeps 1 ms so the loop does not
        // spin. Giving up after 10000 ms lets the caller's ASSERT fail instead of hanging the run.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST(UiHandOver, RunsTheFunctionOnTheUiThreadAndWaitsForIt)
{
    UiHandOver handOver;
    std::atomic<bool> stop{false}, returned{false}, result{false}, finished{false};
    std::atomic<int> value{0};
    Qt::HANDLE ranOn = nullptr;
    std::thread worker([&] {
        for (int i = 1; i <= 20; ++i) {
            result = handOver.invokeBlocking([&, i] {
                ranOn = QThread::currentThreadId();
                value = i;  // the worker sees every step done before it goes on
            }, stop);
            // If value is not i, the call returned before its function had run, so the loop stops
            // early and returned stays false.
            if (!result || value != i)
                break;
        }
        returned = result && value == 20;
        finished = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(value, 20);
    EXPECT_EQ(ranOn, QThread::currentThreadId());
}

TEST(UiHandOver, StopWhileQueuedReturnsAndTheFunctionNeverRuns)
{
    UiHandOver handOver;
    std::atomic<bool> stop{false}, waiting{false}, ran{false};
    bool result = true;
    std::thread worker([&] {
        waiting = true;
        result = handOver.invokeBlocking([&] { ran = true; }, stop);
    });
    while (!waiting)
        std::this_thread::yield();
    // The UI thread stops and joins without running its event loop: no deadlock.
    stop = true;
    worker.join();
    EXPECT_FALSE(result);
    // Draining the queue after the worker returned shows that the function was dropped, not merely
    // delayed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST(UiHandOver, StopWhileTheFunctionHoldsANestedLoopDoesNotDeadlock)
{
    // Like a message box opened by a handler: the UI thread sits in a nested
    // event loop inside the function, and from there the user disconnects.
    UiHandOver handOver;
    std::atomic<bool> stop{false}, workerDone{false};
    bool result = true, finishedAfterJoin = false;
    std::thread worker([&] {
        result = handOver.invokeBlocking([&] {
            QEventLoop box;
            QTimer::singleShot(20, &box, [&] {
                stop = true;
                worker.join();  // what DISCONNECT does
                // The join returns only if invokeBlocking gave up on stop while the function was
                // still running, so workerDone must already be true here.
                finishedAfterJoin = workerDone;
                box.quit();
            });
            box.exec();
        }, stop);
        workerDone = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return finishedAfterJoin; }));
    EXPECT_FALSE(result);
}

TEST(UiHandOver, GivesUpWhenTheUiSideGoesAway)
{
    auto handOver = std::make_unique<UiHandOver>();
    std::atomic<bool> stop{false}, waiting{false};
    bool result = true;
    std::thread worker([&] {
        waiting = true;
        result = handOver->invokeBlocking([] {}, stop);
    });
    while (!waiting)
        std::this_thread::yield();
    // The 20 ms sleep lets the worker get into its wait before the hand-over is destroyed under
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    handOver.reset();
    worker.join();
    EXPECT_FALSE(result);
}

TEST(UiHandOver, OnTheUiThreadRunsAtOnceAndPostRunsLater)
{
    UiHandOver handOver;
    std::atomic<bool> stop{false};
    int order = 0, direct = 0, posted = 0;
    EXPECT_TRUE(handOver.invokeBlocking([&] { direct = ++order; }, stop));
    EXPECT_EQ(direct, 1);
    std::thread worker([&] { handOver.post([&] { posted = ++order; }); });
    worker.join();
    // A post from another thread only queues the call: posted stays 0 until events are pumped, and
    // then ++order makes it 2.
    EXPECT_EQ(posted, 0);
    ASSERT_TRUE(pumpUntil([&] { return posted != 0; }));
    EXPECT_EQ(posted, 2);

    stop = true;
    // With stop already set, the call returns false without running the function, even on the UI
    // thread, so order stays 2.
    EXPECT_FALSE(handOver.invokeBlocking([&] { ++order; }, stop));
    EXPECT_EQ(order, 2);
}
