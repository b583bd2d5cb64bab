#include "core/NavReceiverExU.h"

#include "nmea/NmeaChecksum.h"

#include <cstdio>
#include <vector>

namespace omsley {

namespace {
constexpr std::size_t CommandBuffer = 801;
}

std::string TimeStampOf(const std::tm& time)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.tm_hour, time.tm_min, time.tm_sec);
    return text;
}

std::string TimeStamp()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return TimeStampOf(local);
}

std::string NmeaSentence(const std::string& text)
{
    const unsigned sum = CNmeaChecksum::ComputeXor(text);
    static const char hex[] = "0123456789ABCDEF";
    std::string out = text;
    out += '*';
    out += hex[sum >> 4];
    out += hex[sum & 0x0F];
    out += "\r\n";
    return out;
}

TNavReceiver::TNavReceiver()
{
    m_port.SetOnPacket([this](std::span<const std::uint8_t> packet) { DispatchPacket(packet); });
    m_port.SetOnTimeout([this](TPortIO&) { DoTimeout(); });
    m_port.SetOnHangUp([this] { DoPortLost(); });
}

TNavReceiver::~TNavReceiver()
{
    // Stop new calls into this object first; each Set waits for a call in flight.
    m_port.DisarmTimeout();
    m_port.SetOnTimeout(nullptr);
    m_port.SetOnPacket(nullptr);
    m_port.SetOnTextFound(nullptr);
    m_port.SetOnRawData(nullptr);
    m_port.SetOnHangUp(nullptr);
    // It sends nothing: detection requests still queued on a line that takes
    // nothing must not hold up whoever frees the client.
    m_port.Close(std::chrono::milliseconds(0));
}

void TNavReceiver::SetTimeout(int ms)
{
    m_port.SetAnswerTimeout(ms);
}

void TNavReceiver::SetOnConnected(std::function<void()> fn)
{
    m_onConnected.Set(std::move(fn));
}

void TNavReceiver::SetOnNoAnswer(std::function<void()> fn)
{
    m_onNoAnswer.Set(std::move(fn));
}

void TNavReceiver::SetOnPortLost(std::function<void()> fn)
{
    m_onPortLost.Set(std::move(fn));
}

void TNavReceiver::Connect(const std::string& portName, int baud, std::uint8_t protocol)
{
    m_portOpened.store(false);
    {
        std::lock_guard lock(m_propsMutex);
        m_props.ProtocolCode = protocol;
        m_props.BaudRate = baud;
    }
    m_port.SetPortName(PortNameFromSetting(portName));
    TComProp prop = m_port.ComProp();
    prop.BaudRate = baud;
    if (protocol == ProtocolBinr) {
        prop.Parity = 1;
        m_port.SetFraming(true);
    } else {
        prop.Parity = 0;
        m_port.SetFraming(false);
        m_port.SetOnTextFound([this](std::span<const std::uint8_t>, const std::string&) { DoConnected(); });
        m_port.SetAwaitedText(IdentifyAnswer);
    }
    m_port.SetComProp(prop);
    if (!m_port.Open())
        return;
    m_portOpened.store(true);
    StartDetection();
}

void TNavReceiver::StartDetection()
{
    StopOutput();
    m_restart.store(false);
    {
        std::lock_guard lock(m_stateMutex);
        m_detecting = true;
        m_attempts = 1;
    }
    Detect();
}

// One identification attempt; the caller has counted it under the state lock.
void TNavReceiver::Detect()
{
    if (GetProperties().ProtocolCode == ProtocolBinr) {
        for (int set = 0; set < 2; ++set) {
            SendPacket({binr::Identify1});
            SendPacket({binr::Identify2});
            SendPacket({binr::Identify3});
        }
    } else {
        SendSentence(IdentifySentence);
        SendSentence(IdentifySentence);
    }
    m_port.ArmTimeout();
    // An answer taken while the requests went out has disarmed already, or
    // disarms after this: either way no expiry of this attempt counts.
    if (!Detecting())
        m_port.DisarmTimeout();
}

