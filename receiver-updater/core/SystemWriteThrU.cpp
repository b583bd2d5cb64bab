#include "core/SystemWriteThrU.h"

#include "core/DMU.h"
#include "core/LoaderConstants.h"
#include "core/Texts.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>

namespace omsley {

namespace ld = loader;

namespace {

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::string HexByte(std::uint8_t b)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

// Results of one version inquiry.
constexpr int Found = 0, NoData = -1, ReadFailed = -2;

} // namespace

// ---- pure protocol pieces ----------------------------------------------------

std::vector<std::uint8_t> TSystemWriteThr::LoaderCommand(std::uint8_t command, std::uint32_t argument)
{
    std::vector<std::uint8_t> out;
    out.reserve(ld::CommandSize);
    PutLe32(out, ld::CommandWord);
    out.push_back(command);
    PutLe32(out, argument);
    return out;
}

std::vector<std::uint8_t> TSystemWriteThr::ResidentUpload(const std::vector<std::uint8_t>& image)
{
    std::vector<std::uint8_t> out;
    out.reserve(image.size() + 8);
    PutLe32(out, static_cast<std::uint32_t>(image.size()));
    PutLe32(out, byteSum(image));
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

std::vector<std::uint8_t> TSystemWriteThr::ProgramBlock(const std::vector<std::uint8_t>& image, std::size_t k)
{
    std::vector<std::uint8_t> out(ld::ProgramBlock, 0xFF);
    const std::size_t from = k * ld::ProgramBlock;
    if (from < image.size()) {
        const std::size_t n = std::min(ld::ProgramBlock, image.size() - from);
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(from), n, out.begin());
    }
    const std::uint32_t sum = byteSum(out);
    PutLe32(out, sum);
    return out;
}

// ---- the worker ----------------------------------------------------------------

struct TSystemWriteThr::Impl {
    Impl(TNavReceiver& c, std::string p, FlashImages i, bool r, ProgressSink& s, LoaderTimings t)
        : client(c), port(c.Port()), comPort(std::move(p)), images(std::move(i)), russian(r), sink(s), timing(t)
    {
    }

    TNavReceiver& client;
    TPortIO& port;
    const std::string comPort;
    const FlashImages images;
    const bool russian;
    ProgressSink& sink;
    const LoaderTimings timing;

    std::thread worker;
    mutable std::mutex mutex;  // command, flags below
    std::condition_variable cv;
    int command = 0;
    bool commandPending = false;
    bool stopRequested = false;
    bool finished = false;
    std::atomic<int> writeResult{ResultNoVersion};

    // Reply handoff from the port's reader.
    common::Event replyEvent{common::Event::Reset::Auto};
    std::mutex replyLock;  // replyByte, block, blockCount, collecting
    std::uint8_t replyByte = 0;
    std::array<std::uint8_t, ld::ReadBlockSize> block{};
    std::size_t blockCount = 0;
    bool collecting = false;

    // Worker thread only.
    std::array<std::uint8_t, 2 * ld::ReadBlockSize> window{};
    bool loaderActive = false;
    bool streamCut = false;  // programming stopped between blocks: the loader awaits more
    TProgressInfo progress;
    TReceiverVersions versions;

    const std::string& T(TextId id) const { return text(id, russian); }

    bool Stopping() const
    {
        std::lock_guard lock(mutex);
        return stopRequested;
    }

