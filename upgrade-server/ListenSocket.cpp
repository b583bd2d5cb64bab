/*
 * Registers itself in the shared state and clears that entry when destroyed. Each accepted
 * descriptor becomes a CDataSocket owned by the listener, queued for nextPendingConnection; a
 * descriptor it cannot adopt is reported as an accept error.
 */
#include "ListenSocket.h"

#include "DataSocket.h"
#include "core/CSharedState.h"

CListenSocket::CListenSocket(CSharedState& shared, QObject* parent) : QTcpServer(parent), m_shared(shared)
{
    m_shared.m_pListenSocket = this;
}

CListenSocket::~CListenSocket()
{
    // Clears the entry only if it still points here, so a newer listener's entry is never wiped.
    if (m_shared.m_pListenSocket == this)
        m_shared.m_pListenSocket = nullptr;
}

void CListenSocket::incomingConnection(qintptr descriptor)
{
    auto* socket = new CDataSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        // The accept failed: the server reports it through acceptError's handler.
        delete socket;
        emit acceptError(QAbstractSocket::UnknownSocketError);
        return;
    }
    addPendingConnection(socket);
}
