#pragma once
// TNavReceiver: finds the receiver in BINR or NMEA and restarts it into its
// bootloader. Owns the port that the flashing thread later takes over.
#include "core/PortIOUEx.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

namespace omsley {

struct TReceiverProperties {
    int BaudRate = 0;                        // 0 in a client that was never connected
    std::uint8_t ProtocolCode = ProtocolBinr;  // 1 BINR, 0 NMEA
};

// The current local time as "hh:mm:ss" (24-hour).
std::string TimeStamp();
std::string TimeStampOf(const std::tm& time);

// "$text" → "$text*hh\r\n", hh the XOR of every character after '$' in upper-case hex.
std::string NmeaSentence(const std::string& text);

class TNavReceiver {
public:
    static constexpr const char* IdentifySentence = "$GPGPQ,PORZE";
    static constexpr const char* IdentifyAnswer = "$PORZE,";
    static constexpr const char* RestartSentence = "$PORST,F";

    TNavReceiver();
    // Disarms, closes the port (what is still queued is dropped) and waits for
    // handlers in flight before freeing. Must not be called from inside its events.
    ~TNavReceiver();
    TNavReceiver(const TNavReceiver&) = delete;
    TNavReceiver& operator=(const TNavReceiver&) = delete;

    void SetTimeout(int ms);
    // Opens the port (BINR: odd parity, framing; NMEA: no parity, no framing) and
    // starts detection. No event follows when the port fails to open.
    void Connect(const std::string& portName, int baud, std::uint8_t protocol);
    bool PortOpened() const { return m_portOpened.load(); }
    // Exactly one of the three follows a Connect that opened the port.
    // OnConnected runs on the port's reader thread, OnNoAnswer on its timer thread,
    // OnPortLost (the device went away while detecting: no further attempt) on
    // the port's reader or writer thread; subscribers only post. Assign them
    // before Connect.
    void SetOnConnected(std::function<void()> fn);
    void SetOnNoAnswer(std::function<void()> fn);
    void SetOnPortLost(std::function<void()> fn);

    void Disconnect();
    TReceiverProperties GetProperties() const;
    // Sends the restart for the connection's protocol; time-outs are ignored from now on.
    void Restart();
    bool Connected() const;
    bool Detecting() const;

    TPortIO& Port() { return m_port; }

private:
    void StartDetection();
    void Detect();
    void DoConnected();
    void DoTimeout();
    void DoPortLost();
    void DispatchPacket(std::span<const std::uint8_t> packet);
    void StopOutput();
    void SendPacket(std::initializer_list<std::uint8_t> bytes);
    void SendSentence(const std::string& text);
    void RestartBinr();
    void RestartNmea();

    mutable std::mutex m_propsMutex;
    TReceiverProperties m_props;

    mutable std::mutex m_stateMutex;  // connected, detecting, attempts
    bool m_connected = false;
    bool m_detecting = false;
    int m_attempts = 0;

    std::atomic<bool> m_restart{false};
    std::atomic<bool> m_portOpened{false};

    HandlerSlot<> m_onConnected;
    HandlerSlot<> m_onNoAnswer;
    HandlerSlot<> m_onPortLost;

    TPortIO m_port;  // last member: destroyed first, after the handlers above were cleared
};

} // namespace omsley
