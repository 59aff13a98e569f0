// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The module's address as the user writes it: a host, optionally followed
// by ":" and a port ("127.0.0.1:50123"); without one the port is the
// module's 50001. Kept as the user wrote it in the "HostIP" setting, and
// split only where a connection is made.

#include <QString>
#include <cstdint>

struct HostText {
    QString host;
    uint16_t port = 0;
    bool valid = false; // a host is given and a port, if written, is 1..65535

    // "a.b.c.d", "a.b.c.d:port", "name", "name:port", "[v6]" or "[v6]:port".
    // A bare IPv6 address (more than one ":") is taken as a host without port.
    static HostText Parse(const QString &text);
    // "host:port" (IPv6 hosts in brackets), for messages.
    QString display() const;
};
