#pragma once
// TPortIO: the updater's serial port object. One reader thread per open session
// raises OnPacket, OnRawData and OnTextFound; a writer thread per session drains
// the 1024-byte transmit ring; one timer thread per object raises OnTimeout.
// Handlers run on those threads with no engine lock held.
#include "core/AwaitedText.h"
#include "core/BinrFraming.h"
#include "core/PacketTypeU.h"
#include "platform/Event.h"
#include "platform/SerialDevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace omsley {

// Port parameters; data bits are always 8.
struct TComProp {
    int BaudRate = 19200;
    std::uint8_t Parity = 1;    // 0 none, 1 odd
    std::uint8_t StopBits = 0;  // 0 one, 2 two (1, "one and a half", is taken as one)
};

// 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200 and 230400 are kept,
// anything else becomes 115200.
int AcceptedBaud(int baud);
// The line settings an Open asks for: raw, 8 bits, the parity and stop bits given.
common::SerialSettings PortSettingsFor(const TComProp& prop);

// Port names are device paths. "COMn" from an old settings file means /dev/ttyS<n-1>.
std::string PortNameFromSetting(const std::string& setting);

// Device paths of the serial ports present, sorted. The roots are for tests.
std::vector<std::string> ListSerialPorts(const std::string& sysRoot = "/sys/class/tty",
                                         const std::string& devRoot = "/dev");
// True when the port can be opened now (exists, is a tty, nobody holds its lock).
// The lock is advisory: it binds only programs that also take it.
bool PortExists(const std::string& name);

// A handler slot that can be swapped while another thread raises it. Set waits
// for a call in flight to end (unless made from inside that call), so whatever the
// old handler refers to may be freed once Set returns.
template <class... Args>
class HandlerSlot {
public:
    using Fn = std::function<void(Args...)>;
    void Set(Fn fn)
    {
        std::unique_lock lock(m_mutex);
        const auto self = std::this_thread::get_id();
        m_idle.wait(lock, [&] { return m_calls == 0 || m_caller == self; });
        m_fn = std::make_shared<Fn>(std::move(fn));
    }
    bool Assigned() const
    {
        std::lock_guard lock(m_mutex);
        return m_fn && *m_fn;
    }
    // Returns false when no handler is assigned.
    bool Raise(Args... args)
    {
        return RaiseIf([] { return true; }, args...);
    }
    // Raises only if stillWanted() holds when the call is registered (under the
    // slot's lock); pairs with Sync() to cancel a call that has not started.
    template <class Pred>
    bool RaiseIf(Pred stillWanted, Args... args)
    {
        std::shared_ptr<Fn> fn;
        {
            std::lock_guard lock(m_mutex);
            if (!m_fn || !*m_fn || !stillWanted())
                return false;
            fn = m_fn;
            ++m_calls;
            m_caller = std::this_thread::get_id();
        }
        (*fn)(args...);
        {
            std::lock_guard lock(m_mutex);
            if (--m_calls == 0)
                m_caller = {};
        }
        m_idle.notify_all();
        return true;
    }

    // Returns once every call that was registered before has been registered.
    void Sync() const { std::lock_guard lock(m_mutex); }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::shared_ptr<Fn> m_fn;
    int m_calls = 0;
    std::thread::id m_caller;
};

