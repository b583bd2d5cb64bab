/*
 * Plays the tracker's side of an upgrade. receive buffers the incoming bytes and pulls whole
 * frames out with readUpgradeFrame. handle records each frame, checks its order against the
 * previous id, and rebuilds the image. It then turns the frame's status into reply writes,
 * reshaped by any configured faults keyed to this frame. All state lives in the object, so one
 * instance follows one port's conversation.
 */
#include "tracker/UpgradeTracker.h"

#include <cstdio>

namespace sim {

UpgradeTracker::UpgradeTracker(UpgradeTrackerOptions options) : m_options(std::move(options)) {}

int UpgradeTracker::framesOf(int id) const
{
    int n = 0;
    for (const auto& f : m_frames)
        n += f.id == id;
    return n;
}

std::string UpgradeTracker::reply(char status) const
{
    return "&UPDASR," + m_options.deviceId + "," + std::string(1, status) + "\r\n";
}

std::string UpgradeTracker::requestLine(const std::string& name) const
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06zu", name.size());
    // The body carries the name's length as six digits, "fw.bin" giving "000006". The checksum
    // covers the body without its last comma, the same rule the reader checks.
    const std::string body = "&UPDASQ," + m_options.adminCode + "," + m_options.deviceId + ",1," + digits + "," + name;
    return body + "," + trackerHex(trackerXor(body)) + "\r\n";
}

// For the frame received last.
const UpgradeFault* UpgradeTracker::faultFor(UpgradeFault::Kind kind) const
{
    // Frames are counted from 1 and include damaged ones. The data count includes this frame.
    // handle calls this only after push_back, so back() is valid.
    const int frameNumber = static_cast<int>(m_frames.size());
    const bool data = m_frames.back().id == 4;
    const int dataNumber = data ? framesOf(4) : 0;
    for (const auto& f : m_options.faults) {
        // The first fault in option order whose frame and kind both match wins.
        const bool here = f.dataFrame > 0 ? data && f.dataFrame == dataNumber : f.frame == frameNumber;
        if (here && f.kind == kind)
            return &f;
    }
    return nullptr;
}

std::vector<UpgradeTracker::Write> UpgradeTracker::receive(std::string_view bytes)
{
    m_input.append(bytes);
    std::vector<Write> out;
    // Each pass consumes at least one byte, so the loop ends; bytes of an unfinished frame stay in
    // m_input for the next call.
    for (;;) {
        const UpgradeFrameRead r = readUpgradeFrame(m_input);
        if (r.kind == UpgradeFrameRead::Kind::NeedMore)
            break;
        if (r.kind == UpgradeFrameRead::Kind::Garbage) {
            problem(r.problem);
        } else {
            auto writes = handle(r.frame);
            out.insert(out.end(), writes.begin(), writes.end());
        }
        m_input.erase(0, r.consumed);
    }
    return out;
}

std::vector<UpgradeTracker::Write> UpgradeTracker::handle(const UpgradeFrameSeen& f)
{
    m_frames.push_back(f);
    if (!f.problem.empty()) {
        problem(f.problem);
        // It still counts toward later fault numbers, but leaves m_lastId unchanged.
        return {};  // a damaged frame is not answered
    }

    char status = 0;
    std::string request;
    switch (f.id) {
    case 1:
        if (f.length != f.payload.size())
            problem("frame 1: length differs from the name");
        m_name = f.payload;
        // A new frame 1 starts a new upgrade: the next frame 3 cannot resume.
        m_announced = false;
        status = '1';
        request = requestLine(f.payload);
        break;
    case 2:
        // Status stays 0, so frame 2 gets no reply; m_lastId still becomes 2 for the frame 3
        // check.
        if (f.length != 1 || f.payload != "A")
            problem("frame 2: payload is not A");
        break;
    case 3: {
        if (m_lastId != 2)
            problem("frame 3 not right after frame 2");
        // A repeated announcement with the same total, before the last block and with nothing
        // spoiled, keeps the image received so far.
        const bool resuming = m_announced && !m_dataDone && !m_spoiled && f.length == m_total;
        if (!resuming) {
            m_image.clear();
            m_dataDone = false;
            m_complete = false;
            m_spoiled = false;
        }
        m_announced = true;
        m_total = f.length;
        m_name = f.payload;
        status = '3';
        break;
    }
    case 4:
        if (!m_announced || (m_lastId != 3 && m_lastId != 4))
            spoil("data frame out of order");
        if (m_dataDone)
            spoil("data frame after the last block");
        m_image += f.payload;
        // A block shorter than 1024, or the empty frame, ends the data. A 2500-byte total sends
        // 1024, 1024 and 452. A 2048-byte total needs an empty frame after two full blocks.
        if (!f.hasLength || f.length < 1024)
            m_dataDone = true;
        if (m_image.size() > m_total)
            spoil("more data than announced");
        status = '4';
        break;
    case 5:
        if (f.length != 3 || f.payload != "END")
            spoil("frame 5: payload is not END");
        if (!m_dataDone)
            spoil("END before the last data block");
        if (m_image.size() != m_total)
            spoil("image of " + std::to_string(m_image.size()) + " bytes, announced " + std::to_string(m_total));
        // A careful tracker completes only an image that came whole and in order.
        m_complete = !m_spoiled;
        // A status of 0 means no reply goes out below.
        status = m_complete ? '5' : 0;
        break;
    }
    m_lastId = f.id;

    // Silent mutes this frame and every later one, even a frame with no status of its own.
    if (faultFor(UpgradeFault::Kind::Silent))
        m_mute = true;
    if (m_mute || status == 0)
        return {};

    std::vector<Write> out;
    if (faultFor(UpgradeFault::Kind::Request)) {
        // The request replaces the reply entirely and ignores the other faults.
        out.push_back({requestLine(m_name.empty() ? m_options.requestName : m_name), {}});
        return out;
    }
    std::chrono::milliseconds delay{0};
    if (const auto* late = faultFor(UpgradeFault::Kind::Late))
        delay = late->delay;
    if (const auto* bad = faultFor(UpgradeFault::Kind::Status))
        status = bad->status;
    std::string line = reply(status);
    if (faultFor(UpgradeFault::Kind::Garbled))
        line = "&UPDASR\r\n";
    if (const auto* split = faultFor(UpgradeFault::Kind::Split)) {
        // "&UPDASR,123456,4\r\n" is 18 bytes and splits into 9 and 9; the Late delay applies to
        // the first half.
        const std::size_t half = line.size() / 2;
        out.push_back({line.substr(0, half), delay});
        out.push_back({line.substr(half), split->delay});
    } else {
        out.push_back({line, delay});
    }
    if (!request.empty())
        out.push_back({request, {}});
    if (const auto* hold = faultFor(UpgradeFault::Kind::Hold)) {
        // XOFF goes out first with no wait, ahead of any Late delay; XON follows the last write
        // after the hold delay.
        out.insert(out.begin(), Write{std::string(1, '\x13'), {}});
        out.push_back({std::string(1, '\x11'), hold->delay});
    }
    return out;
}

} // namespace sim
