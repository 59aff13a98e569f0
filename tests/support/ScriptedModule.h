// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small scripted stand-in for the network module, for the link's own
// tests: it reads the program's hex text with its own frame code (not the
// program's), answers memory and record requests from its own memories, and
// can be told which status to answer with, to stay silent, to delay, to cut
// its answers into pieces, and to send keep-alives. Answers go out on the
// virtual clock, never inside the call that brought the request.

#include "InMemoryTcpDevice.h"
#include "VirtualClock.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <deque>
#include <functional>
#include <memory>

class ScriptedModule {
public:
    ScriptedModule(VirtualClock &clock, InMemoryTcpDevice &device)
        : m_clock(clock)
        , m_device(device)
        , m_alive(std::make_shared<bool>(true))
    {
        database = QByteArray(0x20000, char(0xFF));
        module = QByteArray(0x20000, char(0xFF));
        m_device.setOnWrite([this](const QByteArray &text) { Hear(text); });
        m_keepAlive = m_clock.createTimer(QStringLiteral("moduleKeepAlive"));
        m_keepAlive->setHandler([this] {
            if (m_device.state() == 7)
                m_device.feed(Text(QByteArray(1, char(0x29))));
        });
    }
    ~ScriptedModule()
    {
        *m_alive = false;
        m_device.setOnWrite(nullptr);
    }

    // ---- memories
    QByteArray database;
    QByteArray module;
    // Record packets in the module's answer form, by (command, number);
    // a get of a record not here is answered with an all-zero packet.
    QMap<QPair<int, int>, QByteArray> records;
    // Set packet lengths by command (answers have the same form).
    static int PacketLength(int command)
    {
        switch (command) {
        case 0x20: return 69;
        case 0x21: return 102;
        case 0x22: return 47;
        case 0x23: return 43;
        case 0x24: return 79;
        case 0x25: return 47;
        default: return 0;
        }
    }

    // ---- script
    std::deque<int> statuses;   // status of the next answers (then 0)
    int answerLimit = -1;       // answer this many more requests, then stay silent
    int delayMs = 0;            // each answer leaves this long after its request
    bool answerPings = false;   // answer the program's 0x37 with a 0x37
    // When the answer to a request leaves, as delays after the request: one
    // entry per copy sent, none for no answer. Unset: once, after delayMs.
    // The request's number counts every request heard, pings excepted.
    std::function<QList<int>(int number, const QByteArray &request)> answerTimes;
    // Cuts the text of each answer into the pieces that arrive (default whole).
    std::function<QList<QByteArray>(const QByteArray &)> pieces;
    void keepAlive(int everyMs) { everyMs > 0 ? m_keepAlive->restart(everyMs) : m_keepAlive->setEnabled(false); }

    // ---- record
    QList<QByteArray> requests; // bodies understood, in order
    int badFrames = 0;

    QList<QByteArray> requestsOf(int command, int op = -1) const
    {
        QList<QByteArray> out;
        for (const QByteArray &r : requests) {
            if (uint8_t(r[0]) == command && (op < 0 || (r.size() > 2 && uint8_t(r[2]) == op)))
                out << r;
        }
        return out;
    }

    // Frame text of a body, written here without the program's code.
    static QByteArray Text(const QByteArray &body)
    {
        QByteArray f(1, char(0xD1));
        unsigned sum = 0;
        auto put = [&](unsigned char b) {
            f.append(char(b));
            sum += b;
        };
        for (char c : body) {
            const unsigned char b = c;
            if (b == 0xD1 || b == 0xDE || b == 0xDF)
                put(0xDE);
            put(b);
        }
        unsigned char check = (256 - sum % 256) % 256;
        if (check == 0xD1 || check == 0xDE || check == 0xDF) {
            put(0xDE);
            check = (256 - sum % 256) % 256;
        }
        f.append(char(check));
        f.append(char(0xDF));
        return f.toHex().toUpper();
    }

    // Sends a packet of our own (as the module would, unasked).
    void Send(const QByteArray &body) { Deliver(Text(body), 0); }

private:
    void Hear(const QByteArray &text)
    {
        for (char c : text) {
            const int v = QByteArray(1, c).toInt(nullptr, 16);
            if (m_digit < 0) {
                m_digit = v;
                continue;
            }
            Byte(uint8_t(m_digit * 16 + v));
            m_digit = -1;
        }
    }

