// The receiver client against the simulated receiver over a pseudo-terminal.
#include "WaitUntil.h"
#include "receiver/ReceiverSim.h"
#include "core/NavReceiverExU.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace omsley;
using omsley::testing::WaitUntil;
using namespace std::chrono_literals;
using Sim = sim::ReceiverSim;
using Bytes = std::vector<std::uint8_t>;

namespace {

const std::vector<Bytes> BinrDetection{{0x0E}, {0x26}, {0x57}, {0x1B}, {0x26}, {0x57}, {0x1B}};

struct Outcome {
    std::atomic<int> connected{0};
    std::atomic<int> silent{0};
    std::atomic<int> lost{0};
    int Total() const { return connected.load() + silent.load() + lost.load(); }
};

std::unique_ptr<TNavReceiver> MakeClient(Outcome& outcome, int timeoutMs)
{
    auto client = std::make_unique<TNavReceiver>();
    client->SetTimeout(timeoutMs);
    client->SetOnConnected([&outcome] { ++outcome.connected; });
    client->SetOnNoAnswer([&outcome] { ++outcome.silent; });
    client->SetOnPortLost([&outcome] { ++outcome.lost; });
    return client;
}

Bytes Framed(std::uint8_t id, Bytes body)  // body without 0x10
{
    Bytes out;
    out.reserve(body.size() + 4);
    out.push_back(0x10);
    out.push_back(id);
    out.insert(out.end(), body.begin(), body.end());
    out.push_back(0x10);
    out.push_back(0x03);
    return out;
}

std::size_t Count(const std::vector<Bytes>& frames, const Bytes& frame)
{
    return static_cast<std::size_t>(std::count(frames.begin(), frames.end(), frame));
}

} // namespace

