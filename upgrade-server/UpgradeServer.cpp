/*
 * Runs the server's TCP side on Qt's event loop: a listening socket, at most one data connection,
 * and the reply and quiet-time timers. Bytes that are read go to UpgradeSession::receive. The
 * session writes frames and arms its reply timer back through this object, which serves as its
 * Connection and ReplyTimer. A new connection replaces the current one, and dropConnection keeps
 * m_data and CSharedState::m_pDataSocket on the same socket, or both null.
 */
#include "UpgradeServer.h"

#include "DataSocket.h"
#include "ListenSocket.h"

#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace pendrax {

namespace {

constexpr int kListenBacklog = 5;

std::string peerText(const QTcpSocket* socket)
{
    return (socket->peerAddress().toString() + ":" + QString::number(socket->peerPort())).toStdString();
}

QString peerAddressText(const QTcpSocket* socket)
{
    const QHostAddress address = socket->peerAddress();
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);  // dotted quad even for a v4-mapped address
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

std::filesystem::path defaultFirmwareDirectory()
{
    // An unset or empty HOME falls back to the root, giving "/KVT_FLASH_FILE/". The empty last
    // element adds the trailing separator, so HOME=/home/u gives "/home/u/KVT_FLASH_FILE/".
    const char* home = std::getenv("HOME");
    std::filesystem::path base = home && *home ? home : "/";
    return base / "KVT_FLASH_FILE" / "";
}

bool networkLayerAvailable()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// m_session is initialized last and reads m_options.directory, which is already set because
// m_options is declared before it. The session gets this object twice, as its Connection and as
// its ReplyTimer.
UpgradeServer::UpgradeServer(CSharedState& shared, ServerOptions options, ServerEvents& events, QObject* parent)
    : QObject(parent),
      m_shared(shared),
      m_options(std::move(options)),
      m_events(events),
      m_session(shared, FirmwareDirectory(m_options.directory), *this, *this, events)
{
    m_replyTimer.setSingleShot(true);
    m_replyTimer.setTimerType(Qt::PreciseTimer);  // a time-out: late is fine, early is not
    m_replyTimer.setInterval(m_options.replyTimeout);
    connect(&m_replyTimer, &QTimer::timeout, this, [this] { m_session.replyTimedOut(); });
    m_quietTimer.setSingleShot(true);
    m_quietTimer.setInterval(m_options.quietTime);
    connect(&m_quietTimer, &QTimer::timeout, this, [this] { m_session.flushPartialLine(); });
}

UpgradeServer::~UpgradeServer()
{
    shutdown();
}

QString UpgradeServer::listen()
{
    return listen(m_options.port);
}

QString UpgradeServer::listen(quint16 port)
{
    // A listener left from an earlier call is deleted first, so listening again replaces it.
    delete m_listen;
    m_listen = new CListenSocket(m_shared, this);
    m_listen->setListenBacklogSize(kListenBacklog);
    connect(m_listen, &QTcpServer::newConnection, this, &UpgradeServer::onNewConnection);
    connect(m_listen, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        m_events.appendLog("socket failed\n");
    });
    if (m_listen->listen(m_options.address, port)) {
        // The port actually bound is stored; for port 0 this is the port the system picked.
        m_shared.m_nServerPort = m_listen->serverPort();
        return {};
    }
    const QString reason = m_listen->errorString();
    delete m_listen;
    m_listen = nullptr;
    return reason.isEmpty() ? QStringLiteral("unknown error") : reason;
}

quint16 UpgradeServer::serverPort() const
{
    return m_listen ? m_listen->serverPort() : 0;
}

bool UpgradeServer::isListening() const
{
    return m_listen && m_listen->isListening();
}

void UpgradeServer::shutdown()
{
    // The timers stop first so that no time-out reaches the session afterwards. The nulled
    // pointers make a second call, such as the one from the destructor, do nothing more.
    m_replyTimer.stop();
    m_quietTimer.stop();
    if (m_data) {
        CDataSocket* socket = m_data;
        dropConnection(socket);
    }
    if (m_listen) {
        m_listen->close();
        delete m_listen;
        m_listen = nullptr;
    }
}

void UpgradeServer::dropConnection(CDataSocket* socket)
{
    // Its signals go first: abort() emits disconnected() at once, which must not
    // reach the handler meant for the current connection.
    socket->disconnect(this);
    socket->abort();
    // deleteLater rather than delete, because when called from onDisconnected this runs inside the
    // socket's own disconnected signal.
    socket->deleteLater();
    if (m_data == socket)
        m_data = nullptr;
    if (m_shared.m_pDataSocket == socket)
        m_shared.m_pDataSocket = nullptr;
}

void UpgradeServer::onNewConnection()
{
    while (m_listen && m_listen->hasPendingConnections()) {
        auto* socket = static_cast<CDataSocket*>(m_listen->nextPendingConnection());
        if (!socket)
            break;
        if (m_data) {
            m_events.appendLog("Connection " + peerText(m_data) + " replaced by " + peerText(socket) + "\n");
            dropConnection(m_data);
            m_quietTimer.stop();
            m_session.connectionReplaced();
        }
        if (socket->state() != QAbstractSocket::ConnectedState) {
            m_events.appendLog("socket failed\n");
            socket->deleteLater();
            continue;
        }
        // Sockets from nextPendingConnection() are children of the listener; reparenting keeps the
        // connection alive when listen() or shutdown() deletes the listener.
        socket->setParent(this);
        m_data = socket;
        m_shared.m_pDataSocket = socket;
        connect(socket, &QTcpSocket::readyRead, this, &UpgradeServer::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, &UpgradeServer::onDisconnected);
        m_events.connected(peerAddressText(socket), socket->peerPort());
        // Bytes that arrived before readyRead was connected are read now.
        if (socket->bytesAvailable() > 0)
            readAvailable();
    }
}

void UpgradeServer::onReadyRead()
{
    if (m_data && sender() == m_data)
        readAvailable();
}

void UpgradeServer::readAvailable()
{
    // The loop ends once m_data no longer points to this socket, as when the session's handling of
    // the bytes drops or replaces the connection.
    CDataSocket* socket = m_data;
    if (!socket)
        return;
    // Everything available: readyRead is not raised again for bytes left behind.
    while (socket == m_data && socket->bytesAvailable() > 0) {
        const QByteArray bytes = socket->readAll();
        m_session.receive(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    // start() restarts a running timer, so the flush comes quietTime (400 ms by default) after the
    // last read that left a partial line. A read that ends on a line end cancels the flush.
    if (m_session.hasPartialLine())
        m_quietTimer.start();
    else
        m_quietTimer.stop();
}

void UpgradeServer::onDisconnected()
{
    auto* socket = qobject_cast<CDataSocket*>(sender());
    if (!socket || socket != m_data)
        return;
    dropConnection(socket);
    m_quietTimer.stop();
    m_events.disconnected();
    // A tracker that ends its last line without CR LF still gets it handled.
    m_session.flushPartialLine();
}

bool UpgradeServer::isConnected() const
{
    return m_data && m_data->state() == QAbstractSocket::ConnectedState;
}

bool UpgradeServer::write(std::span<const std::uint8_t> bytes)
{
    if (!isConnected()) {
        m_events.appendLog("send failed: the connection is closed\n");
        return false;
    }
    // A short count, or -1 on error, is treated as a failed send and logged with the socket's
    // error text.
    const qint64 written = m_data->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    if (written != static_cast<qint64>(bytes.size())) {
        m_events.appendLog("send failed: " + m_data->errorString().toStdString() + "\n");
        return false;
    }
    return true;
}

} // namespace pendrax
