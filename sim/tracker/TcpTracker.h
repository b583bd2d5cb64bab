#pragma once
// A tracker that fetches firmware from the upgrade server over TCP, written from
// the tracker's side: its own request builder, frame parser and checksum. It
// asks for a file by name, answers every frame with "&UPDASR,<device>,<s>\r\n"
// (the status at index 15), checks each frame's checksum and lengths, and
// rebuilds the file. Faults on request: writes split with a pause, silence,
// a disconnect in the middle, garbage and huge lines (sendRaw).
//
// Blocking sockets with time-outs: run it on its own thread while the server
// runs its event loop.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// One &UPDASQ frame as the tracker parsed it.
struct UpdateFrameSeen {
    std::string adminCode;
    std::string deviceId;
    int updateId = 0;
    std::optional<std::uint32_t> lengthField;  // none in a data frame without payload
    std::string payload;
    std::string raw;  // the frame's bytes, '&' through LF
};

// Parses one frame from the front of `bytes` by its structure (a data payload
// may hold CR, LF, commas and NUL). Returns the bytes used, 0 when more bytes
// are needed; sets `error` (and returns 0) when the bytes are not a valid frame.
std::size_t parseUpdateFrame(std::string_view bytes, UpdateFrameSeen& frame, std::string& error);

// The tracker's own request line: "&UPDASQ,<admin>,<device>,1,<len6>,<name>,<xor>\r\n".
std::string buildRequestLine(std::string_view adminCode, std::string_view deviceId, std::string_view fileName);
std::string buildReplyLine(std::string_view deviceId, int status);

struct TcpTrackerOptions {
    std::string adminCode = "1234567";
    std::string deviceId = "000001";
    // Every write is cut in two at this byte (0: written whole), with a pause.
    std::size_t splitAt = 0;
    std::chrono::milliseconds splitPause{30};
    bool replyToFrame2 = false;  // also answer frame 2 (with status 2, which the server only logs)
    std::chrono::milliseconds frameTimeout{10000};
};

// What a download got so far; a later call (or another tracker after a
// reconnect) can continue it.
struct DownloadState {
    std::string requestedName;
    std::optional<std::uint32_t> announcedLength;  // from frame 3
    std::string fileName;                          // from frame 3
    std::string data;                              // the rebuilt file
    int dataFrames = 0;
    bool lastBlockSeen = false;
    bool complete = false;  // frame 5 seen and answered with status 5
    std::vector<std::string> frames;  // raw frames received, in order
    std::string error;                // the first protocol error seen
};

class TcpTracker {
public:
    explicit TcpTracker(TcpTrackerOptions options = {});
    ~TcpTracker();
    TcpTracker(const TcpTracker&) = delete;
    TcpTracker& operator=(const TcpTracker&) = delete;

    bool connect(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    void disconnect();
    bool isConnected() const { return m_fd >= 0; }

    // Writes bytes as the options say (split or whole); false when the link is gone.
    bool send(std::string_view bytes);
    // Writes bytes whole, ignoring the split option.
    bool sendRaw(std::string_view bytes);
    // Writes as much of `bytes` as the server takes before the time-out (a peer
    // that floods and never reads); returns how many bytes went out.
    std::size_t sendFor(std::string_view bytes, std::chrono::milliseconds timeout);

    // Waits for the next frame; nullopt on time-out, EOF or a malformed frame (see lastError()).
    std::optional<UpdateFrameSeen> readFrame(std::chrono::milliseconds timeout);
    // True when the server closes the connection within the time-out (all data read and discarded).
    bool waitForEof(std::chrono::milliseconds timeout);
    const std::string& lastError() const { return m_error; }

    // Sends the request and reads frames 2 and 3; answers frame 3 with status 3.
    bool requestFile(std::string_view name, DownloadState& state);
    // Reads and answers frames until frame 5 was answered, or `maxDataFrames`
    // data frames were read; the last of those is NOT answered (the tracker
    // falls silent). Returns false on a protocol error or a time-out.
    bool continueDownload(DownloadState& state, int maxDataFrames = -1);
    bool download(std::string_view name, DownloadState& state);

    bool reply(int status);

private:
    bool checkFrame(const UpdateFrameSeen& frame, int expectedId, DownloadState& state);
    bool fail(DownloadState& state, std::string error);

    TcpTrackerOptions m_options;
    int m_fd = -1;
    std::string m_inbox;
    std::string m_error;
};

// Bytes that look nothing like a tracker line, CR LF pairs among them.
std::string garbageBytes(std::size_t count, std::uint32_t seed);

} // namespace sim
