#include "ui/UiHandOver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <utility>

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
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The event dispatcher of a stand-in UI thread: it runs posted events only (no
// timers, no sockets on that thread), and it can hold the next thread that
// wakes it. A worker wakes it from inside its post, once the event is queued:
// held there, it has not yet returned to the hand-over's code.
class HoldingDispatcher : public QAbstractEventDispatcher {
public:
    void holdNextWaker()
    {
        std::lock_guard lock(m_mutex);
        m_holdNext = true;
    }
    bool waitUntilHolding()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_holding; });
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_holdNext = m_holding = false;
        m_changed.notify_all();
    }

    // The thread's loop: runs what is posted until quit().
    void run()
    {
        for (;;) {
            QCoreApplication::sendPostedEvents();
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_woken || m_quit; });
            if (m_quit)
                return;
            m_woken = false;
        }
    }
    void quit()
    {
        // Notified under the lock: the thread destroys this as soon as it sees m_quit.
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_changed.notify_all();
    }

    bool processEvents(QEventLoop::ProcessEventsFlags) override
    {
        QCoreApplication::sendPostedEvents();
        return true;
    }
    void wakeUp() override
    {
        std::unique_lock lock(m_mutex);
        if (std::exchange(m_holdNext, false)) {
            m_holding = true;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return !m_holding; });
        }
        m_woken = true;
        m_changed.notify_all();
    }
    void interrupt() override { wakeUp(); }

    void registerSocketNotifier(QSocketNotifier*) override {}
    void unregisterSocketNotifier(QSocketNotifier*) override {}
    void registerTimer(int, qint64, Qt::TimerType, QObject*) override {}
    bool unregisterTimer(int) override { return false; }
    bool unregisterTimers(QObject*) override { return false; }
    QList<TimerInfo> registeredTimers(QObject*) const override { return {}; }
    int remainingTime(int) override { return -1; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holdNext = false, m_holding = false, m_woken = false, m_quit = false;
};

// A stand-in UI thread on that dispatcher, which makes its hand-over itself,
// as the program makes its own on its UI thread. A plain thread that Qt
// adopts: QThread's own shutdown syncs through Qt's mutexes, which the thread
// sanitizer cannot see.
class HoldingUiThread {
public:
    HoldingUiThread() : m_thread([this] { run(); }) { m_ready.acquire(); }
    ~HoldingUiThread()
    {
        m_dispatcher->quit();
        m_thread.join();
    }
    HoldingDispatcher& dispatcher() { return *m_dispatcher; }

    std::unique_ptr<UiHandOver> handOver;

private:
    void run()
    {
        m_dispatcher = new HoldingDispatcher;  // Qt deletes it when the thread ends
        QThread::currentThread()->setEventDispatcher(m_dispatcher);
        handOver = std::make_unique<UiHandOver>();
        m_ready.release();
        m_dispatcher->run();
        handOver.reset();
    }

    HoldingDispatcher* m_dispatcher = nullptr;
    std::binary_semaphore m_ready{0};
    std::thread m_thread;
};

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

TEST(UiHandOver, GivesUpWhenTheUiSideGoesAwayBeforeTheCallRuns)
{
    HoldingUiThread ui;
    // The UI thread sits in a call of its own until told to destroy the
    // hand-over, so the worker's call stays queued.
    std::binary_semaphore parked{0}, destroy{0}, destroyed{0};
    ui.handOver->post([&] {
        parked.release();
        destroy.acquire();
        ui.handOver.reset();
        destroyed.release();
    });
    parked.acquire();
    ui.dispatcher().holdNextWaker();
    std::atomic<bool> stop{false}, ran{false};
    bool result = true;
    std::thread worker([&, target = ui.handOver.get()] {
        result = target->invokeBlocking([&] { ran = true; }, stop);
    });
    // The worker is held right after posting: the hand-over goes away before
    // invokeBlocking takes another step.
    const bool held = ui.dispatcher().waitUntilHolding();
    if (!held)
        stop = true;
    destroy.release();
    destroyed.acquire();
    ui.dispatcher().release();
    worker.join();
    ASSERT_TRUE(held);
    EXPECT_FALSE(result);
    EXPECT_FALSE(ran);
}

TEST(UiHandOver, AFunctionThatDestroysTheHandOverStillEndsItsCall)
{
    // A box the function opened, and the window that owns the hand-over closes.
    auto handOver = std::make_unique<UiHandOver>();
    std::atomic<bool> stop{false}, result{false}, returned{false};
    bool ranToEnd = false;
    std::thread worker([&, target = handOver.get()] {
        result = target->invokeBlocking([&] {
            handOver.reset();
            ranToEnd = true;
        }, stop);
        returned = true;
    });
    const bool done = pumpUntil([&] { return returned.load(); });
    if (!done)
        stop = true;
    worker.join();
    ASSERT_TRUE(done);
    EXPECT_TRUE(ranToEnd);
    EXPECT_TRUE(result);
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
    EXPECT_EQ(posted, 0);
    ASSERT_TRUE(pumpUntil([&] { return posted != 0; }));
    EXPECT_EQ(posted, 2);

    stop = true;
    EXPECT_FALSE(handOver.invokeBlocking([&] { ++order; }, stop));
    EXPECT_EQ(order, 2);
}
