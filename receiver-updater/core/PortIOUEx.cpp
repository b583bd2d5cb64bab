#include "core/PortIOUEx.h"

#include "platform/PortLister.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace omsley {

namespace {

constexpr std::size_t ReadChunk = 1024;

// The writer hands a block to the driver in slices this long, so that Close can
// give up on a line that takes nothing without waiting out the block's bound.
constexpr auto WriteSlice = std::chrono::milliseconds(20);

// The time a block may take to reach the driver: ten times its line time at
// 4800 baud, plus a second.
std::chrono::milliseconds LineTimeBound(std::size_t bytes)
{
    return std::chrono::milliseconds(1000 + bytes * 10 * 10 * 1000 / 4800);
}

// The port whose reader or writer the calling thread is. Set by that thread
// before it raises anything. A stored thread id would not do: a joined
// thread's id goes to the next new thread, before the id could be cleared.
struct SessionThread {
    const TPortIO* port = nullptr;
    bool writer = false;
};
thread_local SessionThread t_session;

} // namespace

// ---- parameters and names -------------------------------------------------

int AcceptedBaud(int baud)
{
    static constexpr int accepted[] = {4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 230400};
    return std::find(std::begin(accepted), std::end(accepted), baud) != std::end(accepted) ? baud : 115200;
}

common::SerialSettings PortSettingsFor(const TComProp& prop)
{
    common::SerialSettings s;
    s.baud = static_cast<unsigned>(AcceptedBaud(prop.BaudRate));
    s.dataBits = 8;
    s.parity = prop.Parity == 1 ? common::Parity::Odd : common::Parity::None;
    s.stopBits = prop.StopBits == 2 ? 2 : 1;
    s.xonXoff = false;
    s.rtsCts = false;
    s.dropDtrRts = false;  // the receiver may be powered from the handshake lines
    return s;
}

std::string PortNameFromSetting(const std::string& setting)
{
    if (setting.size() > 3 && setting.compare(0, 3, "COM") == 0 &&
        std::all_of(setting.begin() + 3, setting.end(), [](unsigned char c) { return std::isdigit(c); }) &&
        setting.size() <= 6) {
        int n = std::stoi(setting.substr(3));
        if (n >= 1)
            return "/dev/ttyS" + std::to_string(n - 1);
    }
    return setting;
}

std::vector<std::string> ListSerialPorts(const std::string& sysRoot, const std::string& devRoot)
{
    std::vector<std::string> ports = common::listSerialPorts(sysRoot, devRoot);
    std::sort(ports.begin(), ports.end());  // plain text order, as the port box always showed
    return ports;
}

bool PortExists(const std::string& name)
{
    if (name.empty())
        return false;
    int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::isatty(fd) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (ok)
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return ok;
}

// ---- transmit ring ----------------------------------------------------------

bool TOutBuffer::Write(std::span<const std::uint8_t> bytes, std::uint64_t& cutsBefore)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_shut || m_count < Size; });
        if (done == 0)
            cutsBefore = m_cuts.load();
        if (m_shut)
            return false;
        std::size_t n = std::min(bytes.size() - done, Size - m_count);
        for (std::size_t i = 0; i < n; ++i) {
            m_ring[m_writePos] = bytes[done + i];
            m_writePos = (m_writePos + 1) % Size;
        }
        m_count += n;
        done += n;
        lock.unlock();
        m_cv.notify_all();
    }
    return true;
}

bool TOutBuffer::Read(std::vector<std::uint8_t>& out)
{
    Got got;
    while ((got = ReadFor(out, std::chrono::hours(24))) == Got::Nothing) {
    }
    return got == Got::Data;
}

TOutBuffer::Got TOutBuffer::ReadFor(std::vector<std::uint8_t>& out, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    if (!m_cv.wait_for(lock, timeout, [&] { return m_shut || m_count > 0; }))
        return Got::Nothing;
    if (m_count == 0)
        return Got::Closed;
    out.resize(m_count);
    for (std::size_t i = 0; i < m_count; ++i) {
        out[i] = m_ring[m_readPos];
        m_readPos = (m_readPos + 1) % Size;
    }
    m_count = 0;
    m_inFlight = true;
    lock.unlock();
    m_cv.notify_all();
    return Got::Data;
}

void TOutBuffer::MarkDone()
{
    {
        std::lock_guard lock(m_mutex);
        m_inFlight = false;
    }
    m_cv.notify_all();
}

