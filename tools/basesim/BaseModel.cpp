// SPDX-License-Identifier: GPL-3.0-or-later
#include "BaseModel.h"

#include "Crc16.h"
#include "HexImage.h"
#include "SampleDatabase.h"

#include <QFile>
#include <algorithm>
#include <limits>

namespace basesim {

namespace {

// Simulates a serial device that holds three memory images and speaks a locked, challenged and
// unlocked protocol, with all timing driven by timers made from the injected clock. Incoming bytes
// enter through receive(). With pacing they wait in m_inbound until their line time has passed,
// and hear() then appends them to m_rx, which parse() consumes from the front according to the
// link state. Understood frames go through handleFrame to handlers that change memory at once and
// queue an answer with answer(). onRespondTimer moves due answers to m_line, and pump() hands them
// to transmit, either at once or at the byte rate of the current baud.
constexpr int GapMs = 200;             // silence that abandons a half-received request
constexpr int ChallengeAnswerMs = 5000; // how long a challenge stays open
constexpr int PaceTickMs = 1;
// parseFrame drops one byte and looks again for any length field outside
// MinRequestLength..MaxRequestLength, so impossible lengths cannot stall the buffer.
constexpr int MinRequestLength = 5;    // length field of a command packet
// That is 264: the nine bytes of a write up to and including its count byte, plus 255 data bytes,
// the most a one-byte count allows.
constexpr int MaxRequestLength = 255 + 9; // a write of 255 bytes

// Codes sit at byte 2 of a frame, after the two length bytes; FlagDone goes in byte 3 of an
// answer, and 0x00 there means refused.
constexpr uint8_t CodeWrite = 0x01;
constexpr uint8_t CodeAck = 0x02;
constexpr uint8_t CodeRead = 0x03;
constexpr uint8_t CodeReadAnswer = 0x04;
constexpr uint8_t CodeRemoteUpdate = 0x08;
constexpr uint8_t CodeUnsolicited = 0x09;
constexpr uint8_t FlagDone = 0x10;

// Memory type numbers as carried in byte 4 of read and write requests and accepted by readMemory
// and writeMemory.
constexpr int TypeNvm = 2;
constexpr int TypeModule = 3;
constexpr int TypeRam = 5;

const QByteArray &Ping()
{
    static const QByteArray bytes("\xFE\xFF\x80", 3);
    return bytes;
}

const QByteArray &FailureText()
{
    static const QByteArray text("ACCESS DENIED - LOCKED");
    return text;
}

// Reads a byte as unsigned, so that 0xFE compares equal to 0xFE even where char is signed.
uint8_t U8(const QByteArray &bytes, int i)
{
    return uint8_t(bytes[i]);
}

// Keeps only the low 8 bits of each value, so callers can pass expressions such as count >> 8
// without casts; e.g. 0x1234 contributes 0x34.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += char(v & 0xFF);
    return out;
}

} // namespace

// parse matches this whole pattern from its first byte in the Locked and Unlocked states, and
// matches it again in the Challenged state to issue a new challenge.
const QByteArray &BaseModel::UnlockSequence()
{
    static const QByteArray bytes("\x55\xAA\x01\x55\xAA\x02\x55\xAA\x03", 9);
    return bytes;
}

// handleAnswer returns to Locked on this reply without sending anything back.
const QByteArray &BaseModel::RefusalAnswer()
{
    static const QByteArray bytes("\xFF\x00", 2);
    return bytes;
}

const QByteArray &BaseModel::SuccessText()
{
    static const QByteArray text("CORVANE BASE UNLOCKED!");
    return text;
}

