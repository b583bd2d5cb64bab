/*
 * Plays a tracker on a loopback TCP link to the upgrade server: connect opens the socket, the send
 * family writes bytes, and readFrame buffers received bytes in m_inbox and cuts frames off its
 * front with parseUpdateFrame. requestFile sends the request line built here and checks frames 2
 * and 3 into a DownloadState; continueDownload then collects data frames until frame 5, answering
 * each with a reply line. download chains the two. Every failure leaves a text in m_error, and the
 * download steps copy the first one into DownloadState::error through fail.
 */
#include "tracker/TcpTracker.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;
// The request and every frame the server sends begin with these eight bytes; the same text heads
// the request built below.
constexpr std::string_view kKeyword = "&UPDASQ,";
constexpr std::size_t kMaxBlock = 1024;
// Past this many buffered bytes without a complete frame, needMore turns "wait for more" into an
// error, so a stream that never closes a frame cannot grow the inbox for ever.
constexpr std::size_t kGiveUpBytes = 8192;  // no frame is this long

// Checksum of the protocol: all bytes XORed together, so an empty view gives 0.
std::uint8_t xorOf(std::string_view bytes)
{
    std::uint8_t x = 0;
    for (char c : bytes)
        x ^= static_cast<std::uint8_t>(c);
    return x;
}

// Upper-case, always two digits: 0x0A gives "0A", 0xF3 gives "F3".
std::string hex2(std::uint8_t v)
{
    static const char digits[] = "0123456789ABCDEF";
    return {digits[v >> 4], digits[v & 0x0F]};
}

bool isUpperHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Left-pads with zeros to six characters, e.g. 42 gives "000042"; a number of seven or more digits
// comes back unpadded and longer than six.
std::string sixDigits(std::size_t v)
{
    std::string s = std::to_string(v);
    return std::string(6 - std::min<std::size_t>(6, s.size()), '0') + s;
}

// Cursor over the received bytes; every step says whether the bytes ran out.
struct Reader {
    // Both helpers leave pos unchanged when they fail, and the caller stops at the first failure,
    // so no bytes are half-consumed.
    std::string_view in;
    std::size_t pos = 0;
    bool needMore = false;

    std::optional<std::string_view> field()  // up to the next comma, which is consumed
    {
        const std::size_t comma = in.find(',', pos);
        if (comma == std::string_view::npos) {
            needMore = true;
            return std::nullopt;
        }
        std::string_view f = in.substr(pos, comma - pos);
        pos = comma + 1;
        return f;
    }
    // Fails when fewer than n bytes remain after pos; pos never passes in.size(), so the
    // subtraction cannot wrap.
    std::optional<std::string_view> take(std::size_t n)
    {
        if (in.size() - pos < n) {
            needMore = true;
            return std::nullopt;
        }
        std::string_view f = in.substr(pos, n);
        pos += n;
        return f;
    }
};

} // namespace

