// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialFuzzBase.h"

#include "InMemorySerialDevice.h"
#include "SerialConstants.h"
#include "SerialPackets.h"
#include "VirtualClock.h"

#include <algorithm>

namespace {

constexpr int Pauses[4] = {120, 300, 700, 1300};
constexpr int ExcessTotal = 1100; // past the 1024-byte receive buffer
constexpr int FrameLength = 11;   // the unsolicited frame of mode 3

uint8_t At(const QByteArray &b, int i)
{
    return i >= 0 && i < b.size() ? static_cast<uint8_t>(b[i]) : 0;
}

// The payload's byte i, or a filler that still differs from byte to byte.
char Free(const QByteArray &payload, int i)
{
    return i < payload.size() ? payload[i] : static_cast<char>(0xA5 ^ (i * 29));
}

QByteArray Framed(uint8_t code, uint8_t flags, const QByteArray &payload, int freeCount)
{
    QByteArray p;
    p.reserve(freeCount + 6);
    p.append(char(0));
    p.append(static_cast<char>(freeCount + 4)); // code, flags, free bytes, CRC
    p.append(static_cast<char>(code));
    p.append(static_cast<char>(flags));
    for (int i = 0; i < freeCount; ++i)
        p.append(Free(payload, i));
    SerialPackets::AppendCrc(p);
    return p;
}

} // namespace

SerialFuzzBase::SerialFuzzBase(VirtualClock &clock, InMemorySerialDevice &device, std::vector<Chunk> chunks)
    : m_clock(clock)
    , m_device(device)
    , m_chunks(std::move(chunks))
    , m_deliveryTimer(clock.createTimer(QStringLiteral("fuzzBaseDelivery")))
    , m_alive(std::make_shared<bool>(true))
{
    m_deliveryTimer->setHandler([this] { Deliver(); });
    m_device.setOnWrite([this](const QByteArray &bytes) { Written(bytes); });
    m_requests.reserve(64);
    // As a real port does: what arrives is announced, and read from the loop.
    m_device.setArrivalNotices(true);
}

SerialFuzzBase::~SerialFuzzBase()
{
    *m_alive = false;
    m_device.setOnWrite(nullptr);
    m_deliveryTimer->setEnabled(false);
}

std::vector<SerialFuzzBase::Chunk> SerialFuzzBase::ParseChunks(const uint8_t *data, size_t size)
{
    // The chunks are views of the input, which outlives the run: a long
    // input has far more chunks than an action asks for, and a copy of each
    // would cost more than the answers that are used.
    std::vector<Chunk> chunks;
    chunks.reserve(size / 2 + 1);
    size_t i = 0;
    while (i < size) {
        Chunk c;
        c.header = data[i++];
        const size_t n = i < size ? data[i++] : 0;
        const size_t take = std::min(n, size - i);
        c.bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data + i), static_cast<qsizetype>(take));
        i += take;
        chunks.push_back(std::move(c));
    }
    return chunks;
}

SerialFuzzBase::Request SerialFuzzBase::Decode(const QByteArray &bytes)
{
    using namespace SerialConst;
    static const QByteArray ping = SerialPackets::Ping();
    static const QByteArray unlock = SerialPackets::UnlockSequence();
    static const QByteArray refusal = SerialPackets::Refusal();
    Request r;
    r.bytes = bytes;
    const int n = static_cast<int>(bytes.size());
    if (bytes == ping)
        r.kind = Request::Ping;
    else if (bytes == unlock)
        r.kind = Request::Unlock;
    else if (bytes == refusal)
        r.kind = Request::Refusal;
    else if (n == 2)
        r.kind = Request::ChallengeAnswer;
    else if (n == 7 && At(bytes, 1) == 5)
        r.kind = Request::Command;
    else if (n == 10 && At(bytes, 2) == ReqRemoteUpdate)
        r.kind = Request::RemoteUpdate;
    else if (n >= 11 && (At(bytes, 2) == ReqRead || At(bytes, 2) == ReqWrite)) {
        r.kind = At(bytes, 2) == ReqRead ? Request::Read : Request::Write;
        r.memType = At(bytes, 4);
        r.packetAddress = At(bytes, 5) << 16 | At(bytes, 6) << 8 | At(bytes, 7);
        r.count = At(bytes, 8);
        if (r.kind == Request::Write)
            r.data = bytes.mid(DataOffset, n - DataOffset - 2);
    }
    return r;
}

QByteArray SerialFuzzBase::ValidAnswer(const Request &request, const QByteArray &payload, int flags)
{
    using namespace SerialConst;
    switch (request.kind) {
    case Request::Ping: {
        QByteArray a;
        a.append(Free(payload, 0));
        a.append(Free(payload, 1));
        a.append(static_cast<char>(PingAnswerMark));
        return a + payload.mid(2, 8);
    }
    case Request::Unlock: {
        QByteArray a(1, static_cast<char>(ChallengeLength));
        for (int i = 0; i < ChallengeLength; ++i)
            a.append(Free(payload, i));
        return a;
    }
    case Request::ChallengeAnswer:
        return SerialPackets::UnlockVerdict();
    case Request::Command:
    case Request::RemoteUpdate:
        return Framed(RespWrite, static_cast<uint8_t>(flags), payload, std::min<int>(4, payload.size()));
    case Request::Read:
        return Framed(RespRead, static_cast<uint8_t>(flags), payload, 5 + request.count);
    case Request::Write:
        return Framed(RespWrite, static_cast<uint8_t>(flags), payload, 5);
    case Request::Refusal:
    case Request::Other:
        break;
    }
    return {};
}

