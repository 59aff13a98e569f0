// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A client of the simulated Wi-Fi module for tests: request frames are built
// here by hand from the frame's definition, and the module's text is taken
// apart here too, so a slip in the module's own framing cannot hide itself.

#include "BaseModel.h"
#include "NetModule.h"
#include "SampleDatabase.h"
#include "VirtualClock.h"

#include <QByteArray>
#include <QList>
#include <initializer_list>

inline QByteArray NetBytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += char(v & 0xFF);
    return out;
}

// D1, body with 0xD1/0xDE/0xDF escaped, checksum making the sum of all bytes
// between start and end 0 (an escaped checksum loses 0xDE), DF; as hex text.
inline QByteArray PdiText(const QByteArray &body)
{
    QByteArray frame("\xD1", 1);
    int sum = 0;
    auto special = [](uint8_t b) { return b == 0xD1 || b == 0xDE || b == 0xDF; };
    for (char c : body) {
        if (special(uint8_t(c))) {
            frame += char(0xDE);
            sum += 0xDE;
        }
        frame += c;
        sum += uint8_t(c);
    }
    int check = (256 - sum % 256) % 256;
    if (special(uint8_t(check))) {
        frame += char(0xDE);
        check = (check + 256 - 0xDE) % 256;
    }
    frame += char(check);
    frame += char(0xDF);
    return frame.toHex().toUpper();
}

// What a careful client makes of the module's text: the bodies of the frames
// whose sum is 0, in order, plus a count of the frames that failed.
struct Heard {
    QList<QByteArray> bodies;
    int badFrames = 0;
    QByteArray leftover; // bytes of an unfinished frame
};

inline Heard Parse(const QByteArray &text)
{
    Heard heard;
    const QByteArray bytes = QByteArray::fromHex(text);
    bool inside = false, escaped = false, skip = false;
    QByteArray frame;
    int sum = 0;
    for (char c : bytes) {
        const uint8_t b = uint8_t(c);
        if (!inside) {
            if (skip) {
                skip = false;
            } else if (b == 0xDE) {
                skip = true;
            } else if (b == 0xD1) {
                inside = true;
                frame.clear();
                sum = 0;
            }
            continue;
        }
        if (escaped) {
            escaped = false;
            frame += c;
            sum += b;
        } else if (b == 0xDF) {
            inside = false;
            if (sum % 256 == 0 && frame.size() >= 2)
                heard.bodies.append(frame.left(frame.size() - 1));
            else
                ++heard.badFrames;
        } else {
            sum += b;
            if (b == 0xDE)
                escaped = true;
            else
                frame += c;
        }
    }
    if (inside)
        heard.leftover = frame;
    return heard;
}

inline QByteArray Ping() { return NetBytes({0x37}); }
inline QByteArray KeepAlive() { return NetBytes({0x29}); }

inline QByteArray MemRead(int area, int address, int count = 64)
{
    return NetBytes({0x26, 0, 0x02, 0, 7, address, address >> 8, address >> 16, address >> 24, area, count});
}

inline QByteArray MemWrite(int area, int address, const QByteArray &data)
{
    return NetBytes({0x26, 0, 0x82, 0, 7, address, address >> 8, address >> 16, address >> 24, area,
                     int(data.size())}) + data;
}

inline QByteArray RecordGet(int command, int number)
{
    return NetBytes({command, number, 0x02});
}

// A get answer turned into the set request that sends the same record back.
inline QByteArray SetFromAnswer(QByteArray answer)
{
    answer[2] = char(0xCA);
    answer[3] = 0;
    answer[4] = 0;
    return answer;
}

class ModuleLine {
public:
    VirtualClock clock;
    basesim::BaseModel base{clock};
    basesim::NetModule module{clock, base};
    QList<QByteArray> segments; // every transmit call, in order
    int hangUps = 0;

    ModuleLine()
    {
        base.loadSample();
        module.transmit = [this](const QByteArray &text) { segments.append(text); };
        module.hangUp = [this] { ++hangUps; };
        module.connectClient();
    }

    QByteArray takeText()
    {
        QByteArray all;
        for (const QByteArray &s : segments)
            all += s;
        segments.clear();
        return all;
    }

    // Sends one request and returns the bodies heard within the next 100 ms
    // other than keep-alives (the module answers in 1 ms).
    QList<QByteArray> exchange(const QByteArray &body)
    {
        takeText();
        module.receive(PdiText(body));
        clock.advance(100);
        QList<QByteArray> answers;
        for (const QByteArray &b : Parse(takeText()).bodies)
            if (b != KeepAlive())
                answers.append(b);
        return answers;
    }

    // The single answer to a request (empty when there was not exactly one).
    QByteArray ask(const QByteArray &body)
    {
        const QList<QByteArray> answers = exchange(body);
        return answers.size() == 1 ? answers.first() : QByteArray();
    }
};