TEST(ReceiverDetection, AnswersEndDetectionOnce)
{
    struct Case {
        const char* name;
        Sim::Firmware firmware;
        Sim::Answer answer;
        int rate;
        bool garbage;
    };
    const Case cases[] = {
        {"BINR T", Sim::Firmware::Binr, Sim::Answer::T, 115200, false},
        {"BINR X (192)", Sim::Firmware::Binr, Sim::Answer::X, 9600, false},
        {"BINR p (76)", Sim::Firmware::Binr, Sim::Answer::P, 38400, false},
        {"BINR after noise and a broken frame", Sim::Firmware::Binr, Sim::Answer::T, 115200, true},
        {"NMEA answer split in two", Sim::Firmware::Nmea, Sim::Answer::T, 9600, false},
        {"NMEA after noise", Sim::Firmware::Nmea, Sim::Answer::T, 230400, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sim::Config cfg;
        cfg.firmware = c.firmware;
        cfg.rate = c.rate;
        cfg.answer = c.answer;
        cfg.garbageBeforeAnswer = c.garbage;
        Sim receiver(cfg);
        receiver.Start();
        Outcome outcome;
        auto client = MakeClient(outcome, 1500);
        const auto protocol = c.firmware == Sim::Firmware::Binr ? ProtocolBinr : ProtocolNmea;
        client->Connect(receiver.SlavePath(), c.rate, protocol);
        ASSERT_TRUE(client->PortOpened());
        ASSERT_TRUE(WaitUntil([&] { return outcome.connected.load() == 1; }));
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(outcome.connected.load(), 1);
        EXPECT_EQ(outcome.silent.load(), 0);
        EXPECT_TRUE(client->Connected());
        auto props = client->GetProperties();
        EXPECT_EQ(props.BaudRate, c.rate);
        EXPECT_EQ(props.ProtocolCode, protocol);
        if (protocol == ProtocolBinr) {
            EXPECT_EQ(receiver.BinrFrames(), BinrDetection);
        } else {
            EXPECT_EQ(receiver.NmeaText(), "$GPGPQ,PORZE*2F\r\n$GPGPQ,PORZE*2F\r\n");
        }
        // The simulator answers only at the right speed and parity, so this also
        // says the line was set as asked.
        ASSERT_FALSE(receiver.LineSettings().empty());
        EXPECT_EQ(receiver.LineSettings().back().speed, unsigned(c.rate));
        EXPECT_EQ(receiver.LineSettings().back().parOdd, protocol == ProtocolBinr);
    }
}

TEST(ReceiverDetection, SecondAttemptThenAnswerOrGiveUp)
{
    struct Case {
        Sim::Firmware firmware;
        int answerOnAttempt;
        Sim::Answer answer;
    };
    const Case cases[] = {
        {Sim::Firmware::Binr, 2, Sim::Answer::T},
        {Sim::Firmware::Binr, 0, Sim::Answer::T},
        {Sim::Firmware::Binr, 1, Sim::Answer::XWrongLength},  // an 'X' of 191 bytes is no answer
        {Sim::Firmware::Nmea, 2, Sim::Answer::T},
        {Sim::Firmware::Nmea, 0, Sim::Answer::T},
    };
    for (const auto& c : cases) {
        const bool answers = c.answerOnAttempt == 2;
        SCOPED_TRACE(::testing::Message() << (c.firmware == Sim::Firmware::Binr ? "BINR" : "NMEA") << " attempt "
                                        << c.answerOnAttempt);
        Sim::Config cfg;
        cfg.firmware = c.firmware;
        cfg.answerOnAttempt = c.answerOnAttempt;
        cfg.answer = c.answer;
        Sim receiver(cfg);
        receiver.Start();
        Outcome outcome;
        // Room for a loaded machine: the retry purges the line, so the receiver
        // must have read the first requests by then, and the answer to the
        // second must come before its time-out.
        constexpr auto timeout = 1000ms;
        auto client = MakeClient(outcome, static_cast<int>(timeout.count()));
        const auto protocol = c.firmware == Sim::Firmware::Binr ? ProtocolBinr : ProtocolNmea;
        client->Connect(receiver.SlavePath(), 115200, protocol);
        ASSERT_TRUE(WaitUntil([&] { return outcome.Total() == 1; }));
        std::this_thread::sleep_for(2 * timeout + 100ms);  // more than two time-outs: nothing else comes
        EXPECT_EQ(outcome.connected.load(), answers ? 1 : 0);
        EXPECT_EQ(outcome.silent.load(), answers ? 0 : 1);
        EXPECT_EQ(client->Port().IsOpen(), answers);
        if (protocol == ProtocolBinr) {
            auto frames = receiver.BinrFrames();
            // Stop output once, at the start; two attempts of two request sets each.
            ASSERT_EQ(frames.size(), 13u);
            EXPECT_EQ(Count(frames, {0x0E}), 1u);
            EXPECT_EQ(frames.front(), Bytes{0x0E});
            EXPECT_EQ(Count(frames, {0x26}), 4u);
        } else {
            std::string twice = "$GPGPQ,PORZE*2F\r\n$GPGPQ,PORZE*2F\r\n";
            EXPECT_EQ(receiver.NmeaText(), twice + twice);
        }
    }
}

TEST(ReceiverDetection, PortThatCannotOpenRaisesNothing)
{
    Outcome outcome;
    auto client = MakeClient(outcome, 100);
    client->Connect("/nonexistent/ttyQ", 115200, ProtocolBinr);
    EXPECT_FALSE(client->PortOpened());
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(outcome.Total(), 0);
}

TEST(ReceiverDetection, AnAnswerAtTheSecondExpiryGivesExactlyOneEvent)
{
    for (int delay = 90; delay <= 110; delay += 2) {
        Sim::Config cfg;
        cfg.answerOnAttempt = 2;
        cfg.answerDelayMs = delay;
        Sim receiver(cfg);
        receiver.Start();
        Outcome outcome;
        auto client = MakeClient(outcome, 100);
        client->Connect(receiver.SlavePath(), 115200, ProtocolBinr);
        ASSERT_TRUE(WaitUntil([&] { return outcome.Total() >= 1; }));
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(outcome.Total(), 1) << "answer delay " << delay;
    }
}

// The first expiry meets an answer that is being taken: the second attempt must
// not start a detection that the answer has ended (which would end in "no answer"
// too, with the port closed under the connected client). Another thread keeps the
// port's own lock busy, which stretches the time between the expiry's decision
// and the attempt it makes.
TEST(ReceiverDetection, AnAnswerAtTheFirstExpiryGivesExactlyOneEvent)
{
    constexpr int timeoutMs = 30;
    for (int trial = 0; trial < 50; ++trial) {
        Sim::Config cfg;
        cfg.answerOnAttempt = 1;
        cfg.answerDelayMs = timeoutMs - 4 + trial % 9;
        Sim receiver(cfg);
        receiver.Start();
        Outcome outcome;
        auto client = MakeClient(outcome, timeoutMs);
        std::atomic<bool> stop{false};
        std::thread busy([&] {
            while (!stop)
                (void)client->Port().ComProp();
        });
        client->Connect(receiver.SlavePath(), 115200, ProtocolBinr);
        const bool ended = WaitUntil([&] { return outcome.Total() >= 1; });
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * timeoutMs + 40));  // room for a second event
        stop = true;
        busy.join();
        ASSERT_TRUE(ended) << "trial " << trial;
        ASSERT_EQ(outcome.Total(), 1) << "trial " << trial << ": connected " << outcome.connected.load()
                                      << ", silent " << outcome.silent.load();
        if (outcome.connected.load() == 1) {
            EXPECT_TRUE(client->Port().IsOpen()) << "trial " << trial;
        }
    }
}