    // A pause that a stop request cuts short; false when stopped.
    bool Pause(int ms)
    {
        std::unique_lock lock(mutex);
        return !cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopRequested; });
    }

    // Waits for an event, looking at the stop request now and then.
    bool WaitFor(common::Event& event, int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = until - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero())
                return event.wait(std::chrono::milliseconds(0));
            const auto slice = std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20));
            if (event.wait(slice))
                return true;
            if (Stopping())
                return false;
        }
    }

    void Report()
    {
        sink.AddLog(progress);
    }
    void ReportStep(const std::string& step, const std::string& status)
    {
        if (!step.empty())
            progress.StepText = "  " + step;
        progress.Status = status;
        Report();
    }
    void ReportStatus(const std::string& status) { ReportStep({}, status); }
    void ReportLine(const std::string& line, const std::string& status)
    {
        progress.StepText = line;
        progress.Status = status;
        Report();
    }
    std::string ErrorByte(std::uint8_t b) const { return T(TextId::ErrHexPrefix) + HexByte(b) + "h)"; }

    // ---- port handlers (reader thread) ----
    void InstallPromptAnswer()
    {
        port.SetOnTextFound([this](std::span<const std::uint8_t>, const std::string& matched) {
            if (matched == ld::BootPrompt)
                port.Send(std::vector<std::uint8_t>{ld::PromptAnswer});
        });
    }
    void TakeReplyByte(std::span<const std::uint8_t> chunk)
    {
        if (chunk.empty())
            return;
        {
            std::lock_guard lock(replyLock);
            replyByte = chunk[0];
        }
        replyEvent.set();
    }
    void CollectBlock(std::span<const std::uint8_t> chunk)
    {
        std::lock_guard lock(replyLock);
        if (!collecting)
            return;  // no read outstanding, or it is complete: stray bytes are dropped
        const std::size_t n = std::min(chunk.size(), block.size() - blockCount);
        std::copy_n(chunk.begin(), n, block.begin() + static_cast<std::ptrdiff_t>(blockCount));
        blockCount += n;
        if (blockCount == block.size()) {
            collecting = false;
            replyEvent.set();
        }
    }

    void ArmReply()
    {
        replyEvent.reset();
        std::lock_guard lock(replyLock);
        replyByte = 0;
    }
    // The reply byte, or nothing on a time-out. Not cut short by a stop: the
    // loader's answer to what it was sent must be taken, or it stays out of step.
    std::optional<std::uint8_t> WaitReply(int ms)
    {
        if (!replyEvent.wait(std::chrono::milliseconds(ms)))
            return std::nullopt;
        std::lock_guard lock(replyLock);
        return replyByte;
    }

    void SendCommand(std::uint8_t code, std::uint32_t argument) { port.Send(LoaderCommand(code, argument)); }

    // ---- the sequence ----
    void Execute();
    void ProcessCommands();
    int TakeCommand();
    bool WaitForCommand();
    int OpenSession();
    int EnterBootloader();
    int UploadResident();
    int EraseFlash();
    int ProgramFlash();
    void StartSystem();

    // ---- version read-back ----
    bool ReadBlock(std::uint32_t address);
    bool ReadIntoWindow(std::uint32_t address);
    int SearchBack(std::uint32_t area, std::int64_t offset, const std::string& marker);
    int ReadBootloaderVersion();
    int ReadFirmwareVersion();
    int ReadVersions();
};

void TSystemWriteThr::Impl::Execute()
{
    writeResult = ResultNoVersion;
    loaderActive = false;
    ProcessCommands();
    if (loaderActive)
        StartSystem();
    // Handlers go before the port closes; each Set waits for a call in flight.
    port.SetOnRawData(nullptr);
    port.SetOnTextFound(nullptr);
    port.SetOnPacket(nullptr);
    port.Close();
    if (!Stopping()) {
        const bool ok = writeResult == ResultSuccess;
        ReportLine(T(ok ? TextId::ExecutionFinished : TextId::ErrorAt) + TimeStamp(), "");
        sink.FinalReport(writeResult, versions);
    }
    std::lock_guard lock(mutex);
    finished = true;
}

int TSystemWriteThr::Impl::TakeCommand()
{
    std::lock_guard lock(mutex);
    commandPending = false;
    return command;
}

bool TSystemWriteThr::Impl::WaitForCommand()
{
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return commandPending || stopRequested; });
    return !stopRequested;
}

void TSystemWriteThr::Impl::ProcessCommands()
{
    while (!Stopping()) {
        const int cmd = TakeCommand();
        if (cmd != CmdReadVersions && cmd != CmdProgram)
            return;
        if (!loaderActive) {
            writeResult = OpenSession();
            if (writeResult != ResultSuccess || Stopping())
                return;
        }
        if (cmd == CmdReadVersions) {
            writeResult = ReadVersions();
            sink.ShowVersions(writeResult, versions);
            // The loader keeps running while the user decides. A command given
            // at any moment since it was taken is pending and is not lost.
            if (!WaitForCommand())
                return;
            continue;
        }
        writeResult = EraseFlash();
        if (writeResult != ResultSuccess)
            return;
        writeResult = ProgramFlash();
        if (writeResult != ResultSuccess) {
            if (Stopping() || !Pause(timing.beforeRetry))
                return;
            ReportLine(T(TextId::RepeatedExecution), "");
            writeResult = EraseFlash();
            if (writeResult != ResultSuccess)
                return;
            writeResult = ProgramFlash();
        }
        if (writeResult == ResultSuccess)
            (void)ReadVersions();  // reported in the log; the result stays success
        return;
    }
}

int TSystemWriteThr::Impl::OpenSession()
{
    int result = EnterBootloader();
    if (result == ResultSuccess && !Stopping()) {
        result = UploadResident();
        if (result == ResultSuccess)
            loaderActive = true;
    }
    return result;
}