std::size_t parseUpdateFrame(std::string_view bytes, UpdateFrameSeen& frame, std::string& error)
{
    error.clear();
    // Compares only as many bytes as have arrived, so "&UPD" counts as a frame still coming, while
    // "&UPX" is an error at once.
    const std::size_t head = std::min(bytes.size(), kKeyword.size());
    if (bytes.substr(0, head) != kKeyword.substr(0, head)) {
        error = "frame does not start with &UPDASQ,";
        return 0;
    }
    Reader r{bytes};
    // Returns 0 for "need more bytes", and sets error too once the buffer is over kGiveUpBytes,
    // which the caller treats as a bad frame.
    auto needMore = [&]() -> std::size_t {
        if (bytes.size() > kGiveUpBytes)
            error = "no complete frame in " + std::to_string(bytes.size()) + " bytes";
        return 0;
    };
    if (!r.take(kKeyword.size()))
        return needMore();
    // Each field is read only if the one before it arrived, so a short buffer yields no id and
    // asks for more.
    const auto admin = r.field();
    const auto device = admin ? r.field() : std::nullopt;
    const auto id = device ? r.field() : std::nullopt;
    if (!id)
        return needMore();
    // The id is a single digit 1 to 5; anything else, e.g. "12" or "0", is rejected without
    // waiting for more bytes.
    if (id->size() != 1 || (*id)[0] < '1' || (*id)[0] > '5') {
        error = "bad update id field";
        return 0;
    }
    UpdateFrameSeen f;
    f.adminCode = std::string(*admin);
    f.deviceId = std::string(*device);
    f.updateId = (*id)[0] - '0';

    // A data frame without payload: "…,4,HH\r\n", the checksum through the '4'.
    const std::size_t checksumEnd = r.pos - 1;  // where the checksummed bytes end so far (the ',' after the id)
    std::size_t payloadEnd = checksumEnd;
    bool emptyData = false;
    // An empty data frame is told apart by looking ahead: after "4," it is "HH\r\n", so bytes 2
    // and 3 are CR LF, while a frame with data has a six-digit length there.
    if (f.updateId == 4) {
        const auto peek = bytes.substr(r.pos, 4);
        if (peek.size() < 4)
            return needMore();
        if (peek[2] == '\r' && peek[3] == '\n')
            emptyData = true;
    }
    if (!emptyData) {
        // Six decimal digits plus the comma that follows them, e.g. "000512,".
        const auto length = r.take(7);
        if (!length)
            return needMore();
        std::uint32_t n = 0;
        for (int i = 0; i < 6; ++i) {
            const char c = (*length)[static_cast<std::size_t>(i)];
            if (c < '0' || c > '9') {
                error = "length field is not six digits";
                return 0;
            }
            n = n * 10 + static_cast<std::uint32_t>(c - '0');
        }
        if ((*length)[6] != ',') {
            error = "no comma after the length field";
            return 0;
        }
        f.lengthField = n;
        std::optional<std::string_view> payload;
        switch (f.updateId) {
        // For these ids the length field is the exact payload size, so the payload may hold
        // commas, CR, LF or NUL; only data frames are limited to 1 to 1024 bytes.
        case 2: case 5: case 1: case 4:
            if (f.updateId == 4 && (n == 0 || n > kMaxBlock)) {
                error = "data length " + std::to_string(n) + " out of 1..1024";
                return 0;
            }
            payload = r.take(n);
            break;
        // For frame 3 the length field is the file size, not the payload size, so the name is cut
        // at the next comma and may not contain one.
        case 3: {
            // The total length is announced; the name runs to the next comma.
            const std::size_t comma = bytes.find(',', r.pos);
            if (comma == std::string_view::npos)
                return needMore();
            payload = r.take(comma - r.pos);
            break;
        }
        }
        if (!payload)
            return needMore();
        f.payload = std::string(*payload);
        // payloadEnd excludes the comma after the payload, so the checksum covers '&' through the
        // last payload byte; for "&UPDASQ,a,d,2,000001,A,HH\r\n" it is the XOR of
        // "&UPDASQ,a,d,2,000001,A".
        payloadEnd = r.pos;
        const auto comma = r.take(1);
        if (!comma)
            return needMore();
        if (*comma != ",") {
            error = "no comma after the payload";
            return 0;
        }
    }
    // Two checksum digits and CR LF; the parse takes the frame's end from lengths, not from the
    // first CR LF.
    const auto tail = r.take(4);
    if (!tail)
        return needMore();
    if (!isUpperHex((*tail)[0]) || !isUpperHex((*tail)[1]) || tail->substr(2) != "\r\n") {
        error = "checksum is not two upper-case hex digits and CR LF";
        return 0;
    }
    // For an empty data frame payloadEnd still points at the comma after the id, so the checksum
    // runs through the '4'.
    const std::string expected = hex2(xorOf(bytes.substr(0, payloadEnd)));
    if (tail->substr(0, 2) != expected) {
        error = "checksum " + std::string(tail->substr(0, 2)) + " differs from " + expected;
        return 0;
    }
    f.raw = std::string(bytes.substr(0, r.pos));
    frame = std::move(f);
    // The count includes the CR LF, so the caller can erase exactly one frame and keep what
    // follows.
    return r.pos;
}

std::string buildRequestLine(std::string_view adminCode, std::string_view deviceId, std::string_view fileName)
{
    std::string line = "&UPDASQ,";
    // The length field counts the name's bytes, e.g. "fw.bin" gives "000006".
    line.append(adminCode).append(",").append(deviceId).append(",1,").append(sixDigits(fileName.size()));
    line.append(",").append(fileName);
    // The XOR covers everything up to the name, the comma before the checksum excluded, the same
    // span parseUpdateFrame checks.
    const std::uint8_t x = xorOf(line);
    return line + "," + hex2(x) + "\r\n";
}

std::string buildReplyLine(std::string_view deviceId, int status)
{
    // The status becomes one character, so only 0 to 9 give a digit.
    return "&UPDASR," + std::string(deviceId) + "," + static_cast<char>('0' + status) + "\r\n";
}