// Starts locked at LowBaud, with NVM and the module blank (0xFF) and RAM zeroed; the final
// setDatabase builds the RAM map from that blank NVM.
BaseModel::BaseModel(Clock &clock)
    : m_clock(clock)
    , m_nvm(NvmSize, char(0xFF))
    , m_ram(RamSize, char(0x00))
    , m_module(ModuleSize, char(0xFF))
    , m_random(std::random_device{}())
{
    m_hearTimer = m_clock.createTimer(QStringLiteral("basesimHear"));
    m_hearTimer->setHandler([this] { onHearTimer(); });
    m_respondTimer = m_clock.createTimer(QStringLiteral("basesimRespond"));
    m_respondTimer->setHandler([this] { onRespondTimer(); });
    m_paceTimer = m_clock.createTimer(QStringLiteral("basesimPace"));
    m_paceTimer->setHandler([this] { pump(); });
    // While bytes are on the line, the pace timer ticks every millisecond and pump() recomputes
    // its byte budget on each tick.
    m_paceTimer->setInterval(PaceTickMs);
    m_gapTimer = m_clock.createTimer(QStringLiteral("basesimGap"));
    // Fires after GapMs of silence following a partial request, since hear restarts it after each
    // chunk that leaves bytes behind; clearing m_rx lets the parser start afresh on the next byte.
    m_gapTimer->setHandler([this] {
        m_gapTimer->setEnabled(false);
        if (!m_rx.isEmpty())
            say(QStringLiteral("dropped %1 unfinished byte(s)").arg(m_rx.size()));
        m_rx.clear();
    });
    m_sessionTimer = m_clock.createTimer(QStringLiteral("basesimSession"));
    // Serves both as the challenge deadline and as the idle relock timer: either way, expiry locks
    // the link and drops back to LowBaud.
    m_sessionTimer->setHandler([this] {
        m_sessionTimer->setEnabled(false);
        lock(QStringLiteral("idle"));
        m_baud = LowBaud;
    });
    m_unsolicitedTimer = m_clock.createTimer(QStringLiteral("basesimUnsolicited"));
    m_unsolicitedTimer->setHandler([this] { onUnsolicitedTimer(); });
    m_chatterTimer = m_clock.createTimer(QStringLiteral("basesimChatter"));
    m_chatterTimer->setHandler([this] { onChatterTimer(); });
    setDatabase(m_nvm);
}

BaseModel::~BaseModel() = default;

void BaseModel::loadSample()
{
    setDatabase(SampleDatabase::Build());
}

// On any failure it returns false and leaves the current database untouched; only a successful
// read replaces NVM and reloads RAM.
bool BaseModel::loadHexDatabase(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    QByteArray image;
    if (!HexImage::Read(file.readAll(), &image, error))
        return false;
    setDatabase(image);
    return true;
}

void BaseModel::setDatabase(const QByteArray &image128k)
{
    // Longer images are cut and shorter ones padded with 0xFF, so m_nvm always holds exactly
    // NvmSize bytes.
    m_nvm = image128k.left(NvmSize);
    if (m_nvm.size() < NvmSize)
        m_nvm.append(QByteArray(NvmSize - m_nvm.size(), char(0xFF)));
    // The base runs from RAM: at power-up it copies every record into its
    // working-memory map.
    m_ram.fill(char(0x00));
    // RamAddress maps every address in 0..NvmSize-1, so each NVM byte lands in RAM; RAM outside
    // the mapped ranges stays 0x00.
    for (int a = 0; a < NvmSize; ++a)
        m_ram[RamAddress(a)] = m_nvm[a];
}

QByteArray BaseModel::database() const { return m_nvm; }
QByteArray BaseModel::workingMemory() const { return m_ram; }
QByteArray BaseModel::moduleMemory() const { return m_module; }

void BaseModel::setModuleMemory(const QByteArray &image)
{
    // Same rule as the database: cut to ModuleSize or padded with 0xFF.
    m_module = image.left(ModuleSize);
    if (m_module.size() < ModuleSize)
        m_module.append(QByteArray(ModuleSize - m_module.size(), char(0xFF)));
}

bool BaseModel::readMemory(int type, int address, int count, QByteArray *out)
{
    QByteArray *mem = memory(type);
    // The bounds are checked in 64 bits so address + count cannot overflow; a refused read leaves
    // *out unchanged, and under noModule type 3 yields no memory.
    if (!mem || address < 0 || count < 0 || qint64(address) + count > mem->size())
        return false;
    *out = mem->mid(address, count);
    return true;
}

bool BaseModel::writeMemory(int type, int address, const QByteArray &data)
{
    QByteArray *mem = memory(type);
    if (!mem || address < 0 || qint64(address) + data.size() > mem->size())
        return false;
    // Returns true even when dropsWrite swallows the data, just as the framed write acknowledges a
    // lost write as done.
    if (!dropsWrite(type, address, int(data.size())))
        mem->replace(address, data.size(), data);
    return true;
}

bool BaseModel::dropsWrite(int type, int address, int count)
{
    const int at = m_faults.dropWriteAt;
    // Matches only type 2 with dropWriteAt inside [address, address + count); e.g. dropWriteAt
    // 0x100 matches a 4-byte write at 0xFE. A zero count never matches. A match resets the switch
    // to -1, so only one write is lost.
    if (type != 2 || at < 0 || at < address || at >= address + count)
        return false;
    m_faults.dropWriteAt = -1;
    say(QStringLiteral("write at 0x%1 dropped").arg(address, 5, 16, QLatin1Char('0')));
    return true;
}

