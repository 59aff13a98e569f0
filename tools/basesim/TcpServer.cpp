// SPDX-License-Identifier: GPL-3.0-or-later
#include "TcpServer.h"

#include "NetModule.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace basesim {

namespace {

// A client that reads nothing for this long behind the module's output is
// gone in all but name.
constexpr qint64 MaxUnsent = 1 << 20;

} // namespace

// The module's transmit and hangUp callbacks capture this server, which is why the destructor
// clears them.
TcpServer::TcpServer(NetModule &module)
    : m_module(module)
    , m_server(new QTcpServer)
{
    QObject::connect(m_server, &QTcpServer::newConnection, [this] { onNewConnection(); });
    m_module.transmit = [this](const QByteArray &text) {
        if (!m_client)
            return;
        m_client->write(text);
        m_client->flush();
        // After the flush, more than MaxUnsent (1 MiB) still queued means the client has stopped
        // reading, and it is dropped.
        if (m_client->bytesToWrite() > MaxUnsent)
            drop(m_client);
    };
    m_module.hangUp = [this] {
        if (m_client)
            drop(m_client);
    };
}

TcpServer::~TcpServer()
{
    // Cleared first so the module cannot call back into a server being destroyed.
    m_module.transmit = nullptr;
    m_module.hangUp = nullptr;
    if (m_client) {
        // Signals are cut before abort so the disconnected handler cannot run drop on a socket
        // about to be deleted.
        m_client->disconnect();
        m_client->abort();
        delete m_client;
    }
    delete m_server;
}

bool TcpServer::listen(quint16 port, QString *error)
{
    if (!m_server->listen(QHostAddress(QHostAddress::LocalHost), port)) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(m_server->errorString());
        return false;
    }
    return true;
}

quint16 TcpServer::port() const
{
    return m_server->serverPort();
}

void TcpServer::drop(QTcpSocket *socket)
{
    // Disconnecting first keeps abort's disconnected signal from entering drop a second time.
    socket->disconnect();
    // Only the current client tells the module it is gone; a replaced socket is just closed.
    if (socket == m_client) {
        m_client = nullptr;
        m_module.disconnectClient();
    }
    socket->abort();
    // Deleted later because drop can run inside one of this socket's own signal handlers.
    socket->deleteLater();
}

void TcpServer::onNewConnection()
{
    // Drains every pending connection; when several arrive together each replaces the one before,
    // and connectClient runs for each.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_client)
            drop(m_client); // one client at a time: the newest wins
        m_client = socket;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
            // Data still arriving from a replaced socket is ignored.
            if (socket == m_client)
                m_module.receive(socket->readAll());
        });
        QObject::connect(socket, &QTcpSocket::disconnected, [this, socket] { drop(socket); });
        m_module.connectClient();
    }
}

} // namespace basesim