// The same seed always gives the same bytes (std::mt19937 is fully specified).
std::string garbageBytes(std::size_t count, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string out(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        const auto r = rng();
        // About one position in 97 becomes a CR LF pair, and only if a second byte fits; the
        // loop's own ++i then steps past the LF.
        if (r % 97 == 0 && i + 1 < count) {
            out[i++] = '\r';
            out[i] = '\n';
        } else {
            // Bits 8 to 15 of the draw, so any byte value, NUL included, can appear.
            out[i] = static_cast<char>(r >> 8);
        }
    }
    return out;
}

TcpTracker::TcpTracker(TcpTrackerOptions options) : m_options(std::move(options)) {}

TcpTracker::~TcpTracker()
{
    disconnect();
}

bool TcpTracker::connect(std::uint16_t port, std::chrono::milliseconds timeout)
{
    disconnect();
    const auto deadline = Clock::now() + timeout;
    // do-while: at least one attempt even with a zero time-out; while the server is not yet
    // listening it retries every 20 ms until the deadline.
    do {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            m_error = std::string("socket: ") + std::strerror(errno);
            return false;
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            m_fd = fd;
            m_inbox.clear();
            return true;
        }
        // When the deadline passes, m_error keeps the last attempt's reason.
        m_error = std::string("connect: ") + std::strerror(errno);
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < deadline);
    return false;
}

void TcpTracker::disconnect()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // Bytes already buffered are dropped, so a later connect starts with an empty inbox.
    m_inbox.clear();
}

bool TcpTracker::sendRaw(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (m_fd < 0)
            return false;
        // A blocking send with no time-out; a partial write just loops on the remainder.
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE.
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_error = std::string("send: ") + std::strerror(errno);
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::size_t TcpTracker::sendFor(std::string_view bytes, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    std::size_t sent = 0;
    while (m_fd >= 0 && sent < bytes.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{m_fd, POLLOUT, 0};
        // Waits for room in the send buffer; on poll time-out the loop's own deadline check ends
        // it, and a failed poll retries until then.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        // Non-blocking so a full buffer cannot stall past the deadline; EAGAIN just goes back to
        // poll.
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            m_error = std::string("send: ") + std::strerror(errno);
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    return sent;
}

bool TcpTracker::send(std::string_view bytes)
{
    const std::size_t cut = m_options.splitAt;
    // With splitAt 10, a 40-byte line goes out as bytes 0 to 9, a pause, then bytes 10 to 39; a
    // line of 10 bytes or fewer is written whole.
    if (cut == 0 || cut >= bytes.size())
        return sendRaw(bytes);
    if (!sendRaw(bytes.substr(0, cut)))
        return false;
    std::this_thread::sleep_for(m_options.splitPause);
    return sendRaw(bytes.substr(cut));
}

bool TcpTracker::reply(int status)
{
    return send(buildReplyLine(m_options.deviceId, status));
}

std::optional<UpdateFrameSeen> TcpTracker::readFrame(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Frames already buffered from an earlier recv are returned without touching the socket;
        // whatever follows one frame stays in m_inbox for the next call.
        if (!m_inbox.empty()) {
            UpdateFrameSeen frame;
            std::string error;
            const std::size_t used = parseUpdateFrame(m_inbox, frame, error);
            // A malformed frame is reported before a closed socket or a time-out, and its bytes
            // stay in the inbox.
            if (!error.empty()) {
                m_error = error;
                return std::nullopt;
            }
            if (used != 0) {
                m_inbox.erase(0, used);
                return frame;
            }
        }
        if (m_fd < 0) {
            m_error = "not connected";
            return std::nullopt;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            m_error = "no frame within the time-out";
            return std::nullopt;
        }
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            m_error = std::string("poll: ") + std::strerror(errno);
            return std::nullopt;
        }
        // A poll time-out or EINTR loops back, where the deadline check ends the wait.
        if (ready <= 0)
            continue;
        char buffer[16384];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n == 0) {
            m_error = "the server closed the connection";
            disconnect();
            return std::nullopt;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_error = std::string("recv: ") + std::strerror(errno);
            disconnect();
            return std::nullopt;
        }
        m_inbox.append(buffer, static_cast<std::size_t>(n));
    }
}

