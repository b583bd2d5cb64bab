// A tracker fetching firmware from the upgrade server over TCP, for demos:
//   tcp-tracker-sim --port 6567 --file fw.bin [--admin 1234567] [--device 000001]
//                   [--out FILE] [--compare FILE] [--wait SECONDS]
// Exits 0 when the file arrived whole (and equals --compare when given).
#include "tracker/TcpTracker.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    int port = 6567;
    int waitSeconds = 30;
    std::string file, out, compare;
    sim::TcpTrackerOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--port") port = std::stoi(value);
        else if (key == "--file") file = value;
        else if (key == "--admin") options.adminCode = value;
        else if (key == "--device") options.deviceId = value;
        else if (key == "--out") out = value;
        else if (key == "--compare") compare = value;
        else if (key == "--wait") waitSeconds = std::stoi(value);
        else {
            std::cerr << "unknown option " << key << "\n";
            return 2;
        }
    }
    if (file.empty() || port <= 0 || port > 65535) {
        std::cerr << "usage: tcp-tracker-sim --port N --file NAME [--admin A] [--device D] [--out F] [--compare F]"
                     " [--wait S]\n";
        return 2;
    }

    sim::TcpTracker tracker(options);
    if (!tracker.connect(static_cast<std::uint16_t>(port), std::chrono::seconds(waitSeconds))) {
        std::cerr << "tracker: cannot connect to 127.0.0.1:" << port << ": " << tracker.lastError() << "\n";
        return 1;
    }
    std::cout << "tracker: connected to 127.0.0.1:" << port << ", asking for " << file << std::endl;
    sim::DownloadState state;
    const bool ok = tracker.download(file, state);
    std::cout << "tracker: " << state.frames.size() << " frames, " << state.dataFrames << " data frames, "
              << state.data.size() << " of " << state.announcedLength.value_or(0) << " bytes" << std::endl;
    if (!ok || !state.complete) {
        std::cerr << "tracker: download failed: " << state.error << "\n";
        return 1;
    }
    if (!out.empty())
        std::ofstream(out, std::ios::binary).write(state.data.data(), static_cast<std::streamsize>(state.data.size()));
    if (!compare.empty()) {
        std::ifstream in(compare, std::ios::binary);
        const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (original != state.data) {
            std::cerr << "tracker: the file received differs from " << compare << "\n";
            return 1;
        }
        std::cout << "tracker: the file received equals " << compare << std::endl;
    }
    std::cout << "tracker: upgrade complete" << std::endl;
    return 0;
}
