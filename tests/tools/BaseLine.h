// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A serial line to the simulated base for tests: requests are built here by
// hand from the device's contract, answers are collected with the time and
// rate at which the base put them on the line.

#include "BaseModel.h"
#include "Crc16.h"
#include "VirtualClock.h"

#include <QByteArray>
#include <QList>
#include <initializer_list>

struct HeardChunk {
    int64_t atMs;
    int baud;
    QByteArray bytes;
};

inline QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += char(v & 0xFF);
    return out;
}

// Length field, body, CRC-16 of everything before it, high byte first.
inline QByteArray Framed(const QByteArray &body)
{
    const int length = int(body.size()) + 2;
    QByteArray out = Bytes({length >> 8, length & 0xFF}) + body;
    const uint16_t crc = basesim::Crc16(out, length);
    return out + Bytes({crc >> 8, crc & 0xFF});
}

inline QByteArray ReadRequest(int type, int address, int count)
{
    return Framed(Bytes({0x03, 0x00, type, address >> 16, address >> 8, address, count}));
}

inline QByteArray WriteRequest(int type, int address, const QByteArray &data)
{
    return Framed(Bytes({0x01, 0x00, type, address >> 16, address >> 8, address, int(data.size())}) + data);
}

inline QByteArray CommandRequest(int command)
{
    return Framed(Bytes({command, 0x00, 0x00}));
}

inline QByteArray RemoteUpdateRequest(int value)
{
    return Framed(Bytes({0x08, 0x00, 0x00, 0x02, 0x04, value}));
}

// A whole frame whose length field matches its size and whose CRC checks.
inline bool FrameIsSound(const QByteArray &frame)
{
    if (frame.size() < 4)
        return false;
    const int length = uint8_t(frame[0]) * 256 + uint8_t(frame[1]);
    if (frame.size() != length + 2)
        return false;
    const uint16_t crc = basesim::Crc16(frame, length);
    return uint8_t(frame[length]) == (crc >> 8) && uint8_t(frame[length + 1]) == (crc & 0xFF);
}

class BaseLine {
public:
    VirtualClock clock;
    basesim::BaseModel model{clock};
    QList<HeardChunk> heard;

    BaseLine()
    {
        model.loadSample();
        model.setSeed(1234);
        model.transmit = [this](const QByteArray &bytes) { heard.append({clock.nowMs(), model.baud(), bytes}); };
    }

    QByteArray take()
    {
        QByteArray all;
        for (const HeardChunk &c : heard)
            all += c.bytes;
        heard.clear();
        return all;
    }

    // Sends at `baud` (the base's own rate when 0) and returns everything the
    // base said within the next second.
    QByteArray exchange(const QByteArray &request, int baud = 0)
    {
        take();
        model.receive(request, baud ? baud : model.baud());
        clock.advance(1000);
        return take();
    }

    // Answer to the challenge: CRC-16 of its 32 bytes, high byte first.
    static QByteArray AnswerTo(const QByteArray &challenge)
    {
        const uint16_t crc = basesim::Crc16(challenge.mid(1, 32), 32);
        return Bytes({crc >> 8, crc & 0xFF});
    }

    // The whole handshake the way the program does it; returns the verdict.
    QByteArray unlock()
    {
        const QByteArray challenge = exchange(basesim::BaseModel::UnlockSequence());
        const QByteArray answer = AnswerTo(challenge);
        take();
        model.receive(answer.left(1), model.baud());
        model.receive(answer.mid(1), model.baud());
        clock.advance(1000);
        return take();
    }
};
