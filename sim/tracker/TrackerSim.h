#pragma once
// The simulated tracker: the device end of a pseudo-terminal. It records every
// byte it receives, sends whatever a test scripts (in chosen chunks with
// chosen gaps, XON/XOFF, bulk streams, garbage and NUL bytes) and answers
// request lines through responders registered per request keyword.
// Behaviours (configuration, history, port control, ...) live in their own
// files as functions that register responders on a TrackerSim.
// It parses lines itself and shares no protocol code with the tool.
#include "platform/Pty.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sim {

// One request line as the tracker reads it.
struct TrackerRequest {
    std::string line;                 // without its CR LF
    std::string keyword;              // the text before the first comma (the whole line when none)
    std::vector<std::string> fields;  // the texts after it, split at commas
};

TrackerRequest parseTrackerLine(std::string_view line);

class TrackerSim;
// Runs on the simulator's reader thread; answers through sim.send...().
using Responder = std::function<void(const TrackerRequest& request, TrackerSim& sim)>;

// Binary frames that share the line's start with requests but may hold CR LF
// in their data, so they never pass the line splitter. Bytes that begin a line
// with `prefix` are collected until `frameSize` (given what has arrived, the
// frame at its start) returns the frame's size, 0 while it is incomplete; then
// `take` gets the whole frame on the reader thread. `frameSize` may also
// return the size of garbage to drop: `take` gets it the same way.
struct FrameRoute {
    std::string prefix;
    std::function<std::size_t(std::string_view received)> frameSize;
    std::function<void(std::string_view frame, TrackerSim& sim)> take;
};

class TrackerSim {
public:
    static constexpr std::uint8_t kXon = 0x11;
    static constexpr std::uint8_t kXoff = 0x13;

    TrackerSim();   // throws when no pseudo-terminal can be had
    ~TrackerSim();
    TrackerSim(const TrackerSim&) = delete;
    TrackerSim& operator=(const TrackerSim&) = delete;

    // What the tool opens.
    const std::string& portPath() const { return m_pty.slavePath(); }
    // True while the tool has the port open (it holds it exclusively).
    bool toolAttached() const { return m_pty.slaveHeldExclusively(); }

    // --- sending (any thread; sends never interleave) ---
    bool send(std::string_view bytes);
    bool sendLine(std::string_view text);  // adds CR LF
    // Sends in pieces of `chunk` bytes with `gap` between them.
    bool sendChunked(std::string_view bytes, std::size_t chunk, std::chrono::milliseconds gap);
    bool sendXoff();  // holds the tool's output
    bool sendXon();   // releases it
    // A deterministic stream of `count` bytes that holds every byte value but
    // XON and XOFF (the tool's line discipline takes those as flow control).
    static std::string bulkPattern(std::size_t count, std::uint32_t seed = 1);

    // --- what was received (raw, XON/XOFF from the tool's line discipline included) ---
    std::string received() const;
    std::size_t receivedSize() const;
    void clearReceived();
    bool waitForReceived(std::string_view needle, std::chrono::milliseconds timeout) const;
    bool waitForSize(std::size_t count, std::chrono::milliseconds timeout) const;
    // Complete request lines, in order (0x11/0x13 ignored).
    std::vector<TrackerRequest> requests() const;
    bool waitForRequest(std::string_view keyword, std::chrono::milliseconds timeout) const;

    // --- responders ---
    // The responder for lines whose keyword is exactly `keyword` (replaces an earlier one).
    void onRequest(const std::string& keyword, Responder responder);
    // A scripted answer: these lines (CR LF added to each) for every such request.
    void replyWith(const std::string& keyword, std::vector<std::string> lines);
    // Returns once no responder call is running any more (unless called from
    // one), so the responder's owner may be destroyed right after.
    void removeResponder(const std::string& keyword);
    // Called for lines that no responder takes (e.g. to print them).
    void onUnhandled(Responder responder);
    // Called for every request line first, whoever answers it (e.g. to record them).
    void onEveryRequest(Responder observer);
    // Routes frames that start with route.prefix around the line splitter (one route).
    void onFrames(FrameRoute route);
    void removeFrames();  // waits for a frame being taken to finish

private:
    void readerLoop();
    void takeBytes(const char* data, std::size_t n);
    void handleLine(const std::string& line);
    void takeFrame(const FrameRoute& route, const std::string& frame);

    common::Pty m_pty;
    std::mutex m_writeMutex;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::string m_received;
    std::string m_partial;  // reader thread only
    bool m_inFrame = false; // reader thread only: m_partial is the start of a frame
    std::vector<TrackerRequest> m_requests;
    std::map<std::string, Responder, std::less<>> m_responders;
    Responder m_unhandled;
    Responder m_observer;
    FrameRoute m_frames;
    bool m_takingFrame = false;   // under m_mutex
    int m_respondersRunning = 0;  // under m_mutex
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};

} // namespace sim