void TNavReceiver::DoConnected()
{
    {
        std::lock_guard lock(m_stateMutex);
        if (!m_detecting)
            return;  // detection already ended one way or the other
        m_detecting = false;
        m_connected = true;
        m_attempts = 0;
    }
    m_port.DisarmTimeout();
    m_onConnected.Raise();
}

void TNavReceiver::DoTimeout()
{
    if (m_restart.load())
        return;
    bool again = false;
    {
        // The next attempt, or the end, is decided where an answer ends
        // detection: an answer is either seen here or finds detection over,
        // and an ended detection is never taken up again.
        std::lock_guard lock(m_stateMutex);
        if (!m_detecting)
            return;
        again = m_attempts < 2;
        if (again)
            ++m_attempts;
        else
            m_detecting = false;
    }
    if (again) {
        m_port.Purge();
        Detect();
        return;
    }
    Disconnect();
    m_onNoAnswer.Raise();
}

// The device went away. While detecting, that ends detection at once: no
// further attempt and no OnNoAnswer. Once answered, whoever drives the port
// next learns it from the port itself.
void TNavReceiver::DoPortLost()
{
    {
        std::lock_guard lock(m_stateMutex);
        if (!m_detecting)
            return;
        m_detecting = false;
    }
    m_port.DisarmTimeout();
    m_onPortLost.Raise();
}

void TNavReceiver::Disconnect()
{
    bool wasConnected = false;
    {
        std::lock_guard lock(m_stateMutex);
        wasConnected = m_connected;
        m_connected = false;
        m_detecting = false;
    }
    if (wasConnected)
        StopOutput();
    // Only the stop-output packet must leave; unanswered requests need not.
    m_port.Close(wasConnected ? TPortIO::DrainLimit : std::chrono::milliseconds(0));
}

TReceiverProperties TNavReceiver::GetProperties() const
{
    std::lock_guard lock(m_propsMutex);
    return m_props;
}

bool TNavReceiver::Connected() const
{
    std::lock_guard lock(m_stateMutex);
    return m_connected;
}

bool TNavReceiver::Detecting() const
{
    std::lock_guard lock(m_stateMutex);
    return m_detecting;
}

void TNavReceiver::Restart()
{
    if (GetProperties().ProtocolCode == ProtocolBinr)
        RestartBinr();
    else
        RestartNmea();
}

void TNavReceiver::RestartBinr()
{
    StopOutput();
    m_restart.store(true);
    m_port.DisarmTimeout();
    SendPacket({binr::RestartId, 0x00, 0x01, 0x21, 0x01, 0x00, 0x00});
}

void TNavReceiver::RestartNmea()
{
    m_restart.store(true);
    m_port.DisarmTimeout();
    SendSentence(RestartSentence);
}

void TNavReceiver::StopOutput()
{
    if (GetProperties().ProtocolCode != ProtocolBinr)
        return;
    m_port.DisarmTimeout();
    SendPacket({binr::StopOutput});
}

void TNavReceiver::SendPacket(std::initializer_list<std::uint8_t> bytes)
{
    std::vector<std::uint8_t> packet(bytes);
    m_port.Send(packet);
}

void TNavReceiver::SendSentence(const std::string& text)
{
    std::string sentence = NmeaSentence(text);
    if (sentence.size() > CommandBuffer)
        return;
    m_port.Send(sentence);  // NMEA connections run with framing off
}

void TNavReceiver::DispatchPacket(std::span<const std::uint8_t> packet)
{
    if (packet.empty())
        return;
    const std::uint8_t id = packet[0];
    const std::size_t length = packet.size() - 1;
    switch (id) {
    case binr::AnswerT:
        DoConnected();
        break;
    case binr::AnswerX:
        if (length == binr::AnswerXLength)
            DoConnected();
        break;
    case binr::AnswerP:
        if (length == binr::AnswerPLength)
            DoConnected();
        break;
    case binr::LinkQuery:
        if (length == 1 && packet[1] == 0)
            SendPacket({binr::LinkReply, 0x01});
        break;
    case binr::Ephemeris:
        if (length == binr::EphemerisLength && Detecting()) {
            // Still detecting: the receiver is busy talking, give it a full time-out again.
            m_port.DisarmTimeout();
            m_port.ArmTimeout();
        }
        break;
    default:
        break;
    }
}

} // namespace omsley
