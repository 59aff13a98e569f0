// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The PDI frame on the wire, both ways, with no I/O inside.
//
// Sending: a body (command byte and payload) becomes 0xD1, the body with
// 0xD1/0xDE/0xDF each preceded by the escape 0xDE, an additive checksum
// that brings the sum of everything between start and end to 0 (escapes
// included), and 0xDF; the bytes then travel as upper-case hex text.
//
// Receiving: TCP keeps no boundaries, so hex text comes in arrivals of any
// length. HexTextDecoder turns arrivals into bytes and keeps an odd
// trailing digit for the next arrival; PdiReceiver is the byte state
// machine (how it works is told at the class).

#include "NetworkConstants.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <functional>

namespace PdiFrame {

// The frame bytes of a body: start, stuffed body, checksum (escaped when it
// would be a frame byte, which changes it to 0xF3, 0x00 or 0x01), end.
QByteArray Encode(const uint8_t *body, int length);
QByteArray Encode(const QByteArray &body);
// Two upper-case hex digits per byte, no separators.
QByteArray ToHexText(const QByteArray &bytes);

} // namespace PdiFrame

// Hex text to bytes across arrivals. Pairs of hex digits (either case) make
// bytes; a digit left over at the end of an arrival waits for the first
// digit of the next one. Characters that are not hex digits are not part of
// the stream (a line break a tool puts between frames) and are skipped.
//
// A lone digit of line noise would shift the pairing of everything after it
// by half a byte for good. Outside a frame only the start byte (and the
// escape) mean anything, so there the pairing may move: while the caller's
// receiver is outside a frame, a pair that would be neither and whose second
// digit is a "D" keeps that "D" as the first digit of the next pair, where a
// start byte "D1" may begin. A stray digit is so dropped wherever it sits,
// in front of an answer in the same arrival or at the end of the one before;
// in a stream without noise a pair outside a frame is always "D1".
class HexTextDecoder {
public:
    QByteArray Decode(const QByteArray &text);
    // One character; true, with `byte` set, when it completes a pair.
    // `outsideFrame`: the receiver the bytes go to is idle (outside a frame).
    bool Push(char c, uint8_t &byte, bool outsideFrame = false);
    void Reset() { m_pending = -1; }
    bool HasPendingDigit() const { return m_pending >= 0; }

private:
    int m_pending = -1; // value of a first digit still waiting for its pair
};

// ProcessReceiveByte_PDI: the receive state machine.
//
// How this works
//   - State 0 (idle) waits for 0xD1, which opens a frame (count and sum 0,
//     state 5). An 0xDE met outside a frame makes the next byte ignored
//     (state 3), so an escaped 0xD1 never opens a frame.
//   - State 5 (in a frame) adds every byte to the sum. 0xDE is an escape:
//     counted, not stored, and the next byte (state 4) is data whatever its
//     value. 0xDF ends the frame. Anything else is data. An 0xD1 inside a
//     frame is data too, so a frame whose 0xDF was lost runs into the next
//     one and fails its sum.
//   - At 0xDF a frame whose sum is 0 and that has at least a command byte
//     before its checksum is handed on, body only; the buffer is copied and
//     the machine is idle again before the packet is handed on, so the
//     packet's handler may feed the machine again (its waits process
//     events). A frame with more than 1024 bytes before its end did not fit
//     the buffer and is dropped like a bad sum: never delivered cut short.
class PdiReceiver {
public:
    enum State : int16_t { Idle = 0, SkipNext = 3, Escaped = 4, InFrame = 5 };

    // A complete, sound packet: the body (command and payload, no checksum).
    std::function<void(const QByteArray &body)> onPacket;

    void ProcessReceiveByte_PDI(uint8_t b);
    void Reset();

    int16_t state() const { return m_state; }
    int16_t count() const { return m_count; }
    uint8_t sum() const { return m_sum; }
    // Frames dropped for their sum, their size or an empty body (for tests
    // and the fuzz target; the program shows nothing).
    int dropped() const { return m_dropped; }

private:
    void Store(uint8_t b);
    void FrameEnd();

    std::array<uint8_t, PdiConst::RxBufferSize> m_rx{};
    int16_t m_state = Idle;
    int16_t m_count = 0;
    uint8_t m_sum = 0;
    bool m_overflow = false;
    int m_dropped = 0;
};
