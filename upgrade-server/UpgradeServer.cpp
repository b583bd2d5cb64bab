#include "UpgradeServer.h"

#include "DataSocket.h"
#include "ListenSocket.h"

#include <cerrno>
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

// What the socket takes at once without blocking; errors are left for Qt to find and report.
qint64 sendNow(qintptr descriptor, const char* data, qint64 size)
{
    for (;;) {
        const ssize_t n = ::send(static_cast<int>(descriptor), data, static_cast<std::size_t>(size),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno != EINTR)
            return 0;
    }
}

} // namespace

std::filesystem::path defaultFirmwareDirectory()
{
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
    m_readMore.setSingleShot(true);
    m_readMore.setInterval(0);
    connect(&m_readMore, &QTimer::timeout, this, &UpgradeServer::readAvailable);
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
    delete m_listen;
    m_listen = new CListenSocket(m_shared, this);
    m_listen->setListenBacklogSize(kListenBacklog);
    connect(m_listen, &QTcpServer::newConnection, this, &UpgradeServer::onNewConnection);
    connect(m_listen, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        m_events.appendLog("socket failed\n");
    });
    if (m_listen->listen(m_options.address, port)) {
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
    m_replyTimer.stop();
    m_quietTimer.stop();
    m_readMore.stop();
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
            m_readMore.stop();
            m_session.connectionReplaced();
        }
        if (socket->state() != QAbstractSocket::ConnectedState) {
            m_events.appendLog("socket failed\n");
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        socket->setReadBufferSize(kReadChunk);
        // Frames go out as they are written (below): the next one waits for the reply anyway.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_data = socket;
        m_shared.m_pDataSocket = socket;
        connect(socket, &QTcpSocket::readyRead, this, &UpgradeServer::onReadyRead);
        connect(socket, &QTcpSocket::bytesWritten, this, &UpgradeServer::onBytesWritten);
        connect(socket, &QTcpSocket::disconnected, this, &UpgradeServer::onDisconnected);
        m_events.connected(peerAddressText(socket), socket->peerPort());
        if (socket->bytesAvailable() > 0)
            readAvailable();
    }
}

void UpgradeServer::onReadyRead()
{
    if (m_data && sender() == m_data)
        readAvailable();
}

void UpgradeServer::onBytesWritten()
{
    // Frames drained below the bound: reading resumes.
    if (sender() == m_data && m_data->bytesToWrite() <= kMaxUnsent)
        resumeReading();
}

void UpgradeServer::resumeReading()
{
    if (m_data && m_data->bytesAvailable() > 0 && !m_readMore.isActive())
        m_readMore.start();
}

void UpgradeServer::readAvailable()
{
    m_readMore.stop();
    CDataSocket* socket = m_data;
    if (!socket || socket->bytesToWrite() > kMaxUnsent || m_events.backlogged())
        return;
    readOnce(socket);
    if (socket != m_data)
        return;
    // readyRead is not raised again for bytes left behind: they are read on
    // the next turn, after whatever else waits (the window, other sockets).
    if (socket->bytesAvailable() > 0)
        m_readMore.start();
    if (m_session.hasPartialLine())
        m_quietTimer.start();
    else
        m_quietTimer.stop();
}

void UpgradeServer::readOnce(CDataSocket* socket)
{
    char buffer[kReadChunk];
    const qint64 n = socket->read(buffer, kReadChunk);
    if (n > 0)
        m_session.receive(std::string_view(buffer, static_cast<std::size_t>(n)));
}

qint64 UpgradeServer::bufferedIn() const
{
    return m_data ? m_data->bytesAvailable() : 0;
}

qint64 UpgradeServer::bufferedOut() const
{
    return m_data ? m_data->bytesToWrite() : 0;
}

void UpgradeServer::onDisconnected()
{
    auto* socket = qobject_cast<CDataSocket*>(sender());
    if (!socket || socket != m_data)
        return;
    // What the peer sent before closing is still handled (Qt holds at most one read of it).
    while (socket == m_data && socket->bytesAvailable() > 0)
        readOnce(socket);
    if (socket != m_data)
        return;
    dropConnection(socket);
    m_quietTimer.stop();
    m_readMore.stop();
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
    auto data = reinterpret_cast<const char*>(bytes.data());
    auto size = static_cast<qint64>(bytes.size());
    // Straight to the socket while nothing waits in Qt's buffer: the tracker waits
    // for this frame, and Qt would send it on the next turn of the event loop,
    // switching its write notification on and off for every frame.
    if (m_data->bytesToWrite() == 0) {
        const qint64 sent = sendNow(m_data->socketDescriptor(), data, size);
        data += sent;
        size -= sent;
        if (size == 0)
            return true;
    }
    if (m_data->write(data, size) != size) {
        m_events.appendLog("send failed: " + m_data->errorString().toStdString() + "\n");
        return false;
    }
    return true;
}

} // namespace pendrax
