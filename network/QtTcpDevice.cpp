#include "QtTcpDevice.h"

#include "NetworkConstants.h"

using namespace WiFiConst;

QtTcpDevice::QtTcpDevice()
{
    QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] {
        if (dataArrived)
            dataArrived(m_socket.bytesAvailable());
    });
    QObject::connect(&m_socket, &QTcpSocket::connected, &m_socket, [this] {
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_errorText.clear();
    });
    QObject::connect(&m_socket, &QTcpSocket::errorOccurred, &m_socket,
                     [this](QAbstractSocket::SocketError error) {
                         m_errorText = m_socket.errorString();
                         // The far end closing is the end of a connection, not a failure.
                         if (error != QAbstractSocket::RemoteHostClosedError)
                             m_failed = true;
                     });
}

QtTcpDevice::~QtTcpDevice()
{
    QObject::disconnect(&m_socket, nullptr, &m_socket, nullptr);
    m_socket.abort();
}

TcpDeviceFactory QtTcpDevice::factory()
{
    return [] { return std::make_unique<QtTcpDevice>(); };
}

void QtTcpDevice::connectToHost(const QString &host, uint16_t port)
{
    m_socket.abort();
    m_failed = false;
    m_socket.connectToHost(host, port);
}

void QtTcpDevice::close()
{
    m_socket.abort();
    m_failed = false;
}

int QtTcpDevice::state() const
{
    switch (m_socket.state()) {
    case QAbstractSocket::UnconnectedState: return m_failed ? StateError : StateClosed;
    case QAbstractSocket::HostLookupState: return StateResolving;
    case QAbstractSocket::ConnectingState: return StateConnecting;
    case QAbstractSocket::ConnectedState: return StateConnected;
    case QAbstractSocket::BoundState: return StateOpen;
    case QAbstractSocket::ListeningState: return StateListening;
    case QAbstractSocket::ClosingState: return StateClosing;
    }
    return StateError;
}

int64_t QtTcpDevice::send(const QByteArray &bytes)
{
    const qint64 n = m_socket.write(bytes);
    if (n > 0)
        m_socket.flush();
    return n;
}

QByteArray QtTcpDevice::readAll()
{
    return m_socket.readAll();
}
