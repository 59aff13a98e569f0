// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bytes the program sends to the base, built without any I/O.
//
// Every framed request is: length L (2 bytes, big-endian, counts the body
// and the CRC), body (its first byte is the request code), CRC-16 of
// everything before it, high byte first. The ping, the unlock sequence, the
// challenge answer and the refusal are bare bytes without a frame.

#include <QByteArray>
#include <cstdint>
#include <span>

namespace SerialPackets {

// Working memory (type 5) sits at other addresses in the base than in the
// image; only the address placed in the packet is translated.
int32_t TranslateType5(int32_t imageAddress);
// The 24-bit address a request of `memType` carries for an image address.
int32_t PacketAddress(uint16_t memType, int32_t imageAddress);

// Appends the CRC of all bytes so far, high byte first.
void AppendCrc(QByteArray &packet);

// 11 bytes. Empty when the count does not fit its byte or the address is
// negative.
QByteArray ReadRequest(uint16_t memType, int32_t address, uint16_t count);

// count + 11 bytes; the data come from data[address .. address + count - 1]
// (the untranslated address, also for type 5). Empty when the count exceeds
// 246 or that range lies outside `data`.
QByteArray WriteRequest(uint16_t memType, int32_t address, uint16_t count,
                        std::span<const uint8_t> data);

QByteArray Command(uint8_t number);       // 7 bytes
QByteArray RemoteUpdate(uint8_t value);   // 10 bytes
QByteArray Ping();                        // FE FF 80
QByteArray UnlockSequence();              // 9 bytes
QByteArray Refusal();                     // 2 bytes

// The answer to a challenge held in a receive buffer: n = rx[0], the
// challenge is rx[1..n]; the answer is its CRC-16, high byte first. Bytes
// beyond `rxSize` count as zero.
QByteArray ChallengeAnswer(const uint8_t *rx, int rxSize);

// The base's verdict on a correct answer (28 bytes), as it sends it.
QByteArray UnlockVerdict();
// True when the first `count` received bytes carry the verdict text at
// positions 4..25. Bytes not received in this response are never looked at.
bool IsUnlockVerdict(const uint8_t *rx, int count);

} // namespace SerialPackets
