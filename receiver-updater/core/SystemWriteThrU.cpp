/*
 * Runs the flashing sequence on a worker thread started by the first SetWriteCommand: a loader
 * session is opened (restart into the bootloader, resident upload), then versions are read or the
 * flash is erased, programmed and checked, and the closing steps start the system and close the
 * port. Each step sends through the port and waits on an event the port's reader thread sets from
 * its handlers; Stop and link faults set the same event through waitingOn. Step results end in
 * writeResult, which the sink gets at the end unless a stop was asked for.
 */
#include "core/SystemWriteThrU.h"

#include "core/DMU.h"
#include "core/SystemWriteThrImpl.h"

#include <algorithm>
#include <cstdio>

namespace omsley {

namespace ld = loader;

namespace {

// Appends v low byte first: 0x01020304 becomes 04 03 02 01.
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

} // namespace

// ---- pure protocol pieces ----------------------------------------------------

std::vector<std::uint8_t> TSystemWriteThr::LoaderCommand(std::uint8_t command, std::uint32_t argument)
{
    std::vector<std::uint8_t> out;
    out.reserve(ld::CommandSize);
    // Command word, command byte, then argument, both words little-endian: nine bytes.
    PutLe32(out, ld::CommandWord);
    out.push_back(command);
    PutLe32(out, argument);
    return out;
}

std::vector<std::uint8_t> TSystemWriteThr::ResidentUpload(const std::vector<std::uint8_t>& image)
{
    std::vector<std::uint8_t> out;
    out.reserve(image.size() + 8);
    // Image length and byte sum as little-endian words, then the image itself.
    PutLe32(out, static_cast<std::uint32_t>(image.size()));
    PutLe32(out, byteSum(image));
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

std::vector<std::uint8_t> TSystemWriteThr::ProgramBlock(const std::vector<std::uint8_t>& image, std::size_t k)
{
    // Block k padded with 0xFF to a full block (all 0xFF when k lies past the end), then the sum
    // of the padded block, so the padding counts in it.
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

// ---- replies -------------------------------------------------------------------

std::string TSystemWriteThr::Impl::ErrorByte(std::uint8_t b) const
{
    return T(TextId::ErrHexPrefix) + HexByte(b) + "h)";
}

void TSystemWriteThr::Impl::InstallPromptAnswer()
{
    // Runs on the reader thread: each match of the boot prompt queues the one-byte answer; other
    // matched texts are ignored. Replaces any earlier text handler.
    port.SetOnTextFound([this](std::span<const std::uint8_t>, const std::string& matched) {
        if (matched == ld::BootPrompt)
            port.Send(std::vector<std::uint8_t>{ld::PromptAnswer});
    });
}

void TSystemWriteThr::Impl::TakeReplyByte(std::span<const std::uint8_t> chunk)
{
    if (chunk.empty())
        return;
    {
        std::lock_guard lock(replyLock);
        replyByte = chunk[0];
        replied = true;
    }
    replyEvent.set();
}

void TSystemWriteThr::Impl::ArmReply()
{
    // Called before each send, so neither a set event nor a byte from an earlier exchange passes
    // for the new reply.
    replyEvent.reset();
    std::lock_guard lock(replyLock);
    replyByte = 0;
    replied = false;
}

std::optional<std::uint8_t> TSystemWriteThr::Impl::WaitReply(int ms)
{
    // The deadline is taken first, so owedUntil records when this reply's own time-out ends; only
    // a stop records it, not a plain time-out.
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    if (!WaitFor(replyEvent, ms)) {
        if (Stopping())
            owedUntil = until;
        return std::nullopt;
    }
    std::lock_guard lock(replyLock);
    return replyByte;
}

int TSystemWriteThr::Impl::StepFailed(int code, const std::string& timeoutStatus)
{
    bool stopped = false, lost = false;
    {
        std::lock_guard lock(mutex);
        stopped = stopRequested;
        lost = portLost;
    }
    const bool cut = WriteCut();
    // A stop stays quiet, a lost port wins over a cut write, and a cut write over the time-out
    // text; only the lost port changes the result code.
    if (stopped)
        return code;
    if (lost) {
        ReportStatus(T(TextId::ErrPortLost));
        return ResultPortLost;
    }
    if (cut)
        ReportStatus(T(TextId::ErrNotSent));
    else if (!timeoutStatus.empty())
        ReportStatus(timeoutStatus);
    return code;
}

void TSystemWriteThr::Impl::SettleLoader()
{
    if (owedUntil) {
        // Not cut short: the loader's answer to what it was sent must come out
        // before the next command goes in, or the loader stays out of step. But a
        // stopped run gives the port up soon: an erase may owe its reply for half a minute.
        Clock::time_point stopped;
        {
            std::lock_guard lock(mutex);
            stopped = stoppedAt;
        }
        // Waits until the reply's own time-out or owedAfterStop past the stop, whichever is first:
        // a stop 2 s into a 30 s erase wait with owedAfterStop 3000 waits at most 3 s past the
        // stop.
        WaitOwedReply(std::min(*owedUntil, stopped + std::chrono::milliseconds(timing.owedAfterStop)));
        owedUntil.reset();
    }
    std::unique_lock lock(mutex);
    // The stop is already set, so only a lost port cuts this pause short; a loader still awaiting
    // image bytes gets beforeRetry, the silence after which it drops them.
    cv.wait_for(lock, std::chrono::milliseconds(inImageStream ? timing.beforeRetry : timing.beforeStart),
                [&] { return portLost; });
}

void TSystemWriteThr::Impl::WaitOwedReply(Clock::time_point until)
{
    for (;;) {
        {
            std::lock_guard lock(replyLock);
            // replied stays set once the byte came, so a reply that arrived earlier ends the wait
            // at once.
            if (replied)
                return;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0)
            return;
        {
            std::lock_guard lock(mutex);
            if (portLost)
                return;
            // A hang-up sets the event through waitingOn and ends the loop at the next check; a
            // cut write also wakes it, and the loop waits again for what time is left.
            waitingOn = &replyEvent;
        }
        (void)replyEvent.wait(left);
        std::lock_guard lock(mutex);
        waitingOn = nullptr;
    }
}

void TSystemWriteThr::Impl::WatchPort()
{
    // The ticket is taken first, so cuts from before this run do not count against it.
    exchange = port.Ticket();
    port.SetOnHangUp([this] { NoteLinkFault(true); });
    port.SetOnWriteCut([this] { NoteLinkFault(false); });
    // A hang-up raised before the handler was set would be missed otherwise; HungUp holds until
    // the next Open.
    if (port.HungUp())
        NoteLinkFault(true);  // gone before the thread listened (just after the receiver answered)
}

void TSystemWriteThr::Impl::Execute()
{
    writeResult = ResultNoVersion;
    loaderActive = false;
    WatchPort();
    ProcessCommands();
    if (PortLost())
        writeResult = ResultPortLost;
    {
        std::lock_guard lock(mutex);
        // leftWork ends the wait in Stop(limit): only the closing steps remain.
        leftWork = true;
    }
    cv.notify_all();
    if (loaderActive && !PortLost())
        StartSystem();
    // Handlers go before the port closes; each Set waits for a call in flight.
    port.SetOnRawData(nullptr);
    port.SetOnTextFound(nullptr);
    port.SetOnPacket(nullptr);
    port.SetOnHangUp(nullptr);
    port.SetOnWriteCut(nullptr);
    port.Close();
    // After a stop nothing is reported; otherwise the last log line and the final report go out
    // before finished is set.
    if (!Stopping()) {
        const bool ok = writeResult == ResultSuccess;
        ReportLine(T(ok ? TextId::ExecutionFinished : TextId::ErrorAt) + TimeStamp(), "");
        sink.FinalReport(writeResult, versions);
    }
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    cv.notify_all();
}

int TSystemWriteThr::Impl::TakeCommand()
{
    std::lock_guard lock(mutex);
    // A later SetWriteCommand overwrites the stored command, so only the latest one is taken.
    commandPending = false;
    return command;
}

bool TSystemWriteThr::Impl::WaitForCommand()
{
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return commandPending || stopRequested || portLost; });
    return !stopRequested && !portLost;
}

void TSystemWriteThr::Impl::ProcessCommands()
{
    // The first pass takes the command that started the thread; any command other than reading
    // versions or programming ends the run.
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
            if (Stopping() || PortLost())
                return;  // no report after a stop; the end reports a lost port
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
        if (writeResult == ResultProgram) {  // never after a lost port
            // One retry only, after a beforeRetry pause that a stop or lost port cuts short: the
            // whole erase and programming again.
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
    // loaderActive is set only after a successful upload, so Execute sends the start command only
    // to an uploaded loader.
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
            return StepFailed(ResultBootloader, {});
        InstallPromptAnswer();
        port.SetAwaitedText(ld::RestartAck);
        // A fresh ticket, so a write cut during the restart ends the wait early.
        exchange = port.Ticket();
        client.Restart();
        if (!WaitFor(port.TextFoundEvent(), timing.restartAck))
            return StepFailed(ResultBootloader, T(TextId::ErrNoRestartAck));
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
    // The Open result is not checked: IsOpen decides, and covers a kept port as well.
    if (!port.IsOpen()) {
        ReportStatus(T(TextId::ErrCouldNotOpen) + comPort);
        return ResultBootloader;
    }
    InstallPromptAnswer();
    port.SetAwaitedText(ld::BootPrompt);
    if (!Pause(timing.beforeCountdown))
        return StepFailed(ResultBootloader, {});
    // Each of CountdownSeconds ticks waits countdownTick for the boot prompt; the event is set
    // after the handler has queued the answer.
    for (int n = ld::CountdownSeconds; n >= 1; --n) {
        ReportStatus(std::to_string(n) + T(TextId::SecondsSuffix));
        if (WaitFor(port.TextFoundEvent(), timing.countdownTick)) {
            ReportStatus(T(TextId::StatusDone));
            return ResultSuccess;
        }
        // A tick that only timed out goes on to the next; a stop, lost port or cut write ends the
        // countdown.
        if (Interrupted())
            return StepFailed(ResultBootloader, {});
    }
    ReportStatus(T(TextId::ErrNotAnswer));
    return ResultBootloader;
}

int TSystemWriteThr::Impl::UploadResident()
{
    ReportStep(T(TextId::StepInitialization), T(TextId::StatusWaiting));
    if (!Pause(timing.beforeUpload))
        return StepFailed(ResultResident, {});
    // Set before the upload goes out, so a quick ready message is not missed.
    port.SetAwaitedText(ld::LoaderReady);
    Send(ResidentUpload(images.ResidentImage));
    if (!WaitFor(port.TextFoundEvent(), timing.loaderReady))
        return StepFailed(ResultResident, T(TextId::StatusError));
    if (!Pause(timing.afterReady))
        return StepFailed(ResultResident, {});
    ReportStatus(T(TextId::StatusDone));
    return ResultSuccess;
}

int TSystemWriteThr::Impl::EraseFlash()
{
    port.SetFraming(false);
    ArmReply();
    port.SetOnRawData([this](std::span<const std::uint8_t> chunk) { TakeReplyByte(chunk); });
    // Set before sending, since from the erase command on the loader expects image bytes; a
    // time-out leaves it set, and only an error reply clears it.
    inImageStream = true;
    SendCommand(ld::CmdErase, static_cast<std::uint32_t>(images.SystemImage.size()));
    ReportStep(T(TextId::StepErasing), T(TextId::StatusWaiting));
    const auto reply = WaitReply(timing.eraseReply);
    if (!reply)
        return StepFailed(ResultErase, T(TextId::ErrNotAnswer));
    if (*reply != ld::ReplyDone) {
        inImageStream = false;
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
        if (Interrupted())
            return StepFailed(ResultProgram, {});
        ArmReply();
        Send(ProgramBlock(image, k));
        percent += step;
        ReportStatus(std::to_string(static_cast<long long>(percent)) + "%");
        const auto reply = WaitReply(timing.blockReply);
        if (!reply)
            return StepFailed(ResultProgram, T(TextId::ErrNotAnswer));
        // The loader wants no more blocks: programming stops early and the sum follows.
        if (*reply == ld::ReplyNoMore)
            break;
        if (*reply != ld::ReplyDone) {
            inImageStream = false;
            ReportStatus(ErrorByte(*reply));
            return ResultProgram;
        }
    }
    if (Interrupted())
        return StepFailed(ResultProgram, {});
    ArmReply();
    std::vector<std::uint8_t> sum;
    PutLe32(sum, images.ImageSum);
    Send(sum);
    ReportStatus(T(TextId::StatusCrcChecking));
    const auto reply = WaitReply(timing.sumReply);
    // No reply and no interruption is a time-out, reported below as error byte 00h; any reply ends
    // the image stream.
    if (!reply && Interrupted())
        return StepFailed(ResultProgram, {});
    if (reply)
        inImageStream = false;
    if (reply && *reply == ld::ReplySumOk) {
        ReportStatus(T(TextId::StatusDone));
        return ResultSuccess;
    }
    ReportStatus(ErrorByte(reply.value_or(0)));
    return ResultProgram;
}

void TSystemWriteThr::Impl::StartSystem()
{
    // After a stop the loader may still owe a reply or await image bytes: both
    // are let out first, or it would not take the start command for one.
    if (Stopping())
        SettleLoader();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(timing.beforeStart));
    // Without a stop the pause before it was a plain sleep that nothing cuts short.
    SendCommand(ld::CmdStart, 0);
    // Done only once the command has left whole.
    std::string status = T(TextId::StatusDone);
    // The start command's ticket tells whether it left whole; a hang-up is told apart from a cut
    // write.
    if (!port.WaitSent(exchange, TPortIO::DrainLimit))
        status = T(port.HungUp() ? TextId::ErrPortLost : TextId::ErrNotSent);
    ReportStep(T(TextId::StepSystemRestarting), status);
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
        // Only the first call starts the worker, none after it finished or after a stop; later
        // calls store the command and wake a worker waiting in WaitForCommand.
        start = !m_impl->worker.joinable() && !m_impl->finished && !m_impl->stopRequested;
        if (start)
            m_impl->worker = std::thread([impl = m_impl.get()] { impl->Execute(); });
    }
    m_impl->cv.notify_all();
}

