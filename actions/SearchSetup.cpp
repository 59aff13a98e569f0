// SPDX-License-Identifier: GPL-3.0-or-later
#include "SearchSetup.h"

#include "LoopbackOnlyConnector.h"
#include "NetworkPrefixes.h"
#include "TcpSearchConnector.h"

// Real TCP sockets, addresses from the computer's own interfaces, and the default module port.
SearchSetup SearchSetup::System()
{
    SearchSetup setup;
    setup.connector = std::make_shared<TcpSearchConnector>();
    // The interface table is read each time GetIPAddresses is called, not once when the setup is
    // built.
    setup.GetIPAddresses = [] { return NetworkPrefixes::GetIPAddresses(NetworkPrefixes::SystemInterfaceTable()); };
    return setup;
}

SearchSetup SearchSetup::LoopbackOnly(const QStringList &prefixes, quint16 port)
{
    SearchSetup setup;
    // The loopback guard wraps a real TCP connector, so any attempt it lets through still goes
    // over a socket.
    setup.connector = std::make_shared<LoopbackOnlyConnector>(std::make_shared<TcpSearchConnector>());
    // The prefix list is captured by value, so every call returns the same fixed list.
    setup.GetIPAddresses = [prefixes] { return prefixes; };
    setup.port = port;
    return setup;
}

SearchSetup SearchSetup::FromEnvironment()
{
    // Trimmed so that a value of only spaces counts as unset and gives the system setup.
    const QString loopback = qEnvironmentVariable("DORVIK_LOOPBACK_SEARCH").trimmed();
    if (loopback.isEmpty())
        return System();
    QStringList prefixes;
    // SkipEmptyParts drops empty pieces, so "127.0.0, 127.0.1," gives ["127.0.0", "127.0.1"]; a
    // value of just "," still picks loopback mode, with no prefixes at all.
    for (const QString &part : loopback.split(QLatin1Char(','), Qt::SkipEmptyParts))
        prefixes << part.trimmed();
    return LoopbackOnly(prefixes);
}
