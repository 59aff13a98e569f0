// SPDX-License-Identifier: GPL-3.0-or-later
#include "NetworkPrefixes.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace NetworkPrefixes {

QStringList GetIPAddresses(const QList<InterfaceEntry> &table)
{
    QStringList prefixes;
    for (const InterfaceEntry &entry : table) {
        // Interfaces that are down, not running or flagged as loopback give no prefix.
        if (!entry.up || !entry.running || entry.loopback)
            continue;
        for (const QString &text : entry.addresses) {
            QHostAddress address;
            // IPv6 and unreadable entries are skipped without ending the loop, so the first IPv4
            // entry is the one taken.
            if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            // The first IPv4 address is the primary one; the others are not
            // looked at.
            const quint32 ip = address.toIPv4Address();
            if ((ip >> 24) != 127) {
                const QString prefix = QStringLiteral("%1.%2.%3").arg(ip >> 24).arg((ip >> 16) & 0xFF).arg((ip >> 8) & 0xFF);
                if (!prefixes.contains(prefix))
                    prefixes << prefix;
            }
            // Reached for a 127.x address too, so such a first IPv4 address gives the interface no
            // prefix at all.
            break;
        }
    }
    return prefixes;
}

QList<InterfaceEntry> SystemInterfaceTable()
{
    QList<InterfaceEntry> table;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        InterfaceEntry entry;
        entry.name = iface.name();
        const auto flags = iface.flags();
        entry.up = flags.testFlag(QNetworkInterface::IsUp);
        entry.running = flags.testFlag(QNetworkInterface::IsRunning);
        entry.loopback = flags.testFlag(QNetworkInterface::IsLoopBack);
        // Addresses become text in the system's order, so GetIPAddresses works on this plain table
        // rather than on QNetworkInterface.
        for (const QNetworkAddressEntry &address : iface.addressEntries())
            entry.addresses << address.ip().toString();
        table << entry;
    }
    return table;
}

} // namespace NetworkPrefixes