void TOutBuffer::Cut()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_cuts;
        m_inFlight = false;
        m_count = 0;
        m_readPos = m_writePos = 0;
    }
    m_cv.notify_all();
}

void TOutBuffer::CountCut()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_cuts;
    }
    m_cv.notify_all();
}

bool TOutBuffer::WaitDrained(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] { return m_count == 0 && !m_inFlight; });
}

void TOutBuffer::Reset()
{
    {
        std::lock_guard lock(m_mutex);
        m_readPos = m_writePos = m_count = 0;
        m_inFlight = false;
        m_shut = false;
    }
    m_cv.notify_all();
}

void TOutBuffer::Shut()
{
    {
        std::lock_guard lock(m_mutex);
        m_shut = true;
        if (m_count > 0)
            ++m_cuts;  // never taken, never sent: no ticket for them may count as sent
        m_count = 0;
        m_readPos = m_writePos = 0;
    }
    m_cv.notify_all();
}

// ---- port -------------------------------------------------------------------

TPortIO::TPortIO()
{
    m_timer = std::thread([this] { TimerLoop(); });
}

TPortIO::~TPortIO()
{
    Close();
    {
        std::lock_guard lock(m_timerMutex);
        m_timerStop = true;
    }
    m_timerCv.notify_all();
    if (m_timer.joinable())
        m_timer.join();
    JoinOldThreads();
}

// A session thread that closed its own session is left to wind down; it is joined here.
void TPortIO::JoinOldThreads()
{
    if (m_reader.joinable() && !OnReaderThread())
        m_reader.join();
    if (m_writer.joinable() && !OnWriterThread())
        m_writer.join();
}

bool TPortIO::OnReaderThread() const
{
    return t_session.port == this && !t_session.writer;
}

bool TPortIO::OnWriterThread() const
{
    return t_session.port == this && t_session.writer;
}

bool TPortIO::Open()
{
    // Not from inside a session's handler: that thread may be the one a Close
    // under way joins, and it could never be joined by the next session.
    if (OnReaderThread() || OnWriterThread())
        return false;
    std::unique_lock lock(m_lifeMutex);
    m_lifeCv.wait(lock, [&] { return !m_ending; });
    if (m_open.load())
        return false;
    if (m_reader.joinable() || m_writer.joinable()) {
        // A reader or writer that closed its own session may still be in its
        // handler, which may want this lock (Purge, SetComProp): join it without.
        m_ending = true;
        lock.unlock();
        JoinOldThreads();
        lock.lock();
        m_ending = false;
        m_lifeCv.notify_all();
    }
    if (!m_dev.open(m_portName, PortSettingsFor(m_prop)).empty())
        return false;
    m_deframer.Reset();
    m_stopReader.store(false);
    m_purgeRequest.store(false);
    m_dropOutput.store(false);
    m_hungUp.store(false);
    m_ring.Reset();
    m_open.store(true);
    m_reader = std::thread([this] {
        t_session = {this, false};
        ReadLoop();
    });
    m_writer = std::thread([this] {
        t_session = {this, true};
        WriteLoop();
    });
    return true;
}

