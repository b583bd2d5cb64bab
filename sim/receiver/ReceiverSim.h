#pragma once
// An RX-5813 receiver on a pseudo-terminal: its firmware in BINR or NMEA mode,
// its bootloader and the resident loader with a model of the flash. Runs on its
// own thread, records what it heard, and fails any step on request.
// Its framing, sums and parsers are its own, written from the receiver's side.
#include "platform/Pty.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sim {

// Sparse flash: unset bytes read as 0xFF.
class FlashModel {
public:
    std::uint8_t At(std::uint32_t address) const;
    std::vector<std::uint8_t> Read(std::uint32_t address, std::size_t length) const;
    void Write(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
    void Erase(std::uint32_t from, std::uint32_t to);  // [from, to)
private:
    static constexpr std::uint32_t Page = 4096;
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_pages;
};

class ReceiverSim {
public:
    enum class Firmware { Binr, Nmea };
    enum class State { RunBinr, RunNmea, Boot, Upload, LoaderCmd, Program, Sum, Dead };
    enum class Prompt { Repeat, Once, Never };
    enum class Answer { T, X, P, XWrongLength };
    enum class BlockFault { None, SilentOnce, SilentAlways, Byte, NoMore, ResetToBoot };
    enum class ReadFault { None, Split, Extra, Short, Silent, Late };

    struct Config {
        Firmware firmware = Firmware::Binr;
        int rate = 115200;            // the speed its firmware listens at
        bool startInBoot = false;     // as if reset by hand just now
        // Detection.
        int answerOnAttempt = 1;      // 0: never answers
        Answer answer = Answer::T;
        int answerDelayMs = 0;
        bool garbageBeforeAnswer = false;   // noise and a corrupted frame first
        // Restart.
        bool ackRestart = true;
        int restartAckDelayMs = 20;
        // Bootloader. Its prompt and the answer it waits for are the updater's
        // stand-ins, handed in by whoever runs the simulator (none: no prompt).
        std::string bootPrompt;
        std::uint8_t promptAnswer = 0;
        Prompt prompt = Prompt::Repeat;
        int promptPeriodMs = 120;
        int promptDelayMs = 30;
        // Resident loader.
        std::vector<std::uint8_t> expectedResident;  // empty: any image with a right sum
        bool loaderReady = true;
        int readyDelayMs = 10;
        // Erase: the reply byte, or -1 for silence.
        int eraseReply = 0xAA;
        int eraseDelayMs = 0;
        // Program blocks.
        BlockFault blockFault = BlockFault::None;
        int blockFaultAt = 0;         // block index the fault hits
        int blockFaultByte = 0x55;
        // Image sum: the reply byte, or -1 for silence; sumFaultOnce: only the first time.
        int sumReply = -2;            // -2: answer 0xBA when the sum agrees, else 0x00
        bool sumFaultOnce = false;
        // Block reads.
        ReadFault readFault = ReadFault::None;
        int readFaultFrom = 0;        // index of the first read it hits (then all later)
        int lateMs = 3000;            // later than any reply is waited for
        // The line stops taking the updater's bytes (flow held) once the loader has
        // taken this many program blocks (0: as soon as it is ready; -1: never),
        // for this long (0: for good).
        int holdLineAfterBlocks = -1;
        int holdLineForMs = 0;
        // Timing: 0 = as fast as the pty goes; else the line is paced at this baud.
        int pacingBaud = 0;
        int resyncSilenceMs = 1000;   // a quiet line (both ways) in PROGRAM or SUM: back to commands
    };

    struct Command {
        std::uint8_t code;
        std::uint32_t argument;
    };
    struct LineSetting {
        unsigned speed;
        bool parOdd;
    };

    explicit ReceiverSim(Config config);
    ~ReceiverSim();
    ReceiverSim(const ReceiverSim&) = delete;
    ReceiverSim& operator=(const ReceiverSim&) = delete;