int TSystemWriteThr::Impl::EnterBootloader()
{
    ReportStep(T(TextId::StepConnecting), "");
    const TReceiverProperties props = client.GetProperties();
    bool reopen = true;
    if (port.IsOpen()) {
        // Auto reset: the client found the receiver; have it restart into the bootloader.
        reopen = !(props.ProtocolCode == ProtocolNmea && props.BaudRate == ld::LoaderBaud);
        if (!Pause(timing.beforeRestart))
            return ResultBootloader;
        InstallPromptAnswer();
        port.SetAwaitedText(ld::RestartAck);
        client.Restart();
        if (!WaitFor(port.TextFoundEvent(), timing.restartAck)) {
            if (!Stopping())
                ReportStatus(T(TextId::ErrNoRestartAck));
            return ResultBootloader;
        }
        port.DisarmTimeout();
        if (reopen)
            port.Close();
    }
    port.SetFraming(false);
    if (reopen) {
        port.SetPortName(PortNameFromSetting(comPort));
        TComProp prop = port.ComProp();
        prop.BaudRate = ld::LoaderBaud;
        prop.Parity = 0;
        prop.StopBits = 0;
        port.SetComProp(prop);
        (void)port.Open();
    }
    if (!port.IsOpen()) {
        ReportStatus(T(TextId::ErrCouldNotOpen) + comPort);
        return ResultBootloader;
    }
    InstallPromptAnswer();
    port.SetAwaitedText(ld::BootPrompt);
    if (!Pause(timing.beforeCountdown))
        return ResultBootloader;
    for (int n = ld::CountdownSeconds; n >= 1; --n) {
        ReportStatus(std::to_string(n) + T(TextId::SecondsSuffix));
        if (WaitFor(port.TextFoundEvent(), timing.countdownTick)) {
            ReportStatus(T(TextId::StatusDone));
            return ResultSuccess;
        }
        if (Stopping())
            return ResultBootloader;
    }
    ReportStatus(T(TextId::ErrNotAnswer));
    return ResultBootloader;
}

int TSystemWriteThr::Impl::UploadResident()
{
    ReportStep(T(TextId::StepInitialization), T(TextId::StatusWaiting));
    if (!Pause(timing.beforeUpload))
        return ResultResident;
    port.SetAwaitedText(ld::LoaderReady);
    port.Send(ResidentUpload(images.ResidentImage));
    if (!WaitFor(port.TextFoundEvent(), timing.loaderReady)) {
        if (!Stopping())
            ReportStatus(T(TextId::StatusError));
        return ResultResident;
    }
    if (!Pause(timing.afterReady))
        return ResultResident;
    ReportStatus(T(TextId::StatusDone));
    return ResultSuccess;
}

int TSystemWriteThr::Impl::EraseFlash()
{
    port.SetFraming(false);
    ArmReply();
    port.SetOnRawData([this](std::span<const std::uint8_t> chunk) { TakeReplyByte(chunk); });
    SendCommand(ld::CmdErase, static_cast<std::uint32_t>(images.SystemImage.size()));
    ReportStep(T(TextId::StepErasing), T(TextId::StatusWaiting));
    const auto reply = WaitReply(timing.eraseReply);
    if (!reply) {
        ReportStatus(T(TextId::ErrNotAnswer));
        return ResultErase;
    }
    if (*reply != ld::ReplyDone) {
        ReportStatus(ErrorByte(*reply));
        return ResultErase;
    }
    ReportStatus(T(TextId::StatusDone));
    return ResultSuccess;
}

int TSystemWriteThr::Impl::ProgramFlash()
{
    const std::vector<std::uint8_t>& image = images.SystemImage;
    const std::size_t length = image.size();
    // The percentage follows the image length (single precision, as it always
    // did): the last block can take it past 100.
    const float step = 100.0f / (static_cast<float>(length) / 1024.0f);
    float percent = 0.0f;
    ReportStep(T(TextId::StepProgramming), "0%");
    std::size_t k = 0;
    for (std::size_t p = 0; p < length; p += ld::ProgramBlock, ++k) {
        if (Stopping()) {
            streamCut = true;
            return ResultProgram;
        }
        ArmReply();
        port.Send(ProgramBlock(image, k));
        percent += step;
        ReportStatus(std::to_string(static_cast<long long>(percent)) + "%");
        const auto reply = WaitReply(timing.blockReply);
        if (!reply) {
            ReportStatus(T(TextId::ErrNotAnswer));
            return ResultProgram;
        }
        if (*reply == ld::ReplyNoMore)
            break;
        if (*reply != ld::ReplyDone) {
            ReportStatus(ErrorByte(*reply));
            return ResultProgram;
        }
    }
    ArmReply();
    std::vector<std::uint8_t> sum;
    PutLe32(sum, images.ImageSum);
    port.Send(sum);
    ReportStatus(T(TextId::StatusCrcChecking));
    const auto reply = WaitReply(timing.sumReply);
    if (reply && *reply == ld::ReplySumOk) {
        ReportStatus(T(TextId::StatusDone));
        return ResultSuccess;
    }
    ReportStatus(ErrorByte(reply.value_or(0)));
    return ResultProgram;
}

