#pragma once
// CSerialComm: the one connection to a tracker. It owns the serial device
// (57600 8N1, XON/XOFF), the watch thread that moves every received byte into
// the ring m_QueueRead and the receive log "Queued.log", the one send path
// WriteComm, and the directory of open dialogs. OpenPort, ClosePort and
// WriteComm are called on the UI thread.
//
// Wiring (main dialog, once): comm.SetUi(&invoker, &notifier);
// comm.SetReceivePath(&receivePath); comm.Directory().Register(this).
// CONNECT: if (!comm.OpenPort(path)) box "Port initializing fail" (error icon);
// else if (!receivePath.Start()) box "Can't initialize the thread for data receive".
// DISCONNECT and exit: comm.ClosePort(). Before the receive path is destroyed:
// comm.ClosePort(); comm.SetReceivePath(nullptr).
// A device that goes away (hang-up, error) ends the link on the UI thread as
// DISCONNECT does; then the main dialog and a running Upgrade Flash hear of it
// (OnPortLost) and the box kTextPortLost says so, once per connection.
// Every other close of an open port (DISCONNECT, OpenPort, exit) tells the
// Upgrade Flash dialog (OnPortClosed), so that no upload outlives its link.
#include "core/DialogDirectory.h"
#include "core/Queue.h"
#include "core/ReceiveLog.h"
#include "core/UiInvoker.h"
#include "platform/Event.h"
#include "platform/SerialDevice.h"
#include "notify/Notifier.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

class ReceivePath;

inline constexpr const char* kTextPortLost = "Port connection lost";

class CSerialComm {
public:
    static constexpr unsigned kBaud = 57600;
    static constexpr std::chrono::milliseconds kWriteTimeout{750};
    // How long the ring must stay full before the one-time notice.
    static constexpr std::chrono::milliseconds kFullNoticeAfter{200};

    CSerialComm();
    ~CSerialComm();  // closes the port
    CSerialComm(const CSerialComm&) = delete;
    CSerialComm& operator=(const CSerialComm&) = delete;

    // Where the watch thread's notice goes (posted, never waited for), and the
    // receive path that it signals and that ClosePort stops. Set before OpenPort.
    void SetUi(UiInvoker* ui, common::Notifier* notifier);
    void SetReceivePath(ReceivePath* path) { m_pReceivePath = path; }
    // Where "Queued.log" is written (default: the current directory).
    void SetLogName(std::string name) { m_strLogName = std::move(name); }

    // Opens the device at baud, 8N1, XON/XOFF, starts the watch thread and
    // creates the log. False, with nothing left open, when it cannot;
    // LastError() then says why.
    [[nodiscard]] bool OpenPort(const std::string& name, unsigned baud = kBaud);
    // Stops the receive path and the watch thread and joins both, then
    // closes the port and the log and clears the ring.
    void ClosePort();
    bool IsOpen() const { return m_bConnected.load(std::memory_order_acquire); }

    // Sends the bytes; returns the count written: 0 with no port open, fewer
    // than asked when the line stays held (XOFF) past 750 ms.
    [[nodiscard]] std::size_t WriteComm(const void* buffer, std::size_t length);
    [[nodiscard]] std::size_t WriteComm(std::string_view text) { return WriteComm(text.data(), text.size()); }

    const std::string& LastError() const { return m_lastError; }
    const std::string& PortName() const { return m_strPort; }
    DialogDirectory& Directory() { return m_directory; }

    CQueue m_QueueRead;

private:
    // One per connection; false once ClosePort ended it. UI thread.
    struct Connection {
        std::atomic<bool> open{true};
    };

    // ClosePort without telling anyone; true when a connection was open.
    bool CloseLink();
    void ThreadWatchComm(std::shared_ptr<Connection> connection);
    void PostPortLost(std::shared_ptr<Connection> connection);
    void EndLostConnection();
    bool WaitForRoom(std::chrono::steady_clock::time_point& fullSince);
    void NotifyReceived();
    void PostQueueFullNotice(std::size_t pending);

    DialogDirectory m_directory;
    common::SerialDevice m_device;
    ReceiveLog m_log;
    std::string m_strPort;
    std::string m_strLogName = ReceiveLog::kDefaultName;
    std::string m_lastError;
    std::atomic<bool> m_bConnected{false};
    common::Event m_stopEvent{common::Event::Reset::Manual};
    bool m_bFullNoticeShown = false;  // watch thread
    std::thread m_hWatchThread;
    std::shared_ptr<Connection> m_connection;
    ReceivePath* m_pReceivePath = nullptr;
    UiInvoker* m_pUi = nullptr;
    common::Notifier* m_pNotifier = nullptr;
};