QByteArray BaseModel::liveRecord(int imageAddress, int length) const
{
    // Reads through the RAM map byte by byte, so a record may span translated ranges; image
    // addresses outside NVM read as 0xFF.
    QByteArray out(length, char(0xFF));
    for (int i = 0; i < length; ++i) {
        const int r = RamAddress(imageAddress + i);
        if (r >= 0)
            out[i] = m_ram[r];
    }
    return out;
}

void BaseModel::storeRecord(int imageAddress, const QByteArray &bytes)
{
    for (int i = 0; i < bytes.size(); ++i) {
        const int a = imageAddress + i;
        const int r = RamAddress(a);
        // Skipping unmapped addresses also keeps the m_nvm index in range, since only addresses
        // outside NVM have no RAM address.
        if (r < 0)
            continue;
        m_nvm[a] = bytes[i];
        m_ram[r] = bytes[i];
    }
}

int BaseModel::baud() const { return m_baud; }
bool BaseModel::isUnlocked() const { return m_link == Link::Unlocked; }
Faults &BaseModel::faults() { return m_faults; }
LineQuirks &BaseModel::quirks() { return m_quirks; }

void BaseModel::quirksChanged()
{
    // Chatter runs only while unlocked with a positive byte count and period; the timer restarts
    // only when it is off or its period changed, so repeated calls with the same settings keep its
    // phase.
    const bool chatter = m_link == Link::Unlocked && m_quirks.chatterBytes > 0 && m_quirks.chatterEveryMs > 0;
    if (!chatter)
        m_chatterTimer->setEnabled(false);
    else if (!m_chatterTimer->isEnabled() || m_chatterTimer->interval() != m_quirks.chatterEveryMs)
        m_chatterTimer->restart(m_quirks.chatterEveryMs);
}

void BaseModel::onChatterTimer()
{
    if (m_link != Link::Unlocked || m_faults.silent)
        return;
    // Chatter bypasses the answer queue and goes straight onto the line, behind anything already
    // being sent.
    startLine({QByteArray(m_quirks.chatterBytes, LineQuirks::ChatterByte), {}, 0});
}

bool BaseModel::isBusy() const
{
    return !m_waiting.empty() || !m_line.empty();
}

void BaseModel::setPacing(bool on)
{
    m_pacing = on;
    // Zeroing every arrival time makes all queued inbound chunks due, so onHearTimer delivers them
    // now and pump sends what is on the line without a byte budget.
    if (!on) {
        // whatever was on its way arrives and goes out at once
        for (Incoming &in : m_inbound)
            in.heardAtUs = 0;
        onHearTimer();
        pump();
    }
}

// The minimum of 1 ms keeps every answer due at least one millisecond after the request that made
// it.
void BaseModel::setResponseDelayMs(int ms) { m_responseDelayMs = std::max(1, ms); }

void BaseModel::setIdleRelockMs(int ms)
{
    // Negative values count as 0 (never relock); when unlocked, the new period is applied at once.
    m_idleRelockMs = std::max(0, ms);
    if (m_link == Link::Unlocked)
        touchSession();
}

void BaseModel::setSeed(uint32_t seed) { m_random.seed(seed); }

void BaseModel::powerCycle()
{
    // Discards input, queued answers and bytes on the line without running their after-actions, so
    // a pending baud change is lost as well; lock() stops the session, unsolicited and chatter
    // timers.
    setDatabase(m_nvm);
    m_rx.clear();
    m_inbound.clear();
    m_hearTimer->setEnabled(false);
    m_waiting.clear();
    m_busyUntilMs = 0;
    m_line.clear();
    m_lineSent = 0;
    m_respondTimer->setEnabled(false);
    m_paceTimer->setEnabled(false);
    m_gapTimer->setEnabled(false);
    lock(QStringLiteral("power cycle"));
    m_baud = LowBaud;
}

// Four image ranges move by fixed offsets. Image 0x01A00 falls in the second range and becomes
// 0x05F00, image 0x08200 becomes 0x02B00, and the last image address 0x1FFFF becomes 0x25AFF,
// inside RamSize.
int BaseModel::RamAddress(int a)
{
    if (a < 0 || a >= NvmSize)
        return -1;
    if (a < 0x01A00)
        return a + 0x1100;
    if (a < 0x08200)
        return a + 0x4500;
    if (a < 0x0B600)
        return a - 0x5700;
    return a + 0x5B00;
}

// Inverts RamAddress range by range, e.g. 0x05F00 back to 0x01A00. RAM below 0x01100, in
// 0x0C700..0x110FF and above 0x25AFF has no image address and gives -1.
int BaseModel::ImageAddress(int r)
{
    if (r >= 0x01100 && r < 0x02B00)
        return r - 0x1100;
    if (r >= 0x02B00 && r < 0x05F00)
        return r + 0x5700;
    if (r >= 0x05F00 && r < 0x0C700)
        return r - 0x4500;
    if (r >= 0x11100 && r < NvmSize + 0x5B00)
        return r - 0x5B00;
    return -1;
}

