// SPDX-License-Identifier: GPL-3.0-or-later
#include "PdiWire.h"

namespace basesim::pdi {

QByteArray Frame(const QByteArray &body)
{
    QByteArray out;
    // Room for the worst case: every body byte escaped, plus the start byte, an escaped checksum
    // pair and the end byte, so twice the body plus 4.
    out.reserve(body.size() * 2 + 4);
    out += char(Start);
    unsigned sum = 0;
    for (char c : body) {
        const uint8_t b = uint8_t(c);
        if (IsSpecial(b)) {
            out += char(Escape);
            // The escape counts toward the sum because the reader adds every byte between start
            // and end. The checksum therefore has to cancel the escapes as well.
            sum += Escape;
        }
        out += char(b);
        sum += b;
    }
    // Taking the low byte from 0x100 makes the whole frame sum to 0 modulo 256. A sum of 0x2C
    // gives 0xD4, and a sum of 0 gives 0x100, which truncates to 0x00.
    uint8_t check = uint8_t(0x100 - (sum & 0xFF));
    if (IsSpecial(check)) {
        out += char(Escape);
        // Escape plus the lowered checksum still adds the original checksum to the sum, so the
        // frame's total stays 0.
        check = uint8_t(check - Escape);
    }
    out += char(check);
    out += char(End);
    return out;
}

QByteArray ToHex(const QByteArray &bytes)
{
    return bytes.toHex().toUpper();
}

namespace {

int DigitValue(char c)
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

QByteArray HexReader::feed(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() / 2 + 1);
    for (char c : text) {
        const int v = DigitValue(c);
        if (v < 0) {
            ++m_skipped;
            continue;
        }
        // A value of -1 means no digit is waiting. The first digit is held and the second
        // completes the byte, even across calls: "A" then "5" yields 0xA5.
        if (m_half < 0) {
            m_half = v;
        } else {
            out += char(m_half << 4 | v);
            m_half = -1;
        }
    }
    return out;
}

void FrameReader::reset()
{
    m_state = State::Outside;
    m_bytes.clear();
    m_sum = 0;
    m_size = 0;
    m_tooLong = false;
}

void FrameReader::take(uint8_t b)
{
    // m_size counts wire bytes, escapes included. Once the frame runs past the limit, bytes stop
    // being stored, but the frame still runs on to its end byte and is then counted as bad.
    if (++m_size > MaxFrameBytes)
        m_tooLong = true;
    if (!m_tooLong)
        m_bytes += char(b);
}

void FrameReader::feed(uint8_t b)
{
    switch (m_state) {
    case State::Outside:
        if (b == Start) {
            reset();
            m_state = State::Inside;
        } else if (b == Escape) {
            m_state = State::SkipOne;
        }
        return;
    case State::SkipOne:
        m_state = State::Outside;
        return;
    case State::Escaped:
        m_sum += b;
        take(b);
        m_state = State::Inside;
        return;
    case State::Inside:
        break;
    }

    if (b == Start) {
        ++m_bad; // the frame before lost its end
        reset();
        m_state = State::Inside;
        return;
    }
    if (b == End) {
        // Needs at least a command byte plus the checksum. The body is copied before reset()
        // clears m_bytes, and dropping the last byte removes the checksum.
        const bool good = !m_tooLong && (m_sum & 0xFF) == 0 && m_bytes.size() >= 2;
        const QByteArray body = m_bytes.left(m_bytes.size() - 1);
        reset();
        if (!good) {
            ++m_bad;
            return;
        }
        if (onFrame)
            onFrame(body);
        return;
    }
    m_sum += b;
    if (b == Escape) {
        // The escape is counted in the sum and the size but not stored, so the next byte lands in
        // m_bytes as plain data.
        if (++m_size > MaxFrameBytes)
            m_tooLong = true;
        m_state = State::Escaped;
        return;
    }
    take(b);
}

} // namespace basesim::pdi
