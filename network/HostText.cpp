// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostText.h"

#include "NetworkConstants.h"

// Every early return gives an invalid result; for example "[::1]:8080" yields host "::1" and port
// 8080.
HostText HostText::Parse(const QString &text)
{
    HostText h;
    const QString t = text.trimmed();
    QString host = t;
    QString port;
    if (t.startsWith(QLatin1Char('['))) {
        const int close = t.indexOf(QLatin1Char(']'));
        if (close < 0)
            return h;
        host = t.mid(1, close - 1);
        const QString rest = t.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return h;
            port = rest.mid(1);
            if (port.isEmpty())
                return h;
        }
    } else if (t.count(QLatin1Char(':')) == 1) {
        const int colon = t.indexOf(QLatin1Char(':'));
        host = t.left(colon);
        port = t.mid(colon + 1);
        if (port.isEmpty())
            return h;
    }
    // Set before the port is checked, so a bad port returns a filled host with valid still false.
    h.host = host;
    if (port.isEmpty()) {
        h.port = WiFiConst::DefaultPort;
    } else {
        // Digits only: toUInt would also take "+5" or " 5".
        for (QChar c : port) {
            // isDigit also accepts non-ASCII digits; the 127 test keeps only 0-9.
            if (!c.isDigit() || c.unicode() > 127)
                return h;
        }
        bool ok = false;
        const uint value = port.toUInt(&ok);
        if (!ok || value < 1 || value > 65535)
            return h;
        h.port = uint16_t(value);
    }
    // An empty host, as in ":80" or "[]", leaves the result invalid.
    h.valid = !h.host.isEmpty();
    return h;
}

QString HostText::display() const
{
    // Bracketing any host with a colon lets Parse read the text back the same way.
    const QString shown = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shown + QLatin1Char(':') + QString::number(port);
}
