#include "core/ReceivePath.h"

#include <system_error>
#include <utility>

ReceivePath::ReceivePath(CQueue& queue, LineDispatcher& dispatcher, UiInvoker& ui)
    : m_queue(queue), m_dispatcher(dispatcher), m_ui(ui), m_RxBuffer(CQueue::kRingSize)
{
}

ReceivePath::~ReceivePath()
{
    Stop();
}

bool ReceivePath::Start()
{
    Stop();
    m_splitter.Reset();
    m_dispatcher.ResetConnection();
    m_stop.store(false, std::memory_order_release);
    m_session = std::make_shared<Session>();
    m_bPortOpen.store(true, std::memory_order_release);
    m_bReceiving.store(true, std::memory_order_release);
    try {
        m_thread = std::thread(&ReceivePath::ReceiveThread, this, m_session);
    } catch (const std::system_error&) {
        m_bReceiving.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

void ReceivePath::RequestStop()
{
    m_stop.store(true, std::memory_order_release);
    m_bReceiving.store(false, std::memory_order_release);
    m_hDataEvent.set();
}

void ReceivePath::Stop()
{
    RequestStop();
    if (m_session)
        m_session->active.store(false, std::memory_order_release);
    if (m_thread.joinable())
        m_thread.join();
    m_hDataEvent.reset();
    m_bPortOpen.store(false, std::memory_order_release);
    if (!m_session)
        return;
    m_session.reset();
    DispatchUnclaimed();
    // The unterminated last piece is still a line the tracker sent.
    LineBatch tail;
    if (m_splitter.FlushTail(tail)) {
        const std::atomic<bool> never{false};
        m_ui.invokeBlocking([&] { m_dispatcher.DispatchBatch(tail); }, never);
    }
}

void ReceivePath::ReceiveThread(std::shared_ptr<Session> session)
{
    auto lastData = std::chrono::steady_clock::now();
    // Bytes the watch thread queued before this thread started may have been
    // signalled before Start reset the event: the first round drains anyway.
    bool drainNow = true;
    while (!m_stop.load(std::memory_order_acquire)) {
        if (std::exchange(drainNow, false) || m_hDataEvent.wait(kWait)) {
            m_hDataEvent.reset();
            if (m_stop.load(std::memory_order_acquire))
                break;
            if (DrainQueue(session))
                lastData = std::chrono::steady_clock::now();
        } else if (m_splitter.HasTail() && std::chrono::steady_clock::now() - lastData >= m_quietFlush) {
            LineBatch tail;
            m_splitter.FlushTail(tail);
            HandOver(session, std::move(tail));
        }
    }
}

bool ReceivePath::DrainQueue(const std::shared_ptr<Session>& session)
{
    if (!m_bPortOpen.load(std::memory_order_acquire))
        return false;
    const std::size_t n = m_queue.Get(m_RxBuffer.data(), m_RxBuffer.size());
    if (n == 0)
        return false;
    LineBatch batch;
    m_splitter.SplitLines(std::string_view(reinterpret_cast<const char*>(m_RxBuffer.data()), n), batch);
    if (batch.size() > 0)
        HandOver(session, std::move(batch));
    return true;
}

void ReceivePath::HandOver(const std::shared_ptr<Session>& session, LineBatch&& batch)
{
    auto handed = std::make_shared<HandedBatch>();
    handed->lines = std::move(batch);
    LineDispatcher* dispatcher = &m_dispatcher;
    // The task may run after this connection ended (or never). It claims the
    // batch only while the connection is open, and then dispatches it; a
    // batch of an ended connection is left to Stop, which dispatches it whole.
    const bool ran = m_ui.invokeBlocking(
        [session, handed, dispatcher] {
            auto active = [&] { return session->active.load(std::memory_order_acquire); };
            if (!active() || handed->claimed.exchange(true, std::memory_order_acq_rel))
                return;
            // A handler that ends the connection (DISCONNECT from a box) cuts the batch there.
            dispatcher->DispatchBatch(handed->lines, active);
        },
        m_stop);
    if (!ran)
        m_unclaimed.push_back(std::move(handed));
}

void ReceivePath::DispatchUnclaimed()
{
    // Lines whose hand-over a stop cancelled before the UI thread took them.
    auto pending = std::move(m_unclaimed);
    m_unclaimed.clear();
    const std::atomic<bool> never{false};
    for (auto& handed : pending) {
        m_ui.invokeBlocking(
            [&] {
                if (!handed->claimed.exchange(true, std::memory_order_acq_rel))
                    m_dispatcher.DispatchBatch(handed->lines);
            },
            never);
    }
}