QByteArray BaseModel::HeardAt(const QByteArray &bytes, int sentBaud, int heardBaud)
{
    if (sentBaud == heardBaud || bytes.isEmpty())
        return bytes;
    // A rate of zero or below yields nothing. Otherwise the output length scales by heardBaud /
    // sentBaud with at least one byte, and each output byte samples the input at the proportional
    // position.
    if (sentBaud <= 0 || heardBaud <= 0)
        return QByteArray();
    // A slower receiver sees fewer, mostly-high bytes; a faster one sees
    // more bytes, mostly zeros and break-like patterns. Neither pattern can
    // form a ping answer or a frame header.
    const qint64 n = std::max<qint64>(1, qint64(bytes.size()) * heardBaud / sentBaud);
    QByteArray out;
    for (qint64 i = 0; i < n; ++i) {
        const uint8_t src = uint8_t(bytes[int(i * bytes.size() / n)]);
        out += heardBaud < sentBaud ? char(0xF0 | (src & 0x0F)) : char((i % 2) ? 0x80 : 0x00);
    }
    return out;
}

void BaseModel::say(const QString &text)
{
    if (log)
        log(text);
}

void BaseModel::receive(const QByteArray &bytes, int lineBaud)
{
    if (bytes.isEmpty())
        return;
    // Without pacing, or with a line rate of zero or below, the bytes are heard at once.
    if (!m_pacing || lineBaud <= 0) {
        hear(bytes, lineBaud);
        return;
    }
    // 10 bits a byte (8N1), right behind whatever is still on its way.
    const int64_t nowUs = m_clock.nowMs() * 1000;
    const int64_t startUs = std::max(nowUs, m_inboundFreeUs);
    // A chunk starts when the inbound line frees up and lasts bytes * 10 bits * 1e6 / baud
    // microseconds; e.g. 10 bytes at 9600 take 10416 us, so a chunk received at 5 ms on an idle
    // line is heard at 15416 us.
    m_inboundFreeUs = startUs + int64_t(bytes.size()) * 10000000 / lineBaud;
    m_inbound.push_back({bytes, lineBaud, m_inboundFreeUs});
    // Calling onHearTimer directly schedules the first wake-up; when the timer already runs, the
    // new chunk waits behind the front one.
    if (!m_hearTimer->isEnabled())
        onHearTimer();
}

void BaseModel::onHearTimer()
{
    // The clock ticks in whole milliseconds: a chunk is heard at the tick
    // nearest to its last bit, so the ticks add no delay on average.
    m_hearTimer->setEnabled(false);
    const int64_t nowUs = m_clock.nowMs() * 1000;
    // Chunks are taken strictly in order from the front; one counts as arrived when its time is
    // before now + 0.5 ms.
    while (!m_inbound.empty() && m_inbound.front().heardAtUs < nowUs + 500) {
        const Incoming in = std::move(m_inbound.front());
        m_inbound.pop_front();
        hear(in.bytes, in.baud);
    }
    if (!m_inbound.empty() && !m_hearTimer->isEnabled())
        m_hearTimer->restart(int(std::max<int64_t>(1, (m_inbound.front().heardAtUs - nowUs + 500) / 1000)));
}

void BaseModel::hear(const QByteArray &bytes, int lineBaud)
{
    // Silent mode ignores the bytes without touching m_rx, so a half-received request stays
    // pending until the gap timer fires.
    if (m_faults.silent) {
        say(QStringLiteral("silent: ignored %1 byte(s)").arg(bytes.size()));
        return;
    }
    if (lineBaud != m_baud && !m_quirks.wrongRateGarbage) {
        // Framing noise also spoils whatever request was half received.
        say(QStringLiteral("%1 byte(s) at %2 baud not understood (talking %3)")
                .arg(bytes.size()).arg(lineBaud).arg(m_baud));
        m_rx.clear();
        m_gapTimer->setEnabled(false);
        return;
    }
    if (lineBaud != m_baud) {
        // What the UART makes of them goes to the parser like any byte.
        const QByteArray noise = HeardAt(bytes, lineBaud, m_baud);
        say(QStringLiteral("%1 byte(s) at %2 baud heard as %3 byte(s) of noise (talking %4)")
                .arg(bytes.size()).arg(lineBaud).arg(noise.size()).arg(m_baud));
        m_rx += noise;
    } else {
        m_rx += bytes;
    }
    parse();
    // Leftover bytes mean a request is partly received, so the gap timer restarts; faultsChanged
    // runs here so that an unlock completed by these bytes arms the unsolicited timer.
    if (m_rx.isEmpty())
        m_gapTimer->setEnabled(false);
    else
        m_gapTimer->restart(GapMs);
    faultsChanged();
}