void TPortIO::Close(std::chrono::milliseconds drainLimit)
{
    DisarmTimeout();
    if (drainLimit.count() <= 0)
        m_dropOutput.store(true);  // before waiting for a Close under way: it stops draining
    std::thread writer;
    const bool selfReader = OnReaderThread();
    const bool selfWriter = OnWriterThread();
    {
        std::unique_lock lock(m_lifeMutex);
        // A handler closing while another thread ends the session (a Close, or an
        // Open joining this thread): leave it to that thread.
        if (m_ending && (selfReader || selfWriter))
            return;
        m_lifeCv.wait(lock, [&] { return !m_ending; });
        if (!m_open.load())
            return;
        m_ending = true;
    }
    // Let what was queued just before (a stop-output packet, the loader's start
    // command) leave before the device goes away, but never wait for ever.
    const auto until = std::chrono::steady_clock::now() + drainLimit;
    if (!selfWriter)  // else nothing more leaves the ring while we are here
        m_ring.WaitDrained(drainLimit);
    {
        // Bytes handed to the driver: give them the line time they need.
        int queued = 0;
        while (std::chrono::steady_clock::now() < until && !m_dropOutput.load() &&
               ::ioctl(m_dev.fd(), TIOCOUTQ, &queued) == 0 && queued > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    m_open.store(false);  // from here Send drops
    m_dropOutput.store(true);  // a write the line still does not take is given up
    m_ring.Shut();
    m_transmitEmpty.set();
    if (!selfWriter) {
        {
            std::lock_guard lock(m_lifeMutex);
            writer = std::move(m_writer);
        }
        writer.join();
    }  // else it ends once its handler returns, and the next Open or the destructor joins it
    m_stopReader.store(true);
    m_dev.wake();
    if (!selfReader && m_reader.joinable()) {
        m_reader.join();  // the reader is never joined while m_lifeMutex is held
    }
    m_dev.close();
    {
        std::lock_guard lock(m_lifeMutex);
        m_ending = false;
    }
    m_lifeCv.notify_all();
}

bool TPortIO::WaitSent(std::uint64_t ticket, std::chrono::milliseconds limit)
{
    const bool drained = m_ring.WaitDrained(limit);
    return drained && m_open.load() && !WriteCutSince(ticket) && !m_hungUp.load();
}

void TPortIO::SetPortName(const std::string& name)
{
    bool reopen = false;
    {
        std::lock_guard lock(m_lifeMutex);
        if (name == m_portName)
            return;
        reopen = m_open.load();
    }
    if (reopen)
        Close();
    {
        std::lock_guard lock(m_lifeMutex);
        m_portName = name;
    }
    if (reopen)
        (void)Open();
}

std::string TPortIO::PortName() const
{
    std::lock_guard lock(m_lifeMutex);
    return m_portName;
}

void TPortIO::SetComProp(const TComProp& prop)
{
    std::lock_guard lock(m_lifeMutex);
    m_prop = prop;
}

TComProp TPortIO::ComProp() const
{
    std::lock_guard lock(m_lifeMutex);
    return m_prop;
}

void TPortIO::Purge()
{
    std::lock_guard lock(m_lifeMutex);
    if (!m_open.load() || m_ending)
        return;
    m_dev.purge();
    m_purgeRequest.store(true);  // the reader leaves the frame state before its next bytes
}

void TPortIO::SetFraming(bool on)
{
    m_framing.store(on);
}

void TPortIO::SetAwaitedText(const std::string& text)
{
    std::lock_guard lock(m_textMutex);
    // Reset before the new text is armed, under the same lock as the match: a
    // match of the new text can never be wiped, and one of the old text never counts.
    m_textFound.reset();
    m_awaited.Set(text);
    ++m_textGeneration;
}

void TPortIO::ArmTimeout()
{
    {
        std::lock_guard lock(m_timerMutex);
        m_armed = true;
        ++m_timerGeneration;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_answerTimeoutMs.load());
    }
    m_timerCv.notify_all();
}

void TPortIO::DisarmTimeout()
{
    {
        std::lock_guard lock(m_timerMutex);
        m_armed = false;
        ++m_timerGeneration;
    }
    m_timerCv.notify_all();
    // An expiry decided just before is either registered by now, or will see
    // the new generation and not start at all.
    m_onTimeout.Sync();
}

void TPortIO::TimerLoop()
{
    std::unique_lock lock(m_timerMutex);
    for (;;) {
        if (m_timerStop)
            return;
        if (!m_armed) {
            m_timerCv.wait(lock);
            continue;
        }
        if (m_timerCv.wait_until(lock, m_deadline) != std::cv_status::timeout)
            continue;  // re-armed, disarmed or stopping: look again
        if (!m_armed || std::chrono::steady_clock::now() < m_deadline)
            continue;
        // The expiry is decided under the lock: a Disarm that returned earlier wins.
        m_armed = false;
        const std::uint64_t generation = m_timerGeneration.load();
        lock.unlock();
        m_onTimeout.RaiseIf([&] { return m_timerGeneration.load() == generation; }, *this);
        lock.lock();
    }
}

std::uint64_t TPortIO::Send(std::span<const std::uint8_t> bytes)
{
    std::uint64_t ticket = Ticket();
    if (!m_open.load() || bytes.empty())
        return ticket;
    std::vector<std::uint8_t> framed;
    if (m_framing.load()) {
        framed = FrameBinr(bytes);
        if (framed.empty())
            return ticket;
        bytes = framed;
    }
    std::lock_guard lock(m_sendMutex);
    (void)m_ring.Write(bytes, ticket);
    return ticket;
}

void TPortIO::WriteLoop()
{
    std::vector<std::uint8_t> block;
    block.reserve(TOutBuffer::Size);
    bool draining = false;  // written to the driver, not yet seen gone
    for (;;) {
        // While the driver still holds bytes, look again now and then.
        const auto got = draining ? m_ring.ReadFor(block, std::chrono::milliseconds(2))
                                  : (m_ring.Read(block) ? TOutBuffer::Got::Data : TOutBuffer::Got::Closed);
        if (got == TOutBuffer::Got::Closed)
            return;
        if (got == TOutBuffer::Got::Data) {
            const Written written = WriteBlock(block);
            if (written == Written::Whole) {
                m_ring.MarkDone();
            } else {
                if (written == Written::Lost)
                    RaiseHangUp();  // before the cut is counted: the loss is what the owner hears of
                // What follows it would reach the device with a hole before it; a
                // block the Close gave up on, or the device took away, did not go either.
                m_ring.Cut();
                if (written == Written::Cut)
                    m_onWriteCut.Raise();  // the operation waits for a reply to bytes that never left
            }
            draining = written == Written::Whole;
            continue;  // more may be queued already
        }
        int queued = 0;
        if (::ioctl(m_dev.fd(), TIOCOUTQ, &queued) != 0 || queued <= 0) {
            draining = false;
            m_transmitEmpty.set();
        }
    }
}

TPortIO::Written TPortIO::WriteBlock(std::span<const std::uint8_t> block)
{
    using Clock = std::chrono::steady_clock;
    const int fixed = m_writeBoundMs.load();
    const auto until = Clock::now() + (fixed > 0 ? std::chrono::milliseconds(fixed) : LineTimeBound(block.size()));
    std::size_t sent = 0;
    while (sent < block.size()) {
        if (m_dropOutput.load())
            return Written::Dropped;
        const auto now = Clock::now();
        if (now >= until)
            return Written::Cut;
        const auto slice = std::min(WriteSlice, std::chrono::ceil<std::chrono::milliseconds>(until - now));
        sent += m_dev.write(block.data() + sent, block.size() - sent, slice);
        if (sent == block.size())
            break;
        if (m_dev.hungUp())
            return Written::Lost;
        // Short well before its time: the driver refused the bytes, not the line's pace.
        if (Clock::now() + std::chrono::milliseconds(5) < now + slice)
            return Written::Cut;
    }
    return Written::Whole;
}

void TPortIO::RaiseHangUp()
{
    if (m_hungUp.exchange(true))
        return;
    m_onHangUp.Raise();
    // What the driver still held went with the device. Counted after the
    // handler, so that the owner sees a lost port, never a mere cut write.
    m_ring.CountCut();
}

void TPortIO::ReadLoop()
{
    std::uint8_t buffer[ReadChunk];
    while (!m_stopReader.load()) {
        auto wait = m_dev.waitReadable(std::chrono::milliseconds(-1));
        if (m_stopReader.load())
            break;
        if (wait == common::SerialDevice::Wait::Woken || wait == common::SerialDevice::Wait::Timeout)
            continue;
        if (wait != common::SerialDevice::Wait::Readable) {
            RaiseHangUp();  // the device went away: end, never spin
            break;
        }
        // A read gives 0 when nothing is there (a purge may just have taken
        // what poll saw) and -1 once the device hung up or failed.
        for (;;) {
            const long n = m_dev.read(buffer, sizeof buffer);
            if (n > 0) {
                HandleChunk(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
                if (m_stopReader.load())
                    return;
                continue;
            }
            if (n < 0) {
                RaiseHangUp();  // the device went away: end, never spin
                return;
            }
            break;  // nothing now: wait for more
        }
    }
}

void TPortIO::HandleChunk(std::span<const std::uint8_t> chunk)
{
    if (m_purgeRequest.exchange(false))
        m_deframer.Reset();
    if (m_framing.load())
        m_deframer.Feed(chunk, [&](std::span<const std::uint8_t> packet) { m_onPacket.Raise(packet); });
    m_onRawData.Raise(chunk);

    std::optional<std::string> match;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_textMutex);
        match = m_awaited.Feed(chunk);
        generation = m_textGeneration;
    }
    if (match && m_onTextFound.Raise(chunk, *match)) {
        std::lock_guard lock(m_textMutex);
        if (generation == m_textGeneration)  // nobody awaits something else by now
            m_textFound.set();
    }
}

} // namespace omsley
