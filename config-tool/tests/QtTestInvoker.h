#pragma once
// The UI hand-over for dialog tests: tasks run on the QApplication's thread
// through its event loop; the receive thread waits and can be cancelled.
#include "core/UiInvoker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <memory>

class QtTestInvoker : public UiInvoker {
public:
    bool invokeBlocking(std::function<void()> task, const std::atomic<bool>& stop) override
    {
        if (QThread::currentThread() == qApp->thread()) {
            task();
            return true;
        }
        auto call = std::make_shared<PendingCall>(std::move(task));
        QMetaObject::invokeMethod(qApp, [call] { call->run(); }, Qt::QueuedConnection);
        return call->wait(stop);
    }

    void post(std::function<void()> task) override
    {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    }
};

// Runs the event loop until pred holds or the time is up.
template <class Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}
