/*
 * Implements every dialog handler interface in one object that records calls instead of drawing
 * anything. Each handler call goes through add, which appends "sink:text" to m_events under
 * m_mutex, also appends main-log text to m_mainText, and then wakes every waiter on m_cv. Tests
 * take snapshots with events or mainText, or block in waitFor until a predicate over both holds.
 * hold makes AppendLog park its calling thread until release is called. waitUntilBlocked lets the
 * test confirm that the thread has actually parked before it goes on.
 */
#pragma once
// Test stand-ins for the dialogs: every call the dispatcher makes is recorded
// as "<sink>:<text>", thread-safe, with waits; a gate can hold the main log.
#include "core/DialogDirectory.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

class RecordingDialogs : public MainDialogSink,
                         public ConfigurationHandler,
                         public HistoryLogHandler,
                         public PortControlHandler,
                         public ReportRequestHandler,
                         public FlashHandler,
                         public SatelliteViewHandler {
public:
    // Each cast selects the interface pointer handed to Register, so the same object is entered
    // once per handler role.
    void RegisterAll(DialogDirectory& d)
    {
        d.Register(static_cast<MainDialogSink*>(this));
        d.Register(static_cast<ConfigurationHandler*>(this));
        d.Register(static_cast<HistoryLogHandler*>(this));
        d.Register(static_cast<PortControlHandler*>(this));
        d.Register(static_cast<ReportRequestHandler*>(this));
        d.Register(static_cast<FlashHandler*>(this));
        d.Register(static_cast<SatelliteViewHandler*>(this));
    }

    void AppendLog(std::string_view text) override
    {
        // The wait comes before recording, so while the gate is held nothing reaches m_events or
        // m_mainText, and the caller's thread stalls at this point.
        waitWhileHeld();
        add("main", text);
    }
    void ShowAdminCode(const std::string& code) override { add("admin", code); }
    void OnConfgrReply(std::string_view line) override { add("confgr", line); }
    void OnConfsrReply(std::string_view line) override { add("confsr", line); }
    std::string LastConfsq() const override
    {
        std::lock_guard lock(m_mutex);
        return lastConfsq;
    }
    void SetStatusText(const std::string& text) override { add("status", text); }
    void AppendHistoryLog(std::string_view line) override { add("history", line); }
    void AppendPortControlLog(std::string_view line) override { add("portctl", line); }
    void AppendReportLog(std::string_view line) override { add("report", line); }
    void OnUpdasq(std::string_view line) override { add("updasq", line); }
    void OnUpdasr(std::string_view line) override { add("updasr", line); }
    void SetTtfText(std::string_view text) override { add("ttf", text); }
    void AppendSentence(std::string_view line) override { add("nmea", line); }
    void ParseSentence(NmeaRecord record, std::string_view) override
    {
        // Indexed by the enum's integer value, so the six names must follow NmeaRecord's
        // enumerator order.
        static const char* names[] = {"gga", "gpsgsv", "glogsv", "gpsgsa", "glogsa", "rmc"};
        add("parse", names[static_cast<int>(record)]);
    }

    std::vector<std::string> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
        // lastConfsq and the hold state are left as they are; only the recorded output is dropped.
        m_mainText.clear();
    }
    // Everything that reached the main log, concatenated.
    std::string mainText() const
    {
        std::lock_guard lock(m_mutex);
        return m_mainText;
    }
    template <class Pred>
    bool waitFor(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const
    {
        std::unique_lock lock(m_mutex);
        // wait_for with a predicate tests pred before it first sleeps and again after every
        // wakeup. Because add notifies after each event, pred sees every new event. The call
        // returns false only when the timeout passes with pred still false.
        return m_cv.wait_for(lock, timeout, [&] { return pred(m_events, m_mainText); });
    }
    bool waitForEvents(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const
    {
        return waitFor([n](const auto& e, const auto&) { return e.size() >= n; }, timeout);
    }
    bool waitForMainSize(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const
    {
        return waitFor([n](const auto&, const auto& m) { return m.size() >= n; }, timeout);
    }

    // While held, AppendLog blocks (a modal box on the UI thread, say).
    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        // The notify comes after the lock is released and wakes the thread parked in waitWhileHeld
        // as well as any waitFor callers.
        m_cv.notify_all();
    }
    bool waitUntilBlocked(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_mutex);
        // m_blocked is true only while an AppendLog sits inside waitWhileHeld.
        return m_cv.wait_for(lock, timeout, [&] { return m_blocked; });
    }

    std::string lastConfsq;  // set before use

private:
    void waitWhileHeld()
    {
        std::unique_lock lock(m_mutex);
        if (!m_held)
            return;
        // Set under the lock and announced before waiting. wait then releases m_mutex, so events,
        // add and release from other threads can proceed while this thread is parked.
        m_blocked = true;
        m_cv.notify_all();
        // After release the flag is cleared and AppendLog goes on to record its text; the held
        // call is delayed, not dropped.
        m_cv.wait(lock, [&] { return !m_held; });
        m_blocked = false;
    }
    void add(const char* sink, std::string_view text)
    {
        {
            std::lock_guard lock(m_mutex);
            // Each entry reads "<sink>:<text>", for example "status:Recv &CONFSR", which tests
            // match as whole strings.
            m_events.push_back(std::string(sink) + ":" + std::string(text));
            if (std::string_view(sink) == "main")
                m_mainText.append(text);
        }
        m_cv.notify_all();
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::vector<std::string> m_events;
    std::string m_mainText;
    bool m_held = false;
    bool m_blocked = false;
};
