#pragma once
// Polls a condition from a test thread (no event loop) until it holds or the
// time is up.
#include <chrono>
#include <thread>

namespace omsley::testing {

template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace omsley::testing