void BaseModel::parse()
{
    const QByteArray &unlock = UnlockSequence();
    // Each pass either consumes bytes or returns to wait for more, so the loop always ends.
    while (!m_rx.isEmpty()) {
        // In the Challenged state only a complete unlock sequence issues a new challenge;
        // otherwise the next two bytes are taken as the answer.
        if (m_link == Link::Challenged) {
            if (m_rx.startsWith(unlock)) {
                m_rx.remove(0, unlock.size());
                sendChallenge();
                continue;
            }
            if (m_rx.size() < 2)
                return;
            const QByteArray answerBytes = m_rx.left(2);
            m_rx.remove(0, 2);
            handleAnswer(answerBytes);
            continue;
        }
        const uint8_t first = U8(m_rx, 0);
        if (first == 0xFE || first == 0x55) {
            const QByteArray &pattern = first == 0xFE ? Ping() : unlock;
            if (m_rx.startsWith(pattern)) {
                m_rx.remove(0, pattern.size());
                touchSession();
                if (first == 0xFE) {
                    say(QStringLiteral("ping"));
                    answer(Ping() + char(m_link == Link::Unlocked ? 1 : 0));
                } else {
                    sendChallenge();
                }
                continue;
            }
            // A proper prefix such as FE FF alone waits for more bytes; a mismatch such as FE 00
            // drops only the first byte, so the rest is examined again.
            if (m_rx.size() < pattern.size() && pattern.startsWith(m_rx))
                return; // may still complete
            m_rx.remove(0, 1);
            continue;
        }
        // The high length byte of a valid frame is 0 or 1, because MaxRequestLength is below
        // 0x200; a false return means the frame is still incomplete.
        if (m_link == Link::Unlocked && first <= 0x01) {
            if (!parseFrame())
                return;
            continue;
        }
        m_rx.remove(0, 1); // noise, or a request to a locked base
    }
}

bool BaseModel::parseFrame()
{
    // Returns false only when more bytes are needed; true means bytes were consumed, either a
    // whole request or one byte of resync.
    if (m_rx.size() < 2)
        return false;
    // The big-endian length counts the two length bytes and the body, and the CRC over exactly
    // those bytes follows, so a request is length + 2 bytes long; e.g. a read, length 9, takes 11
    // bytes.
    const int length = U8(m_rx, 0) * 256 + U8(m_rx, 1);
    if (length < MinRequestLength || length > MaxRequestLength) {
        m_rx.remove(0, 1);
        return true;
    }
    if (m_rx.size() < length + 2)
        return false;
    const QByteArray request = m_rx.left(length + 2);
    const uint16_t sent = uint16_t(U8(request, length) << 8 | U8(request, length + 1));
    if (Crc16(request, length) != sent) {
        // Perhaps we started in the middle of something: slide by one byte
        // so a real request further on is still found.
        say(QStringLiteral("request with bad CRC ignored"));
        m_rx.remove(0, 1);
        return true;
    }
    m_rx.remove(0, length + 2);
    // A dropped request is removed from the buffer but neither touches the session, nor counts in
    // m_framedRequests, nor gets an answer.
    if (m_faults.dropNext > 0) {
        --m_faults.dropNext;
        say(QStringLiteral("request lost (fault)"));
        return true;
    }
    touchSession();
    handleFrame(request);
    return true;
}

void BaseModel::handleFrame(const QByteArray &f)
{
    // The per-answer delay state is set before dispatch because the answer() call made by each
    // branch consumes and resets it; every branch calls answer exactly once.
    const int length = int(f.size()) - 2;
    const uint8_t code = U8(f, 2);
    ++m_framedRequests;
    // m_framedRequests is 1-based, so an answerDelays key of 3 affects the third request handled.
    const auto delayed = m_quirks.answerDelays.find(m_framedRequests);
    m_answerExtraMs = delayed == m_quirks.answerDelays.end() ? 0 : delayed->second;
    m_answerDelayMs = code == CodeRead && m_quirks.readLatencyMs > 0 ? m_quirks.readLatencyMs : -1;
    if (m_answerExtraMs != 0)
        say(m_answerExtraMs == LineQuirks::LostAnswer
                ? QStringLiteral("answer to request %1 will be lost").arg(m_framedRequests)
                : QStringLiteral("answer to request %1 delayed %2 ms").arg(m_framedRequests).arg(m_answerExtraMs));
    // Dispatch looks at code and length together: a read is exactly 9, a write at least 9, a
    // remote update 8, and any other length-5 frame is a command; all other shapes get a refusal
    // ack that echoes the code.
    if (code == CodeRead && length == 9) {
        handleRead(f);
    } else if (code == CodeWrite && length >= 9) {
        handleWrite(f);
    } else if (code == CodeRemoteUpdate && length == 8) {
        m_lastRemoteUpdate = U8(f, 7);
        say(QStringLiteral("remote update %1").arg(m_lastRemoteUpdate));
        answer(frame(Bytes({CodeAck, FlagDone, CodeRemoteUpdate})));
    } else if (length == 5) {
        handleCommand(code);
    } else {
        say(QStringLiteral("unknown request 0x%1 refused").arg(code, 2, 16, QLatin1Char('0')));
        answer(frame(Bytes({CodeAck, 0x00, code})));
    }
}

