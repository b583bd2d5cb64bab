#pragma once
// The link rig on a headless UI thread, with recording dialogs registered in
// its directory, against the simulated tracker on a pseudo-terminal.
#include "RecordingDialogs.h"
#include "testing/LinkRig.h"
#include "testing/TaskThreadInvoker.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

class LinkFixture : public ::testing::Test, public LinkRig<TaskThreadInvoker> {
protected:
    LinkFixture() : LinkRig("/tmp/tarvik-link-XXXXXX"), logPath(dir + "/Queued.log")
    {
        dialogs.RegisterAll(comm.Directory());
    }

    ~LinkFixture() override { closeLink(); }

    bool connect() { return LinkRig::connect(tracker.portPath()); }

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

    std::string logPath;
    RecordingDialogs dialogs;
};
