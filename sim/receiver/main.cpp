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
#include <iostream>
#include <thread>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

constexpr const char* kUsage =
    "receiver-sim [--nmea] [--rate N] [--boot] [--prompt TEXT] [--answer BYTE] [--pace BAUD] "
    "[--silent] [--hold] [--erase-silent]";
constexpr long long kFastestLine = 4'000'000;  // baud, the fastest a serial line runs

void help()
{
    std::cout << "usage: " << kUsage << "\n"
                 "An RX-5813 receiver on a pseudo-terminal: prints the device path to give the updater as its\n"
                 "port, then \"system started\" at each start of the new system, and runs until Ctrl-C.\n"
                 "--nmea runs NMEA firmware (else BINR); --rate N is the baud it listens at (115200 unless\n"
                 "given); --boot starts in the bootloader, whose prompt and one-byte answer (0 to 255) --prompt\n"
                 "and --answer set. --pace BAUD gives each byte a real line's time. Faults: --silent never\n"
                 "answers detection, --hold takes no bytes, --erase-silent never answers an erase.\n";
}

struct Options {
    sim::ReceiverSim::Config cfg;
    bool hold = false;
    bool help = false;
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
    } else if (name == "--help") {
        o.help = true;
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
    if (o.help) {
        help();
        return 0;
    }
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
