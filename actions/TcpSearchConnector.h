// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The address search's connector over real TCP sockets: one QTcpSocket per
// attempt, accepted when it connects, failed on any socket error. Only IPv4
// addresses written as numbers are tried, with the link's optional ":port"
// (HostText); any other text (a host name, an empty box) fails at once, so a
// search never waits on a name lookup.

#include "AddressSearch.h"

class TcpSearchConnector : public SearchConnector {
public:
    std::unique_ptr<SearchAttempt> Connect(const QString &host, quint16 port, Done done) override;
};
