// receiver-sim: an RX-5813 on a pseudo-terminal for trying the updater by hand.
//   receiver-sim [--nmea] [--rate N] [--boot] [--prompt TEXT] [--answer BYTE]
//                [--pace BAUD] [--silent] [--hold] [--erase-silent]
// Prints the device path to give the updater as its COM port, then a line for
// each start of the new system ("system started"), and runs until interrupted.
// Faults: --silent never answers detection, --hold takes no bytes from the
// updater (its line is held), --erase-silent never answers an erase.
// The bootloader's prompt and answer default to the updater's stand-ins for
// the real values (the one thing the two sides share).
#include "ReceiverSim.h"

#include "../../receiver-updater/core/LoaderConstants.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}

int main(int argc, char** argv)
{
    sim::ReceiverSim::Config cfg;
    bool hold = false;
    cfg.bootPrompt = omsley::loader::BootPrompt;
    cfg.promptAnswer = omsley::loader::PromptAnswer;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--nmea"))
            cfg.firmware = sim::ReceiverSim::Firmware::Nmea;
        else if (!std::strcmp(argv[i], "--rate") && i + 1 < argc)
            cfg.rate = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--boot"))
            cfg.startInBoot = true;
        else if (!std::strcmp(argv[i], "--prompt") && i + 1 < argc)
            cfg.bootPrompt = argv[++i];
        else if (!std::strcmp(argv[i], "--pace") && i + 1 < argc)
            cfg.pacingBaud = std::atoi(argv[++i]);  // bytes take a real line's time
        else if (!std::strcmp(argv[i], "--answer") && i + 1 < argc)
            cfg.promptAnswer = static_cast<std::uint8_t>(std::strtoul(argv[++i], nullptr, 0));
        else if (!std::strcmp(argv[i], "--silent"))
            cfg.answerOnAttempt = 0;
        else if (!std::strcmp(argv[i], "--hold"))
            hold = true;
        else if (!std::strcmp(argv[i], "--erase-silent"))
            cfg.eraseReply = -1;
        else {
            std::fprintf(stderr,
                         "usage: %s [--nmea] [--rate N] [--boot] [--prompt TEXT] [--answer BYTE] [--pace BAUD] "
                         "[--silent] [--hold] [--erase-silent]\n",
                         argv[0]);
            return 2;
        }
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    sim::ReceiverSim receiver(cfg);
    if (hold)
        receiver.HoldLine(true);
    receiver.Start();
    std::printf("%s\n", receiver.SlavePath().c_str());
    std::fflush(stdout);
    int starts = 0;
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (; starts < receiver.SystemStarts(); ++starts)
            std::printf("system started\n");
        std::fflush(stdout);
    }
    return 0;
}