TEST(ReceiverPackets, LinkQueriesAndLongPackets)
{
    Sim::Config cfg;
    cfg.answerOnAttempt = 0;
    Sim receiver(cfg);
    receiver.Start();
    Outcome outcome;
    auto client = MakeClient(outcome, 900);  // eight times the packets' spacing: room for a loaded machine
    client->Connect(receiver.SlavePath(), 115200, ProtocolBinr);
    ASSERT_TRUE(WaitUntil([&] { return receiver.BinrFrames().size() == 7; }));

    receiver.Inject(Framed('L', {0x03}));  // not byte 0: no reply
    receiver.Inject(Framed('L', {0x00}));
    receiver.Inject(Framed(0x42, {0x00}));  // unknown id: ignored
    ASSERT_TRUE(WaitUntil([&] { return Count(receiver.BinrFrames(), {0x22, 0x01}) == 1; }));

    // While detecting, every 480-byte 0x87 packet starts the time-out anew.
    Bytes eph(480);
    for (std::size_t i = 0; i < eph.size(); ++i)
        eph[i] = static_cast<std::uint8_t>(0x20 + i % 90);
    Bytes shortEph(479, 0x21);
    for (int i = 0; i < 20; ++i) {
        receiver.Inject(Framed(0x87, eph));
        receiver.Inject(Framed(0x87, shortEph));  // wrong length: ignored
        std::this_thread::sleep_for(100ms);
        ASSERT_EQ(Count(receiver.BinrFrames(), {0x26}), 2u) << "a second attempt started at " << i;
    }
    ASSERT_TRUE(WaitUntil([&] { return Count(receiver.BinrFrames(), {0x26}) == 4u; }));
    ASSERT_TRUE(WaitUntil([&] { return outcome.silent.load() == 1; }));
    EXPECT_EQ(outcome.connected.load(), 0);
    EXPECT_EQ(Count(receiver.BinrFrames(), {0x22, 0x01}), 1u);
}

TEST(ReceiverPackets, EphemerisAfterTheAnswerDoesNotRestartDetection)
{
    Sim receiver(Sim::Config{});
    receiver.Start();
    Outcome outcome;
    auto client = MakeClient(outcome, 1500);  // one attempt, however loaded the machine
    client->Connect(receiver.SlavePath(), 115200, ProtocolBinr);
    ASSERT_TRUE(WaitUntil([&] { return outcome.connected.load() == 1; }));
    client->SetTimeout(150);  // a time-out the packet armed would expire well within the wait below
    Bytes eph(480, 0x33);
    receiver.Inject(Framed(0x87, eph));
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(Count(receiver.BinrFrames(), {0x26}), 2u);  // no new attempt
    EXPECT_EQ(outcome.Total(), 1);
    EXPECT_TRUE(client->Port().IsOpen());
}

TEST(ReceiverRestart, SendsTheRestartOfTheProtocolAndIgnoresLaterExpiries)
{
    for (auto firmware : {Sim::Firmware::Binr, Sim::Firmware::Nmea}) {
        Sim::Config cfg;
        cfg.firmware = firmware;
        Sim receiver(cfg);
        receiver.Start();
        Outcome outcome;
        auto client = MakeClient(outcome, 1500);  // one attempt, however loaded the machine
        const auto protocol = firmware == Sim::Firmware::Binr ? ProtocolBinr : ProtocolNmea;
        client->Connect(receiver.SlavePath(), 115200, protocol);
        ASSERT_TRUE(WaitUntil([&] { return outcome.connected.load() == 1; }));
        client->SetTimeout(200);
        client->Restart();
        ASSERT_TRUE(WaitUntil([&] { return receiver.Restarts() == 1; }));
        if (protocol == ProtocolBinr) {
            auto frames = receiver.BinrFrames();
            ASSERT_EQ(frames.size(), 9u);
            EXPECT_EQ(frames[7], Bytes{0x0E});
            EXPECT_EQ(frames[8], (Bytes{0x01, 0x00, 0x01, 0x21, 0x01, 0x00, 0x00}));
        } else {
            EXPECT_EQ(receiver.NmeaText().substr(2 * 17), "$PORST,F*20\r\n");
        }
        client->Port().ArmTimeout();  // an expiry after the restart does nothing
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(outcome.Total(), 1);
        EXPECT_TRUE(client->Port().IsOpen());
    }
}

