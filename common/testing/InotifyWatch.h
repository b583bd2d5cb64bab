#pragma once
// What happens to a file or in a folder while a test watches it: the events
// inotify queued, with the names they came with.
#include "platform/FileDescriptor.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace common::testing {

class InotifyWatch {
public:
    struct Event {
        std::uint32_t mask;
        std::string name;  // empty for the watched file itself
    };

    InotifyWatch(const std::string& path, std::uint32_t mask) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        m_watching = m_fd.get() >= 0 && ::inotify_add_watch(m_fd.get(), path.c_str(), mask) >= 0;
    }

    bool watching() const { return m_watching; }

    // The events queued so far, waiting up to waitMs for each further batch.
    std::vector<Event> events(int waitMs)
    {
        std::vector<Event> events;
        alignas(inotify_event) char buffer[4096];
        pollfd p{m_fd.get(), POLLIN, 0};
        while (::poll(&p, 1, waitMs) > 0) {
            const ssize_t n = ::read(m_fd.get(), buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                events.push_back({event->mask, event->len > 0 ? std::string(event->name) : std::string()});
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return events;
    }

private:
    FileDescriptor m_fd;
    bool m_watching = false;
};

} // namespace common::testing
