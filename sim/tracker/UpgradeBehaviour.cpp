/*
 * Connects an UpgradeTracker to a TrackerSim. The constructor registers a frame route, so &UPDASQ
 * bytes skip the line splitter and each frame or garbage run reaches take on the simulator's
 * reader thread. take feeds it to the tracker and sends back the writes. The destructor wakes any
 * delayed write before it unregisters the route.
 */
#include "tracker/UpgradeBehaviour.h"

namespace sim {

UpgradeBehaviour::UpgradeBehaviour(TrackerSim& sim, UpgradeTrackerOptions options, Completed completed)
    : m_sim(sim), m_completed(std::move(completed)), m_tracker(std::move(options))
{
    FrameRoute route;
    route.prefix = "&UPDASQ,";
    route.frameSize = [](std::string_view received) {
        const UpgradeFrameRead r = readUpgradeFrame(received);
        // Garbage also gets its nonzero size, so it reaches take and is recorded; 0 keeps the
        // bytes collecting.
        return r.kind == UpgradeFrameRead::Kind::NeedMore ? std::size_t{0} : r.consumed;
    };
    route.take = [this](std::string_view frame, TrackerSim&) { take(frame); };
    m_sim.onFrames(std::move(route));
}

UpgradeBehaviour::~UpgradeBehaviour()
{
    {
        std::lock_guard lock(m_stopMutex);
        // The flag is set before removeFrames, which waits for a running take; a take sleeping in
        // waitOut wakes and returns instead of holding the destructor for the whole delay.
        m_stopping = true;
    }
    m_stopChanged.notify_all();
    m_sim.removeFrames();
}

bool UpgradeBehaviour::waitOut(std::chrono::milliseconds delay)
{
    std::unique_lock lock(m_stopMutex);
    return !m_stopChanged.wait_for(lock, delay, [this] { return m_stopping; });
}

void UpgradeBehaviour::take(std::string_view frame)
{
    std::vector<UpgradeTracker::Write> writes;
    bool completedNow = false;
    {
        std::lock_guard lock(m_mutex);
        const bool wasComplete = m_tracker.complete();
        writes = m_tracker.receive(frame);
        completedNow = m_tracker.complete() && !wasComplete;
        // The callback runs under m_mutex, so it must not call inspect.
        if (completedNow && m_completed)
            m_completed(m_tracker);
    }
    // Writes go out after the lock is released, so inspect is not blocked during a Late delay;
    // stopping drops the rest.
    for (const auto& w : writes) {
        if (w.delay.count() > 0 && !waitOut(w.delay))
            return;
        m_sim.send(w.bytes);
    }
}

} // namespace sim
