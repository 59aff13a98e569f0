// SPDX-License-Identifier: GPL-3.0-or-later
#include "TcpSearchConnector.h"

#include "HostText.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {

class TcpAttempt : public SearchAttempt {
public:
    TcpAttempt(const QHostAddress &address, quint16 port, SearchConnector::Done done)
        : m_socket(new QTcpSocket)
        , m_alive(std::make_shared<bool>(true))
    {
        // Queued, and checked against m_alive: the search may close this
        // attempt from inside the report, and a report already on its way
        // must not reach an attempt that is gone.
        auto alive = m_alive;
        auto report = [alive, done](bool accepted) {
            if (*alive) {
                *alive = false;
                done(accepted);
            }
        };
        QObject::connect(m_socket, &QTcpSocket::connected, m_socket, [report] { report(true); },
                         Qt::QueuedConnection);
        QObject::connect(m_socket, &QTcpSocket::errorOccurred, m_socket,
                         [report](QAbstractSocket::SocketError) { report(false); }, Qt::QueuedConnection);
        m_socket->connectToHost(address, port);
    }
    ~TcpAttempt() override
    {
        *m_alive = false;
        m_socket->disconnect();
        m_socket->abort();
        m_socket->deleteLater();
    }

private:
    QTcpSocket *m_socket;
    std::shared_ptr<bool> m_alive;
};

} // namespace

std::unique_ptr<SearchAttempt> TcpSearchConnector::Connect(const QString &host, quint16 port, Done done)
{
    // The text box may hold "address:port" as the link takes it; the port
    // written there wins over the search's.
    const HostText text = HostText::Parse(host);
    QHostAddress address;
    if (!text.valid || !address.setAddress(text.host) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return nullptr;
    const bool ownPort = host.contains(QLatin1Char(':'));
    return std::make_unique<TcpAttempt>(address, ownPort ? text.port : port, std::move(done));
}