bool TcpTracker::waitForEof(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (m_fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        // EOF or any receive error other than EINTR counts as the server closing; bytes that
        // arrive are read and thrown away.
        if (n <= 0 && !(n < 0 && errno == EINTR)) {
            disconnect();
            return true;
        }
    }
    // Also true at once when there was no connection to begin with.
    return true;
}

bool TcpTracker::fail(DownloadState& state, std::string error)
{
    // Keeps only the first error, so a follow-up failure such as "reply not sent" cannot hide the
    // protocol error that caused it.
    if (state.error.empty())
        state.error = std::move(error);
    return false;
}

bool TcpTracker::requestFile(std::string_view name, DownloadState& state)
{
    // Starts a fresh download: any earlier state is discarded.
    state = DownloadState{};
    state.requestedName = std::string(name);
    if (!send(buildRequestLine(m_options.adminCode, m_options.deviceId, name)))
        return fail(state, "request not sent: " + m_error);
    for (int expected : {2, 3}) {
        auto frame = readFrame(m_options.frameTimeout);
        if (!frame)
            return fail(state, "waiting for frame " + std::to_string(expected) + ": " + m_error);
        // Each frame is recorded before it is checked, so a wrong one still shows in state.frames.
        state.frames.push_back(frame->raw);
        if (frame->updateId != expected)
            return fail(state, "frame " + std::to_string(frame->updateId) + " where frame " +
                                   std::to_string(expected) + " was due");
        if (expected == 2) {
            // Frame 2 must carry exactly one byte, "A"; by default it is not answered.
            if (frame->lengthField != 1u || frame->payload != "A")
                return fail(state, "frame 2 is not 000001,A");
            if (m_options.replyToFrame2 && !reply(2))
                return fail(state, "reply not sent");
        } else {
            state.announcedLength = frame->lengthField;
            state.fileName = frame->payload;
        }
    }
    // Short-circuit: fail is reached only when the status-3 reply could not be sent, and still
    // returns false.
    return reply(3) || fail(state, "reply not sent: " + m_error);
}

bool TcpTracker::continueDownload(DownloadState& state, int maxDataFrames)
{
    // Counts data frames in this call only, while state.dataFrames counts over the whole download.
    int read = 0;
    for (;;) {
        auto frame = readFrame(m_options.frameTimeout);
        if (!frame)
            return fail(state, "waiting for a frame: " + m_error);
        state.frames.push_back(frame->raw);
        if (frame->updateId == 4) {
            if (state.lastBlockSeen)
                return fail(state, "a data frame after the last block");
            state.data += frame->payload;
            ++state.dataFrames;
            // A block shorter than 1024 bytes ends the data, so a file of exactly 2048 bytes needs
            // two full blocks and then frame 5, and any data frame after a short one is an error.
            if (frame->payload.size() < kMaxBlock)
                state.lastBlockSeen = true;
            // Checked after appending, so the overflowing frame's bytes are kept in state.data.
            if (state.announcedLength && state.data.size() > *state.announcedLength)
                return fail(state, "more data than frame 3 announced");
            // A negative limit never stops; with a limit of 2 the first data frame is answered and
            // the call returns after reading the second, which gets no reply. A limit of 0 behaves
            // like 1.
            if (maxDataFrames >= 0 && ++read >= maxDataFrames)
                return true;  // falls silent: this frame stays unanswered
            if (!reply(4))
                return fail(state, "reply not sent: " + m_error);
        } else if (frame->updateId == 5) {
            if (!state.lastBlockSeen)
                return fail(state, "frame 5 before the last block");
            if (frame->lengthField != 3u || frame->payload != "END")
                return fail(state, "frame 5 is not 000003,END");
            // The total must match frame 3 exactly; a short file is caught here rather than at
            // each block.
            if (!state.announcedLength || state.data.size() != *state.announcedLength)
                return fail(state, "received " + std::to_string(state.data.size()) +
                                       " bytes, frame 3 announced " +
                                       std::to_string(state.announcedLength.value_or(0)));
            if (!reply(5))
                return fail(state, "reply not sent: " + m_error);
            state.complete = true;
            return true;
        } else {
            // Frames 1, 2 and 3 are not expected once the download is under way.
            return fail(state, "unexpected frame " + std::to_string(frame->updateId));
        }
    }
}

bool TcpTracker::download(std::string_view name, DownloadState& state)
{
    // Short-circuit: the data phase runs only when the request and frames 2 and 3 succeeded.
    return requestFile(name, state) && continueDownload(state);
}

} // namespace sim
