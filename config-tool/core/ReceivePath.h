#pragma once
// The receive thread of a connection: it waits on the data event (10 ms
// time-out), drains the ring (DrainQueue), cuts the bytes into lines
// (SplitLines) and hands the lines to the UI thread, where the dispatcher
// routes them (DispatchLine). The hand-over waits until the UI thread has
// handled the lines, and gives up when a stop is requested; Stop then
// dispatches a batch whose hand-over it cancelled, and the late hand-over,
// finding its connection ended, leaves it alone (connection token): each
// batch is dispatched once. Bytes queued before Start are drained at once.
// An unterminated last piece is dispatched on its own after 100 ms of quiet,
// and at Stop.
//
// Use (UI thread): CSerialComm::SetReceivePath(&path) once; at CONNECT,
// OpenPort then Start; at DISCONNECT ClosePort (which calls Stop) and Clear.
#include "core/LineDispatcher.h"
#include "core/LineSplitter.h"
#include "core/Queue.h"
#include "core/UiInvoker.h"
#include "platform/Event.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

class ReceivePath {
public:
    static constexpr std::chrono::milliseconds kWait{10};
    static constexpr std::chrono::milliseconds kQuietFlush{100};

    // How long an unterminated piece waits for the rest of its line; before Start.
    void SetQuietFlush(std::chrono::milliseconds quiet) { m_quietFlush = quiet; }

    ReceivePath(CQueue& queue, LineDispatcher& dispatcher, UiInvoker& ui);
    ~ReceivePath();  // stops
    ReceivePath(const ReceivePath&) = delete;
    ReceivePath& operator=(const ReceivePath&) = delete;

    // Starts ReceiveThread for a new connection (m_bPortOpen, m_bReceiving
    // set). False when the thread cannot be started.
    bool Start();
    // Sets the stop flag and wakes the thread; returns at once. Any thread.
    void RequestStop();
    // Stops and joins the thread (cancelling a hand-over it waits on), then
    // dispatches a carried unterminated piece. Call on the UI thread, or on a
    // thread the UI thread does not wait for.
    void Stop();
    bool IsReceiving() const { return m_bReceiving.load(std::memory_order_acquire); }

    // Called by the watch thread after it queued bytes.
    void SignalDataEvent() { m_hDataEvent.set(); }

private:
    struct Session {
        std::atomic<bool> active{true};
    };

    void ReceiveThread(std::shared_ptr<Session> session);
    bool DrainQueue(const std::shared_ptr<Session>& session);
    void HandOver(const std::shared_ptr<Session>& session, LineBatch&& batch);
    void DispatchUnclaimed();

    // A batch handed to the UI thread; whoever claims it first dispatches it,
    // so a hand-over cancelled by a stop is neither lost nor dispatched twice.
    struct HandedBatch {
        LineBatch lines;
        std::atomic<bool> claimed{false};
    };

    CQueue& m_queue;
    LineDispatcher& m_dispatcher;
    UiInvoker& m_ui;
    LineSplitter m_splitter;                 // receive thread only while it runs
    std::vector<std::uint8_t> m_RxBuffer;    // receive thread only
    common::Event m_hDataEvent{common::Event::Reset::Manual};
    std::atomic<bool> m_bReceiving{false};
    std::atomic<bool> m_bPortOpen{false};
    std::atomic<bool> m_stop{false};
    std::shared_ptr<Session> m_session;      // UI thread
    std::thread m_thread;
    std::chrono::milliseconds m_quietFlush{kQuietFlush};
    std::vector<std::shared_ptr<HandedBatch>> m_unclaimed;  // receive thread; read by Stop after the join
};
