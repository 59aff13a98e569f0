// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Device model of the NLX Wi-Fi module that sits on the base: one TCP client
// at a time, PDI frames as hexadecimal text both ways, a keep-alive packet
// 0x29 every second, memory packets (0x26) on the base's database memory
// (area 2) and memory module (area 3), record packets (0x20..0x25) on the
// base's records (ModuleRecords has the forms).
//
// Using it (the whole API a test or a server needs):
//
//   VirtualClock clock;  BaseModel base(clock);  NetModule module(clock, base);
//   module.transmit = [&](const QByteArray &text) { ... };  // one call = one TCP segment
//   module.hangUp = [&] { ... };       // the module closes the connection (fault switch)
//   module.connectClient();           // a client connected; replaces any earlier one
//   module.receive(text);             // text from the client, split anywhere
//   clock.advance(ms);                // answers leave after responseDelayMs (1 ms),
//                                     // keep-alives every 1000 ms from the connect
//   module.setKeepAliveMs(0);         // no keep-alives (or another interval)
//   module.flush();                   // or: send everything waiting now, without moving time
//   module.disconnectClient();        // the client went away
//   module.faults().silent = 1;       // fault switches, see NetFaults
//   module.heard = [&](const QByteArray &body) { ... };  // every good frame received
//   module.requestsOf(0x26);          // good frames received so far with this command
//
// Nothing leaves from inside receive() or connectClient(): text goes out only
// from the clock's timers (or flush()), so a program that answers inside its
// own receive handler never finds itself called back re-entrantly.
//
// Answers. A ping 0x37 is answered with 0x37 (setAnswerPings(false) keeps
// quiet). A memory or record request gets one answer with the same command
// and a status in byte 3: 0 success; 1 (record set) the data was the same and
// nothing was written; 2 refused by the fault switch; 3 a request that is not
// well formed (or under the fail-status switch: its status), names an unknown area, an address out of range or a record
// that does not exist; 4 area 3 without a memory module (the base's
// no-module fault). Memory area 2 is the base's database memory itself: a
// write there is not in use until the base is power-cycled, as with the
// serial link's type 2. Records are read from the base's working memory and
// a set stores them in both memories, as a save over the serial link does.
// Unknown commands are not answered.

#include "Clock.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <deque>
#include <functional>
#include <memory>

#include "PdiWire.h"

namespace basesim {

class BaseModel;

// Counted switches: 0 off, -1 on for good, N > 0 the next N times only.
// They act on answers to memory and record requests (not on pings or
// keep-alives), in the order listed: a request caught by one is not
// counted by the ones after it.
struct NetFaults {
    int cutAfter = -1;    // -1 off; N >= 0: N more requests are served, the next
                          // one closes the connection unanswered (then off again)
    int silent = 0;       // the request is neither carried out nor answered
    int failStatus = 0;   // answered with status failWith, nothing carried out
    uint8_t failWith = 2; // (1 on a record set reads as "same data")
    int badChecksum = 0;  // the answer's checksum is wrong
    int lostEnd = 0;      // the answer loses its 0xDF end byte
    // Packaging switches: the bytes on the wire stay a valid stream.
    bool splitFrames = false; // everything sent goes out in pieces, 3 ms apart,
                              // the first cut inside a hex digit pair
    bool joinFrames = false;  // every answer shares its segment with keep-alives
    bool strayEscape = false; // 0xDE 0xD1 outside any frame before every answer
    bool strayDigit = false;  // a lone hex digit "A" before every answer, in the
                              // same segment (line noise: not a valid stream)
    bool mute = false;        // nothing at all is sent, keep-alives included
};

class NetModule {
public:
    static constexpr int KeepAliveMs = 1000;
    static constexpr uint8_t CmdMemory = 0x26;
    static constexpr uint8_t CmdKeepAlive = 0x29;
    static constexpr uint8_t CmdPing = 0x37;
    static constexpr uint8_t StatusOk = 0;
    static constexpr uint8_t StatusSame = 1;
    static constexpr uint8_t StatusRefused = 2;
    static constexpr uint8_t StatusBadRequest = 3;
    static constexpr uint8_t StatusNoModule = 4;

    NetModule(Clock &clock, BaseModel &base);
    ~NetModule();
    NetModule(const NetModule &) = delete;
    NetModule &operator=(const NetModule &) = delete;

    void connectClient();
    void disconnectClient();
    bool isConnected() const { return m_connected; }
    void receive(const QByteArray &text);
    void flush();

    std::function<void(const QByteArray &text)> transmit;
    std::function<void()> hangUp;
    std::function<void(const QByteArray &body)> heard;
    std::function<void(const QString &)> log;

    NetFaults &faults() { return m_faults; }
    void setResponseDelayMs(int ms);          // processing time before an answer (>= 1)
    void setAnswerPings(bool on) { m_answerPings = on; }
    void setKeepAliveMs(int ms);              // 0 = no keep-alives

    int framesReceived() const { return m_framesReceived; }
    int requestsOf(uint8_t command) const { return m_byCommand[command]; }
    int badFramesReceived() const { return m_frames.badFrames(); }
    int requestsAnswered() const { return m_answered; }

private:
    struct Outgoing {
        QByteArray text;
        int64_t dueMs = 0;
        bool hangUp = false;
    };

    void onFrame(const QByteArray &body);
    QByteArray serveMemory(const QByteArray &body);
    QByteArray serveRecord(const QByteArray &body);
    void sendAnswer(const QByteArray &body, bool spoilable);
    void queue(const QByteArray &text, int64_t dueMs);
    void armSendTimer();
    void onSendTimer();
    void onKeepAlive();
    void say(const QString &text);

    Clock &m_clock;
    BaseModel &m_base;
    NetFaults m_faults;
    bool m_connected = false;
    bool m_answerPings = true;
    int m_responseDelayMs = 1;
    int m_framesReceived = 0;
    int m_answered = 0;
    int m_keepAliveMs = KeepAliveMs;
    std::array<int, 256> m_byCommand{};
    pdi::HexReader m_hex;
    pdi::FrameReader m_frames;
    std::deque<Outgoing> m_out;
    std::unique_ptr<Timer> m_sendTimer;
    std::unique_ptr<Timer> m_keepAliveTimer;
};

} // namespace basesim
