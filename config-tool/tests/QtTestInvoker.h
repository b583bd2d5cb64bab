#pragma once
// Dialog tests hand over to the UI thread the way the program does; plus a
// wait that keeps the event loop running.
#include "QtUiInvoker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>

using QtTestInvoker = QtUiInvoker;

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
