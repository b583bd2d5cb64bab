#pragma once
// The tracker's firmware upgrade on the simulated tracker's port: &UPDASQ
// frames from the tool go to an UpgradeTracker around the line splitter (their
// data may hold CR LF) and its replies go back. Each time an image arrives
// whole, the completion callback gets it, before the tracker's last reply.
// A reply held back (a Late fault) holds the reading too, as a busy tracker
// would; the destructor cuts the wait short.
#include "tracker/TrackerSim.h"
#include "tracker/UpgradeTracker.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class UpgradeBehaviour {
public:
    using Completed = std::function<void(const UpgradeTracker& tracker)>;

    UpgradeBehaviour(TrackerSim& sim, UpgradeTrackerOptions options, Completed completed = {});
    ~UpgradeBehaviour();
    UpgradeBehaviour(const UpgradeBehaviour&) = delete;
    UpgradeBehaviour& operator=(const UpgradeBehaviour&) = delete;

    // Runs f on the tracker's state under its lock.
    template <class F>
    auto inspect(F&& f) const
    {
        std::lock_guard lock(m_mutex);
        return f(m_tracker);
    }

private:
    void take(std::string_view frame);
    // False once the behaviour is going away.
    bool waitOut(std::chrono::milliseconds delay);

    TrackerSim& m_sim;
    Completed m_completed;
    mutable std::mutex m_mutex;
    UpgradeTracker m_tracker;
    std::mutex m_stopMutex;
    std::condition_variable m_stopChanged;
    bool m_stopping = false;
};

} // namespace sim