// The transmit ring: any number of producers (serialised by the caller), one
// consumer (the writer thread).
class TOutBuffer {
public:
    static constexpr std::size_t Size = 1024;
    // Queues all bytes, waiting for room as the writer drains; false when the
    // ring was closed before everything was queued. cutsBefore: Cuts() as the
    // first byte went in.
    bool Write(std::span<const std::uint8_t> bytes, std::uint64_t& cutsBefore);
    // Takes what is held (waits for data); false when closed and empty.
    bool Read(std::vector<std::uint8_t>& out);
    // The same, waiting at most timeout: Data, Nothing (time-out) or Closed.
    enum class Got { Data, Nothing, Closed };
    Got ReadFor(std::vector<std::uint8_t>& out, std::chrono::milliseconds timeout);
    // Empty and open again (every Open).
    void Reset();
    // Wakes every waiter; writes fail and reads return false. Bytes still queued
    // are dropped and counted as one cut.
    void Shut();
    // Waits until the writer has taken everything queued and is done with it
    // (sent, or given up on), up to the timeout.
    bool WaitDrained(std::chrono::milliseconds timeout);
    void MarkDone();  // the writer is done with what it took
    // The writer could not send what it took: that and everything queued behind
    // it is dropped, and counted as one cut.
    void Cut();
    // Counts one cut and drops nothing: output the driver held when the device went away.
    void CountCut();
    std::uint64_t Cuts() const { return m_cuts.load(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::uint8_t m_ring[Size] = {};
    std::size_t m_readPos = 0, m_writePos = 0, m_count = 0;
    bool m_inFlight = false;  // taken by the writer, not yet done with
    bool m_shut = true;
    std::atomic<std::uint64_t> m_cuts{0};  // changed under the mutex, read without
};

class TPortIO {
public:
    TPortIO();
    ~TPortIO();
    TPortIO(const TPortIO&) = delete;
    TPortIO& operator=(const TPortIO&) = delete;

    // How long Close lets queued output leave by default: the line time of a
    // full ring at the slowest speed, with room to spare.
    static constexpr std::chrono::milliseconds DrainLimit{3000};

    // Opens the port with the current parameters; false when already open or on failure.
    bool Open();
    // Disarms the time-out, lets queued output leave for at most drainLimit (0:
    // drops it, and a Close under way stops waiting for it too), ends the
    // session's threads and closes the device. A write the line does not take is
    // cut short, and what is given up counts as cut (never as sent). Callable from
    // any thread, handlers included.
    void Close(std::chrono::milliseconds drainLimit = DrainLimit);
    // Same name: nothing. Else, on an open port: Close, store, Open (result not reported).
    void SetPortName(const std::string& name);
    std::string PortName() const;
    bool IsOpen() const { return m_open.load(); }
    // Discards what the driver holds both ways and leaves the frame state.
    void Purge();
    void SetFraming(bool on);
    bool Framing() const { return m_framing.load(); }
    // Empties the collected text, resets the text-found event, awaits text.
    void SetAwaitedText(const std::string& text);
    void ArmTimeout();
    void DisarmTimeout();
    // Queues bytes (framed when framing is on). Dropped on a closed port, and an
    // oversize framed packet is not sent. One Send is one unit on the wire.
    // Returns a ticket for WriteCutSince.
    std::uint64_t Send(std::span<const std::uint8_t> bytes);
    std::uint64_t Send(const std::string& text)
    {
        return Send(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

    void SetComProp(const TComProp& prop);
    TComProp ComProp() const;
    void SetAnswerTimeout(int ms) { m_answerTimeoutMs.store(ms); }
    int AnswerTimeout() const { return m_answerTimeoutMs.load(); }

    // Events. The reader raises, per read: every OnPacket the read completes, then
    // OnRawData, then OnTextFound (and sets the text-found event).
    void SetOnTimeout(std::function<void(TPortIO&)> fn) { m_onTimeout.Set(std::move(fn)); }
    void SetOnRawData(std::function<void(std::span<const std::uint8_t>)> fn) { m_onRawData.Set(std::move(fn)); }
    void SetOnPacket(std::function<void(std::span<const std::uint8_t>)> fn) { m_onPacket.Set(std::move(fn)); }
    void SetOnTextFound(std::function<void(std::span<const std::uint8_t> chunk, const std::string& matched)> fn)
    {
        m_onTextFound.Set(std::move(fn));
    }
    // Set after OnTextFound for every match (only when that handler is assigned).
    common::Event& TextFoundEvent() { return m_textFound; }
    // Auto-reset: set once the driver has sent everything written to it, and by Close.
    common::Event& TransmitEmptyEvent() { return m_transmitEmpty; }

    // Raised once per session when the device goes away (seen by the reader or
    // the writer); the reader then ends. HungUp() holds from just before the call
    // until the next Open. What the device had not taken by then counts as cut,
    // also once the port is open again.
    void SetOnHangUp(std::function<void()> fn) { m_onHangUp.Set(std::move(fn)); }
    bool HungUp() const { return m_hungUp.load(); }

    // A block the driver did not take whole within its bound is dropped with
    // everything queued behind it, never counted as sent: raised on the writer
    // thread for each such cut write.
    void SetOnWriteCut(std::function<void()> fn) { m_onWriteCut.Set(std::move(fn)); }
    // True when a write was cut since the Send that gave the ticket: its bytes
    // did not all go.
    bool WriteCutSince(std::uint64_t ticket) const { return m_ring.Cuts() > ticket; }
    // A ticket for whatever is sent from now on.
    std::uint64_t Ticket() const { return m_ring.Cuts(); }
    // Waits until what is queued has been handed to the driver, at most limit:
    // true when the bytes of the Send that gave the ticket went whole (and the
    // device is still there).
    bool WaitSent(std::uint64_t ticket, std::chrono::milliseconds limit);
    // A fixed bound for handing one block to the driver, instead of its line time
    // with room to spare (0). For tests that cut writes short.
    void SetWriteBound(std::chrono::milliseconds bound) { m_writeBoundMs.store(static_cast<int>(bound.count())); }

private:
    void ReadLoop();
    void WriteLoop();
    enum class Written { Whole, Cut, Lost, Dropped };
    Written WriteBlock(std::span<const std::uint8_t> block);
    void RaiseHangUp();
    void TimerLoop();
    void HandleChunk(std::span<const std::uint8_t> chunk);
    void JoinOldThreads();
    bool OnReaderThread() const;  // the caller is this port's reader (of any session)
    bool OnWriterThread() const;

    common::SerialDevice m_dev;
    mutable std::mutex m_lifeMutex;  // Open/Close/Purge/port name/parameters
    std::condition_variable m_lifeCv;
    std::atomic<bool> m_open{false};
    bool m_ending = false;  // a Close, or an Open joining the threads of a session that closed itself
    std::string m_portName;
    TComProp m_prop;

    std::thread m_reader, m_writer;
    std::atomic<bool> m_stopReader{false};
    std::atomic<bool> m_purgeRequest{false};
    std::atomic<bool> m_dropOutput{false};  // Close gives up on what is still to be written
    std::atomic<bool> m_hungUp{false};
    std::atomic<int> m_writeBoundMs{0};
    std::atomic<bool> m_framing{false};

    std::mutex m_sendMutex;  // one Send at a time enters the ring
    TOutBuffer m_ring;

    std::mutex m_textMutex;
    AwaitedText m_awaited;
    std::uint64_t m_textGeneration = 0;
    common::Event m_textFound{common::Event::Reset::Auto};
    common::Event m_transmitEmpty{common::Event::Reset::Auto};

    BinrDeframer m_deframer;  // reader thread only (and Open, before the reader starts)

    std::mutex m_timerMutex;
    std::condition_variable m_timerCv;
    bool m_armed = false;
    bool m_timerStop = false;
    std::atomic<std::uint64_t> m_timerGeneration{0};  // bumped by every Arm and Disarm
    std::chrono::steady_clock::time_point m_deadline;
    std::atomic<int> m_answerTimeoutMs{DefaultAnswerTimeoutMs};
    std::thread m_timer;

    HandlerSlot<TPortIO&> m_onTimeout;
    HandlerSlot<std::span<const std::uint8_t>> m_onRawData;
    HandlerSlot<std::span<const std::uint8_t>> m_onPacket;
    HandlerSlot<std::span<const std::uint8_t>, const std::string&> m_onTextFound;
    HandlerSlot<> m_onHangUp;
    HandlerSlot<> m_onWriteCut;
};

} // namespace omsley
