/*
 * Simulates the receiver on a pseudo-terminal. Run reads the updater's bytes, paces them if asked,
 * and under m_mutex hands them to Process. Process passes each byte to the BINR frame parser, the
 * NMEA line parser or the loader byte collector, according to m_state. Replies are queued in
 * m_scheduled with due times, and Run writes them once the lock is released. The loader path goes
 * Boot, then Upload (8-byte header plus image), then LoaderCmd (9-byte commands), then Program
 * (1028-byte blocks), then Sum, and back to LoaderCmd, until a start command returns to the
 * firmware. Config faults can change each step, and the flash is kept as sparse 4 KiB pages.
 */
#include "ReceiverSim.h"

#include "LoaderSide.h"

#include <algorithm>
#include <asm/termbits.h>
#include <cstring>
#include <stdexcept>
#include <sys/ioctl.h>

namespace sim {

namespace ls = loader_side;

namespace {

// An erase command always wipes FirmwareBase up to FirmwareBase plus this span, whatever its
// argument says. The argument only sets how much programming follows.
constexpr std::uint32_t FirmwareEraseSpan = 0x00200000;  // what an erase wipes from the firmware area

// Reads a little-endian u32, so bytes 01 02 03 04 give 0x04030201. It decodes sizes, sums, the
// command magic and command arguments.
std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// A plain byte sum that wraps modulo 2^32. The same sum checks the resident image, each program
// block and the whole image. For example, bytes 0xFF 0x02 sum to 0x101.
std::uint32_t ByteSum(const std::uint8_t* p, std::size_t n)
{
    std::uint32_t s = 0;
    while (n--)
        s += *p++;
    return s;
}

std::vector<std::uint8_t> Bytes(const std::string& s)
{
    return {s.begin(), s.end()};
}

// The receiver's own BINR frame builder.
std::vector<std::uint8_t> Frame(std::uint8_t id, const std::vector<std::uint8_t>& body)
{
    // Every frame opens with 0x10 and the id. Any 0x10 in the id or body is sent twice, so the
    // reader can tell it from the 0x10 0x03 that closes the frame. For example, id 'T' with body
    // {0x10} gives 10 54 10 10 10 03.
    std::vector<std::uint8_t> out{0x10};
    auto put = [&](std::uint8_t b) {
        out.push_back(b);
        if (b == 0x10)
            out.push_back(0x10);
    };
    put(id);
    for (auto b : body)
        put(b);
    // The closing pair is pushed raw rather than through put, so its 0x10 is not doubled.
    out.push_back(0x10);
    out.push_back(0x03);
    return out;
}

// Index 0 gives 0x10 and index 181 gives 0x03. A 192-byte body therefore carries both values,
// while a 76-byte body carries only the leading 0x10.
std::vector<std::uint8_t> Payload(std::size_t n)
{
    std::vector<std::uint8_t> p(n);
    for (std::size_t i = 0; i < n; ++i)
        p[i] = static_cast<std::uint8_t>(i * 7 + 0x10);  // 0x10 and 0x03 turn up inside
    return p;
}

std::string NmeaWithSum(const std::string& body)
{
    // XOR of every character after index 0, so the body is expected to start with '$'.
    unsigned x = 0;
    for (std::size_t i = 1; i < body.size(); ++i)
        x ^= static_cast<unsigned char>(body[i]);
    // There is room for '*', two hex digits, CR LF and the terminator; x stays below 256, so the
    // digits are always two.
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", x);
    return body + tail;
}

} // namespace

// ---- flash ------------------------------------------------------------------

std::uint8_t FlashModel::At(std::uint32_t address) const
{
    // Pages never written are absent from the map and read as erased. For example, address
    // 0x01010005 is page 0x1010, offset 5.
    auto it = m_pages.find(address / Page);
    return it == m_pages.end() ? 0xFF : it->second[address % Page];
}

std::vector<std::uint8_t> FlashModel::Read(std::uint32_t address, std::size_t length) const
{
    std::vector<std::uint8_t> out(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = At(static_cast<std::uint32_t>(address + i));
    return out;
}

void FlashModel::Write(std::uint32_t address, const std::vector<std::uint8_t>& bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::uint32_t a = static_cast<std::uint32_t>(address + i);
        // operator[] creates an empty page on first touch. It is filled with 0xFF before the byte
        // lands, so the untouched bytes in that page still read as erased.
        auto& page = m_pages[a / Page];
        if (page.empty())
            page.assign(Page, 0xFF);
        page[a % Page] = bytes[i];
    }
}

void FlashModel::Erase(std::uint32_t from, std::uint32_t to)
{
    // Pages lying wholly inside [from, to) are dropped from the map and read as 0xFF again. Pages
    // that straddle a bound are kept, and only their bytes inside the range are reset. Pages never
    // written need no work.
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        const std::uint32_t start = it->first * Page;
        if (start >= from && start + Page <= to) {
            it = m_pages.erase(it);
            continue;
        }
        for (std::uint32_t i = 0; i < Page; ++i)
            if (start + i >= from && start + i < to)
                it->second[i] = 0xFF;
        ++it;
    }
}

