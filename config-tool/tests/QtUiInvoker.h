#pragma once
// The receive path's UI hand-over on the Qt event loop, for dialog tests.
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
