#pragma once
// The serial link as the program wires it, for tests and benchmarks: a
// temporary directory holding the queue log, the serial link with its receive
// path and dispatcher, a recording notifier, the given stand-in for the UI
// thread, and the simulated tracker at the other end. The port is left closed.
// A test fixture derives from ::testing::Test and this.
#include "core/AdminCodeStore.h"
#include "core/LineDispatcher.h"
#include "core/ReceivePath.h"
#include "core/SerialComm.h"
#include "testing/RecordingNotifier.h"
#include "tracker/TrackerSim.h"
#include "tracker/UpgradeTrackerPort.h"

#include <filesystem>
#include <memory>
#include <string>
#include <stdlib.h>

// Peer: the tracker, made with the rig, or a pointer to one that the fixture
// makes later (when each test picks its options).
template <class Invoker, class Peer = sim::TrackerSim>
class LinkRig {
public:
    // `pattern` is a mkdtemp template, e.g. "/tmp/tarvik-x-XXXXXX".
    explicit LinkRig(std::string pattern)
    {
        dir = ::mkdtemp(pattern.data());
        comm.SetLogName(dir + "/Queued.log");
        comm.SetUi(&ui, &notifier);
        comm.SetReceivePath(&path);
    }

    ~LinkRig() { closeLink(); }
    LinkRig(const LinkRig&) = delete;
    LinkRig& operator=(const LinkRig&) = delete;

    // Opens the port to `device` and starts the receive thread, on the calling thread.
    bool connect(const std::string& device) { return comm.OpenPort(device, CSerialComm::kBaud) && path.Start(); }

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
    Peer tracker;

private:
    bool closed = false;
};

// Against the upgrade tracker, whose options each test picks when it connects.
template <class Invoker>
using UpgradeLinkRig = LinkRig<Invoker, std::unique_ptr<sim::UpgradeTrackerPort>>;
