// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Device model of the Corvane base as seen on its serial port.
//
// How this works. Bytes from the program arrive through receive() together
// with the line rate they were sent at; bytes at a rate other than the one
// the base currently talks are noise to it and are dropped, as a UART at the
// wrong speed would (or, with the wrong-rate garbage quirk, handed to the
// parser as the noise such a UART makes of them). Understood bytes collect in an input buffer that a
// small parser reads from the front, by link state:
//
//   Locked      ping FE FF 80 -> ping answer; unlock sequence -> challenge
//               (state Challenged); anything else is dropped byte by byte,
//               so requests sent to a locked base meet silence.
//   Challenged  the next two bytes are the answer: the CRC-16 of the 32
//               challenge bytes unlocks (verdict frame, state Unlocked), the
//               refusal FF 00 quietly returns to Locked, anything else gets a
//               failure frame and returns to Locked.
//   Unlocked    framed requests (length, body, CRC): memory read/write,
//               commands 5/6/7/0xF0, remote update; ping and a fresh unlock
//               sequence are still recognised by their first byte.
//
// A partial request that sees no further byte for a short gap is thrown
// away, which is how the parser finds its feet again after noise.
// Effects on memory happen when a request is understood; its answer leaves
// after a processing delay (clock timer; the base works on one request at a
// time, so never before the answer to the request heard before it, and
// LineQuirks can make reads or the Nth answer slower), then goes on the line either at
// once or, with pacing on, at the line's byte rate. With pacing on, bytes
// from the program also take their time on the line: each chunk is heard
// when its last byte would have arrived, one chunk after the other. A baud change ordered by
// command 7 or 6 takes effect once its acknowledgement has left the line.

#include "Clock.h"
#include "LineQuirks.h"

#include <QByteArray>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <random>

namespace basesim {

struct Faults {
    bool badCrc = false;            // every framed answer carries a wrong CRC
    bool silent = false;            // the base hears nothing and says nothing
    bool shortResponses = false;    // every framed answer loses its last byte
    bool refuseFlowControl = false; // command 5 is answered without the ack bit
    bool malformedChallenge = false;// the challenge does not start with 0x20
    bool writeNack = false;         // memory writes are refused (flags 0x00)
    bool noModule = false;          // no memory module: type-3 requests refused
    int unsolicitedEveryMs = 0;     // unlocked and idle: an unsolicited frame this often
    int corruptNext = 0;            // the next N framed answers carry a wrong CRC
    int dropNext = 0;               // the next N requests get no answer at all
    // The next write to the database memory (type 2, over either link) that
    // covers this address is acknowledged as done but not stored; then off
    // again (-1). A base that loses a write without saying so.
    int dropWriteAt = -1;
};

class BaseModel {
public:
    static constexpr int NvmSize = 0x20000;
    static constexpr int RamSize = 0x26000; // covers every translated image address
    static constexpr int ModuleSize = 0x20000;
    static constexpr int LowBaud = 9600;
    static constexpr int HighBaud = 57600;

    explicit BaseModel(Clock &clock);
    ~BaseModel();

    void loadSample();                               // built-in realistic database
    bool loadHexDatabase(const QString &path, QString *error);
    void setDatabase(const QByteArray &image128k);   // NVM; RAM follows it
    QByteArray database() const;                     // NVM (type 2), 0x20000 bytes
    QByteArray workingMemory() const;                // RAM (type 5) in base addresses
    QByteArray moduleMemory() const;                 // memory module (type 3)
    void setModuleMemory(const QByteArray &image);

    // Direct access for the network module, which sits on the base's own
    // bus: memory type 2 (NVM), 3 (module; refused under no-module) or 5
    // (RAM, base addresses). A range that does not fit is refused whole.
    bool readMemory(int type, int address, int count, QByteArray *out);
    bool writeMemory(int type, int address, const QByteArray &data);
    // True (and the switch off again) when this write is the one dropWriteAt
    // names: it is then answered as done but not stored.
    bool dropsWrite(int type, int address, int count);
    // A record as the base runs with it (working memory), by image address.
    QByteArray liveRecord(int imageAddress, int length) const;
    // Stores a record the way a save does: database memory, then working
    // memory, so it survives a power cycle and is in use at once.
    void storeRecord(int imageAddress, const QByteArray &bytes);

    // Bytes from the program at the program's line rate.
    void receive(const QByteArray &bytes, int lineBaud);
    // Bytes the base sends (the owner delivers them). While it runs, baud()
    // is the rate these bytes travel at.
    std::function<void(const QByteArray &)> transmit;
    // Optional trace of what the base did, for a verbose program.
    std::function<void(const QString &)> log;

