// SPDX-License-Identifier: GPL-3.0-or-later
#include "Crc16.h"

namespace basesim {

namespace {

uint16_t Feed(uint16_t crc, uint8_t byte)
{
    crc ^= uint16_t(byte) << 8;
    // Each byte enters at the top of the register, so its bits leave most significant first; when
    // the bit shifted out was set, the polynomial is XORed in after the shift.
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x8005) : uint16_t(crc << 1);
    return crc;
}

} // namespace

uint16_t Crc16(const QByteArray &data, int count)
{
    if (count > data.size())
        count = int(data.size());
    uint16_t crc = 0;
    for (int i = 0; i < count; ++i)
        crc = Feed(crc, uint8_t(data[i]));
    if (count % 2 == 1)
        crc = Feed(crc, 0x00);
    return crc;
}

} // namespace basesim