// ---- simulator --------------------------------------------------------------

ReceiverSim::ReceiverSim(Config config) : m_cfg(std::move(config))
{
    // Every simulator starts with a bootloader record in flash; calling SetBootloaderRecord again
    // replaces it.
    SetBootloaderRecord("1.0.2", "26.11.09");
    // startInBoot begins in Boot with the prompt timer counted from now; otherwise the configured
    // firmware mode runs.
    if (m_cfg.startInBoot)
        EnterBoot();
    else
        EnterRun();
}

ReceiverSim::~ReceiverSim()
{
    // Joining here means Run no longer touches members once destruction proceeds.
    Stop();
}

void ReceiverSim::SetBootloaderRecord(const std::string& version5, const std::string& date8)
{
    // The mark text is followed by a space-padded field holding the name, at most 5 characters of
    // version and 8 of date, and a NUL placed inside it.
    std::string record = ls::BootRecordMark;
    std::string tail(31, ' ');
    tail.replace(0, 16, "RX-5813 boot   ");
    tail.replace(16, 5, version5.substr(0, 5));
    tail.replace(21, 8, date8.substr(0, 8));
    tail[29] = '\0';
    record += tail;
    std::lock_guard lock(m_mutex);
    // The first 4 KiB of the boot area is erased first, so a later call replaces the earlier
    // record instead of mixing with it. The record lands 0x40 bytes in.
    m_flash.Erase(ls::BootArea, ls::BootArea + 0x1000);
    m_flash.Write(ls::BootArea + 0x40, Bytes(record));
}

void ReceiverSim::Start()
{
    // Clearing the flag lets a stopped simulator run again. A Stop must come between two Starts,
    // since m_thread is reassigned.
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
}