    int baud() const;                                // 9600 or 57600, as the base talks now
    bool isUnlocked() const;
    Faults &faults();
    // Slow answers and a noisy line (LineQuirks.h); call quirksChanged()
    // after changing the chatter while the base is unlocked.
    LineQuirks &quirks();
    void quirksChanged();
    // Call after changing faults().unsolicitedEveryMs while the base is idle.
    void faultsChanged();
    void setPacing(bool on);                         // bytes take their line time, both ways
    void setResponseDelayMs(int ms);                 // processing time before an answer (>= 1)
    void setIdleRelockMs(int ms);                    // unlocked and unused this long: lock, 9600 (0 = never)
    void setSeed(uint32_t seed);                     // makes the challenges repeatable

    // Power off and on: RAM reloads from NVM, the link locks, 9600 baud.
    void powerCycle();

    QByteArray lastChallenge() const { return m_challenge; }
    int lastRemoteUpdate() const { return m_lastRemoteUpdate; }
    bool isBusy() const;                             // answers still waiting or on the line

    // The working memory address of an image address (the base's own RAM
    // map), and back; -1 where there is none.
    static int RamAddress(int imageAddress);
    static int ImageAddress(int ramAddress);

    // What a receiver set to `heardBaud` makes of bytes sent at `sentBaud`:
    // the bytes themselves when the rates match, otherwise framing noise.
    static QByteArray HeardAt(const QByteArray &bytes, int sentBaud, int heardBaud);

    static const QByteArray &UnlockSequence();
    static const QByteArray &RefusalAnswer();
    static const QByteArray &SuccessText();

private:
    enum class Link { Locked, Challenged, Unlocked };
    struct Outgoing {
        QByteArray bytes;
        std::function<void()> after;
        int64_t dueMs = 0;
    };

    void hear(const QByteArray &bytes, int lineBaud);
    void onHearTimer();
    void parse();
    bool parseFrame();
    void handleFrame(const QByteArray &frame);
    void handleRead(const QByteArray &frame);
    void handleWrite(const QByteArray &frame);
    void handleCommand(uint8_t command);
    void handleAnswer(const QByteArray &answer);
    void sendChallenge();
    void lock(const QString &why);

    QByteArray *memory(int type);
    QByteArray frame(const QByteArray &body);
    void answer(const QByteArray &bytes, std::function<void()> after = {});
    void onChatterTimer();
    void onRespondTimer();
    void startLine(Outgoing out);
    void pump();
    void onUnsolicitedTimer();
    void touchSession();
    void say(const QString &text);

    Clock &m_clock;
    Faults m_faults;
    LineQuirks m_quirks;
    QByteArray m_nvm;
    QByteArray m_ram;
    QByteArray m_module;
    QByteArray m_rx;
    QByteArray m_challenge;
    Link m_link = Link::Locked;
    int m_baud = LowBaud;
    bool m_pacing = false;
    bool m_sending = false;          // inside transmit
    int m_responseDelayMs = 20;
    int m_idleRelockMs = 0;
    int m_unsolicitedArmedMs = 0;
    int m_lastRemoteUpdate = -1;
    int m_framedRequests = 0;        // framed requests handled so far
    int m_answerExtraMs = 0;         // for the answer being made: extra delay, or LostAnswer
    int m_answerDelayMs = -1;        // for the answer being made: its own processing time
    int64_t m_busyUntilMs = 0;       // when the last answer made so far is ready
    uint16_t m_unsolicitedCount = 0;
    std::mt19937 m_random;

    struct Incoming {
        QByteArray bytes;
        int baud = 0;
        int64_t heardAtUs = 0;       // when its last byte has arrived
    };
    std::deque<Incoming> m_inbound;  // on the line towards the base (pacing)
    int64_t m_inboundFreeUs = 0;     // when the inbound line is free again

    std::deque<Outgoing> m_waiting;  // processed, answer not yet due
    std::deque<Outgoing> m_line;     // on the line (pacing)
    int64_t m_lineStartMs = 0;
    int m_lineSent = 0;              // bytes of the head of m_line already sent
    int64_t m_burstSent = 0;         // bytes sent since m_lineStartMs

    std::unique_ptr<Timer> m_hearTimer;
    std::unique_ptr<Timer> m_respondTimer;
    std::unique_ptr<Timer> m_paceTimer;
    std::unique_ptr<Timer> m_gapTimer;
    std::unique_ptr<Timer> m_sessionTimer;
    std::unique_ptr<Timer> m_unsolicitedTimer;
    std::unique_ptr<Timer> m_chatterTimer;
};

} // namespace basesim
