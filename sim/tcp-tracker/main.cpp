// A tracker fetching firmware from the upgrade server over TCP, for demos:
//   tcp-tracker-sim --file fw.bin [--port 6567] [--wait SECONDS] [--admin 1234567]
//                   [--device 000001] [--out FILE] [--compare FILE]
// Exits 0 when the file arrived whole (and was written to --out and equals
// --compare when given).
#include "options/OptionReader.h"
#include "platform/ProcessSignals.h"
#include "tracker/TcpTracker.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The parenthesized defaults must match the initializers in Options: a test checks that the usage
// line begins with exactly this text up to "[--wait S (30)] ".
constexpr const char* kUsage = "tcp-tracker-sim --file NAME [--port N (6567)] [--wait S (30)] [--admin A] [--device D]\n"
                               "                       [--out F] [--compare F]";
constexpr long long kLongestWait = 24 * 3600;  // seconds, well inside what the deadline can count
// readOption refuses a --device value of any other length. The check counts bytes, so "00001" (5)
// and "0000001" (7) are both refused.
constexpr std::size_t kDeviceIdLength = 6;

void help()
{
    std::cout << "usage: " << kUsage << "\n"
                 "A tracker fetching firmware from the upgrade server over loopback TCP: connects to\n"
                 "127.0.0.1:N (port 6567 unless given; trying for up to --wait seconds, 30 unless given),\n"
                 "asks for NAME with the admin code A and device ID D (6 characters, as a tracker's),\n"
                 "and exits 0 when the file arrived whole. --out writes the file received to F;\n"
                 "--compare checks that it equals F.\n";
}

// An empty file, out or compare string means the option was not given. Only file is required, and
// main checks for it after all options are read.
struct Options {
    bool help = false;
    std::uint16_t port = 6567;
    std::chrono::seconds wait{30};
    std::string file, out, compare;
    sim::TcpTrackerOptions tracker;
};

// Handles one option name and pulls its value, if any, from the reader. A refused value leaves o
// as it was and marks the reader failed, which ends the loop in main.
void readOption(sim::OptionReader& reader, const std::string& name, Options& o)
{
    // Both helpers assign only when the reader gave a value, so a bad or missing value keeps the
    // default.
    const auto setPath = [&reader](std::string& to) {
        if (auto v = reader.path())
            to = *v;
    };
    const auto setText = [&reader](std::string& to) {
        if (auto v = reader.text())
            to = *v;
    };
    if (name == "--port") {
        if (auto v = reader.number(1, 65535))
            o.port = static_cast<std::uint16_t>(*v);
    } else if (name == "--wait") {
        // Zero is accepted here; a test runs with --wait 0 to get a result quickly.
        if (auto v = reader.number(0, kLongestWait))
            o.wait = std::chrono::seconds(*v);
    } else if (name == "--file") {
        setPath(o.file);
    } else if (name == "--out") {
        setPath(o.out);
    } else if (name == "--compare") {
        setPath(o.compare);
    } else if (name == "--admin") {
        setText(o.tracker.adminCode);
    } else if (name == "--device") {
        // The length check runs only when the text itself was read, so "--device" with no value
        // reports the missing value, not a length. An empty value is read and then refused for its
        // length.
        setText(o.tracker.deviceId);
        // The server reads a reply's status at index 15, just past a 6-character ID.
        if (!reader.failed() && o.tracker.deviceId.size() != kDeviceIdLength)
            reader.fail("Bad value '" + o.tracker.deviceId + "' for '--device': a device ID of " +
                        std::to_string(kDeviceIdLength) + " characters is needed.");
    } else if (name == "--help") {
        o.help = true;
    } else {
        reader.unknown();
    }
}

// The reason a write of the whole file failed, or nothing.
std::string writeFile(const std::string& path, const std::string& bytes)
{
    // O_TRUNC replaces an existing file; the 0666 mode is still reduced by the process umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::strerror(errno);
    // A single write may take fewer bytes than asked, so the loop goes on from where the last
    // write stopped. A write cut short by EINTR is tried again.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR) {
            const int error = errno;
            ::close(fd);
            return std::strerror(error);
        }
        // Here a negative n can only be an EINTR, which adds nothing.
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    // An error from close is reported too, so a file whose data failed to reach storage is not
    // counted as written.
    if (::close(fd) != 0)
        return std::strerror(errno);
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    common::platform::ignoreFileSizeSignal();
    Options o;
    sim::OptionReader reader(argc, argv);
    while (const auto name = reader.next())
        readOption(reader, *name, o);
    // --help is honoured only when every option parsed, so a bad option next to --help still gets
    // the refusal and status 2.
    if (!reader.failed() && o.help) {
        help();
        return 0;
    }
    // A missing --file is checked only after parsing and only if nothing failed before, so the
    // first problem is the one reported.
    if (!reader.failed() && o.file.empty())
        reader.fail("Missing option '--file'.");
    if (reader.failed())
        return reader.refuse("tcp-tracker-sim", kUsage);

    sim::TcpTracker tracker(o.tracker);
    if (!tracker.connect(o.port, o.wait)) {
        std::cerr << "tracker: cannot connect to 127.0.0.1:" << o.port << ": " << tracker.lastError() << "\n";
        return 1;
    }
    std::cout << "tracker: connected to 127.0.0.1:" << o.port << ", asking for " << o.file << std::endl;
    sim::DownloadState state;
    const bool ok = tracker.download(o.file, state);
    // The summary is printed even for a failed download. Before any length was announced it shows
    // "of 0 bytes".
    std::cout << "tracker: " << state.frames.size() << " frames, " << state.dataFrames << " data frames, "
              << state.data.size() << " of " << state.announcedLength.value_or(0) << " bytes" << std::endl;
    // Success needs both the call's result and the state's complete flag.
    if (!ok || !state.complete) {
        std::cerr << "tracker: download failed: " << state.error << "\n";
        return 1;
    }
    // --out is written before --compare is checked, so the received file stays on disk even when
    // the comparison fails.
    if (!o.out.empty()) {
        if (const std::string why = writeFile(o.out, state.data); !why.empty()) {
            std::cerr << "tracker: cannot write " << o.out << ": " << why << "\n";
            return 1;
        }
    }
    if (!o.compare.empty()) {
        // Binary mode and raw stream iterators read the file byte for byte, so CR LF pairs and NUL
        // bytes compare exactly.
        std::ifstream in(o.compare, std::ios::binary);
        const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (original != state.data) {
            std::cerr << "tracker: the file received differs from " << o.compare << "\n";
            return 1;
        }
        std::cout << "tracker: the file received equals " << o.compare << std::endl;
    }
    std::cout << "tracker: upgrade complete" << std::endl;
    return 0;
}