void ReceiverSim::Stop()
{
    // Run checks the flag on every turn, and its read waits at most 2 ms, so the join returns soon
    // after (apart from any pacing sleep).
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void ReceiverSim::Vanish()
{
    // The thread stops first, so Run is no longer reading the pty when its master side closes.
    Stop();
    m_pty.close();
}

void ReceiverSim::HoldLine(bool hold)
{
    // A hold asked for directly must succeed; the hold made through HoldLineAt does not check the
    // result.
    if (!m_pty.holdSlaveOutput(hold))
        throw std::runtime_error("cannot hold the line");
}

// Called with the number of blocks taken so far: 0 when the resident loader becomes ready, then
// after each accepted block. Only a count equal to holdLineAfterBlocks holds the line, so -1 never
// matches. Run lifts a timed hold.
void ReceiverSim::HoldLineAt(int blocks)
{
    if (blocks != m_cfg.holdLineAfterBlocks)
        return;
    m_pty.holdSlaveOutput(true);
    if (m_cfg.holdLineForMs > 0)
        m_holdUntil = Clock::now() + std::chrono::milliseconds(m_cfg.holdLineForMs);
}

void ReceiverSim::Inject(const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard lock(m_mutex);
    // The bytes are due now; Run sends them on its next turn, in time order with the other queued
    // replies.
    m_scheduled.push_back({Clock::now(), bytes});
}

void ReceiverSim::SetState(State s)
{
    // Every state change drops partly collected loader bytes and m_expect. A command or block cut
    // off by a change is therefore never completed later.
    m_state = s;
    m_collect.clear();
    m_expect = 0;
}

void ReceiverSim::EnterBoot()
{
    SetState(State::Boot);
    m_promptedOnce = false;
    // The first prompt comes promptDelayMs after entering Boot; with Repeat, later prompts come
    // every promptPeriodMs.
    m_nextPrompt = Clock::now() + std::chrono::milliseconds(m_cfg.promptDelayMs);
}

void ReceiverSim::EnterRun()
{
    // The parsers and identify counters reset here, so after a restart and reprogramming an
    // attempt can be answered again.
    SetState(m_cfg.firmware == Firmware::Binr ? State::RunBinr : State::RunNmea);
    m_inFrame = m_dle = m_esc = false;
    m_frame.clear();
    m_nmeaLine.clear();
    m_identifyRequests = 0;
    m_answeredAttempt = 0;
}

void ReceiverSim::SendLater(std::vector<std::uint8_t> bytes, int delayMs)
{
    // Called from the byte handlers, which run under m_mutex. Run sorts the queue, so the order of
    // calls does not matter.
    m_scheduled.push_back({Clock::now() + std::chrono::milliseconds(delayMs), std::move(bytes)});
}

void ReceiverSim::Reply(int byte, int delayMs)
{
    // A negative value means silence; the configs use -1 for it.
    if (byte >= 0)
        SendLater({static_cast<std::uint8_t>(byte)}, delayMs);
}

void ReceiverSim::SendNow(const std::vector<std::uint8_t>& bytes)
{
    // The line time counts 10 bits per byte, as for 8N1. For example, 128 bytes at 115200 baud
    // take 128e10/115200 ns, about 11.1 ms.
    if (m_cfg.pacingBaud > 0) {
        // The bytes reach the other end only after their time on the line.
        const auto lineTime = std::chrono::nanoseconds(std::int64_t(bytes.size()) * 10'000'000'000LL / m_cfg.pacingBaud);
        std::this_thread::sleep_for(lineTime);
    }
    // This runs without m_mutex, so observers are not blocked during the sleep or the write.
    m_pty.write(bytes.data(), bytes.size());
    std::lock_guard lock(m_mutex);
    m_wireBytes += bytes.size();
    // Sent bytes count as line activity, so the resync silence in Run measures quiet in both
    // directions.
    m_lastByte = Clock::now();
}

bool ReceiverSim::LineFits()
{
    struct termios2 t;
    // The current speed and parity are read from the master side. If they cannot be read, the
    // bytes are accepted.
    if (::ioctl(m_pty.masterFd(), TCGETS2, &t) != 0)
        return true;
    const unsigned speed = (t.c_cflag & CBAUD) == BOTHER ? t.c_ospeed : t.c_ospeed;
    const bool parOdd = (t.c_cflag & PARODD) != 0;
    // A setting is logged only when it differs from the last one logged.
    if (m_lines.empty() || m_lines.back().speed != speed || m_lines.back().parOdd != parOdd)
        m_lines.push_back({speed, parOdd});
    // BINR firmware needs the configured rate with PARODD set, and NMEA needs that rate with
    // PARODD clear. Boot and every loader state need LineSpeed with PARODD clear. Dead accepts
    // nothing.
    switch (m_state) {
    case State::RunBinr:
        return speed == unsigned(m_cfg.rate) && parOdd;
    case State::RunNmea:
        return speed == unsigned(m_cfg.rate) && !parOdd;
    case State::Dead:
        return false;
    default:
        return speed == unsigned(ls::LineSpeed) && !parOdd;
    }
}

void ReceiverSim::Run()
{
    std::uint8_t buffer[4096];
    while (!m_stop) {
        // The 2 ms timeout keeps prompts, hold releases and scheduled sends on time even when no
        // input arrives.
        long n = m_pty.read(buffer, sizeof buffer, std::chrono::milliseconds(2));
        const auto now = Clock::now();
        if (n > 0) {
            // m_lineClock carries over between reads, so bytes arriving faster than the baud rate
            // pile up delay. For example, two 100-byte reads 1 ms apart at 9600 baud finish about
            // 104 ms and 208 ms after the first.
            if (m_cfg.pacingBaud > 0) {
                // The bytes were on the line this long before the receiver had them all.
                m_lineClock = std::max(m_lineClock, now) +
                              std::chrono::nanoseconds(std::int64_t(n) * 10'000'000'000LL / m_cfg.pacingBaud);
                std::this_thread::sleep_until(m_lineClock);
            }
            // The lock is taken after the pacing sleep, so observers are not blocked while it
            // sleeps.
            std::lock_guard lock(m_mutex);
            m_wireBytes += static_cast<std::uint64_t>(n);
            Process(buffer, static_cast<std::size_t>(n));
        }
        std::vector<std::vector<std::uint8_t>> due;
        {
            std::lock_guard lock(m_mutex);
            // A timed hold set by HoldLineAt ends here.
            if (m_holdUntil && now >= *m_holdUntil) {
                m_holdUntil.reset();
                m_pty.holdSlaveOutput(false);
            }
            if (m_state == State::Boot) {
                // Never sends no prompt, Once stops after the first prompt, and an empty
                // bootPrompt means no prompt at all.
                const bool prompt = m_cfg.prompt == Prompt::Repeat ||
                                    (m_cfg.prompt == Prompt::Once && !m_promptedOnce);
                if (prompt && !m_cfg.bootPrompt.empty() && now >= m_nextPrompt) {
                    m_promptedOnce = true;
                    m_nextPrompt = now + std::chrono::milliseconds(m_cfg.promptPeriodMs);
                    m_scheduled.push_back({now, Bytes(m_cfg.bootPrompt)});
                }
            }
            // The line was quiet both ways for a while: the updater gave up on the
            // image; whatever comes next is a command.
            if ((m_state == State::Program || m_state == State::Sum) &&
                now - m_lastByte > std::chrono::milliseconds(m_cfg.resyncSilenceMs))
                SetState(State::LoaderCmd);
            // stable_sort keeps sends due at the same moment in the order they were queued, such
            // as the noise and the first piece of an NMEA answer.
            std::stable_sort(m_scheduled.begin(), m_scheduled.end(),
                             [](const Scheduled& a, const Scheduled& b) { return a.when < b.when; });
            // Due items are moved out under the lock and written after it is released, because
            // SendNow may sleep and takes m_mutex itself.
            while (!m_scheduled.empty() && m_scheduled.front().when <= Clock::now()) {
                due.push_back(std::move(m_scheduled.front().bytes));
                m_scheduled.erase(m_scheduled.begin());
            }
        }
        for (const auto& bytes : due)
            SendNow(bytes);
    }
}

void ReceiverSim::Process(const std::uint8_t* data, std::size_t n)
{
    // Every byte is recorded and counts as activity, even when the line settings do not fit.
    m_heard.insert(m_heard.end(), data, data + n);
    m_lastByte = Clock::now();
    if (!LineFits())
        return;  // wrong speed or parity: the receiver hears only noise
    // The state is read again for each byte, so after a state change inside one read the remaining
    // bytes go to the new state's handler. Dead drops the rest of the buffer.
    for (std::size_t i = 0; i < n; ++i) {
        switch (m_state) {
        case State::RunBinr: OnByteBinr(data[i]); break;
        case State::RunNmea: OnNmeaByte(data[i]); break;
        case State::Dead: return;
        default: OnLoaderByte(data[i]); break;
        }
    }
}

// ---- firmware: BINR ---------------------------------------------------------

void ReceiverSim::OnByteBinr(std::uint8_t b)
{
    // Outside a frame, 0x10 followed by any byte other than 0x03 or 0xFF opens a frame whose first
    // byte is the id. m_dle stays set until a frame opens, so after 10 03 the next other byte
    // still opens one.
    if (!m_inFrame) {
        if (b == 0x10) {
            m_dle = true;
        } else if (m_dle && b != 0x03 && b != 0xFF) {
            m_inFrame = true;
            m_dle = m_esc = false;
            m_frame.assign(1, b);
        }
        return;
    }
    // Inside a frame, 10 10 is one data 0x10 and 10 03 ends the frame. 0x10 followed by anything
    // else restarts the frame with that byte as its id.
    if (m_esc) {
        m_esc = false;
        if (b == 0x10) {
            m_frame.push_back(0x10);
        } else if (b == 0x03) {
            m_inFrame = false;
            auto frame = std::move(m_frame);
            m_frame.clear();
            OnFrame(frame);
        } else {
            m_frame.assign(1, b);  // broken frame: start over
        }
    } else if (b == 0x10) {
        m_esc = true;
    } else if (m_frame.size() < 1024) {
        m_frame.push_back(b);
    }
}

void ReceiverSim::OnFrame(const std::vector<std::uint8_t>& frame)
{
    // Every complete frame is recorded. A lone 0x26 is an identify request. A restart that is
    // acknowledged enters Boot at once, so the bytes that follow go to the bootloader.
    m_frames.push_back(frame);
    static const std::vector<std::uint8_t> restart{0x01, 0x00, 0x01, 0x21, 0x01, 0x00, 0x00};
    if (frame.size() == 1 && frame[0] == 0x26) {
        OnIdentify(++m_identifyRequests);
    } else if (frame == restart) {
        ++m_restarts;
        if (m_cfg.ackRestart) {
            SendLater(Bytes(ls::RestartText), m_cfg.restartAckDelayMs);
            EnterBoot();
        }
    }
}

void ReceiverSim::OnIdentify(int requestIndex)
{
    // Requests 1 and 2 make attempt 1, and requests 3 and 4 make attempt 2. Only the configured
    // attempt is answered, once. Since requests count from 1, an answerOnAttempt of 0 never
    // matches.
    const int attempt = (requestIndex + 1) / 2;  // two request sets per attempt
    if (attempt != m_cfg.answerOnAttempt || m_answeredAttempt == attempt)
        return;
    m_answeredAttempt = attempt;
    std::vector<std::uint8_t> out;
    if (m_cfg.garbageBeforeAnswer) {
        // Noise, then a frame cut short by a lost byte.
        out = {0x00, 0xFF, 0x03, 0x10, 0xFF, 0x03, 0x41, 0x10, 0x58, 0x01, 0x02, 0x10, 0x05, 0x06};
    }
    if (m_cfg.firmware == Firmware::Binr) {
        std::vector<std::uint8_t> answer;
        // T's body contains 0x10 and 0x03. XWrongLength is one byte shorter than X's 192.
        switch (m_cfg.answer) {
        case Answer::T: answer = Frame('T', {0x01, 0x10, 0x03, 0x02}); break;
        case Answer::X: answer = Frame('X', Payload(192)); break;
        case Answer::P: answer = Frame('p', Payload(76)); break;
        case Answer::XWrongLength: answer = Frame('X', Payload(191)); break;
        }
        out.insert(out.end(), answer.begin(), answer.end());
        SendLater(out, m_cfg.answerDelayMs);
    } else {
        std::string sentence = NmeaWithSum("$PORZE,RX-5813,0,1");
        // The answer comes in two pieces, split inside the awaited text.
        SendLater(out, m_cfg.answerDelayMs);
        SendLater(Bytes(sentence.substr(0, 4)), m_cfg.answerDelayMs);
        SendLater(Bytes(sentence.substr(4)), m_cfg.answerDelayMs + 30);
    }
}

// ---- firmware: NMEA ---------------------------------------------------------

void ReceiverSim::OnNmeaByte(std::uint8_t b)
{
    // m_nmea keeps every byte for observers. m_nmeaLine holds only the current line, and it loses
    // its first 100 characters once it passes 200, so a line without a newline stays bounded.
    m_nmea.push_back(static_cast<char>(b));
    m_nmeaLine.push_back(static_cast<char>(b));
    if (m_nmeaLine.size() > 200)
        m_nmeaLine.erase(0, 100);
    if (b != '\n')
        return;
    std::string line;
    line.swap(m_nmeaLine);
    // Text before the last '$' is dropped, so noise ahead of a sentence does not spoil the match.
    // The comparison is exact, including the checksum and CR LF.
    const auto start = line.rfind('$');
    if (start == std::string::npos)
        return;
    line.erase(0, start);
    if (line == NmeaWithSum("$GPGPQ,PORZE")) {
        OnIdentify(++m_identifyRequests);
    } else if (line == NmeaWithSum("$PORST,F")) {
        ++m_restarts;
        if (m_cfg.ackRestart) {
            SendLater(Bytes(ls::RestartText), m_cfg.restartAckDelayMs);
            EnterBoot();
        }
    }
}

// ---- bootloader and resident loader ----------------------------------------

void ReceiverSim::OnLoaderByte(std::uint8_t b)
{
    // In Boot only the prompt answer byte matters, and only when a prompt is configured; every
    // other byte is ignored.
    if (m_state == State::Boot) {
        if (!m_cfg.bootPrompt.empty() && b == m_cfg.promptAnswer) {
            ++m_promptAnswers;
            SetState(State::Upload);
            m_expect = 8;
        }
        return;
    }
    m_collect.push_back(b);
    switch (m_state) {
    case State::Upload:
        if (m_collect.size() == 8) {
            // The header is the size, then the sum. The size must be 1 to 0x100000; for example,
            // size 0x400 makes m_expect 1032.
            const std::uint32_t size = Le32(m_collect.data());
            if (size == 0 || size > 0x100000) {
                SetState(State::Dead);
                return;
            }
            m_expect = 8 + size;
        } else if (m_collect.size() == m_expect) {
            const std::uint32_t sum = Le32(m_collect.data() + 4);
            const bool sumOk = ByteSum(m_collect.data() + 8, m_expect - 8) == sum;
            // The image is taken only if its sum matches, it equals expectedResident when one is
            // given, and loaderReady is set. Otherwise the receiver goes Dead.
            const bool imageOk = m_cfg.expectedResident.empty() ||
                                 std::equal(m_collect.begin() + 8, m_collect.end(),
                                            m_cfg.expectedResident.begin(), m_cfg.expectedResident.end());
            if (!sumOk || !imageOk || !m_cfg.loaderReady) {
                SetState(State::Dead);
                return;
            }
            ++m_uploads;
            // Passing 0 here lets holdLineAfterBlocks 0 hold the line as soon as the loader is
            // ready.
            HoldLineAt(0);
            SendLater(Bytes(ls::ReadyText), m_cfg.readyDelayMs);
            SetState(State::LoaderCmd);
        }
        break;
    case State::LoaderCmd:
        // A command is 4 bytes of magic, 1 code byte and a 4-byte argument. When the first four
        // collected bytes are not the magic, the oldest is dropped, so the reader realigns one
        // byte at a time after stray input.
        if (m_collect.size() == 4 && Le32(m_collect.data()) != ls::CommandMagic)
            m_collect.erase(m_collect.begin());  // out of step: slide to the next byte
        else if (m_collect.size() == ls::CommandLength)
            HandleCommand();
        break;
    case State::Program:
        // A block is 1024 data bytes followed by their little-endian u32 sum.
        if (m_collect.size() == ls::WriteBlockLength + 4)
            HandleBlock();
        break;
    case State::Sum:
        if (m_collect.size() == 4)
            HandleSum();
        break;
    default:
        break;
    }
}

void ReceiverSim::HandleCommand()
{
    // Every command is recorded; unknown codes are otherwise ignored.
    const Command cmd{m_collect[4], Le32(m_collect.data() + 5)};
    m_collect.clear();
    m_commands.push_back(cmd);
    switch (cmd.code) {
    case ls::OpErase:
        ++m_erases;
        m_flash.Erase(ls::FirmwareBase, ls::FirmwareBase + FirmwareEraseSpan);
        Reply(m_cfg.eraseReply, m_cfg.eraseDelayMs);
        // Only an AckDone reply leads to Program, expecting argument bytes of data starting from
        // block 0.
        if (m_cfg.eraseReply == ls::AckDone) {
            SetState(State::Program);
            m_programLength = cmd.argument;
            m_blockIndex = 0;
        }
        break;
    case ls::OpReadBlock:
        ServeRead(cmd.argument);
        break;
    case ls::OpStart:
        ++m_starts;
        EnterRun();
        break;
    default:
        break;
    }
}

void ReceiverSim::HandleBlock()
{
    const std::uint32_t sum = Le32(m_collect.data() + ls::WriteBlockLength);
    const bool sumOk = ByteSum(m_collect.data(), ls::WriteBlockLength) == sum;
    const std::vector<std::uint8_t> block(m_collect.begin(), m_collect.begin() + ls::WriteBlockLength);
    m_collect.clear();
    // Configured faults at blockFaultAt are applied before the sum check.
    if (m_cfg.blockFault != BlockFault::None && int(m_blockIndex) == m_cfg.blockFaultAt) {
        switch (m_cfg.blockFault) {
        case BlockFault::SilentOnce:
            // SilentOnce is silent only the first time that index arrives; a retry falls through
            // to normal handling.
            if (m_silentBlockFaults++ > 0)
                break;
            SetState(State::LoaderCmd);
            return;
        case BlockFault::SilentAlways:
            SetState(State::LoaderCmd);
            return;
        case BlockFault::Byte:
            Reply(m_cfg.blockFaultByte);
            SetState(State::LoaderCmd);
            return;
        case BlockFault::ResetToBoot:
            EnterBoot();
            return;
        case BlockFault::NoMore:
            // The block is stored and counted, but m_blockIndex does not advance. AckEnough is
            // sent and the image sum is expected next.
            m_flash.Write(ls::FirmwareBase + m_blockIndex * ls::WriteBlockLength, block);
            ++m_blocks;
            Reply(ls::AckEnough);
            SetState(State::Sum);
            return;
        case BlockFault::None:
            break;
        }
    }
    // With a bad sum, the reply is 0x00, the block is dropped, and the loader waits for commands
    // again.
    if (!sumOk) {
        Reply(0x00);
        SetState(State::LoaderCmd);
        return;
    }
    m_flash.Write(ls::FirmwareBase + m_blockIndex * ls::WriteBlockLength, block);
    ++m_blocks;
    ++m_blockIndex;
    HoldLineAt(m_blocks);
    Reply(ls::AckDone);
    // For example, a program length of 2500 needs three blocks, since 3 * 1024 = 3072 ≥ 2500. The
    // last block is still written in full.
    if (std::uint64_t(m_blockIndex) * ls::WriteBlockLength >= m_programLength)
        SetState(State::Sum);
}

void ReceiverSim::HandleSum()
{
    const std::uint32_t got = Le32(m_collect.data());
    std::uint32_t want = 0;
    // The expected sum is taken from flash, so it covers exactly the blocks that were stored, with
    // 0xFF wherever none was.
    for (std::uint32_t i = 0; i < m_programLength; ++i)
        want += m_flash.At(ls::FirmwareBase + i);
    int reply = got == want ? ls::AckSumGood : 0x00;
    // -2 keeps the computed reply. Any other value replaces it every time, or only the first time
    // when sumFaultOnce is set; -1 then means silence.
    if (m_cfg.sumReply != -2 && !(m_cfg.sumFaultOnce && m_sumFaults > 0)) {
        ++m_sumFaults;
        reply = m_cfg.sumReply;
    }
    Reply(reply);
    SetState(State::LoaderCmd);
}

void ReceiverSim::ServeRead(std::uint32_t address)
{
    // Each read returns 128 flash bytes from the argument's address. Reads from index
    // readFaultFrom onwards get the fault; with readFaultFrom 2, the third and later reads are
    // faulty.
    const int index = m_reads++;
    std::vector<std::uint8_t> data = m_flash.Read(address, ls::ReadBlockLength);
    const ReadFault fault = index >= m_cfg.readFaultFrom ? m_cfg.readFault : ReadFault::None;
    switch (fault) {
    case ReadFault::None:
        SendLater(data, 0);
        break;
    case ReadFault::Split:
        // The first 100 bytes are sent now and the other 28 follow 30 ms later.
        SendLater({data.begin(), data.begin() + 100}, 0);
        SendLater({data.begin() + 100, data.end()}, 30);
        break;
    case ReadFault::Extra:
        data.push_back(0x3C);
        data.push_back(0x3D);
        SendLater(data, 0);
        break;
    case ReadFault::Short:
        data.resize(100);
        SendLater(data, 0);
        break;
    case ReadFault::Silent:
        break;
    case ReadFault::Late:
        SendLater(data, m_cfg.lateMs);
        break;
    }
}

// ---- observations -----------------------------------------------------------

ReceiverSim::State ReceiverSim::CurrentState() const { std::lock_guard l(m_mutex); return m_state; }
// Each observer returns a copy taken under the lock, so a test sees a consistent snapshot while
// Run continues.
std::vector<std::vector<std::uint8_t>> ReceiverSim::BinrFrames() const { std::lock_guard l(m_mutex); return m_frames; }
std::string ReceiverSim::NmeaText() const { std::lock_guard l(m_mutex); return m_nmea; }
std::vector<std::uint8_t> ReceiverSim::Heard() const { std::lock_guard l(m_mutex); return m_heard; }
std::vector<ReceiverSim::Command> ReceiverSim::Commands() const { std::lock_guard l(m_mutex); return m_commands; }
std::vector<ReceiverSim::LineSetting> ReceiverSim::LineSettings() const { std::lock_guard l(m_mutex); return m_lines; }
int ReceiverSim::PromptAnswers() const { std::lock_guard l(m_mutex); return m_promptAnswers; }
int ReceiverSim::ResidentUploads() const { std::lock_guard l(m_mutex); return m_uploads; }
int ReceiverSim::Erases() const { std::lock_guard l(m_mutex); return m_erases; }
int ReceiverSim::BlocksTaken() const { std::lock_guard l(m_mutex); return m_blocks; }
int ReceiverSim::SystemStarts() const { std::lock_guard l(m_mutex); return m_starts; }
int ReceiverSim::Restarts() const { std::lock_guard l(m_mutex); return m_restarts; }
std::uint64_t ReceiverSim::WireBytes() const { std::lock_guard l(m_mutex); return m_wireBytes; }

std::vector<std::uint8_t> ReceiverSim::FlashBytes(std::uint32_t address, std::size_t length) const
{
    // Unlike Flash(), this read is locked, so it can be used while the thread runs.
    std::lock_guard lock(m_mutex);
    return m_flash.Read(address, length);
}

} // namespace sim
