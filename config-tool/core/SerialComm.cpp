/*
 * Runs the serial link. OpenPort opens the device and starts a watch thread that reads bytes into
 * the ring m_QueueRead, logs them and signals the receive path. CloseLink stops and joins both
 * threads before it closes the device, the log and the ring. A hang-up or read error makes the
 * watch thread post to the UI thread, which ends the link only if that connection's token is still
 * open. A ring that stays full makes the watch thread pause and post a one-time notice.
 */
#include "core/SerialComm.h"

#include "core/ReceivePath.h"

#include <cstdio>
#include <system_error>
#include <vector>

namespace {

// Software flow control with the standard DC1/DC3 characters, and no RTS/CTS.
common::SerialSettings trackerLine(unsigned baud)
{
    common::SerialSettings s;
    s.baud = baud;
    s.dataBits = 8;
    s.parity = common::Parity::None;
    s.stopBits = 1;
    s.xonXoff = true;
    s.rtsCts = false;
    s.xonChar = 0x11;
    s.xoffChar = 0x13;
    s.dropDtrRts = true;
    return s;
}

} // namespace

CSerialComm::CSerialComm() = default;

CSerialComm::~CSerialComm()
{
    ClosePort();
}

void CSerialComm::SetUi(UiInvoker* ui, common::Notifier* notifier)
{
    m_pUi = ui;
    m_pNotifier = notifier;
}

bool CSerialComm::OpenPort(const std::string& name, unsigned baud)
{
    // Closing any previous link first means a reopen never leaves a second watch thread running.
    ClosePort();
    m_lastError = m_device.open(name, trackerLine(baud));
    if (!m_lastError.empty())
        return false;
    m_strPort = name;
    m_QueueRead.Clear();
    (void)m_log.Open(m_strLogName);  // without a log the link still runs
    m_stopEvent.reset();
    m_bFullNoticeShown = false;
    m_bConnected.store(true, std::memory_order_release);
    // A fresh token per connection makes a port-lost task posted by an older watch thread find its
    // own token closed and do nothing.
    m_connection = std::make_shared<Connection>();
    try {
        m_hWatchThread = std::thread(&CSerialComm::ThreadWatchComm, this, m_connection);
    } catch (const std::system_error& e) {
        // Undoes every step above, so a failed start leaves nothing open.
        m_bConnected.store(false, std::memory_order_release);
        m_connection.reset();
        m_device.close();
        m_log.Close();
        m_lastError = e.what();
        return false;
    }
    return true;
}

void CSerialComm::ClosePort()
{
    // OnPortClosed is sent only when a connection was open, so closing twice tells the flash
    // dialog once.
    if (!CloseLink())
        return;
    if (FlashHandler* flash = m_directory.FlashDlg())
        flash->OnPortClosed();
}

bool CSerialComm::CloseLink()
{
    // Both threads stop and are joined before the port, the log and the ring go.
    const bool wasOpen = m_connection != nullptr;
    if (m_connection) {
        // Closing the token first turns any port-lost task of this connection that is still queued
        // into a no-op.
        m_connection->open.store(false, std::memory_order_release);
        m_connection.reset();
    }
    // The stop flag lets a receive thread waiting on a UI hand-over give up; the UI thread is busy
    // here.
    if (m_pReceivePath)
        m_pReceivePath->RequestStop();
    m_bConnected.store(false, std::memory_order_release);
    // The stop event cuts WaitForRoom's 10 ms wait short, and wake reaches a watch thread blocked
    // in waitReadable.
    m_stopEvent.set();
    m_device.wake();
    if (m_hWatchThread.joinable())
        m_hWatchThread.join();
    // The receive path stops after the watch thread's join, so no new data signal can follow.
    if (m_pReceivePath)
        m_pReceivePath->Stop();
    m_device.close();
    m_log.Close();
    m_QueueRead.Clear();
    return wasOpen;
}

std::size_t CSerialComm::WriteComm(const void* buffer, std::size_t length)
{
    // A zero length returns 0 without touching the device.
    if (length == 0)
        return 0;
    return m_device.write(buffer, length, kWriteTimeout);
}

