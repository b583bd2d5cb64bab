#pragma once
// The tracker's side of a firmware upgrade, as bytes in and writes out (no I/O):
//   frame 1 (file name)   -> reply status 1, then the tracker's request &UPDASQ
//                            (a new upgrade: the image so far is dropped)
//   frame 2 ("A")         -> nothing (frame 3 follows at once)
//   frame 3 (total, name) -> status 3
//   frame 4 (data)        -> status 4
//   frame 5 ("END")       -> status 5 when the image is whole; no reply when
//                            the image is short or spoiled (a data frame out of
//                            order, too much data): a new frame 3 starts afresh
// It checks every frame (checksum, lengths, size, order) and rebuilds the image.
//
// The line layouts below are this simulator's conventions, chosen to fit every
// offset the tool relies on; they are not the tracker's documented format:
//   reply   "&UPDASR,<6-digit device ID>,<status>\r\n"   (status at index 15)
//   request "&UPDASQ,<admin>,<device ID>,1,<6-digit length>,<name>,<HH>\r\n"
#include "tracker/UpgradeFrameReader.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// A fault on request, keyed to the n-th frame received (counting from 1), or
// to the n-th data frame when dataFrame is set.
struct UpgradeFault {
    enum class Kind {
        Silent,   // no reply to this frame nor to any later one
        Late,     // the reply goes out after `delay`
        Status,   // the reply carries `status` instead of the normal digit
        Split,    // the reply goes out in two writes, `delay` apart
        Request,  // instead of replying, the tracker asks for the file again
        Garbled,  // the reply is the bare keyword "&UPDASR\r\n"
        Hold,     // XOFF goes out ahead of the reply, XON `delay` after it
    };
    int frame = 1;
    int dataFrame = 0;  // from 1: the n-th data frame instead (frame is then not used)
    Kind kind = Kind::Silent;
    char status = '0';
    std::chrono::milliseconds delay{0};
};

struct UpgradeTrackerOptions {
    std::string deviceId = "123456";
    std::string adminCode = "1234567";
    std::string requestName = "fw.bin";  // used when the request is sent before any frame 1
    std::vector<UpgradeFault> faults;
};

class UpgradeTracker {
public:
    struct Write {
        std::string bytes;
        std::chrono::milliseconds delay{0};  // wait before this write
    };

    explicit UpgradeTracker(UpgradeTrackerOptions options = {});

    // Feeds bytes received from the tool; returns what the tracker writes back, in order.
    std::vector<Write> receive(std::string_view bytes);
    // The tracker's request for a file (what it sends unprompted to start a transfer).
    std::string requestLine(const std::string& name) const;

    // What was seen.
    const std::vector<UpgradeFrameSeen>& frames() const { return m_frames; }
    const std::vector<std::string>& problems() const { return m_problems; }
    const std::string& image() const { return m_image; }  // data bytes in order
    std::uint32_t announcedTotal() const { return m_total; }
    const std::string& announcedName() const { return m_name; }
    bool complete() const { return m_complete; }  // END arrived with the whole image
    int framesOf(int id) const;

private:
    std::vector<Write> handle(const UpgradeFrameSeen& f);
    std::string reply(char status) const;
    void problem(std::string text) { m_problems.push_back(std::move(text)); }
    // A problem that leaves the image unfit to complete.
    void spoil(std::string text)
    {
        m_spoiled = true;
        problem(std::move(text));
    }
    const UpgradeFault* faultFor(UpgradeFault::Kind kind) const;

    UpgradeTrackerOptions m_options;
    std::string m_input;
    std::vector<UpgradeFrameSeen> m_frames;
    std::vector<std::string> m_problems;
    std::string m_image;
    std::string m_name;
    std::uint32_t m_total = 0;
    int m_lastId = 0;
    bool m_announced = false;
    bool m_dataDone = false;
    bool m_complete = false;
    bool m_spoiled = false;
    bool m_mute = false;
};

} // namespace sim