void TSystemWriteThr::Impl::StartSystem()
{
    // Not cut short by a stop: the receiver must leave the loader. A loader left
    // waiting for the rest of the image needs the retry's silence to drop it first.
    int pause = Stopping() ? 0 : timing.beforeStart;
    if (streamCut)
        pause = timing.beforeRetry;
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    SendCommand(ld::CmdStart, 0);
    ReportStep(T(TextId::StepSystemRestarting), T(TextId::StatusDone));
}

// ---- version read-back ---------------------------------------------------------

bool TSystemWriteThr::Impl::ReadBlock(std::uint32_t address)
{
    port.SetFraming(false);
    {
        // Every read starts empty: late bytes of an earlier read are not kept.
        std::lock_guard lock(replyLock);
        blockCount = 0;
        collecting = true;
    }
    replyEvent.reset();
    port.SetOnRawData([this](std::span<const std::uint8_t> chunk) { CollectBlock(chunk); });
    SendCommand(ld::CmdRead, address);
    const bool ok = WaitFor(replyEvent, timing.readReply);
    std::lock_guard lock(replyLock);
    collecting = false;
    return ok && blockCount == block.size();
}

bool TSystemWriteThr::Impl::ReadIntoWindow(std::uint32_t address)
{
    if (!ReadBlock(address))
        return false;
    std::copy_n(window.begin(), ld::ReadBlockSize, window.begin() + ld::ReadBlockSize);
    std::lock_guard lock(replyLock);
    std::copy(block.begin(), block.end(), window.begin());
    return true;
}

namespace {
int FindBytes(std::span<const std::uint8_t> bytes, const std::string& text)
{
    auto it = std::search(bytes.begin(), bytes.end(), text.begin(), text.end(),
                          [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); });
    return it == bytes.end() ? -1 : static_cast<int>(it - bytes.begin());
}
} // namespace

// Looks for the marker from offset down to the area's first block, through a
// window of two consecutive blocks so that a marker across their border is found.
int TSystemWriteThr::Impl::SearchBack(std::uint32_t area, std::int64_t offset, const std::string& marker)
{
    window.fill(0);
    if (!ReadIntoWindow(area + static_cast<std::uint32_t>(offset)))
        return ReadFailed;
    if (offset == 0) {
        const int k = FindBytes(window, marker);
        return k >= 0 ? k : NoData;
    }
    while (offset > 0) {
        offset = std::max<std::int64_t>(0, offset - static_cast<std::int64_t>(ld::ReadBlockSize));
        if (!ReadIntoWindow(area + static_cast<std::uint32_t>(offset)))
            return ReadFailed;
        const int k = FindBytes(window, marker);
        if (k >= 0)
            return static_cast<int>(offset) + k;
    }
    return NoData;
}

int TSystemWriteThr::Impl::ReadBootloaderVersion()
{
    ReportStep(T(TextId::StepBootloaderInquiry), T(TextId::StatusWaiting));
    versions.Bootloader = {};
    auto erased = [&] {
        std::lock_guard lock(replyLock);
        return std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0xFF; });
    };
    std::int64_t end = -1;
    for (int i = 0; i < ld::BootloaderScanBlocks; ++i) {
        const std::int64_t offset = static_cast<std::int64_t>(i) * ld::ReadBlockSize;
        if (!ReadBlock(ld::BootloaderArea + static_cast<std::uint32_t>(offset)))
            return ReadFailed;
        if (erased()) {
            end = offset;
            break;
        }
    }
    // No end within the scan, or nothing written at all: nothing to search.
    const int p = end > 0 ? SearchBack(ld::BootloaderArea, end - ld::ReadBlockSize, ld::BootloaderMarker) : NoData;
    if (p == ReadFailed)
        return ReadFailed;
    if (p == NoData) {
        ReportStatus(T(TextId::StatusNoData));
        return NoData;
    }
    if (!ReadBlock(ld::BootloaderArea + static_cast<std::uint32_t>(p)))
        return ReadFailed;
    std::string record;
    {
        std::lock_guard lock(replyLock);
        const std::size_t from = std::char_traits<char>::length(ld::BootloaderMarker);
        record = descriptorField(block, from, 31);
    }
    auto part = [&](std::size_t at, std::size_t n) { return at < record.size() ? record.substr(at, n) : std::string(); };
    versions.Bootloader.Version = part(16, 5);
    std::string date = trimText(part(21, 8));
    std::replace(date.begin(), date.end(), '.', '/');
    versions.Bootloader.Date = date;
    ReportStatus(T(TextId::StatusDone) + "  .::" + versions.Bootloader.Version + "::" + versions.Bootloader.Date +
                 "::.");
    return Found;
}

