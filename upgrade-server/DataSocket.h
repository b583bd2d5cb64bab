#pragma once
// The connection to one tracker. It is CSharedState's data socket only while
// the server holds it as the current connection (the server sets and clears that).
#include <QTcpSocket>

class CDataSocket : public QTcpSocket {
    Q_OBJECT
public:
    using QTcpSocket::QTcpSocket;
};
