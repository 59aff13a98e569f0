// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Serves a NetModule on TCP, the stand-in for the Wi-Fi module's socket.
//
// It listens on 127.0.0.1 only (never on another interface) and keeps one
// client: a new connection replaces the one before, which is closed. Every
// piece of text the module sends is written at once with Nagle's delay off,
// so the module's segment boundaries (and the fault switches that play with
// them) reach the client as separate arrivals as far as the kernel allows.

#include <QByteArray>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace basesim {

class NetModule;

class TcpServer {
public:
    explicit TcpServer(NetModule &module);
    ~TcpServer();
    TcpServer(const TcpServer &) = delete;
    TcpServer &operator=(const TcpServer &) = delete;

    // Port 0 picks a free port; port() then tells which.
    bool listen(quint16 port, QString *error);
    quint16 port() const;

private:
    void onNewConnection();
    void drop(QTcpSocket *socket);

    NetModule &m_module;
    QTcpServer *m_server = nullptr;
    QTcpSocket *m_client = nullptr;
};

} // namespace basesim
