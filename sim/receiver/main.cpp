// receiver-sim: an RX-5813 on a pseudo-terminal for trying the updater by hand.
//   receiver-sim [--nmea] [--rate N] [--boot] [--prompt TEXT] [--answer BYTE]
//                [--pace BAUD] [--silent] [--hold] [--erase-silent]
// Prints the device path to give the updater as its COM port, then a line for
// each erase of the firmware area ("flash erased") and each start of the new
// system ("system started"), and runs until interrupted.
// Faults: --silent never answers detection, --hold takes no bytes from the
// updater (its line is held), --erase-silent never answers an erase.
// The bootloader's prompt and answer default to the updater's stand-ins for
// the real values (the one thing the two sides share).
#include "ReceiverSim.h"
#include "options/OptionReader.h"

#include "../../receiver-updater/core/LoaderConstants.h"

#include <csignal>
#include <cstdio>
#include <thread>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

constexpr const char* kUsage =
    "receiver-sim [--nmea] [--rate N] [--boot] [--prompt TEXT] [--answer BYTE] [--pace BAUD] "
    "[--silent] [--hold] [--erase-silent]";
constexpr long long kFastestLine = 4'000'000;  // baud, the fastest a serial line runs

struct Options {
    sim::ReceiverSim::Config cfg;
    bool hold = false;
};

void ReadOption(sim::OptionReader& reader, const std::string& name, Options& o)
{
    if (name == "--nmea") {
        o.cfg.firmware = sim::ReceiverSim::Firmware::Nmea;
    } else if (name == "--rate") {
        if (auto v = reader.number(1, kFastestLine))
            o.cfg.rate = static_cast<int>(*v);
    } else if (name == "--boot") {
        o.cfg.startInBoot = true;
    } else if (name == "--prompt") {
        if (auto v = reader.text())  // empty: a bootloader with no prompt
            o.cfg.bootPrompt = *v;
    } else if (name == "--pace") {
        if (auto v = reader.number(1, kFastestLine))  // bytes take a real line's time
            o.cfg.pacingBaud = static_cast<int>(*v);
    } else if (name == "--answer") {
        if (auto v = reader.number(0, 0xFF))
            o.cfg.promptAnswer = static_cast<std::uint8_t>(*v);
    } else if (name == "--silent") {
        o.cfg.answerOnAttempt = 0;
    } else if (name == "--hold") {
        o.hold = true;
    } else if (name == "--erase-silent") {
        o.cfg.eraseReply = -1;
    } else {
        reader.unknown();
    }
}
} // namespace

int main(int argc, char** argv)
{
    Options o;
    o.cfg.bootPrompt = omsley::loader::BootPrompt;
    o.cfg.promptAnswer = omsley::loader::PromptAnswer;
    sim::OptionReader reader(argc, argv);
    while (const auto name = reader.next())
        ReadOption(reader, *name, o);
    if (reader.failed())
        return reader.refuse("receiver-sim", kUsage);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    sim::ReceiverSim receiver(o.cfg);
    if (o.hold)
        receiver.HoldLine(true);
    receiver.Start();
    std::printf("%s\n", receiver.SlavePath().c_str());
    std::fflush(stdout);
    int erases = 0, starts = 0;
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (; erases < receiver.Erases(); ++erases)
            std::printf("flash erased\n");
        for (; starts < receiver.SystemStarts(); ++starts)
            std::printf("system started\n");
        std::fflush(stdout);
    }
    return 0;
}
