// SPDX-License-Identifier: GPL-3.0-or-later
#include "CTCcrc.h"

#include <array>

namespace {

constexpr uint16_t Polynomial = 0x8005;

// One step of the shift register per input byte, most significant bit first.
constexpr std::array<uint16_t, 256> MakeTable()
{
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint16_t reg = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x8000) ? static_cast<uint16_t>((reg << 1) ^ Polynomial)
                                 : static_cast<uint16_t>(reg << 1);
        table[i] = reg;
    }
    return table;
}

constexpr std::array<uint16_t, 256> Table = MakeTable();

inline uint16_t Step(uint16_t crc, uint8_t byte)
{
    return static_cast<uint16_t>((crc << 8) ^ Table[((crc >> 8) ^ byte) & 0xFF]);
}

} // namespace

int32_t CalcCRC16(const uint8_t *data, int32_t count)
{
    if (count <= 0 || !data)
        return 0;
    uint16_t crc = 0;
    for (int32_t i = 0; i < count; ++i)
        crc = Step(crc, data[i]);
    // Odd lengths are processed as if a 0x00 byte followed.
    if (count % 2 != 0)
        crc = Step(crc, 0x00);
    return crc;
}

int32_t CalcCRC16(const QByteArray &bytes, int32_t count)
{
    if (count > bytes.size())
        count = static_cast<int32_t>(bytes.size());
    return CalcCRC16(reinterpret_cast<const uint8_t *>(bytes.constData()), count);
}
