// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The network module's side of the PDI wire, written from the frame's
// definition alone (it shares nothing with the program's link code).
//
// On the wire a packet body travels as 0xD1, the body with every 0xD1, 0xDE
// and 0xDF preceded by the escape 0xDE, a checksum byte, 0xDF. Every byte
// between the start and the end byte (escapes included) sums to 0 modulo
// 256. A checksum that would itself be one of the three special values is
// preceded by an escape, and since the escape takes part in the sum the
// checksum that follows is the old one less 0xDE (0xF3, 0x00 or 0x01, none
// of them special). The frame's bytes then travel as upper-case hexadecimal
// text, two digits a byte, nothing between them.
//
// The module reads the text with two small machines: HexReader turns text of
// any split into bytes (a lone trailing digit waits for its partner), and
// FrameReader finds frames in those bytes:
//
//   outside  0xD1 opens a frame; 0xDE makes the byte after it ignored (an
//            escaped byte never opens a frame); anything else is noise.
//   inside   0xDE: the next byte is data whatever it is; 0xDF closes the
//            frame (kept when the sum is 0 and a body is there, else
//            counted as bad); an unescaped 0xD1 abandons what came before
//            and opens a fresh frame (a sender that escapes never puts one
//            there, so it can only mean a frame lost its end); anything
//            else is data. A frame longer than MaxFrameBytes is abandoned.

#include <QByteArray>
#include <cstdint>
#include <functional>

namespace basesim::pdi {

constexpr uint8_t Start = 0xD1;
constexpr uint8_t Escape = 0xDE;
constexpr uint8_t End = 0xDF;
constexpr int MaxFrameBytes = 1024;

inline bool IsSpecial(uint8_t b)
{
    return b == Start || b == Escape || b == End;
}

// The frame bytes of `body`, from the start byte to the end byte.
QByteArray Frame(const QByteArray &body);

// Bytes as upper-case hexadecimal text.
QByteArray ToHex(const QByteArray &bytes);

// `Frame` as text: what goes on the TCP stream.
inline QByteArray FrameText(const QByteArray &body)
{
    return ToHex(Frame(body));
}

class HexReader {
public:
    // Bytes made of `text` together with a digit left over from before; a
    // trailing lone digit is kept for the next call. Characters that are not
    // hexadecimal digits are skipped and counted.
    QByteArray feed(const QByteArray &text);
    void reset() { m_half = -1; }
    int skipped() const { return m_skipped; }
    bool holdsHalfByte() const { return m_half >= 0; }

private:
    int m_half = -1;
    int m_skipped = 0;
};

class FrameReader {
public:
    // Called with each good frame's body (command byte first, no checksum).
    std::function<void(const QByteArray &body)> onFrame;

    void feed(uint8_t b);
    void feed(const QByteArray &bytes)
    {
        for (char c : bytes)
            feed(uint8_t(c));
    }
    void reset();

    int badFrames() const { return m_bad; }

private:
    enum class State { Outside, SkipOne, Inside, Escaped };
    void take(uint8_t b);

    State m_state = State::Outside;
    QByteArray m_bytes; // body and checksum as received, escapes removed
    int m_sum = 0;
    int m_size = 0;     // bytes on the wire inside this frame
    bool m_tooLong = false;
    int m_bad = 0;
};

} // namespace basesim::pdi
