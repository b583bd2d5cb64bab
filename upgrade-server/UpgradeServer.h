#pragma once
// The network side of the upgrade server on the UI thread's event loop: the
// listening socket, one data connection at a time (a new one replaces the old),
// the reply timer 101 and the quiet-time timer for an unterminated line. It
// feeds received bytes to the exchange and writes the frames it builds.
//
// A peer cannot flood it: one read of at most kReadChunk bytes is handled per
// turn of the event loop, Qt keeps no more than that buffered, and a peer that
// leaves more than kMaxUnsent bytes of frames unread is not read from until
// they drain (TCP then holds the peer back).
#include "core/CSharedState.h"
#include "core/UpgradeSession.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <memory>

class CListenSocket;
class CDataSocket;

namespace pendrax {

inline constexpr int kReplyTimerId = 101;
inline constexpr quint16 kDefaultPort = 6567;
inline constexpr qint64 kReadChunk = 8192;
inline constexpr qint64 kMaxUnsent = 64 * 1024;

struct ServerOptions {
    std::filesystem::path directory;
    quint16 port = kDefaultPort;  // 0: any free port (tests)
    QHostAddress address = QHostAddress::AnyIPv4;
    std::chrono::milliseconds replyTimeout = upgrade::kReplyTimeout;
    // An unterminated line is handled on its own after this long without new bytes.
    std::chrono::milliseconds quietTime{400};
};

// What the window (or a test) is told beyond the exchange's own events.
class ServerEvents : public SessionEvents {
public:
    virtual void connected(const QString& address, quint16 port) = 0;
    virtual void disconnected() = 0;
    // True while more waits to be shown than the window takes in one go: the
    // server reads nothing more until resumeReading().
    virtual bool backlogged() const { return false; }
};

// The firmware directory when none is given: $HOME/KVT_FLASH_FILE/.
std::filesystem::path defaultFirmwareDirectory();
// Whether the system lets the program open a TCP socket at all.
bool networkLayerAvailable();

class UpgradeServer : public QObject, private Connection, private upgrade::ReplyTimer {
    Q_OBJECT
public:
    UpgradeServer(CSharedState& shared, ServerOptions options, ServerEvents& events, QObject* parent = nullptr);
    ~UpgradeServer() override;

    // Listens with a backlog of 5 on the port of the options (or `port` when given).
    // Returns an empty string, or why it could not.
    QString listen();
    QString listen(quint16 port);
    quint16 serverPort() const;
    bool isListening() const;

    UpgradeSession& session() { return m_session; }
    bool hasConnection() const { return isConnected(); }
    bool replyTimerActive() const { return m_replyTimer.isActive(); }
    std::chrono::milliseconds replyTimerRemaining() const { return m_replyTimer.remainingTimeAsDuration(); }
    // The current connection's bytes buffered by Qt: received and not yet
    // handled, and written and not yet sent.
    qint64 bufferedIn() const;
    qint64 bufferedOut() const;

    // Closing: the timer stops, the connection and the listening socket close.
    void shutdown();
    // The window caught up: reading goes on where it stopped.
    void resumeReading();

private:
    void onNewConnection();
    void onReadyRead();
    void onBytesWritten();
    void readAvailable();
    void readOnce(CDataSocket* socket);
    void onDisconnected();
    void dropConnection(CDataSocket* socket);

    bool isConnected() const override;
    bool write(std::span<const std::uint8_t> bytes) override;
    void start() override { m_replyTimer.start(); }
    void stop() override { m_replyTimer.stop(); }

    CSharedState& m_shared;
    ServerOptions m_options;
    ServerEvents& m_events;
    QTimer m_replyTimer;
    QTimer m_quietTimer;
    QTimer m_readMore;  // the next read, after the events that wait
    CListenSocket* m_listen = nullptr;
    QPointer<CDataSocket> m_data;
    UpgradeSession m_session;
};

} // namespace pendrax
