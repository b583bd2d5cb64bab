#include "ui/UiHandOver.h"

#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace common::ui {

// One queued function, and the state its waiter (if any) watches.
struct UiHandOver::Call {
    std::function<void()> fn;
    enum class State { Queued, Running, Done, Abandoned } state = State::Queued;
};

// Everything the two sides share lives here, not in the hand-over: a worker
// keeps it after its call is posted, when the UI thread may destroy the
// hand-over. The functions travel in this queue under the lock, and each
// posted event carries nothing, so no worker-written memory reaches the UI
// thread through Qt's event queue unguarded.
struct UiHandOver::Shared {
    std::mutex posting;  // held while posting: queue order = order of the posted events
    std::mutex mutex;    // guards the rest and every Call
    std::condition_variable changed;
    std::deque<std::shared_ptr<Call>> queue;  // one entry per posted runNext
    bool gone = false;                        // the hand-over was destroyed
};

UiHandOver::UiHandOver(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>()) {}

UiHandOver::~UiHandOver()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->gone = true;
    }
    m_shared->changed.notify_all();
}

std::shared_ptr<UiHandOver::Call> UiHandOver::enqueue(const std::shared_ptr<Shared>& shared,
                                                      std::function<void()> fn)
{
    auto call = std::make_shared<Call>();
    std::lock_guard posting(shared->posting);
    {
        std::lock_guard lock(shared->mutex);
        call->fn = std::move(fn);
        shared->queue.push_back(call);
    }
    // The last use of this object: once the event is queued, the UI thread may destroy it.
    if (QMetaObject::invokeMethod(this, "runNext", Qt::QueuedConnection))
        return call;
    std::lock_guard lock(shared->mutex);
    shared->queue.pop_back();
    return nullptr;
}

void UiHandOver::runNext()
{
    const auto shared = m_shared;  // the function may destroy this object
    std::shared_ptr<Call> call;
    {
        // Qt's event queue already orders a post before its delivery, but the
        // thread sanitizer cannot see into Qt: the lock the poster held shows it.
        std::lock_guard posted(shared->posting);
        std::lock_guard lock(shared->mutex);
        if (shared->queue.empty())
            return;
        call = std::move(shared->queue.front());
        shared->queue.pop_front();
        if (call->state != Call::State::Queued)
            return;  // its waiter gave up
        call->state = Call::State::Running;
    }
    call->fn();
    {
        std::lock_guard lock(shared->mutex);
        if (call->state == Call::State::Running)
            call->state = Call::State::Done;
    }
    shared->changed.notify_all();
}

bool UiHandOver::invokeBlocking(std::function<void()> fn, const std::atomic<bool>& stop)
{
    if (stop.load())
        return false;
    if (QThread::currentThread() == thread()) {
        fn();
        return true;
    }
    const auto shared = m_shared;
    const auto call = enqueue(shared, std::move(fn));
    if (!call)
        return false;

    std::unique_lock lock(shared->mutex);
    while (call->state != Call::State::Done) {
        // A destroyed hand-over drops its queued calls; one already running still ends.
        if (stop.load() || (shared->gone && call->state == Call::State::Queued)) {
            call->state = Call::State::Abandoned;
            return false;
        }
        shared->changed.wait_for(lock, kStopPoll);
    }
    return true;
}

void UiHandOver::post(std::function<void()> fn)
{
    enqueue(m_shared, std::move(fn));
}

} // namespace common::ui