QByteArray *BaseModel::memory(int type)
{
    switch (type) {
    case TypeNvm:
        return &m_nvm;
    case TypeRam:
        return &m_ram;
    case TypeModule:
        return m_faults.noModule ? nullptr : &m_module;
    default:
        return nullptr;
    }
}

void BaseModel::handleRead(const QByteArray &f)
{
    const int type = U8(f, 4);
    // The type is byte 4, the address bytes 5 to 7 big-endian and the count byte 8, so a read
    // returns at most 255 bytes.
    const int address = U8(f, 5) << 16 | U8(f, 6) << 8 | U8(f, 7);
    const int count = U8(f, 8);
    QByteArray *mem = memory(type);
    const bool ok = mem && qint64(address) + count <= mem->size();
    say(QStringLiteral("read type %1 at 0x%2, %3 byte(s)%4")
            .arg(type).arg(address, 5, 16, QLatin1Char('0')).arg(count)
            .arg(ok ? QString() : QStringLiteral(" refused")));
    // The answer body is code 0x04, the flag, the five echoed request bytes (type, address,
    // count), then count data bytes. A refused read still carries count zero bytes, so the answer
    // length does not depend on success.
    QByteArray body = f.mid(4, 5);
    body.prepend(char(ok ? FlagDone : 0x00));
    body.prepend(char(CodeReadAnswer));
    body += ok ? mem->mid(address, count) : QByteArray(count, char(0x00));
    answer(frame(body));
}

void BaseModel::handleWrite(const QByteArray &f)
{
    const int length = int(f.size()) - 2;
    const int type = U8(f, 4);
    const int address = U8(f, 5) << 16 | U8(f, 6) << 8 | U8(f, 7);
    const int count = U8(f, 8);
    QByteArray *mem = memory(type);
    const bool fits = mem && qint64(address) + count <= mem->size();
    // Accepted only when the write fits, its length equals count + 9 (e.g. 12 for three data
    // bytes) and writeNack is off; a write lost to dropsWrite is still acknowledged as done.
    const bool ok = fits && length == count + 9 && !m_faults.writeNack;
    if (ok && !dropsWrite(type, address, count))
        mem->replace(address, count, f.mid(9, count));
    say(QStringLiteral("write type %1 at 0x%2, %3 byte(s)%4")
            .arg(type).arg(address, 5, 16, QLatin1Char('0')).arg(count)
            .arg(ok ? QString() : QStringLiteral(" refused")));
    // The ack body is code 0x02, the flag, then type, address and count echoed from the request.
    QByteArray body = f.mid(4, 5);
    body.prepend(char(ok ? FlagDone : 0x00));
    body.prepend(char(CodeAck));
    answer(frame(body));
}

void BaseModel::handleCommand(uint8_t command)
{
    uint8_t flags = FlagDone;
    // after runs only once the acknowledgement has fully left the line, so the ack travels at the
    // old rate and the new rate applies to what follows.
    std::function<void()> after;
    switch (command) {
    case 5:
        if (m_faults.refuseFlowControl)
            flags = 0x00;
        break;
    case 7:
        after = [this] { m_baud = HighBaud; say(QStringLiteral("now at 57600 baud")); };
        break;
    case 6:
        after = [this] { m_baud = LowBaud; say(QStringLiteral("now at 9600 baud")); };
        break;
    case 0xF0:
        // A locked base listens at the low speed whatever happened before.
        lock(QStringLiteral("command 0xF0"));
        after = [this] { m_baud = LowBaud; };
        break;
    default:
        flags = 0x00;
        break;
    }
    say(QStringLiteral("command 0x%1%2").arg(command, 2, 16, QLatin1Char('0'))
            .arg(flags ? QString() : QStringLiteral(" refused")));
    answer(frame(Bytes({CodeAck, flags, command})), std::move(after));
}

