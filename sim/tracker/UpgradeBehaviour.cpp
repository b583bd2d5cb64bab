#include "tracker/UpgradeBehaviour.h"

#include <thread>

namespace sim {

UpgradeBehaviour::UpgradeBehaviour(TrackerSim& sim, UpgradeTrackerOptions options, Completed completed)
    : m_sim(sim), m_completed(std::move(completed)), m_tracker(std::move(options))
{
    FrameRoute route;
    route.prefix = "&UPDASQ,";
    route.frameSize = [](std::string_view received) {
        const UpgradeFrameRead r = readUpgradeFrame(received);
        return r.kind == UpgradeFrameRead::Kind::NeedMore ? std::size_t{0} : r.consumed;
    };
    route.take = [this](std::string_view frame, TrackerSim&) { take(frame); };
    m_sim.onFrames(std::move(route));
}

UpgradeBehaviour::~UpgradeBehaviour() { m_sim.removeFrames(); }

void UpgradeBehaviour::take(std::string_view frame)
{
    std::vector<UpgradeTracker::Write> writes;
    bool completedNow = false;
    {
        std::lock_guard lock(m_mutex);
        const bool wasComplete = m_tracker.complete();
        writes = m_tracker.receive(frame);
        completedNow = m_tracker.complete() && !wasComplete;
        if (completedNow && m_completed)
            m_completed(m_tracker);
    }
    for (const auto& w : writes) {
        if (w.delay.count() > 0)
            std::this_thread::sleep_for(w.delay);
        m_sim.send(w.bytes);
    }
}

} // namespace sim
