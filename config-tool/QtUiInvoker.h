#pragma once
// The receive path's hand-over to the UI thread, done with Qt's event loop:
// posted, waited for, and given up when the receive thread is told to stop
// (so DISCONNECT, which joins that thread, never deadlocks on it).
// Create it on the UI thread, before the link that uses it.
#include "core/UiInvoker.h"
#include "ui/UiHandOver.h"

class QtUiInvoker : public UiInvoker {
public:
    bool invokeBlocking(std::function<void()> task, const std::atomic<bool>& stop) override
    {
        return m_handOver.invokeBlocking(std::move(task), stop);
    }
    void post(std::function<void()> task) override { m_handOver.post(std::move(task)); }

private:
    common::ui::UiHandOver m_handOver;
};
