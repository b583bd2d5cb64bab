#pragma once
// Hands work from a worker thread to the UI thread.
//
// invokeBlocking() posts a function to the UI thread's event loop and waits
// until it has run, as a sent window message would: the worker is held while
// the function runs (a message box it opens included). The wait gives up as
// soon as `stop` becomes true, so a UI thread that sets `stop` and then joins
// the worker never deadlocks against it. A function whose hand-over was given
// up is skipped if it has not started yet; one already running finishes on the
// UI thread. Either way it must own what it uses (capture by value): the
// worker may have moved on.
//
// post() queues a function without waiting (notices from threads that must
// never block on the UI).
//
// Create the object on the UI thread; it may be used from any thread after,
// and destroyed on the UI thread while workers wait on it: a function not yet
// started then never runs and its wait ends (false); one already running
// finishes first.
// Calls made on the UI thread itself run the function at once.
#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace common::ui {

class UiHandOver : public QObject {
    Q_OBJECT
public:
    explicit UiHandOver(QObject* parent = nullptr);
    ~UiHandOver() override;

    // True when the function ran to its end; false when the wait was given up
    // because `stop` was set or the hand-over was destroyed before it started.
    bool invokeBlocking(std::function<void()> fn, const std::atomic<bool>& stop);
    void post(std::function<void()> fn);

    // How often a waiting worker looks at its stop flag.
    static constexpr std::chrono::milliseconds kStopPoll{10};

private:
    struct Call;
    struct Shared;

    // Queues fn and posts one runNext for it; null when the post failed.
    std::shared_ptr<Call> enqueue(const std::shared_ptr<Shared>& shared, std::function<void()> fn);
    Q_INVOKABLE void runNext();  // UI thread: runs the oldest queued function

    std::shared_ptr<Shared> m_shared;
};

} // namespace common::ui
