#pragma once
// A whole receive path (serial link, headless UI thread, dispatcher with
// recording dialogs) against the simulated tracker on a pseudo-terminal.
#include "RecordingDialogs.h"
#include "core/LineDispatcher.h"
#include "core/ReceivePath.h"
#include "core/SerialComm.h"
#include "testing/TaskThreadInvoker.h"
#include "testing/RecordingNotifier.h"
#include "tracker/TrackerSim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>

class LinkFixture : public ::testing::Test {
protected:
    LinkFixture()
    {
        char pattern[] = "/tmp/tarvik-link-XXXXXX";
        dir = ::mkdtemp(pattern);
        logPath = dir + "/Queued.log";
        comm.SetLogName(logPath);
        comm.SetUi(&ui, &notifier);
        comm.SetReceivePath(&path);
        dialogs.RegisterAll(comm.Directory());
    }

    ~LinkFixture() override
    {
        comm.ClosePort();
        comm.SetReceivePath(nullptr);
        std::filesystem::remove_all(dir);
    }

    bool connect()
    {
        if (!comm.OpenPort(tracker.portPath(), CSerialComm::kBaud))
            return false;
        return path.Start();
    }

    std::string readLog() const
    {
        std::ifstream in(logPath, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    static std::string hexLog(std::string_view bytes)
    {
        static const char* hex = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) {
            out += hex[c >> 4];
            out += hex[c & 15];
            out += ' ';
        }
        return out;
    }

    std::string dir;
    std::string logPath;
    common::RecordingNotifier notifier;
    PlainAdminCodeStore record;
    RecordingDialogs dialogs;
    TaskThreadInvoker ui;
    CSerialComm comm;
    LineDispatcher dispatcher{comm.Directory(), record, notifier};
    ReceivePath path{comm.m_QueueRead, dispatcher, ui};
    sim::TrackerSim tracker;
};
