// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The base's packet check value: CRC-16/UMTS (polynomial 0x8005, initial
// value 0, no reflection, no final XOR), computed over the data extended to
// an even length with one 0x00 byte, because the base works in 16-bit words.

#include <QByteArray>
#include <cstdint>

namespace basesim {

// Check value of the first `count` bytes of `data` (count is clamped to the
// data's size; a count of 0 gives 0).
uint16_t Crc16(const QByteArray &data, int count);

} // namespace basesim
