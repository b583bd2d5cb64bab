#pragma once
// The listening socket. Incoming connections become CDataSocket objects.
#include <QTcpServer>

struct CSharedState;

class CListenSocket : public QTcpServer {
    Q_OBJECT
public:
    CListenSocket(CSharedState& shared, QObject* parent = nullptr);
    ~CListenSocket() override;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    CSharedState& m_shared;
};