TEST(ReceiverRestart, DisconnectWhileConnectedStopsOutputFirst)
{
    Sim receiver(Sim::Config{});
    receiver.Start();
    Outcome outcome;
    auto client = MakeClient(outcome, 1500);
    client->Connect(receiver.SlavePath(), 115200, ProtocolBinr);
    ASSERT_TRUE(WaitUntil([&] { return outcome.connected.load() == 1; }));
    client->Disconnect();
    EXPECT_FALSE(client->Port().IsOpen());
    ASSERT_TRUE(WaitUntil([&] { return receiver.BinrFrames().size() == 8; }));
    EXPECT_EQ(receiver.BinrFrames().back(), Bytes{0x0E});
}

TEST(ReceiverLifetime, DestroyedWhileItsHandlersRun)
{
    // The form frees the client at any moment: while an answer or an expiry is
    // being handled. Nothing may run into freed memory (ASan/TSan watch this).
    for (int i = 0; i < 40; ++i) {
        Sim::Config cfg;
        cfg.answerOnAttempt = i % 3;  // answers at once, on the second attempt, never
        Sim receiver(cfg);
        receiver.Start();
        Outcome outcome;
        auto client = MakeClient(outcome, 5 + i % 7);
        client->Connect(receiver.SlavePath(), 115200, i % 2 ? ProtocolBinr : ProtocolNmea);
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 13));
        client.reset();
        EXPECT_LE(outcome.Total(), 1);
    }
}

// The receiver unplugged while detecting: no further attempt, no "not answer",
// the loss itself is told at once.
TEST(ReceiverLifetime, ReceiverVanishingMidDetectionIsToldAtOnce)
{
    using Clock = std::chrono::steady_clock;
    for (const std::uint8_t protocol : {ProtocolBinr, ProtocolNmea}) {
        SCOPED_TRACE(protocol == ProtocolBinr ? "BINR" : "NMEA");
        Sim::Config cfg;
        cfg.answerOnAttempt = 0;
        cfg.firmware = protocol == ProtocolBinr ? Sim::Firmware::Binr : Sim::Firmware::Nmea;
        Sim receiver(cfg);
        receiver.Start();
        Outcome outcome;
        auto client = MakeClient(outcome, 1000);
        client->Connect(receiver.SlavePath(), 115200, protocol);
        ASSERT_TRUE(WaitUntil([&] { return receiver.WireBytes() > 0; }));
        const auto lostAt = Clock::now();
        receiver.Vanish();
        ASSERT_TRUE(WaitUntil([&] { return outcome.lost.load() == 1; }));
        EXPECT_LT(Clock::now() - lostAt, 2s);  // about a tenth of that; room for a loaded machine
        EXPECT_TRUE(client->Port().HungUp());
        std::this_thread::sleep_for(2100ms);  // past both attempts' time-outs
        EXPECT_EQ(outcome.silent.load(), 0);
        EXPECT_EQ(outcome.Total(), 1);
        EXPECT_FALSE(client->Detecting());
    }
}

// Freeing the client is what closing the form while it detects does: a line
// that takes nothing (the receiver holds it) must not hold up the window.
TEST(ReceiverLifetime, FreedWhileDetectingOnAHeldLineReturnsAtOnce)
{
    using Clock = std::chrono::steady_clock;
    for (const std::uint8_t protocol : {ProtocolBinr, ProtocolNmea}) {
        for (const auto after : {0ms, 100ms, 250ms}) {
            SCOPED_TRACE(std::to_string(protocol) + " after " + std::to_string(after.count()) + " ms");
            Sim::Config cfg;
            cfg.answerOnAttempt = 0;
            Sim receiver(cfg);
            receiver.HoldLine(true);
            receiver.Start();
            Outcome outcome;
            auto client = MakeClient(outcome, 200);
            client->Connect(receiver.SlavePath(), 115200, protocol);
            ASSERT_TRUE(client->PortOpened());
            std::this_thread::sleep_for(after);
            const auto t0 = Clock::now();
            client.reset();
            const auto took = Clock::now() - t0;
            // A few milliseconds; waiting for the requests took well over a second.
            EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
            EXPECT_TRUE(receiver.Heard().empty());  // the line really took nothing
        }
    }
}
