// Arbitrary bytes from the network into the exchange's line handling, cut into
// reads where the input says, with a firmware directory to look names up in.
#include "core/ShownText.h"
#include "core/UpgradeSession.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

class Null : public pendrax::Connection, public upgrade::ReplyTimer, public pendrax::SessionEvents {
public:
    bool isConnected() const override { return connected; }
    bool write(std::span<const std::uint8_t> bytes) override
    {
        written += bytes.size();
        return true;
    }
    void start() override {}
    void stop() override {}
    // Whatever the peer sends, the texts for the window are readable UTF-8.
    void appendLog(const std::string& text) override { readable(text); }
    void notice(pendrax::NoticeKind, const std::string& text) override { readable(text); }
    void fileOpened(const std::string& name, std::uint32_t) override { readable(name); }
    void readable(const std::string& text)
    {
        if (!pendrax::isUtf8(text) || text.find('\0') != std::string::npos)
            __builtin_trap();
        logged += text.size();
    }
    void progress(std::uint32_t sent, std::uint32_t total) override
    {
        if (sent > total)
            __builtin_trap();
    }
    bool connected = true;
    std::size_t written = 0, logged = 0;
};

const std::filesystem::path& firmwareDirectory()
{
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("pendrax-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d / "sub");
        std::ofstream(d / "fw.bin", std::ios::binary) << std::string(2100, 'f');
        std::ofstream(d / "a", std::ios::binary) << "A";
        std::ofstream(d / "empty.bin", std::ios::binary);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(firmwareDirectory(), ec);
        });
        return d;
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Null io;
    CSharedState shared;
    pendrax::UpgradeSession session(shared, pendrax::FirmwareDirectory(firmwareDirectory()), io, io, io);
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // First byte: how to cut the rest into reads, and whether to Apply first.
    std::size_t chunk = 1;
    if (!input.empty()) {
        chunk = 1 + static_cast<std::uint8_t>(input[0]) % 64;
        if (input[0] & 0x40)
            session.apply("1234567", "000001");
        io.connected = !(input[0] & 0x80);
        input.remove_prefix(1);
    }
    for (std::size_t pos = 0; pos < input.size(); pos += chunk)
        session.receive(input.substr(pos, chunk));
    session.flushPartialLine();
    session.replyTimedOut();
    session.receive("&UPDASR,000001,4\r\n");
    return 0;
}
