// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SerialFuzzBase: a stand-in for the base whose every answer comes from a
// fuzz input. It sits on an in-memory serial device; whatever the program
// writes in one go (the three ping bytes, the two challenge-answer bytes, a
// framed request) is one request, and each request is answered by the next
// chunk of the input. Once the chunks are used up the base stays silent.
//
// How this works
//   - A chunk is [header][n][n bytes]; a chunk cut short by the end of the
//     input takes what is there.
//   - header bits 0-1, what is sent:
//       0  the n bytes as they are;
//       1  a correct answer to the request (challenge, verdict, command
//          acknowledgement, read data, write acknowledgement) with the
//          n bytes as its payload, so the fuzzer gets past the length, code,
//          acknowledgement and CRC checks into the copy paths;
//       2  the correct answer with one byte changed: position n[0] (modulo
//          the length) XOR n[1] (or 0x01), payload from n[2] on;
//       3  an unsolicited frame (bytes 1 and 2 = 9) and then the correct
//          answer.
//   - header bits 2-3, when it arrives: 0 at once, 1 split in two halves
//     with a pause between, 2 all of it after the pause, 3 at once and a
//     second copy after the pause. Bits 4-5 choose the pause (120, 300,
//     700 or 1300 ms); bit 6 appends trailing bytes up to 1100 in all (past
//     the receive buffer); bit 7 takes the flags byte of a correct answer
//     from the payload's first byte (so the acknowledgement bit may be
//     clear) instead of 0x10.
//   - Every read it answers is noted as an offer: which image bytes the
//     answer would put where. The run stays "clean" (every byte the program
//     copied must be the last one offered for its address) unless an answer
//     arrived after the program had already sent a newer request, or a raw
//     answer starts like an unsolicited frame.

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <vector>

class InMemorySerialDevice;
class Timer;
class VirtualClock;

class SerialFuzzBase {
public:
    struct Chunk {
        uint8_t header = 0;
        QByteArray bytes;
    };

    // One request as the program wrote it, decoded where it is framed.
    struct Request {
        enum Kind { Ping, Unlock, ChallengeAnswer, Refusal, Command, RemoteUpdate, Read, Write, Other };
        Kind kind = Other;
        QByteArray bytes;
        uint16_t memType = 0;
        int32_t packetAddress = 0;
        int count = 0;
        QByteArray data; // a write's data bytes
    };

    // What an answer to a read would place in the image.
    struct Offer {
        uint16_t memType = 0;
        int32_t packetAddress = 0;
        QByteArray data; // as many data bytes as the answer carried
    };

    SerialFuzzBase(VirtualClock &clock, InMemorySerialDevice &device, std::vector<Chunk> chunks);
    ~SerialFuzzBase();
    SerialFuzzBase(const SerialFuzzBase &) = delete;
    SerialFuzzBase &operator=(const SerialFuzzBase &) = delete;

    // Splits fuzz bytes into chunks as described above. The chunks refer to
    // `data`, which must outlive them.
    static std::vector<Chunk> ParseChunks(const uint8_t *data, size_t size);
    // The correct answer to a request, with `payload` as its free bytes;
    // empty when the request has no answer (the refusal, unknown bytes).
    static QByteArray ValidAnswer(const Request &request, const QByteArray &payload, int flags);
    static Request Decode(const QByteArray &bytes);

    const std::vector<Request> &requests() const { return m_requests; }
    const std::vector<Offer> &offers() const { return m_offers; }
    bool clean() const { return m_clean; }
    // Whether an answer is still on its way (made, not yet delivered).
    bool delivering() const { return !m_deliveries.empty() || m_answerPosted; }
    int chunkCount() const { return static_cast<int>(m_chunks.size()); }

private:
    struct Delivery {
        int64_t due = 0;
        QByteArray bytes;
        size_t answers = 0; // requests seen when the answer was made
    };

    void Written(const QByteArray &bytes);
    void Answer();
    void Schedule(int64_t delayMs, const QByteArray &bytes);
    void Deliver();

    VirtualClock &m_clock;
    InMemorySerialDevice &m_device;
    std::vector<Chunk> m_chunks;
    size_t m_nextChunk = 0;
    QByteArray m_pending;
    bool m_answerPosted = false;
    std::vector<Request> m_requests;
    std::vector<Offer> m_offers;
    std::vector<Delivery> m_deliveries;
    std::vector<Delivery> m_later;
    std::unique_ptr<Timer> m_deliveryTimer;
    std::shared_ptr<bool> m_alive;
    bool m_clean = true;
};
