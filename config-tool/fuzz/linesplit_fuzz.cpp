// Arbitrary received bytes, cut into reads of arbitrary sizes, through the
// line splitter and the dispatcher's routing with recording dialogs. The
// pieces must add up to the input, and no piece may lose its CR LF.
#include "core/LineDispatcher.h"
#include "core/LineSplitter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// One object plays the main dialog and every handler, so each line lands here whichever handler
// the dispatcher routes it to.
struct Sinks : MainDialogSink,
               ConfigurationHandler,
               HistoryLogHandler,
               PortControlHandler,
               ReportRequestHandler,
               FlashHandler,
               SatelliteViewHandler {
    std::size_t bytes = 0;
    void note(std::string_view s) { bytes += s.size(); }
    void AppendLog(std::string_view t) override { note(t); }
    void ShowAdminCode(const std::string& c) override
    {
        // Aborts unless the shown code is exactly seven characters with no comma. The dispatcher
        // must never show a code in any other form.
        if (c.size() != 7 || c.find(',') != std::string::npos)
            std::abort();
    }
    void OnConfgrReply(std::string_view l) override { note(l); }
    void OnConfsrReply(std::string_view l) override { note(l); }
    std::string LastConfsq() const override { return "&CONFSQ,ADMIN12,2,2,1,150,ADMIN12\r\n"; }
    void SetStatusText(const std::string&) override {}
    void AppendHistoryLog(std::string_view l) override { note(l); }
    void AppendPortControlLog(std::string_view l) override { note(l); }
    void AppendReportLog(std::string_view l) override { note(l); }
    void OnUpdasq(std::string_view l) override { note(l); }
    void OnUpdasr(std::string_view l) override { note(l); }
    void SetTtfText(std::string_view t) override { note(t); }
    void AppendSentence(std::string_view l) override { note(l); }
    void ParseSentence(NmeaRecord, std::string_view) override {}
};

struct NullNotifier : common::Notifier {
    // Every box answers Ok at once, so no dispatch path waits for a user.
    common::BoxResult show(const common::BoxRequest&) override { return common::BoxResult::Ok; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Two header bytes are needed: data[0] carries the mode bits and data[1] the read size.
    if (size < 2)
        return 0;
    const std::uint8_t mode = data[0];
    // The read size runs from 1 to 256, so it is never zero and the loop always advances. For
    // example, data[1] = 0 feeds one byte per read.
    const std::size_t chunk = 1 + data[1];
    data += 2;
    size -= 2;

    Sinks sinks;
    DialogDirectory directory;
    // The main sink is always registered. Bit 0 adds the other handlers, so routing is tried both
    // with and without them.
    directory.Register(static_cast<MainDialogSink*>(&sinks));
    if (mode & 1) {
        directory.Register(static_cast<ConfigurationHandler*>(&sinks));
        directory.Register(static_cast<HistoryLogHandler*>(&sinks));
        directory.Register(static_cast<PortControlHandler*>(&sinks));
        directory.Register(static_cast<ReportRequestHandler*>(&sinks));
        directory.Register(static_cast<FlashHandler*>(&sinks));
        directory.Register(static_cast<SatelliteViewHandler*>(&sinks));
    }
    PlainAdminCodeStore record;
    NullNotifier notifier;
    LineDispatcher dispatcher(directory, record, notifier);
    // Bit 1 turns the display off, and bit 2 marks a port-control request as sent before any input
    // arrives.
    dispatcher.SetDisplayMode(mode & 2 ? LineDispatcher::kDisplayOff : LineDispatcher::kDisplayOn);
    if (mode & 4)
        dispatcher.NotePortControlSent("10");

    LineSplitter splitter;
    LineBatch batch;
    std::string rebuilt;
    // Pieces are checked and collected before dispatch, so a broken piece is caught at the
    // splitter's output.
    const auto take = [&] {
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const std::string_view piece = batch[i];
            // The splitter must never emit an empty piece.
            if (piece.empty())
                std::abort();
            rebuilt.append(piece);
        }
        dispatcher.DispatchBatch(batch);
    };
    // The last read may be shorter than the chunk: 10 bytes with a chunk of 4 give reads of 4, 4
    // and 2.
    for (std::size_t at = 0; at < size; at += chunk) {
        const std::size_t n = size - at < chunk ? size - at : chunk;
        splitter.SplitLines(std::string_view(reinterpret_cast<const char*>(data + at), n), batch);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const std::string_view piece = batch[i];
            // Every piece must end in CR LF, except one longer than the carry limit.
            if (piece.size() < 2 || piece.substr(piece.size() - 2) != "\r\n")
                if (piece.size() <= LineSplitter::kMaxCarry)
                    std::abort();  // only an oversized carry may come out without CR LF
        }
        take();
    }
    // After the last read, an unterminated tail is flushed and dispatched, so no input stays held
    // back.
    if (splitter.FlushTail(batch))
        take();
    // The pieces joined together must equal the input byte for byte: nothing dropped, doubled or
    // reordered.
    if (rebuilt != std::string_view(reinterpret_cast<const char*>(data), size))
        std::abort();
    // Whatever the bytes, the first PRN must come out within 0..99.
    const auto prn = LineDispatcher::GngsaFirstPrn(std::string_view(reinterpret_cast<const char*>(data), size));
    if (prn < 0 || prn > 99)
        std::abort();
    return 0;
}
