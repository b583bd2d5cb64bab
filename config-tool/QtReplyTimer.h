#pragma once
// The reply timer on a single-shot QTimer (UI thread). The id is the one the
// original message-driven timer had; it only names the timer.
#include "upgrade/UpgradeEncoder.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class QtReplyTimer : public upgrade::ReplyTimer {
public:
    QtReplyTimer(int id, std::chrono::milliseconds timeout, std::function<void()> onExpiry)
        : m_id(id)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);  // a time-out: late is fine, early is not
        m_timer.setInterval(timeout);
        QObject::connect(&m_timer, &QTimer::timeout, [f = std::move(onExpiry)] { f(); });
    }

    void start() override { m_timer.start(); }  // restarts a running timer
    void stop() override { m_timer.stop(); }
    bool isActive() const { return m_timer.isActive(); }
    std::chrono::milliseconds timeout() const { return m_timer.intervalAsDuration(); }
    std::chrono::milliseconds remaining() const { return m_timer.remainingTimeAsDuration(); }
    int id() const { return m_id; }
    void setTimeout(std::chrono::milliseconds timeout) { m_timer.setInterval(timeout); }

private:
    int m_id;
    QTimer m_timer;
};
