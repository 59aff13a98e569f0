// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoopbackOnlyConnector.h"

#include "HostText.h"

#include <QHostAddress>

LoopbackOnlyConnector::LoopbackOnlyConnector(std::shared_ptr<SearchConnector> inner)
    : m_inner(std::move(inner))
{
}

bool LoopbackOnlyConnector::IsLoopback(const QString &hostText)
{
    // The address part of "address:port", as the connectors read it.
    const HostText text = HostText::Parse(hostText);
    if (!text.valid)
        return false;
    const QString host = text.host;
    // Four plain numbers only: QHostAddress also reads shorthand such as
    // "127.1" or "2130706433", which this guard has no reason to accept.
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok || part.isEmpty() || part.size() > 3 || value < 0 || value > 255 || !part.at(0).isDigit())
            return false;
    }
    QHostAddress address;
    return address.setAddress(host) && address.protocol() == QAbstractSocket::IPv4Protocol
           && (address.toIPv4Address() >> 24) == 127;
}

std::unique_ptr<SearchAttempt> LoopbackOnlyConnector::Connect(const QString &host, quint16 port, Done done)
{
    if (!IsLoopback(host)) {
        m_refused << host;
        return nullptr;
    }
    return m_inner ? m_inner->Connect(host, port, std::move(done)) : nullptr;
}
