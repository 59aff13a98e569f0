// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CTCcrc: the 16-bit check value of every serial packet and of the answer to
// the base's unlock challenge.
//
// CRC-16/UMTS: polynomial 0x8005, initial value 0, no reflection, no final
// XOR ("123456789" -> 0xFEE8). The base computes it over data extended to an
// even length, so an odd count is padded with one 0x00 byte. The pad is
// supplied here rather than read from behind the data, so the routine never
// touches a byte beyond data[count - 1].

#include <QByteArray>
#include <cstdint>

// Check value of the first `count` bytes of `data` (0..65535). A count of 0
// or less covers no data and yields 0; `data` may then be null.
int32_t CalcCRC16(const uint8_t *data, int32_t count);

// The same over the first `count` bytes of `bytes`; a count beyond the array
// is cut to its size.
int32_t CalcCRC16(const QByteArray &bytes, int32_t count);
