// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A connector that lets only 127.0.0.0/8 through: every other address is
// refused before anything is sent, and noted. Tests, demos and manual runs
// put it in front of the real connector so that no search leaves the machine.

#include "AddressSearch.h"

class LoopbackOnlyConnector : public SearchConnector {
public:
    explicit LoopbackOnlyConnector(std::shared_ptr<SearchConnector> inner);

    // An IPv4 address in 127.0.0.0/8 written as four decimal numbers,
    // optionally followed by ":port".
    static bool IsLoopback(const QString &hostText);

    std::unique_ptr<SearchAttempt> Connect(const QString &host, quint16 port, Done done) override;

    // The addresses refused so far, in order.
    const QStringList &Refused() const { return m_refused; }

private:
    std::shared_ptr<SearchConnector> m_inner;
    QStringList m_refused;
};
