// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builds HEX record lines for tests, with their own checksum arithmetic.

#include <QByteArray>

namespace HexText {

// ":" count address type data checksum; `sumDelta` spoils the checksum.
inline QByteArray Rec(int address, int type, const QByteArray &data, int sumDelta = 0)
{
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char((address >> 8) & 0xFF));
    bytes.append(char(address & 0xFF));
    bytes.append(char(type));
    bytes.append(data);
    int sum = 0;
    for (char c : bytes)
        sum += static_cast<uint8_t>(c);
    bytes.append(char((-sum + sumDelta) & 0xFF));
    return ":" + bytes.toHex().toUpper() + "\r\n";
}

inline QByteArray Segment(int segment)
{
    return Rec(0, 2, QByteArray(1, char(segment >> 8)) + QByteArray(1, char(segment & 0xFF)));
}

inline QByteArray Linear(int upper)
{
    return Rec(0, 4, QByteArray(1, char(upper >> 8)) + QByteArray(1, char(upper & 0xFF)));
}

inline QByteArray Eof()
{
    return ":00000001FF\r\n";
}

} // namespace HexText