    const std::string& SlavePath() const { return m_pty.slavePath(); }
    void Start();
    void Stop();
    // The receiver is unplugged: the master side closes.
    void Vanish();
    // The line takes no more bytes from the updater (flow held), or takes them again.
    void HoldLine(bool hold);
    // Sends raw bytes now (tests poke with these).
    void Inject(const std::vector<std::uint8_t>& bytes);

    FlashModel& Flash() { return m_flash; }  // set up before Start
    // Writes a bootloader record "Vedivav" + version/date at the bootloader area.
    void SetBootloaderRecord(const std::string& version5, const std::string& date8);

    // Observations (thread-safe copies).
    State CurrentState() const;
    std::vector<std::vector<std::uint8_t>> BinrFrames() const;
    std::string NmeaText() const;       // every byte heard in NMEA mode
    std::vector<std::uint8_t> Heard() const;  // every byte heard, all states
    std::vector<Command> Commands() const;
    std::vector<LineSetting> LineSettings() const;  // one per change seen
    int PromptAnswers() const;
    int ResidentUploads() const;        // complete uploads with a right sum
    int Erases() const;
    int BlocksTaken() const;
    int SystemStarts() const;           // 'Z' commands
    int Restarts() const;
    std::uint64_t WireBytes() const;    // both ways
    std::vector<std::uint8_t> FlashBytes(std::uint32_t address, std::size_t length) const;
    // Waits until pred holds on the recorded state (polled), up to the timeout.
    template <class Pred>
    bool WaitFor(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Scheduled {
        Clock::time_point when;
        std::vector<std::uint8_t> bytes;
    };

    void Run();
    void Process(const std::uint8_t* data, std::size_t n);
    void OnByteBinr(std::uint8_t b);
    void OnFrame(const std::vector<std::uint8_t>& frame);
    void OnNmeaByte(std::uint8_t b);
    void OnIdentify(int requestIndex);
    void OnLoaderByte(std::uint8_t b);
    void HandleCommand();
    void HandleBlock();
    void HandleSum();
    void ServeRead(std::uint32_t address);
    void EnterBoot();
    void EnterRun();
    void Reply(int byte, int delayMs = 0);
    void SendLater(std::vector<std::uint8_t> bytes, int delayMs);
    void SendNow(const std::vector<std::uint8_t>& bytes);
    bool LineFits();
    void SetState(State s);
    void HoldLineAt(int blocks);

    Config m_cfg;
    common::Pty m_pty;
    FlashModel m_flash;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_mutex;  // everything below
    State m_state = State::RunBinr;
    std::vector<Scheduled> m_scheduled;
    std::vector<std::vector<std::uint8_t>> m_frames;
    std::string m_nmea;
    std::string m_nmeaLine;
    std::vector<std::uint8_t> m_heard;
    std::vector<Command> m_commands;
    std::vector<LineSetting> m_lines;
    int m_promptAnswers = 0, m_uploads = 0, m_erases = 0, m_blocks = 0, m_starts = 0, m_restarts = 0;
    int m_identifyRequests = 0;
    int m_answeredAttempt = 0;
    int m_reads = 0;
    int m_silentBlockFaults = 0;
    int m_sumFaults = 0;
    std::uint64_t m_wireBytes = 0;

    // Stream parsers.
    bool m_inFrame = false, m_dle = false, m_esc = false;
    std::vector<std::uint8_t> m_frame;
    std::vector<std::uint8_t> m_collect;
    std::size_t m_expect = 0;
    std::uint32_t m_programLength = 0;
    std::uint32_t m_blockIndex = 0;
    Clock::time_point m_lastByte = Clock::now();
    Clock::time_point m_nextPrompt = Clock::now();
    bool m_promptedOnce = false;
    Clock::time_point m_lineClock = Clock::now();
    std::optional<Clock::time_point> m_holdUntil;
};

} // namespace sim
