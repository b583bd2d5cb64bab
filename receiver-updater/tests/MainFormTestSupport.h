#pragma once
// What the main form's tests share: waiting with Qt's event loop running, and
// a resident loader image full of the bytes the framing has to escape.
#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <cstdint>
#include <vector>

namespace omsley::testing {

// Runs the event loop until pred holds or the time is up.
template <class Pred>
bool pumpEventsUntil(Pred pred, std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

inline std::vector<std::uint8_t> residentBytes()
{
    std::vector<std::uint8_t> v(17504);
    const std::uint8_t special[] = {0x00, 0x03, 0x0D, 0x10, 0x11, 0x13, 0xFF};
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = i % 10 < 7 ? special[i % 10] : static_cast<std::uint8_t>(i * 31);
    return v;
}

} // namespace omsley::testing
