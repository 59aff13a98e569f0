// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The local networks the address search walks: GetIPAddresses reads the
// computer's interface table and gives the first three numbers of each
// attached IPv4 network ("192.168.1"), in table order, each prefix once.
//
// Rules: an interface counts when it is up and running and not the loopback
// interface; its first IPv4 address is its primary one, and only that one
// counts; an address in 127.0.0.0/8 never counts. There is no limit on the
// number of prefixes.

#include <QList>
#include <QString>
#include <QStringList>

namespace NetworkPrefixes {

struct InterfaceEntry {
    QString name;
    bool up = false;
    bool running = false;
    bool loopback = false;
    // The interface's addresses in the system's order (IPv4 and IPv6 mixed).
    QStringList addresses;
};

QStringList GetIPAddresses(const QList<InterfaceEntry> &table);

// The system's table (QNetworkInterface).
QList<InterfaceEntry> SystemInterfaceTable();

} // namespace NetworkPrefixes
