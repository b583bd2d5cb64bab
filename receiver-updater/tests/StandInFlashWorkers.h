/*
 * Stands in for the flashing thread in the main form's tests. The factory it hands out records
 * each worker the form asks for as a Made entry and returns a Worker that knows only its index in
 * that list. Workers write their commands and the stopped flag into that entry under the shared
 * mutex, and report each command through the sink captured when they were made. The owner must
 * outlive the factory and every worker, since both hold it by reference.
 */
#pragma once
// A stand-in for the flashing thread: records every worker the form made and
// each command it was given, reports the command as a log line, and otherwise
// does nothing.
#include "FlashWorker.h"

#include <mutex>
#include <vector>

namespace omsley::testing {

class StandInFlashWorkers {
public:
    struct Made {
        std::string comPort;
        FlashImages images;
        bool russianUI = false;
        bool clientPortOpen = false;
        std::vector<int> commands;
        bool stopped = false;
        ProgressSink* sink = nullptr;
    };

    FlashWorkerFactory factory()
    {
        return [this](TNavReceiver& client, const std::string& comPort, FlashImages images, bool russianUI,
                      ProgressSink& sink) -> std::unique_ptr<FlashWorker> {
            std::lock_guard lock(m_mutex);
            // clientPortOpen records whether the client's port was already open when the form
            // asked for a worker. The index stays valid because entries are only ever appended.
            m_made.push_back(Made{comPort, std::move(images), russianUI, client.Port().IsOpen(), {}, false, &sink});
            return std::make_unique<Worker>(*this, m_made.size() - 1);
        };
    }

    std::vector<Made> made() const
    {
        std::lock_guard lock(m_mutex);
        return m_made;
    }
    std::size_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_made.size();
    }
    ProgressSink* lastSink() const
    {
        std::lock_guard lock(m_mutex);
        return m_made.empty() ? nullptr : m_made.back().sink;
    }

private:
    class Worker : public FlashWorker {
    public:
        Worker(StandInFlashWorkers& owner, std::size_t index) : m_owner(owner), m_index(index) {}
        void SetWriteCommand(int command) override
        {
            ProgressSink* sink = nullptr;
            {
                std::lock_guard lock(m_owner.m_mutex);
                m_owner.m_made[m_index].commands.push_back(command);
                sink = m_owner.m_made[m_index].sink;
            }
            // The sink is called after the lock is released, so a sink that reads made() or
            // lastSink() from inside AddLog does not lock the same mutex twice.
            sink->AddLog({"  Flashing stand-in: command " + std::to_string(command), ""});
        }
        // The timeout is ignored: stopping succeeds at once, and Finished reports true from then
        // on.
        bool Stop(std::chrono::milliseconds) override
        {
            std::lock_guard lock(m_owner.m_mutex);
            m_owner.m_made[m_index].stopped = true;
            return true;
        }
        bool Finished() const override
        {
            std::lock_guard lock(m_owner.m_mutex);
            return m_owner.m_made[m_index].stopped;
        }

    private:
        StandInFlashWorkers& m_owner;
        std::size_t m_index;
    };

    mutable std::mutex m_mutex;
    std::vector<Made> m_made;
};

} // namespace omsley::testing
