// SPDX-License-Identifier: GPL-3.0-or-later
#include "NetModule.h"

#include "BaseModel.h"
#include "ModuleRecords.h"

#include <algorithm>

namespace basesim {

namespace {

constexpr int PieceGapMs = 3; // long enough for a reader to see each piece arrive alone
// Memory requests have an 11-byte header: command, a 0, the operation, the status, a 7, four
// address bytes low byte first, the area and the byte count.
constexpr int MemoryHeader = 11;
constexpr uint8_t MemRead = 0x02;
constexpr uint8_t MemWrite = 0x82;
// The client's area numbers; serveMemory maps them to the base model's memory types.
constexpr int AreaDatabase = 2;
constexpr int AreaModule = 3;
constexpr int TypeNvm = 2;
constexpr int TypeModule = 3;

uint8_t At(const QByteArray &bytes, int i)
{
    return uint8_t(bytes[i]);
}

// Counted switch: 0 off, -1 always, N > 0 the next N times.
bool Take(int &counter)
{
    if (counter < 0)
        return true;
    // e.g. a counter of 2 fires on two calls and then stays 0.
    if (counter > 0) {
        --counter;
        return true;
    }
    return false;
}

QString Hex(int value, int digits)
{
    return QStringLiteral("0x%1").arg(value, digits, 16, QLatin1Char('0'));
}

} // namespace

NetModule::NetModule(Clock &clock, BaseModel &base)
    : m_clock(clock)
    , m_base(base)
{
    // Decoded frame bodies come back through onFrame. Both timers come from the injected clock, so
    // sending and keep-alives follow its time.
    m_frames.onFrame = [this](const QByteArray &body) { onFrame(body); };
    m_sendTimer = m_clock.createTimer(QStringLiteral("netmoduleSend"));
    m_sendTimer->setHandler([this] { onSendTimer(); });
    m_keepAliveTimer = m_clock.createTimer(QStringLiteral("netmoduleKeepAlive"));
    m_keepAliveTimer->setInterval(KeepAliveMs);
    m_keepAliveTimer->setHandler([this] { onKeepAlive(); });
}

NetModule::~NetModule() = default;

void NetModule::say(const QString &text)
{
    if (log)
        log(text);
}

void NetModule::setResponseDelayMs(int ms)
{
    // At least 1 ms, so an answer is always due after the moment its request arrived.
    m_responseDelayMs = std::max(1, ms);
}

void NetModule::setKeepAliveMs(int ms)
{
    // 0 turns keep-alives off. A new nonzero interval takes effect at once only while connected;
    // otherwise connectClient starts it.
    m_keepAliveMs = std::max(0, ms);
    if (m_keepAliveMs == 0)
        m_keepAliveTimer->setEnabled(false);
    else if (m_connected)
        m_keepAliveTimer->restart(m_keepAliveMs);
}

void NetModule::connectClient()
{
    if (m_connected)
        say(QStringLiteral("new client replaces the old one"));
    m_connected = true;
    // The decoder state and the queued answers of the old client are dropped, so its partial
    // frames and late answers never reach the new one.
    m_hex.reset();
    m_frames.reset();
    m_out.clear();
    m_sendTimer->setEnabled(false);
    if (m_keepAliveMs > 0)
        m_keepAliveTimer->restart(m_keepAliveMs);
    say(QStringLiteral("client connected"));
}

void NetModule::disconnectClient()
{
    if (!m_connected)
        return;
    m_connected = false;
    m_out.clear();
    m_sendTimer->setEnabled(false);
    m_keepAliveTimer->setEnabled(false);
    say(QStringLiteral("client gone"));
}

void NetModule::receive(const QByteArray &text)
{
    if (!m_connected || text.isEmpty())
        return;
    // The skip and bad-frame counters are cumulative; the differences taken around each feed
    // report only what this arrival caused.
    const int skippedBefore = m_hex.skipped();
    const QByteArray bytes = m_hex.feed(text);
    if (m_hex.skipped() != skippedBefore)
        say(QStringLiteral("%1 character(s) that are no hex digit skipped").arg(m_hex.skipped() - skippedBefore));
    const int badBefore = m_frames.badFrames();
    m_frames.feed(bytes);
    if (m_frames.badFrames() != badBefore)
        say(QStringLiteral("%1 bad frame(s) dropped").arg(m_frames.badFrames() - badBefore));
}

void NetModule::onFrame(const QByteArray &body)
{
    if (!m_connected)
        return; // a hang-up earlier in the same arrival ended the connection
    ++m_framesReceived;
    ++m_byCommand[At(body, 0)];
    if (heard)
        heard(body);
    const uint8_t command = At(body, 0);
    // Pings bypass the fault counters entirely: they use up no cut, silent or fail count, and
    // their answer cannot be spoiled.
    if (command == CmdPing) {
        if (m_answerPings)
            sendAnswer(QByteArray(1, char(CmdPing)), false);
        return;
    }
    const bool memory = command == CmdMemory;
    const RecordForm *form = ModuleRecords::Form(command);
    if (!memory && !form) {
        say(QStringLiteral("command %1 not understood, no answer").arg(Hex(command, 2)));
        return;
    }

    // cutAfter counts the understood requests still served before the cut. At 0, a hang-up entry
    // is queued with the answer delay and the counter becomes -1 so the cut happens once; negative
    // values are never decremented.
    if (m_faults.cutAfter == 0) {
        m_faults.cutAfter = -1;
        say(QStringLiteral("connection cut (fault)"));
        m_out.push_back({QByteArray(), m_clock.nowMs() + m_responseDelayMs, true});
        armSendTimer();
        return;
    }
    if (m_faults.cutAfter > 0)
        --m_faults.cutAfter;
    if (Take(m_faults.silent)) {
        say(QStringLiteral("request %1 ignored (fault)").arg(Hex(command, 2)));
        return;
    }
    if (Take(m_faults.failStatus)) {
        // Header of the request, the fault's status, nothing carried out.
        QByteArray answer = body.left(memory ? MemoryHeader : 7);
        // Padded to at least 4 bytes so the status byte exists even for a request too short to
        // have one.
        if (answer.size() < 4)
            answer.append(QByteArray(4 - answer.size(), char(0)));
        answer[3] = char(m_faults.failWith);
        say(QStringLiteral("request %1 refused (fault)").arg(Hex(command, 2)));
        sendAnswer(answer, true);
        return;
    }
    sendAnswer(memory ? serveMemory(body) : serveRecord(body), true);
}

QByteArray NetModule::serveMemory(const QByteArray &q)
{
    // Padded with zeros to the full 11 bytes so the answer lambda can always write the status and
    // echo a header, even for a short request that is refused below.
    QByteArray header = q.left(MemoryHeader);
    if (header.size() < MemoryHeader)
        header.append(QByteArray(MemoryHeader - header.size(), char(0)));
    const uint8_t op = At(header, 2);
    // The address is little-endian; e.g. bytes 00 10 01 00 give 0x11000. A top byte of 0x80 or
    // more makes the value negative, which the address check below refuses.
    const int address = At(header, 5) | At(header, 6) << 8 | At(header, 7) << 16 | At(header, 8) << 24;
    const int area = At(header, 9);
    const int count = At(header, 10);
    // The answer echoes the request header with only the status replaced, followed by any data
    // read.
    auto answer = [&](uint8_t status, const QByteArray &data = QByteArray()) {
        header[3] = char(status);
        return header + data;
    };

    QString problem;
    // The checks run in order, and only the first one that fails is reported. The end address is
    // computed in 64 bits and must stay within BaseModel::NvmSize.
    if (q.size() < MemoryHeader)
        problem = QStringLiteral("memory request of %1 bytes").arg(q.size());
    else if (At(q, 1) != 0 || At(q, 3) != 0 || At(q, 4) != 7)
        problem = QStringLiteral("memory request header %1").arg(QString::fromLatin1(q.left(5).toHex(' ')));
    else if (op != MemRead && op != MemWrite)
        problem = QStringLiteral("memory operation %1").arg(Hex(op, 2));
    else if (area != AreaDatabase && area != AreaModule)
        problem = QStringLiteral("memory area %1").arg(area);
    else if (count == 0 || address < 0 || qint64(address) + count > BaseModel::NvmSize)
        problem = QStringLiteral("%1 byte(s) at %2").arg(count).arg(Hex(address, 5));
    else if (op == MemRead && q.size() != MemoryHeader)
        problem = QStringLiteral("read request of %1 bytes").arg(q.size());
    else if (op == MemWrite && q.size() != MemoryHeader + count)
        problem = QStringLiteral("write of %1 byte(s) carrying %2").arg(count).arg(q.size() - MemoryHeader);
    if (!problem.isEmpty()) {
        say(QStringLiteral("bad memory request: %1").arg(problem));
        return answer(StatusBadRequest);
    }

    // Area 2 selects the base's NVM and area 3 the module memory.
    const int type = area == AreaDatabase ? TypeNvm : TypeModule;
    const QString what = QStringLiteral("%1 area %2 at %3, %4 byte(s)")
                             .arg(op == MemRead ? QStringLiteral("read") : QStringLiteral("write"))
                             .arg(area).arg(Hex(address, 5)).arg(count);
    if (op == MemRead) {
        QByteArray data;
        // When the base model refuses the read, the answer carries StatusNoModule and no data.
        if (!m_base.readMemory(type, address, count, &data)) {
            say(what + QStringLiteral(" refused: no memory module"));
            return answer(StatusNoModule);
        }
        say(what);
        return answer(StatusOk, data);
    }
    if (!m_base.writeMemory(type, address, q.mid(MemoryHeader, count))) {
        say(what + QStringLiteral(" refused: no memory module"));
        return answer(StatusNoModule);
    }
    say(what);
    return answer(StatusOk);
}

QByteArray NetModule::serveRecord(const QByteArray &q)
{
    // The form is never null here, because onFrame only calls this for commands that Form
    // recognised.
    const RecordForm &form = *ModuleRecords::Form(At(q, 0));
    // A missing number or action byte becomes -1 or 0, so refuse still has values to echo; a
    // number of -1 fails the range check.
    const int number = q.size() > 1 ? At(q, 1) : -1;
    const uint8_t action = q.size() > 2 ? At(q, 2) : 0;
    auto refuse = [&](const QString &why) {
        say(QStringLiteral("bad %1 request: %2").arg(QLatin1String(form.name), why));
        QByteArray header(7, char(0));
        header[0] = char(form.command);
        header[1] = char(number < 0 ? 0 : number);
        header[2] = char(action);
        header[3] = char(StatusBadRequest);
        return header;
    };
    if (number < 0 || number >= form.records)
        return refuse(QStringLiteral("record %1 does not exist").arg(number));
    const int address = ModuleRecords::Address(form, number);

    if (action == ModuleRecords::ActionGet) {
        if (q.size() != 3)
            return refuse(QStringLiteral("get request of %1 bytes").arg(q.size()));
        say(QStringLiteral("get %1 %2").arg(QLatin1String(form.name)).arg(number));
        // Built from the base's live record: stride bytes at the record's image address.
        return ModuleRecords::Answer(form, number, m_base.liveRecord(address, form.stride));
    }
    if (action != ModuleRecords::ActionSet)
        return refuse(QStringLiteral("action %1").arg(Hex(action, 2)));

    // The set is applied to a copy of the live record. The record is stored only when a field
    // changed; otherwise the answer reports StatusSame, and either way it echoes the request's
    // first 7 bytes.
    QByteArray record = m_base.liveRecord(address, form.stride);
    bool changed = false;
    QString why;
    if (!ModuleRecords::ApplySet(form, q, &record, &changed, &why))
        return refuse(why);
    QByteArray answer = q.left(7);
    if (changed) {
        m_base.storeRecord(address, record);
        answer[3] = char(StatusOk);
    } else {
        answer[3] = char(StatusSame);
    }
    // Byte 4 of the echoed header is cleared to 0.
    answer[4] = 0;
    say(QStringLiteral("set %1 %2%3").arg(QLatin1String(form.name)).arg(number)
            .arg(changed ? QString() : QStringLiteral(": same data")));
    return answer;
}

void NetModule::sendAnswer(const QByteArray &body, bool spoilable)
{
    ++m_answered;
    // Only spoilable answers get the checksum and end-byte faults; the stray and join faults apply
    // to every answer, pings included.
    QByteArray frame = pdi::Frame(body);
    if (spoilable && Take(m_faults.badChecksum)) {
        // The checksum sits just before the end byte; change it to another
        // value that needs no escape, so only the sum is wrong.
        const int at = int(frame.size()) - 2;
        uint8_t check = uint8_t(frame[at]);
        do
            ++check;
        while (pdi::IsSpecial(check));
        frame[at] = char(check);
        say(QStringLiteral("answer with a wrong checksum (fault)"));
    }
    if (spoilable && Take(m_faults.lostEnd)) {
        frame.chop(1);
        say(QStringLiteral("answer without its end byte (fault)"));
    }
    QByteArray text = pdi::ToHex(frame);
    if (m_faults.strayEscape)
        text.prepend(pdi::ToHex(QByteArray("\xDE\xD1", 2)));
    if (m_faults.strayDigit)
        text.prepend("A");
    // The answer is wrapped between two keep-alive frames in a single text, so they arrive joined.
    if (m_faults.joinFrames) {
        const QByteArray keepAlive = pdi::FrameText(QByteArray(1, char(CmdKeepAlive)));
        text = keepAlive + text + keepAlive;
    }
    // Due one response delay from now, behind anything already queued for an earlier time.
    queue(text, m_clock.nowMs() + m_responseDelayMs);
}

void NetModule::queue(const QByteArray &text, int64_t dueMs)
{
    // Without splitting, the whole text is one entry. With splitting, e.g. 20 characters: middle =
    // max(5, 10 | 1) = 11, giving the pieces [0,3), [3,11) and [11,20), due at d, d+3 and d+6.
    if (!m_faults.splitFrames || text.size() < 4) {
        m_out.push_back({text, dueMs, false});
    } else {
        // First cut after three digits, inside the second byte's pair; the
        // second in the middle, also inside a pair.
        const int n = int(text.size());
        const int middle = std::max(5, (n / 2) | 1);
        int from = 0;
        for (int cut : {3, middle}) {
            if (cut <= from || cut >= n)
                continue;
            m_out.push_back({text.mid(from, cut - from), dueMs, false});
            dueMs += PieceGapMs;
            from = cut;
        }
        m_out.push_back({text.mid(from), dueMs, false});
    }
    armSendTimer();
}

void NetModule::armSendTimer()
{
    if (m_out.empty()) {
        m_sendTimer->setEnabled(false);
        return;
    }
    // Waits at least 1 ms even for an overdue entry, and leaves a running timer alone when its
    // interval already equals the wait.
    const int wait = int(std::max<int64_t>(1, m_out.front().dueMs - m_clock.nowMs()));
    if (!m_sendTimer->isEnabled() || m_sendTimer->interval() != wait)
        m_sendTimer->restart(wait);
}

void NetModule::onSendTimer()
{
    // Every due entry is sent in order in one pass; armSendTimer then schedules whatever is left.
    m_sendTimer->setEnabled(false);
    while (m_connected && !m_out.empty() && m_out.front().dueMs <= m_clock.nowMs()) {
        Outgoing out = std::move(m_out.front());
        m_out.pop_front();
        // disconnectClient clears the queue, so entries behind the hang-up are dropped; the owner
        // learns of it through the hangUp callback.
        if (out.hangUp) {
            disconnectClient();
            if (hangUp)
                hangUp();
            return;
        }
        // Muted entries are still taken off the queue, so timing and order stay as they would be
        // with the line open.
        if (!m_faults.mute && transmit)
            transmit(out.text);
        if (!m_connected)
            return; // the owner dropped the client from inside transmit
    }
    armSendTimer();
}

void NetModule::flush()
{
    // Pulls every due time forward to now so the whole queue, hang-ups included, goes out at once
    // and in order.
    for (Outgoing &out : m_out)
        out.dueMs = std::min(out.dueMs, m_clock.nowMs());
    onSendTimer();
}

void NetModule::onKeepAlive()
{
    if (!m_connected)
        return;
    // Behind whatever is already waiting: a keep-alive never cuts into a
    // frame that is on its way.
    queue(pdi::FrameText(QByteArray(1, char(CmdKeepAlive))),
          m_out.empty() ? m_clock.nowMs() : m_out.back().dueMs);
    if (m_out.front().dueMs <= m_clock.nowMs())
        onSendTimer();
}

} // namespace basesim
