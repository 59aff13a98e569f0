// SPDX-License-Identifier: GPL-3.0-or-later
#include "PdiFrame.h"

using namespace PdiConst;

namespace PdiFrame {

QByteArray Encode(const uint8_t *body, int length)
{
    QByteArray frame;
    // Room for the worst case: start, every body byte escaped (2 × length), an escaped checksum
    // (2) and the end byte.
    frame.reserve(2 * length + 4);
    frame.append(char(Start));
    uint8_t sum = 0;
    // Every byte between start and end, escapes included, goes through put, so the running sum
    // covers exactly what the receiver adds up.
    auto put = [&frame, &sum](uint8_t b) {
        frame.append(char(b));
        sum = uint8_t(sum + b);
    };
    for (int i = 0; i < length; ++i) {
        if (NeedsEscape(body[i]))
            put(Escape);
        put(body[i]);
    }
    // Makes the frame's sum 0 mod 256: body 01 02 sums to 3 and gives checksum 0xFD.
    uint8_t check = uint8_t(256 - sum);
    if (NeedsEscape(check)) {
        // The escape adds to the sum, so the checksum moves and is then never
        // a frame byte itself.
        put(Escape);
        // Example: a sum of 0x21 would give checksum 0xDF; the escape brings the sum to 0xFF, and
        // the checksum becomes 0x01.
        check = uint8_t(256 - sum);
    }
    frame.append(char(check));
    frame.append(char(End));
    return frame;
}

QByteArray Encode(const QByteArray &body)
{
    return Encode(reinterpret_cast<const uint8_t *>(body.constData()), int(body.size()));
}

QByteArray ToHexText(const QByteArray &bytes)
{
    return bytes.toHex().toUpper();
}

} // namespace PdiFrame

// ---------------------------------------------------------------- hex text

namespace {
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
} // namespace

bool HexTextDecoder::Push(char c, uint8_t &byte, bool outsideFrame)
{
    const int v = HexValue(c);
    if (v < 0)
        return false;
    // A first digit only waits; nothing is produced until its partner arrives, possibly in a later
    // call.
    if (m_pending < 0) {
        m_pending = v;
        return false;
    }
    const uint8_t pair = uint8_t(m_pending << 4 | v);
    // Example while idle: "5D1" pairs 5 and D into 0x5D, keeps the D, and then D and 1 make the
    // start byte 0xD1.
    if (outsideFrame && v == 0xD && pair != PdiConst::Start && pair != PdiConst::Escape) {
        // The receiver ignores this pair anyway; its "D" may open the next frame.
        m_pending = v;
        return false;
    }
    byte = pair;
    m_pending = -1;
    return true;
}

QByteArray HexTextDecoder::Decode(const QByteArray &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 2 + 1);
    uint8_t b = 0;
    for (char c : text) {
        // Decode passes outsideFrame false, so it never moves the pairing; a leftover digit stays
        // in m_pending for the next call.
        if (Push(c, b))
            bytes.append(char(b));
    }
    return bytes;
}

// ---------------------------------------------------------------- receiver

void PdiReceiver::Reset()
{
    // m_dropped is left as it is, so the drop count runs on across resets.
    m_state = Idle;
    m_count = 0;
    m_sum = 0;
    m_overflow = false;
}

void PdiReceiver::Store(uint8_t b)
{
    // A full buffer sets the overflow flag instead of writing, and FrameEnd then drops the whole
    // frame.
    if (m_count < RxStoreLimit)
        m_rx[m_count++] = b;
    else
        m_overflow = true;
}

void PdiReceiver::ProcessReceiveByte_PDI(uint8_t b)
{
    switch (m_state) {
    case Idle:
        if (b == Start) {
            m_count = 0;
            m_sum = 0;
            m_overflow = false;
            m_state = InFrame;
        } else if (b == Escape) {
            m_state = SkipNext;
        }
        return;
    case SkipNext:
        m_state = Idle;
        return;
    case Escaped:
        // The byte after an escape is stored whatever it is, so an escaped 0xDF is data and does
        // not end the frame.
        m_sum = uint8_t(m_sum + b);
        Store(b);
        m_state = InFrame;
        return;
    case InFrame:
        if (b == End) {
            FrameEnd();
            return;
        }
        m_sum = uint8_t(m_sum + b);
        // The escape was already added to the sum, as Encode counts it, but it is not stored.
        if (b == Escape)
            m_state = Escaped;
        else
            Store(b);
        return;
    default:
        m_state = Idle;
        return;
    }
}

void PdiReceiver::FrameEnd()
{
    m_state = Idle;
    // The body is everything before the checksum; without a command byte
    // there is nothing to route.
    if (m_sum != 0 || m_overflow || m_count < 2) {
        ++m_dropped;
        return;
    }
    // Example: D1 01 02 FD DF stores 01 02 FD, with count 3 and sum 0, and the body handed on is
    // 01 02 without the checksum.
    const QByteArray body(reinterpret_cast<const char *>(m_rx.data()), m_count - 1);
    if (onPacket)
        onPacket(body);
}
