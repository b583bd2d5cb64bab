#pragma once
// The hand-over from worker threads to the UI thread, without Qt. The receive
// thread runs each line's handling through invokeBlocking (it waits, like a
// sent window message, and bytes keep collecting in the ring meanwhile); the
// watch thread only ever posts. The program's implementation is QtUiInvoker
// (over common::ui::UiHandOver), which dialog tests use too; TaskThreadInvoker
// stands in for the UI thread in headless tests and benchmarks, and
// InlineInvoker runs everything in place (single-threaded benchmarks, fuzzing).
#include <atomic>
#include <functional>

class UiInvoker {
public:
    virtual ~UiInvoker() = default;

    // Runs task on the UI thread and waits until it has finished. Returns true
    // when it ran to its end; false as soon as stop becomes true while waiting
    // (the task may then still run later, or never: tasks guard themselves
    // with a connection token). Called on the UI thread itself, it runs the
    // task at once and returns true.
    virtual bool invokeBlocking(std::function<void()> task, const std::atomic<bool>& stop) = 0;

    // Queues task for the UI thread and returns at once. Any thread.
    virtual void post(std::function<void()> task) = 0;
};

// Runs everything on the calling thread: for single-threaded benchmarks and fuzzing.
class InlineInvoker : public UiInvoker {
public:
    bool invokeBlocking(std::function<void()> task, const std::atomic<bool>&) override
    {
        task();
        return true;
    }
    void post(std::function<void()> task) override { task(); }
};