void SerialFuzzBase::Written(const QByteArray &bytes)
{
    // Everything written before the loop runs again is one request (the
    // ping and the challenge answer go out a byte per write).
    m_pending += bytes;
    if (m_answerPosted)
        return;
    m_answerPosted = true;
    std::weak_ptr<bool> alive = m_alive;
    m_clock.post([this, alive] {
        if (auto a = alive.lock(); a && *a)
            Answer();
    });
}

void SerialFuzzBase::Answer()
{
    m_answerPosted = false;
    const Request request = Decode(m_pending);
    m_pending.clear();
    m_requests.push_back(request);
    if (m_nextChunk >= m_chunks.size())
        return; // silence from here on
    const Chunk &chunk = m_chunks[m_nextChunk++];

    const int mode = chunk.header & 0x03;
    const int timing = (chunk.header >> 2) & 0x03;
    const int pause = Pauses[(chunk.header >> 4) & 0x03];
    const bool excess = chunk.header & 0x40;
    const bool ownFlags = chunk.header & 0x80;

    QByteArray out;
    int answerOffset = 0; // where the answer proper starts in `out`
    if (mode == 0) {
        out = chunk.bytes;
        if (At(out, 1) == 9 && At(out, 2) == 9)
            m_clean = false; // taken as an unsolicited frame; what follows shifts
    } else {
        QByteArray payload = chunk.bytes;
        int xorAt = -1;
        uint8_t xorWith = 0;
        if (mode == 2) {
            xorAt = At(payload, 0);
            xorWith = At(payload, 1) ? At(payload, 1) : 0x01;
            payload = payload.mid(2);
        }
        int flags = SerialConst::AckFlag;
        if (ownFlags) {
            flags = At(payload, 0);
            payload = payload.mid(1);
        }
        out = ValidAnswer(request, payload, flags);
        if (out.isEmpty()) {
            out = chunk.bytes;
        } else {
            if (xorAt >= 0)
                out[xorAt % out.size()] = static_cast<char>(static_cast<uint8_t>(out[xorAt % out.size()]) ^ xorWith);
            if (mode == 3) {
                QByteArray frame;
                frame.append(char(0));
                frame.append(char(9));
                frame.append(char(9));
                for (int i = 0; i < FrameLength - 3; ++i)
                    frame.append(Free(payload, 40 + i));
                out.prepend(frame);
                answerOffset = FrameLength;
            }
        }
    }
    if (excess) {
        const QByteArray fill = chunk.bytes.isEmpty() ? QByteArray(1, char(0xAA)) : chunk.bytes;
        out.reserve(ExcessTotal + fill.size());
        while (out.size() < ExcessTotal)
            out += fill;
    }

    if (request.kind == Request::Read) {
        Offer offer;
        offer.memType = request.memType;
        offer.packetAddress = request.packetAddress;
        offer.data = out.mid(answerOffset + SerialConst::DataOffset, request.count);
        m_offers.push_back(std::move(offer));
    }

    switch (timing) {
    case 0:
        Schedule(0, out);
        break;
    case 1:
        Schedule(0, out.left(out.size() / 2));
        Schedule(pause, out.mid(out.size() / 2));
        break;
    case 2:
        Schedule(pause, out);
        break;
    default:
        Schedule(0, out);
        Schedule(pause, out);
        break;
    }
}

void SerialFuzzBase::Schedule(int64_t delayMs, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    m_deliveries.push_back(Delivery{m_clock.nowMs() + delayMs, bytes, m_requests.size()});
    Deliver();
}

void SerialFuzzBase::Deliver()
{
    // Due deliveries go to the device in the order they were made; the
    // timer is then armed for the earliest one left.
    m_deliveryTimer->setEnabled(false);
    const int64_t now = m_clock.nowMs();
    std::vector<Delivery> &later = m_later; // kept, so its room is too
    later.clear();
    for (Delivery &d : m_deliveries) {
        if (d.due > now) {
            later.push_back(std::move(d));
            continue;
        }
        // The program has sent a newer request (or one is on its way): this
        // answer is no longer to the request it was made for.
        if (m_requests.size() != d.answers || !m_pending.isEmpty())
            m_clean = false;
        m_device.feed(d.bytes);
    }
    m_deliveries.swap(later);
    if (m_deliveries.empty())
        return;
    const auto next = std::min_element(m_deliveries.begin(), m_deliveries.end(),
                                       [](const Delivery &a, const Delivery &b) { return a.due < b.due; });
    m_deliveryTimer->restart(static_cast<int>(std::max<int64_t>(1, next->due - now)));
}