void TSystemWriteThr::Stop()
{
    m_impl->RequestStop();
    std::thread worker;
    {
        std::lock_guard lock(m_impl->mutex);
        // The worker is moved out under the mutex and joined outside it, since Execute takes the
        // mutex to finish; on the worker's own thread it is not joined.
        if (m_impl->worker.joinable() && m_impl->worker.get_id() != std::this_thread::get_id())
            worker = std::move(m_impl->worker);
    }
    if (worker.joinable())
        worker.join();
}

bool TSystemWriteThr::Stop(std::chrono::milliseconds limit)
{
    m_impl->RequestStop();
    std::thread worker;
    {
        std::unique_lock lock(m_impl->mutex);
        if (!m_impl->worker.joinable())
            return true;
        if (m_impl->worker.get_id() == std::this_thread::get_id())
            return false;
        // Its closing steps (the receiver out of the loader, the port closed)
        // need nobody: they are not waited for.
        if (!m_impl->cv.wait_for(lock, limit, [&] { return m_impl->finished || m_impl->leftWork; }) ||
            !m_impl->finished)
            return false;
        // Reached only once finished is set; a time-out, or leftWork without finished, returned
        // false above and left the thread to a later Stop or the destructor.
        worker = std::move(m_impl->worker);
    }
    worker.join();  // it has returned from its work: no wait
    return true;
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
