#pragma once
// The Upgrade Flash dialog's link: frames go out through WriteComm, the one
// send path of the serial object. A frame cut short (port closed, or the line
// held past WriteComm's deadline) is reported as not written.
#include "core/FlashController.h"
#include "core/SerialComm.h"

class SerialFlashLink : public tarvik::FlashLink {
public:
    explicit SerialFlashLink(CSerialComm& comm) : m_comm(comm) {}

    bool isOpen() const override { return m_comm.IsOpen(); }
    bool writeFrame(std::span<const std::uint8_t> frame) override
    {
        return m_comm.WriteComm(frame.data(), frame.size()) == frame.size();
    }

private:
    CSerialComm& m_comm;
};