int TSystemWriteThr::Impl::ReadFirmwareVersion()
{
    ReportStep(T(TextId::StepFirmwareInquiry), T(TextId::StatusWaiting));
    versions.Firmware = {};
    auto erased = [&] {
        std::lock_guard lock(replyLock);
        return std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0xFF; });
    };
    const std::uint32_t probe = ld::FirmwareArea + ld::ProbeDistance;
    if (!ReadBlock(probe))
        return ReadFailed;
    const bool downwards = erased();
    const std::int64_t stepSize = downwards ? -std::int64_t(ld::ReadBlockSize) : std::int64_t(ld::ReadBlockSize);
    std::int64_t d = 0;
    bool stopped = false;
    while ((d < 0 ? -d : d) < std::int64_t(ld::ProbeDistance)) {
        d += stepSize;
        if (!ReadBlock(static_cast<std::uint32_t>(probe + d)))
            return ReadFailed;
        if (erased() != downwards) {
            stopped = true;
            break;
        }
    }
    const int p = stopped ? SearchBack(ld::FirmwareArea, std::int64_t(ld::ProbeDistance) + d, ld::DescriptorMarker)
                          : NoData;
    if (p == ReadFailed)
        return ReadFailed;
    if (p == NoData) {
        ReportStatus(T(TextId::StatusNoData));
        return NoData;
    }
    if (!ReadBlock(ld::FirmwareArea + static_cast<std::uint32_t>(p)))
        return ReadFailed;
    {
        std::lock_guard lock(replyLock);
        std::span<const std::uint8_t> descriptor(block.data(), ld::DescriptorSize);
        versions.Firmware.Version = descriptorField(descriptor, 26, 3) + "." + descriptorField(descriptor, 29, 3);
        versions.Firmware.Date = ShortBuildDate(descriptorField(descriptor, 32, 12));
        versions.Firmware.Time = descriptorField(descriptor, 44, 9);
    }
    ReportStatus(T(TextId::StatusDone) + "  .::" + versions.Firmware.Version + "::" + versions.Firmware.Date + "::.");
    return Found;
}

int TSystemWriteThr::Impl::ReadVersions()
{
    const int boot = ReadBootloaderVersion();
    const int firmware = ReadFirmwareVersion();
    return boot == Found || firmware == Found ? ResultSuccess : ResultNoVersion;
}

// ---- public face ---------------------------------------------------------------

TSystemWriteThr::TSystemWriteThr(TNavReceiver& client, std::string comPort, FlashImages images, bool russianUI,
                                 ProgressSink& sink, LoaderTimings timings)
    : m_impl(std::make_unique<Impl>(client, std::move(comPort), std::move(images), russianUI, sink, timings))
{
}

TSystemWriteThr::~TSystemWriteThr()
{
    Stop();
}

void TSystemWriteThr::SetWriteCommand(int command)
{
    bool start = false;
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->command = command;
        m_impl->commandPending = true;
        start = !m_impl->worker.joinable() && !m_impl->finished && !m_impl->stopRequested;
        if (start)
            m_impl->worker = std::thread([impl = m_impl.get()] { impl->Execute(); });
    }
    m_impl->cv.notify_all();
}

void TSystemWriteThr::Stop()
{
    std::thread worker;
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopRequested = true;
        if (m_impl->worker.joinable() && m_impl->worker.get_id() != std::this_thread::get_id())
            worker = std::move(m_impl->worker);
    }
    m_impl->cv.notify_all();
    if (worker.joinable())
        worker.join();
}

bool TSystemWriteThr::Finished() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->finished;
}

int TSystemWriteThr::WriteResult() const
{
    return m_impl->writeResult.load();
}

} // namespace omsley