void BaseModel::sendChallenge()
{
    // Each call draws 32 fresh bytes, so a repeated unlock sequence replaces the old challenge;
    // the session timer becomes the answer deadline, and resetting m_unsolicitedArmedMs lets
    // faultsChanged rearm after unlocking.
    m_challenge.clear();
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 32; ++i)
        m_challenge += char(byte(m_random));
    m_link = Link::Challenged;
    m_sessionTimer->restart(ChallengeAnswerMs);
    m_unsolicitedTimer->setEnabled(false);
    m_unsolicitedArmedMs = 0;
    say(m_faults.malformedChallenge ? QStringLiteral("challenge (malformed)") : QStringLiteral("challenge"));
    answer(char(m_faults.malformedChallenge ? 0x21 : 0x20) + m_challenge);
}

void BaseModel::handleAnswer(const QByteArray &answerBytes)
{
    if (answerBytes == RefusalAnswer()) {
        lock(QStringLiteral("challenge refused"));
        return;
    }
    // The answer must equal the CRC-16 of the challenge, high byte first; a refusal locks
    // silently, while a wrong answer locks and also sends the failure frame.
    const uint16_t expected = Crc16(m_challenge, int(m_challenge.size()));
    if (U8(answerBytes, 0) == (expected >> 8) && U8(answerBytes, 1) == (expected & 0xFF)) {
        m_link = Link::Unlocked;
        touchSession();
        quirksChanged();
        say(QStringLiteral("unlocked"));
        answer(frame(Bytes({CodeAck, FlagDone}) + SuccessText()));
        return;
    }
    lock(QStringLiteral("wrong answer"));
    answer(frame(Bytes({CodeAck, 0x00}) + FailureText()));
}

void BaseModel::lock(const QString &why)
{
    // Logs only on a change of state, but always stops every timer tied to a session; the baud is
    // left alone, so callers that need LowBaud set it themselves.
    if (m_link != Link::Locked)
        say(QStringLiteral("locked (%1)").arg(why));
    m_link = Link::Locked;
    m_sessionTimer->setEnabled(false);
    m_unsolicitedTimer->setEnabled(false);
    m_unsolicitedArmedMs = 0;
    m_chatterTimer->setEnabled(false);
}

void BaseModel::touchSession()
{
    // Does nothing unless unlocked, so the challenge deadline is never extended here; an
    // m_idleRelockMs of 0 stops the timer instead.
    if (m_link == Link::Unlocked) {
        if (m_idleRelockMs > 0)
            m_sessionTimer->restart(m_idleRelockMs);
        else
            m_sessionTimer->setEnabled(false);
    }
}

QByteArray BaseModel::frame(const QByteArray &body)
{
    // E.g. a 3-byte body gives length 5 and a 7-byte frame, with the CRC taken over the first 5
    // bytes.
    const int length = int(body.size()) + 2;
    QByteArray out;
    out += char(length >> 8);
    out += char(length & 0xFF);
    out += body;
    uint16_t crc = Crc16(out, length);
    // badCrc spoils every frame without using up corruptNext; otherwise each corrupted frame uses
    // one count. These faults reach every frame built here, unsolicited ones included.
    if (m_faults.badCrc || m_faults.corruptNext > 0) {
        if (!m_faults.badCrc)
            --m_faults.corruptNext;
        crc ^= 0xA5A5;
    }
    out += char(crc >> 8);
    out += char(crc & 0xFF);
    if (m_faults.shortResponses)
        out.chop(1);
    return out;
}

void BaseModel::answer(const QByteArray &bytes, std::function<void()> after)
{
    // One request at a time: this answer is worked on once the last one is
    // ready. A lost answer still takes its effect when it would have left.
    const int delay = m_answerDelayMs > 0 ? m_answerDelayMs : m_responseDelayMs;
    const int extra = m_answerExtraMs;
    m_answerDelayMs = -1;
    m_answerExtraMs = 0;
    const bool lost = extra == LineQuirks::LostAnswer;
    // E.g. now 100 ms, last answer ready at 110, delay 20: due at 130. An extra 50 from
    // answerDelays makes it 180 and pushes every later answer back too, while a lost answer adds
    // no extra time.
    const int64_t due = std::max(m_clock.nowMs(), m_busyUntilMs) + delay + (lost ? 0 : std::max(0, extra));
    m_busyUntilMs = due;
    Outgoing out{lost ? QByteArray() : bytes, std::move(after), due};
    m_waiting.push_back(std::move(out));
    // Only the front of m_waiting sets the timer; onRespondTimer reschedules itself for the next
    // one.
    if (!m_respondTimer->isEnabled())
        m_respondTimer->restart(int(std::max<int64_t>(1, m_waiting.front().dueMs - m_clock.nowMs())));
}

