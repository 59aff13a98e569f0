// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialPackets.h"

#include "CTCcrc.h"
#include "SerialConstants.h"

#include <array>
#include <cstring>

using namespace SerialConst;

namespace SerialPackets {

// Working-memory addresses are moved by one of four fixed offsets, chosen by range. For example,
// 0x1000 becomes 0x2100, 0x1A00 becomes 0x5F00, 0x8200 becomes 0x2B00, and 0xB600 becomes 0x11100.
int32_t TranslateType5(int32_t a)
{
    // A negative address is returned unchanged, so ReadRequest and WriteRequest still see it as
    // negative and give an empty packet.
    if (a < 0)
        return a;
    if (a < 0x01A00)
        return a + 0x1100;
    if (a < 0x08200)
        return a + 0x4500;
    if (a < 0x0B600)
        return a - 0x5700;
    return a + 0x5B00;
}

int32_t PacketAddress(uint16_t memType, int32_t imageAddress)
{
    return memType == MemRam ? TranslateType5(imageAddress) : imageAddress;
}

// Dividing by 256 and taking the remainder splits the CRC high byte first: 0x1234 appends 0x12 and
// then 0x34.
void AppendCrc(QByteArray &packet)
{
    const int32_t crc = CalcCRC16(packet, static_cast<int32_t>(packet.size()));
    packet.append(static_cast<char>(crc / 256));
    packet.append(static_cast<char>(crc % 256));
}

namespace {

// The header is 9 bytes: a zero high length byte, the length, the code, a zero, the low byte of
// the memory type, the translated address as 24 bits big-endian (higher bits are dropped), and the
// count. The reserve also covers a write's data and the CRC.
QByteArray MemoryHeader(uint8_t length, uint8_t code, uint16_t memType, int32_t address,
                        uint8_t count)
{
    const int32_t pa = PacketAddress(memType, address);
    QByteArray p;
    p.reserve(11 + count);
    p.append(char(0x00));
    p.append(static_cast<char>(length));
    p.append(static_cast<char>(code));
    p.append(char(0x00));
    p.append(static_cast<char>(memType & 0xFF));
    p.append(static_cast<char>((pa >> 16) & 0xFF));
    p.append(static_cast<char>((pa >> 8) & 0xFF));
    p.append(static_cast<char>(pa & 0xFF));
    p.append(static_cast<char>(count));
    return p;
}

QByteArray Bytes(const uint8_t *b, int n)
{
    return QByteArray(reinterpret_cast<const char *>(b), n);
}

} // namespace

QByteArray ReadRequest(uint16_t memType, int32_t address, uint16_t count)
{
    // The count travels in one byte, so anything above 255 cannot be framed.
    if (count > 0xFF || address < 0)
        return {};
    QByteArray p = MemoryHeader(0x09, ReqRead, memType, address, static_cast<uint8_t>(count));
    AppendCrc(p);
    return p;
}

QByteArray WriteRequest(uint16_t memType, int32_t address, uint16_t count,
                        std::span<const uint8_t> data)
{
    // The range is checked with the untranslated address in size_t, so address + count cannot
    // overflow. A count of at most 246 keeps count + 9 within the length byte: 128 gives length
    // 137 and a 139-byte packet.
    if (count > MaxWriteCount || address < 0
        || static_cast<size_t>(address) + count > data.size())
        return {};
    QByteArray p = MemoryHeader(static_cast<uint8_t>(count + 9), ReqWrite, memType, address,
                                static_cast<uint8_t>(count));
    // The data are taken from the image at the untranslated address; only the header carries the
    // translated one.
    p.append(reinterpret_cast<const char *>(data.data() + address), count);
    AppendCrc(p);
    return p;
}

// The length of 5 counts the 3 body bytes and the 2 CRC bytes.
QByteArray Command(uint8_t number)
{
    QByteArray p;
    p.append(char(0x00));
    p.append(char(0x05));
    p.append(static_cast<char>(number));
    p.append(char(0x00));
    p.append(char(0x00));
    AppendCrc(p);
    return p;
}

QByteArray RemoteUpdate(uint8_t value)
{
    // fromRawData does not copy, so detach gives the array its own bytes before anything is
    // appended; the length byte 8 counts the 6 body bytes after it, the value, and the CRC.
    QByteArray p = QByteArray::fromRawData("\x00\x08\x08\x00\x00\x02\x04", 7);
    p.detach();
    p.append(static_cast<char>(value));
    AppendCrc(p);
    return p;
}

QByteArray Ping()
{
    return Bytes(PingBytes, sizeof PingBytes);
}

QByteArray UnlockSequence()
{
    return Bytes(SerialConst::UnlockSequence, sizeof SerialConst::UnlockSequence);
}

QByteArray Refusal()
{
    return Bytes(RefusalAnswer, sizeof RefusalAnswer);
}

QByteArray ChallengeAnswer(const uint8_t *rx, int rxSize)
{
    // The challenge goes into a zeroed array one byte longer than the
    // largest challenge, so the odd-length pad is always a zero.
    std::array<uint8_t, 257> challenge{};
    // A null or empty buffer gives n = 0, and the answer is the CRC of no bytes. Otherwise n is at
    // most 255, which fits the array.
    const int n = (rx && rxSize > 0) ? rx[0] : 0;
    for (int i = 0; i < n; ++i)
        challenge[i] = (1 + i < rxSize) ? rx[1 + i] : 0;
    const int32_t crc = CalcCRC16(challenge.data(), n);
    QByteArray a;
    a.append(static_cast<char>(crc / 256));
    a.append(static_cast<char>(crc % 256));
    return a;
}

QByteArray UnlockVerdict()
{
    // The length of 0x1A (26) counts the code, the flag, the 22 text characters and the 2 CRC
    // bytes, so the frame is 28 bytes.
    QByteArray p = QByteArray::fromRawData("\x00\x1A\x02\x10", 4);
    p.detach();
    p.append(VerdictText, VerdictTextLength);
    AppendCrc(p);
    return p;
}

bool IsUnlockVerdict(const uint8_t *rx, int count)
{
    // Only the text is compared; the length, code, flag and CRC of the answer are not checked.
    if (!rx || count < VerdictTextOffset + VerdictTextLength)
        return false;
    return std::memcmp(rx + VerdictTextOffset, VerdictText, VerdictTextLength) == 0;
}

} // namespace SerialPackets