void CSerialComm::NotifyReceived()
{
    if (m_pReceivePath)
        m_pReceivePath->SignalDataEvent();
}

void CSerialComm::PostQueueFullNotice(std::size_t pending)
{
    if (!m_pUi || !m_pNotifier)
        return;
    char text[128];
    std::snprintf(text, sizeof text, "m_QueueRead full H[%d] T[%d] T[%d] S[%d] R[%d]", m_QueueRead.Head(),
                  m_QueueRead.Tail(), CQueue::kRingSize, m_QueueRead.GetSize(), static_cast<int>(pending));
    common::Notifier* notifier = m_pNotifier;
    // The text is copied into the task because the stack buffer is gone by the time the UI thread
    // runs it.
    m_pUi->post([notifier, message = std::string(text)] { notifier->message(message); });
}

// The ring is full: read nothing (the kernel buffer and XOFF hold the tracker
// back) and wait for the receive thread to make room. A ring that stays full
// is reported once per connection, without waiting for the user.
bool CSerialComm::WaitForRoom(std::chrono::steady_clock::time_point& fullSince)
{
    const auto now = std::chrono::steady_clock::now();
    // A default time point means not yet full. Example: the ring is first seen full at t, and the
    // notice goes out at t+200 ms or later, once, since only OpenPort clears m_bFullNoticeShown.
    if (fullSince == std::chrono::steady_clock::time_point{})
        fullSince = now;
    else if (!m_bFullNoticeShown && now - fullSince >= kFullNoticeAfter) {
        m_bFullNoticeShown = true;
        PostQueueFullNotice(m_device.available());
    }
    // The result is ignored by the caller, which rechecks m_bConnected instead.
    return !m_stopEvent.wait(std::chrono::milliseconds(10));
}

// The watch thread cannot join itself: the UI thread ends the link, unless
// DISCONNECT or a new connection came first.
void CSerialComm::PostPortLost(std::shared_ptr<Connection> connection)
{
    if (!m_pUi)
        return;
    m_pUi->post([this, connection] {
        // The copied token tells whether this connection is still the open one when the task
        // finally runs.
        if (connection->open.load(std::memory_order_acquire))
            EndLostConnection();
    });
}

void CSerialComm::EndLostConnection()
{
    // CloseLink rather than ClosePort, so the flash dialog hears OnPortLost without a second
    // OnPortClosed.
    CloseLink();
    if (MainDialogSink* main = m_directory.MainDlg())
        main->OnPortLost();
    if (FlashHandler* flash = m_directory.FlashDlg())
        flash->OnPortLost();
    if (m_pNotifier)
        m_pNotifier->message(kTextPortLost, common::BoxIcon::Error);
}

void CSerialComm::ThreadWatchComm(std::shared_ptr<Connection> connection)
{
    std::vector<std::uint8_t> buffer(CQueue::kRingSize);
    std::chrono::steady_clock::time_point fullSince{};
    while (m_bConnected.load(std::memory_order_acquire)) {
        // Reading at most room bytes is what keeps the Put below within the ring.
        const int room = m_QueueRead.GetFree();
        if (room == 0) {
            WaitForRoom(fullSince);
            continue;
        }
        fullSince = {};
        const auto wait = m_device.waitReadable(std::chrono::milliseconds(-1));
        if (wait == common::SerialDevice::Wait::HangUp || wait == common::SerialDevice::Wait::Error) {
            // The thread ends without closing anything itself; the UI thread does that and joins
            // it.
            PostPortLost(std::move(connection));
            return;
        }
        // Any other result goes back to the m_bConnected check.
        if (wait != common::SerialDevice::Wait::Readable)
            continue;
        const long n = m_device.read(buffer.data(), static_cast<std::size_t>(room));
        if (n < 0) {
            PostPortLost(std::move(connection));
            return;
        }
        if (n == 0)
            continue;
        const auto count = static_cast<std::size_t>(n);
        m_QueueRead.Put(buffer.data(), count);  // fits: only the consumer changes the room, and only upwards
        m_log.Write(buffer.data(), count);
        NotifyReceived();
    }
}
