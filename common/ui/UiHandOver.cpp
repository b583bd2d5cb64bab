#include "ui/UiHandOver.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace common::ui {

// Shared between the waiting worker and the queued call, so either may go first.
struct UiHandOver::Call {
    std::function<void()> fn;
    std::mutex mutex;
    std::condition_variable finished;
    enum class State { Queued, Running, Done, Abandoned } state = State::Queued;
};

UiHandOver::UiHandOver(QObject* parent)
    : QObject(parent), m_alive(std::make_shared<std::atomic<bool>>(true))
{
}

UiHandOver::~UiHandOver() { m_alive->store(false); }

bool UiHandOver::invokeBlocking(std::function<void()> fn, const std::atomic<bool>& stop)
{
    if (stop.load())
        return false;
    if (QThread::currentThread() == thread()) {
        fn();
        return true;
    }
    auto call = std::make_shared<Call>();
    call->fn = std::move(fn);
    const bool queued = QMetaObject::invokeMethod(
        this,
        [call] {
            {
                std::lock_guard lock(call->mutex);
                if (call->state == Call::State::Abandoned)
                    return;
                call->state = Call::State::Running;
            }
            call->fn();
            {
                std::lock_guard lock(call->mutex);
                call->state = Call::State::Done;
            }
            call->finished.notify_all();
        },
        Qt::QueuedConnection);
    if (!queued)
        return false;

    const auto alive = m_alive;
    std::unique_lock lock(call->mutex);
    while (call->state != Call::State::Done) {
        if (stop.load() || !alive->load()) {
            if (call->state == Call::State::Queued)
                call->state = Call::State::Abandoned;
            return false;
        }
        call->finished.wait_for(lock, kStopPoll);
    }
    return true;
}

void UiHandOver::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

} // namespace common::ui