    void Byte(uint8_t b)
    {
        if (!m_inFrame) {
            if (b == 0xD1) {
                m_inFrame = true;
                m_frame.clear();
                m_escaped = false;
                m_sum = 0;
            }
            return;
        }
        if (m_escaped) {
            m_frame.append(char(b));
            m_sum += b;
            m_escaped = false;
            return;
        }
        if (b == 0xDF) {
            m_inFrame = false;
            if (m_sum % 256 != 0 || m_frame.size() < 2) {
                ++badFrames;
                return;
            }
            m_frame.chop(1);
            Request(m_frame);
            return;
        }
        m_sum += b;
        if (b == 0xDE)
            m_escaped = true;
        else
            m_frame.append(char(b));
    }

    void Request(const QByteArray &body)
    {
        requests << body;
        const int cmd = uint8_t(body[0]);
        if (cmd == 0x37) {
            if (answerPings)
                Deliver(Text(body), delayMs);
            return;
        }
        const int heard = m_heard++;
        if (answerLimit == 0)
            return;
        if (answerLimit > 0)
            --answerLimit;
        int status = 0;
        if (!statuses.empty()) {
            status = statuses.front();
            statuses.pop_front();
        }
        QByteArray answer;
        if (cmd == 0x26 && body.size() >= 11) {
            const uint32_t address = uint8_t(body[5]) | uint8_t(body[6]) << 8 | uint8_t(body[7]) << 16
                                     | uint32_t(uint8_t(body[8])) << 24;
            QByteArray &memory = uint8_t(body[9]) == 3 ? module : database;
            const int n = uint8_t(body[10]);
            answer = body.left(11);
            answer[3] = char(status);
            if (uint8_t(body[2]) == 0x02) {
                answer += status == 0 && address + 64 <= uint32_t(memory.size()) ? memory.mid(int(address), 64)
                                                                                  : QByteArray(64, '\0');
            } else if (status == 0 && address + n <= uint32_t(memory.size())) {
                memory.replace(int(address), n, body.mid(11, n));
            }
        } else if (PacketLength(cmd) > 0 && body.size() >= 3) {
            const int number = uint8_t(body[1]);
            const QPair<int, int> key(cmd, number);
            if (uint8_t(body[2]) == 0xCA) {
                if (status == 0)
                    records[key] = body;
                answer = body.left(7);
            } else {
                answer = records.value(key, QByteArray(PacketLength(cmd), '\0'));
                answer[0] = char(cmd);
                answer[1] = char(number);
            }
            answer[2] = body[2];
            answer[3] = char(status);
        } else {
            return;
        }
        if (!answerTimes) {
            Deliver(Text(answer), delayMs);
            return;
        }
        for (int ms : answerTimes(heard, body))
            Deliver(Text(answer), ms);
    }

    void Deliver(const QByteArray &text, int afterMs)
    {
        const QList<QByteArray> parts = pieces ? pieces(text) : QList<QByteArray>{text};
        auto alive = m_alive;
        InMemoryTcpDevice *device = &m_device;
        auto send = [alive, device, parts] {
            if (!*alive)
                return;
            for (const QByteArray &p : parts)
                device->feed(p);
        };
        if (afterMs <= 0) {
            m_clock.post(send);
            return;
        }
        auto t = std::shared_ptr<Timer>(m_clock.createTimer(QStringLiteral("moduleAnswer")));
        Timer *raw = t.get();
        raw->setHandler([raw, send] {
            raw->setEnabled(false);
            send();
        });
        m_pending.push_back(t);
        raw->restart(afterMs);
    }

    VirtualClock &m_clock;
    InMemoryTcpDevice &m_device;
    std::shared_ptr<bool> m_alive;
    std::unique_ptr<Timer> m_keepAlive;
    std::vector<std::shared_ptr<Timer>> m_pending;
    int m_heard = 0;
    int m_digit = -1;
    bool m_inFrame = false;
    bool m_escaped = false;
    unsigned m_sum = 0;
    QByteArray m_frame;
};
