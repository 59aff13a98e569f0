// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the connection dialog's address search runs on: the connector that
// makes the attempts, where the local network prefixes come from, and the
// module's port.
//
// System(): real sockets and the computer's interface table; what users get.
// FromEnvironment(): System(), unless DORVIK_LOOPBACK_SEARCH names prefixes
// ("127.0.0" or "127.0.0,127.0.1"): then the search walks only those
// prefixes and a guard refuses every address outside 127.0.0.0/8 without
// sending anything, the text box's address and the shipped default
// included. Demos and manual runs set it so that no search leaves the
// machine.

#include "AddressSearch.h"

#include <QStringList>
#include <functional>
#include <memory>

struct SearchSetup {
    std::shared_ptr<SearchConnector> connector;
    std::function<QStringList()> GetIPAddresses;
    quint16 port = AddressSearch::ModulePort;

    static SearchSetup System();
    static SearchSetup LoopbackOnly(const QStringList &prefixes, quint16 port = AddressSearch::ModulePort);
    static SearchSetup FromEnvironment();
};
