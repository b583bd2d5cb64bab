#pragma once
// The link every dialog fixture sets up: a temporary directory holding the
// queue log, the serial link with its receive path and dispatcher, and the
// simulated tracker on a pseudo-terminal. The port is left closed.
#include "core/AdminCodeStore.h"
#include "core/LineDispatcher.h"
#include "core/ReceivePath.h"
#include "core/SerialComm.h"
#include "testing/RecordingNotifier.h"
#include "tracker/TrackerSim.h"
#include "notify/Notifier.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <stdlib.h>

template <class Invoker>
class LinkRig : public ::testing::Test {
protected:
    // `pattern` is a mkdtemp template, e.g. "/tmp/tarvik-x-XXXXXX".
    explicit LinkRig(std::string pattern)
    {
        dir = ::mkdtemp(pattern.data());
        comm.SetLogName(dir + "/Queued.log");
        comm.SetUi(&ui, &notifier);
        comm.SetReceivePath(&path);
    }

    ~LinkRig() override { closeLink(); }

    // A fixture whose own members must outlive the link (a dialog, a handler
    // registered with the directory) calls this first in its destructor.
    void closeLink()
    {
        if (closed)
            return;
        closed = true;
        comm.ClosePort();
        comm.SetReceivePath(nullptr);
        std::filesystem::remove_all(dir);
    }

    std::string dir;
    common::RecordingNotifier notifier;
    Invoker ui;
    PlainAdminCodeStore adminStore;
    CSerialComm comm;
    LineDispatcher dispatcher{comm.Directory(), adminStore, notifier};
    ReceivePath path{comm.m_QueueRead, dispatcher, ui};
    sim::TrackerSim tracker;

private:
    bool closed = false;
};
