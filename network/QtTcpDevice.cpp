// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtTcpDevice.h"

#include "NetworkConstants.h"

using namespace WiFiConst;

QtTcpDevice::QtTcpDevice()
{
    // Caps how much unread data the socket buffers, which is the bounded amount of unread text
    // TcpDevice promises.
    m_socket.setReadBufferSize(ReadBufferBytes);
    QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] {
        // Data has come, so the timer stops: a later close by the far end is then an ordinary end,
        // not an early drop.
        m_connectedFor.invalidate();
        if (dataArrived)
            dataArrived(m_socket.bytesAvailable());
    });
    QObject::connect(&m_socket, &QTcpSocket::connected, &m_socket, [this] {
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_errorText.clear();
        // Times the fresh connection; the error handler counts an orderly far-end close within
        // EarlyDropMs of this, with no data between, as an early drop.
        m_connectedFor.start();
    });
    QObject::connect(&m_socket, &QTcpSocket::errorOccurred, &m_socket,
                     [this](QAbstractSocket::SocketError error) {
                         m_errorText = m_socket.errorString();
                         // The far end closing is the end of a connection, not a failure.
                         if (error != QAbstractSocket::RemoteHostClosedError)
                             m_failed = true;
                         else if (m_connectedFor.isValid() && m_connectedFor.elapsed() < EarlyDropMs)
                             ++m_earlyDrops;
                         m_connectedFor.invalidate();
                     });
}

QtTcpDevice::~QtTcpDevice()
{
    // Handlers capturing this are cut first, so nothing the abort raises reaches a half-destroyed
    // object.
    QObject::disconnect(&m_socket, nullptr, &m_socket, nullptr);
    m_socket.abort();
}

TcpDeviceFactory QtTcpDevice::factory()
{
    return [] { return std::make_unique<QtTcpDevice>(); };
}

void QtTcpDevice::connectToHost(const QString &host, uint16_t port)
{
    // Any earlier connection is dropped and the failure flag cleared, so the state shows the new
    // attempt's progress; the error text stays until connected clears it.
    m_connectedFor.invalidate();
    m_socket.abort();
    m_failed = false;
    m_socket.connectToHost(host, port);
}

void QtTcpDevice::close()
{
    m_connectedFor.invalidate();
    m_socket.abort();
    m_failed = false;
}

int QtTcpDevice::state() const
{
    switch (m_socket.state()) {
    // An unconnected socket reports an error only after a non-orderly failure; a far-end close
    // leaves m_failed false and reports closed.
    case QAbstractSocket::UnconnectedState: return m_failed ? StateError : StateClosed;
    case QAbstractSocket::HostLookupState: return StateResolving;
    case QAbstractSocket::ConnectingState: return StateConnecting;
    case QAbstractSocket::ConnectedState: return StateConnected;
    case QAbstractSocket::BoundState: return StateOpen;
    case QAbstractSocket::ListeningState: return StateListening;
    case QAbstractSocket::ClosingState: return StateClosing;
    }
    // Reached only for a socket state outside the listed enumerators.
    return StateError;
}

int64_t QtTcpDevice::send(const QByteArray &bytes)
{
    const qint64 n = m_socket.write(bytes);
    // Pushes the request out now rather than on the next event-loop pass.
    if (n > 0)
        m_socket.flush();
    return n;
}

QByteArray QtTcpDevice::read(int64_t maxBytes)
{
    return m_socket.read(maxBytes);
}
