// The 15-second reply timers are time-outs: they may fire late, never early.
// Qt's default coarse timers may fire up to 5 % early, depending on when they
// were started, so several timers are started at staggered moments.
#include "QtReplyTimer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(QtReplyTimer, NeverFiresBeforeItsTimeOut)
{
    constexpr auto timeout = 400ms;
    constexpr int count = 12;
    std::vector<Clock::time_point> started(count), fired(count);
    std::vector<std::unique_ptr<QtReplyTimer>> timers;
    int done = 0;
    for (int i = 0; i < count; ++i) {
        timers.push_back(std::make_unique<QtReplyTimer>(103, timeout, [&, i] {
            fired[static_cast<std::size_t>(i)] = Clock::now();
            ++done;
        }));
        started[static_cast<std::size_t>(i)] = Clock::now();
        timers.back()->start();
        std::this_thread::sleep_for(7ms);
    }
    const auto deadline = Clock::now() + 10s;
    while (done < count && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(done, count);
    for (int i = 0; i < count; ++i) {
        const auto i_ = static_cast<std::size_t>(i);
        EXPECT_GE(fired[i_] - started[i_], timeout) << "timer " << i << " fired early";
        EXPECT_FALSE(timers[i_]->isActive());
    }
}