void BaseModel::onRespondTimer()
{
    m_respondTimer->setEnabled(false);
    if (m_sending) {
        m_respondTimer->restart(1); // nested inside our own transmit: next tick
        return;
    }
    // Every due answer moves to the line in queue order; the rest wait for the next due time.
    while (!m_waiting.empty() && m_waiting.front().dueMs <= m_clock.nowMs()) {
        Outgoing out = std::move(m_waiting.front());
        m_waiting.pop_front();
        startLine(std::move(out));
    }
    if (!m_waiting.empty() && !m_respondTimer->isEnabled())
        m_respondTimer->restart(int(std::max<int64_t>(1, m_waiting.front().dueMs - m_clock.nowMs())));
}

void BaseModel::startLine(Outgoing out)
{
    // The burst clock restarts only when the line was idle, so an entry that joins a busy line
    // shares the running budget; with pacing, or inside transmit, sending is left to the pace
    // timer.
    if (m_line.empty()) {
        m_lineStartMs = m_clock.nowMs();
        m_lineSent = 0;
        m_burstSent = 0;
    }
    m_line.push_back(std::move(out));
    if (m_pacing || m_sending)
        m_paceTimer->setEnabled(true);
    else
        pump();
}

void BaseModel::pump()
{
    // The owner may run the event loop inside transmit (a program waiting
    // while it processes what it heard), which can fire our timers again:
    // such a nested call leaves the work to the next tick.
    if (m_sending)
        return;
    m_sending = true;
    // Bytes due since the burst began, at 10 bits per byte (8N1).
    // A byte leaves at the tick nearest to its last bit, as heard above.
    int64_t budget = m_pacing ? ((m_clock.nowMs() - m_lineStartMs) * 2 + 1) * m_baud / 20000 - m_burstSent
                              : std::numeric_limits<int64_t>::max();
    while (budget > 0 && !m_line.empty()) {
        Outgoing &head = m_line.front();
        const int n = int(std::min<int64_t>(budget, head.bytes.size() - m_lineSent));
        const QByteArray chunk = head.bytes.mid(m_lineSent, n);
        m_lineSent += n;
        m_burstSent += n;
        budget -= n;
        std::function<void()> after;
        // An entry without bytes, such as a lost answer, completes at once and only runs its
        // after-action.
        const bool done = m_lineSent >= head.bytes.size();
        if (done) {
            after = std::move(head.after);
            m_line.pop_front();
            m_lineSent = 0;
        }
        // after runs once the chunk holding the last byte has been transmitted; comparing the baud
        // around it detects a rate change made by that action.
        const int baudBefore = m_baud;
        if (transmit && !chunk.isEmpty())
            transmit(chunk);
        if (after)
            after();
        if (m_baud != baudBefore) {
            // What follows goes out at the new rate, from now on.
            m_lineStartMs = m_clock.nowMs();
            m_burstSent = 0;
            if (m_pacing)
                budget = 0;
        }
    }
    m_sending = false;
    // The pace timer stays on only while bytes remain on the line.
    if (m_line.empty()) {
        m_paceTimer->setEnabled(false);
        m_burstSent = 0;
    } else if (!m_paceTimer->isEnabled()) {
        m_paceTimer->restart(PaceTickMs);
    }
}

void BaseModel::faultsChanged()
{
    const int want = m_link == Link::Unlocked ? std::max(0, m_faults.unsolicitedEveryMs) : 0;
    // Comparing against the period last armed lets calls with nothing changed, such as the one
    // hear makes after every chunk, leave a running timer alone.
    if (want == m_unsolicitedArmedMs)
        return;
    m_unsolicitedArmedMs = want;
    if (want > 0)
        m_unsolicitedTimer->restart(want);
    else
        m_unsolicitedTimer->setEnabled(false);
}

void BaseModel::onUnsolicitedTimer()
{
    if (m_link != Link::Unlocked || m_faults.silent)
        return;
    // Only between requests: never inside an answer or a half-heard request.
    if (isBusy() || !m_rx.isEmpty())
        return;
    // The 16-bit counter goes into the last two payload bytes, high byte first, and wraps after
    // 65535.
    ++m_unsolicitedCount;
    say(QStringLiteral("unsolicited frame %1").arg(m_unsolicitedCount));
    startLine({frame(Bytes({CodeUnsolicited, 0x00, 0x00, 0x00, 0x01, m_unsolicitedCount >> 8,
                            m_unsolicitedCount & 0xFF})),
               {}, 0});
}

} // namespace basesim
