// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmComPort.h"

#include "AppState.h"
#include "ComPortPaths.h"
#include "CTCcrc.h"
#include "Clock.h"
#include "Host.h"
#include "SerialPackets.h"
#include "modCOMM.h"

#include <algorithm>
#include <cerrno>

using namespace SerialConst;

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

QString Hex2(uint8_t b)
{
    const QChar digits[2] = {QLatin1Char(HexDigits[b >> 4]), QLatin1Char(HexDigits[b & 0x0F])};
    return QString(digits, 2);
}

// " XX" for each of the first `count` bytes: a buffer dump runs to 1024
// bytes, so it is built in place.
void AppendDump(QString &text, const uint8_t *bytes, int count)
{
    text.reserve(text.size() + 3 * count);
    for (int i = 0; i < count; ++i) {
        text += QLatin1Char(' ');
        text += QLatin1Char(HexDigits[bytes[i] >> 4]);
        text += QLatin1Char(HexDigits[bytes[i] & 0x0F]);
    }
}

// The echo of a printable byte: one shared string per character rather
// than a new one for every byte of the handshake.
const QString &EchoText(uint8_t byte)
{
    static const std::array<QString, 96> texts = [] {
        std::array<QString, 96> t;
        for (int i = 0; i < 96; ++i)
            t[i] = QString(QChar(i + 32));
        return t;
    }();
    return texts[byte - 32];
}

} // namespace

frmComPort::frmComPort(AppState &state, Host &host, Clock &clock, modCOMM &comm,
                       Timer &tmrUnlockTimeout)
    : m_state(state)
    , m_host(host)
    , m_clock(clock)
    , m_comm(comm)
    , m_tmrUnlockTimeout(tmrUnlockTimeout)
    , m_tmrComPort(clock.createTimer(QStringLiteral("tmrComPort")))
{
    m_tmrComPort->setHandler([this] { tmrComPort_Timer(); });
    m_comm.dataArrived = [this](int port) { ComPort_DataArrived(port); };
}

frmComPort::~frmComPort()
{
    m_comm.dataArrived = nullptr;
}

bool frmComPort::highSpeed() const
{
    return m_host.isChecked(m_speedControl);
}

int frmComPort::silenceMs() const
{
    return highSpeed() ? SilenceHighMs : SilenceLowMs;
}

int frmComPort::LineTimeMs(int bytes) const
{
    const int baud = std::max<int>(1, m_baudText.toInt());
    return static_cast<int>((int64_t(bytes) * 10 * 1000 + baud - 1) / baud);
}

void frmComPort::armTimeout(int ms, int longestAnswer)
{
    m_tmrUnlockTimeout.restart(ms);
    setDeadline(ms, longestAnswer);
}

void frmComPort::setDeadline(int timeoutMs, int longestAnswer)
{
    m_deadline = m_clock.nowMs() + timeoutMs + LineTimeMs(longestAnswer) + silenceMs();
}

int frmComPort::ResponseTimeLeft(int ms) const
{
    if (m_deadline < 0)
        return ms;
    return static_cast<int>(std::clamp<int64_t>(m_deadline - m_clock.nowMs(), 1, ms));
}

// ---------------------------------------------------------------- port

void frmComPort::ComPort_Open(int16_t port, bool showErrors)
{
    if (port == 0) {
        if (showErrors)
            m_host.messageBox(MustSelectPort(), QString(), MsgIcon::Exclamation);
        return;
    }
    ComPort_Close();
    m_portNumber = port;
    m_baudText = QString::number(LowBaud);
    const int32_t status = SerOpen();
    if (status != 0) {
        if (showErrors)
            m_host.messageBox(OpenFailureText(), QString(), MsgIcon::Exclamation);
        m_open = false;
        return;
    }
    m_open = true;
    m_tmrComPort->setInterval(PollIntervalMs);
    m_tmrComPort->setEnabled(true);
}

QString frmComPort::OpenFailureText() const
{
    const CommLastError &err = m_comm.lastError();
    const QString path = m_comm.CommDevicePath(m_portNumber);
    QString text;
    QString reason = err.message;
    if (!m_portLabel.isEmpty()) {
        // The user named the device: it heads the text, and the reason
        // follows on the same line without naming it again.
        text = CouldNotOpenDevice() + m_portLabel;
        if (reason.startsWith(path + QStringLiteral(": ")))
            reason = reason.mid(path.size() + 2);
        if (!reason.isEmpty())
            text += QStringLiteral(": ") + reason;
    } else {
        text = CouldNotOpen() + QString::number(m_portNumber);
        if (!path.isEmpty() && !reason.contains(path))
            reason = path + QStringLiteral(": ") + reason;
        if (!reason.isEmpty())
            text += QLatin1Char('\r') + reason;
    }
    if (err.code == EACCES) {
        const ComPortPaths::DeviceOwner owner =
            deviceOwner ? deviceOwner(path) : ComPortPaths::OwnerOf(path);
        text += QLatin1Char('\r') + ComPortPaths::PermissionAdvice(path, owner);
    }
    return text;
}

void frmComPort::ComPort_Close()
{
    // The entry can be open without the flag (a baud change on a port that
    // had failed to open); it is let go as well, or the next open would
    // meet "Port in use.".
    const CommPortRecord *entry = m_comm.CommEntry(m_portNumber);
    if (m_open || (entry && entry->open))
        SerClose();
    // Closed is closed: IsComPortOpen must not report a port it let go.
    m_open = false;
    m_tmrComPort->setEnabled(false);
}

bool frmComPort::IsComPortOpen()
{
    if (m_open && !m_comm.CommIsOpen(m_portNumber)) {
        // The device went away under us (adapter pulled, failed reopen).
        m_open = false;
        m_tmrComPort->setEnabled(false);
    }
    return m_open;
}

bool frmComPort::ComPort_SetBaud(int32_t baud)
{
    SerClose();
    m_baudText = QString::number(baud);
    if (SerOpen() == 0) {
        // Open again, whatever had become of it (an adapter back in place).
        m_open = true;
        m_tmrComPort->setInterval(PollIntervalMs);
        m_tmrComPort->setEnabled(true);
        return true;
    }
    // Closed is closed: the port is not reported open at the old rate.
    m_open = false;
    m_tmrComPort->setEnabled(false);
    return false;
}

QString frmComPort::LastErrorText() const
{
    const CommLastError &err = m_comm.lastError();
    const QString path = m_comm.CommDevicePath(m_portNumber);
    QString reason = err.message;
    if (!path.isEmpty() && !reason.contains(path))
        reason = path + QStringLiteral(": ") + reason;
    return reason;
}

int32_t frmComPort::SerOpen()
{
    const QString name = QStringLiteral("COM%1").arg(m_portNumber);
    const QString settings =
        QStringLiteral("baud=") + m_baudText + QStringLiteral(" parity=N data=8 stop=1");
    int32_t status = m_comm.CommOpen(m_portNumber, name, settings);
    if (status != 0)
        return status;
    status = m_comm.CommSetLine(m_portNumber, LineRts, true);
    if (status == 0)
        status = m_comm.CommSetLine(m_portNumber, LineDtr, true);
    if (status != 0) {
        // Not usable after all: let the device go so the next open is a
        // fresh attempt and not "Port in use.".
        m_comm.CommClose(m_portNumber);
    }
    return status;
}

void frmComPort::SerClose()
{
    // The output leaves at the rate it was written for before anything else
    // changes on the line.
    const CommPortRecord *entry = m_comm.CommEntry(m_portNumber);
    if (entry && entry->open)
        m_comm.CommDrain(m_portNumber);
    m_comm.CommSetLine(m_portNumber, LineRts, false);
    m_comm.CommSetLine(m_portNumber, LineDtr, false);
    m_comm.CommClose(m_portNumber);
}

void frmComPort::SerFlush()
{
    m_comm.CommFlush(m_portNumber);
    m_flushed = true;
    ++m_purges;
}

void frmComPort::SerWrite(const QByteArray &bytes)
{
    m_comm.CommWrite(m_portNumber, bytes);
    m_pingOutstanding = false;
}

QByteArray frmComPort::SerRead(int32_t maxCount)
{
    QByteArray text;
    if (m_comm.CommRead(m_portNumber, text, maxCount) < 0)
        text.clear();
    return text;
}

void frmComPort::tmrComPort_Timer()
{
    ComPort_Poll();
}

void frmComPort::ComPort_DataArrived(int port)
{
    // This can run inside a write of the request being sent: take note only.
    if (port != m_portNumber || !m_open)
        return;
    queueRead();
}

void frmComPort::queueRead()
{
    if (m_readQueued)
        return;
    m_readQueued = true;
    std::weak_ptr<bool> alive = m_alive;
    m_clock.post([this, alive] {
        if (alive.expired())
            return;
        m_readQueued = false;
        if (m_open)
            ComPort_Poll();
    });
}

void frmComPort::ComPort_BeginDiscard()
{
    m_discarding = true;
    m_lastHeardMs = m_clock.nowMs();
}

void frmComPort::ComPort_EndDiscard()
{
    m_discarding = false;
}

int64_t frmComPort::ComPort_QuietMs() const
{
    return m_clock.nowMs() - m_lastHeardMs;
}

void frmComPort::ComPort_Poll()
{
    if (m_discarding) {
        // Nothing is awaited: whatever comes is the tail of an answer that
        // has been dealt with, and only its timing matters.
        const QByteArray chunk = SerRead(PollReadMax);
        if (!chunk.isEmpty()) {
            m_lastHeardMs = m_clock.nowMs();
            m_discarded += chunk.size();
        }
        if (chunk.size() == PollReadMax && IsComPortOpen())
            queueRead();
        return;
    }
    // A walk that has not sent the next request yet owns whatever arrives:
    // handing it on now would enter processRxData again (the engine may be
    // waiting inside it) or overtake the rest of the walk's own chunk.
    if (m_walkStart >= 0 && m_purges == m_walkStart) {
        m_pollSkipped = true;
        return;
    }
    const int64_t outer = m_walkStart;
    const int64_t start = m_purges;
    m_walkStart = start;
    const QByteArray chunk = SerRead(PollReadMax);
    m_flushed = false;
    const bool open = IsComPortOpen();
    if (open) {
        for (char c : chunk) {
            if (m_purges != start)
                break;
            ComPort_RxByte(static_cast<uint8_t>(c));
        }
    }
    m_walkStart = outer;
    // A full chunk may have left bytes behind, and a read skipped during the
    // walk has bytes to pick up: look again from the loop at once rather than
    // at the next tick.
    const bool again = m_pollSkipped || (chunk.size() == PollReadMax && m_purges == start);
    m_pollSkipped = false;
    if (again && open && m_open)
        queueRead();
}

// ---------------------------------------------------------------- requests

void frmComPort::ComPort_ResetBase()
{
    SerFlush();
    m_rxCount = 0;
    // Until a request says otherwise, a response is ended by its length
    // field (step 4 and up) or by silence, never by a length left over from
    // an earlier request.
    m_expectedLength = 0;
    m_requestLength = 0;
    m_crcVerdict.reset();
    m_deadline = -1;
}

void frmComPort::ComPort_TxSend(uint8_t byte)
{
    SerWrite(QByteArray(1, static_cast<char>(byte)));
}

void frmComPort::ComPort_SendPing()
{
    ComPort_ResetBase();
    for (uint8_t b : PingBytes)
        ComPort_TxSend(b);
    m_pingOutstanding = true;
}

void frmComPort::ComPort_Unlock_Initiate()
{
    m_state.serialStep = 2;
    m_expectedLength = 0;
    m_requestLength = 0;
    m_state.cancelRequest = false;
    m_host.clearDebug();
    ComPort_ResetBase();
    SerWrite(SerialPackets::UnlockSequence());
    setDeadline(HandshakeTimeoutMs, ChallengeFrameLength);
}

void frmComPort::ComPort_Unlock_SendPassword()
{
    m_expectedLength = 0;
    m_requestLength = 0;
    const QByteArray answer = SerialPackets::ChallengeAnswer(m_rx.data(), m_rxCount);
    ComPort_ResetBase();
    ComPort_TxSend(static_cast<uint8_t>(answer.at(0)));
    ComPort_TxSend(static_cast<uint8_t>(answer.at(1)));
    setDeadline(HandshakeTimeoutMs, ChallengeFrameLength);
}

void frmComPort::ComPort_Unlock_SendBadPassword()
{
    ComPort_ResetBase();
    for (uint8_t b : RefusalAnswer)
        ComPort_TxSend(b);
}

bool frmComPort::ComPort_SendDataRead(uint16_t memType, int32_t address, uint16_t count)
{
    ComPort_ResetBase();
    const QByteArray packet = SerialPackets::ReadRequest(memType, address, count);
    if (!packet.isEmpty()) {
        m_expectedLength = static_cast<int16_t>(count + ReadOverhead);
        m_requestLength = m_expectedLength;
        SerWrite(packet);
    }
    armTimeout(ReadTimeoutMs, count + ReadOverhead);
    return !packet.isEmpty();
}

bool frmComPort::ComPort_SendDataWrite(uint16_t memType, int32_t address, uint16_t count,
                                       std::span<const uint8_t> data)
{
    ComPort_ResetBase();
    const QByteArray packet = SerialPackets::WriteRequest(memType, address, count, data);
    if (!packet.isEmpty()) {
        m_expectedLength = WriteResponseLength;
        m_requestLength = WriteResponseLength;
        SerWrite(packet);
    }
    armTimeout(highSpeed() ? WriteTimeoutHighMs : WriteTimeoutLowMs, MaxFrameLength);
    return !packet.isEmpty();
}

void frmComPort::ComPort_SendCommand(uint8_t number)
{
    ComPort_ResetBase();
    // The base may switch on hearing it even if its answer never arrives.
    if (number == CmdHighSpeed || number == CmdLowSpeed)
        m_baseBaud = UnknownBaud;
    SerWrite(SerialPackets::Command(number));
    armTimeout(CommandTimeoutMs, MaxFrameLength);
}

void frmComPort::ComPort_SendRemoteUpdate(uint8_t value)
{
    ComPort_ResetBase();
    SerWrite(SerialPackets::RemoteUpdate(value));
    armTimeout(CommandTimeoutMs, MaxFrameLength);
}

// ---------------------------------------------------------------- receive

uint8_t frmComPort::rxByte(int index) const
{
    return (index >= 0 && index < static_cast<int>(m_rx.size())) ? m_rx[index] : 0;
}

void frmComPort::setRxCount(int16_t count)
{
    m_rxCount = std::clamp<int16_t>(count, 0, ReadBufferSize);
    m_crcVerdict.reset();
}

void frmComPort::ComPort_RxByte(uint8_t byte)
{
    bool stored = false;
    if (m_rxCount < ReadBufferSize) {
        m_rx[m_rxCount] = byte;
        ++m_rxCount;
        m_crcVerdict.reset();
        stored = true;
    }

    // A device that keeps talking must not keep a response open past a
    // full buffer, nor past the bound of its request. The ping has no bound:
    // nothing waits for its answer, and the next ping starts afresh.
    int silence = silenceMs();
    const int64_t left = m_deadline >= 0 ? m_deadline - m_clock.nowMs() : silence;
    if (!stored || (left <= 0 && !m_tmrUnlockTimeout.isEnabled())) {
        // The response has ended already (the buffer filled, or its bound
        // ran out and it was processed): the rest is dropped.
        echo(byte);
        return;
    }
    if (m_rxCount == ReadBufferSize || left <= 0) {
        m_tmrUnlockTimeout.setEnabled(false);
        if (processRxData)
            processRxData();
        echo(byte);
        return;
    }
    silence = static_cast<int>(std::min<int64_t>(silence, left));
    m_tmrUnlockTimeout.restart(silence);

    if (m_state.serialStep >= 4 && m_rxCount == 2)
        m_expectedLength = m_rx[0] < 3 ? static_cast<int16_t>(m_rx[0] * 256 + m_rx[1] + 2) : 512;

    // Only the byte that makes the count reach the length completes the
    // response; bytes after it (or dropped beyond the buffer) do not.
    if (stored && m_expectedLength != 0 && m_rxCount == m_expectedLength) {
        m_tmrUnlockTimeout.setEnabled(false);
        if (processRxData)
            processRxData();
    }

    echo(byte);
}

void frmComPort::echo(uint8_t byte)
{
    if (m_state.serialStep < 6) {
        if (byte >= 32 && byte <= 127)
            m_host.appendDebug(EchoText(byte));
        else if (byte == 13)
            m_host.appendDebug(QStringLiteral("\r\n"));
    }
}

bool frmComPort::ComPort_VerifyCRC()
{
    if (m_crcVerdict)
        return *m_crcVerdict;
    // n is the low byte of the length field: the CRC sits at bytes n, n + 1.
    // A CRC position beyond what this response delivered would compare
    // leftovers of an earlier response, so that fails outright.
    const int n = m_rx[1];
    bool ok = false;
    if (n + 1 < static_cast<int>(m_rx.size()) && m_rxCount >= n + 2) {
        const int32_t received = m_rx[n] * 256 + m_rx[n + 1];
        ok = CalcCRC16(m_rx.data(), n) == received;
    }
    m_crcVerdict = ok;
    return ok;
}

int16_t frmComPort::wantedLength() const
{
    return m_requestLength != 0 ? m_requestLength : m_expectedLength;
}

bool frmComPort::responseValid(uint8_t code)
{
    // The count first: the answer must be as long as the request asked and
    // as its own length field says, so a short (or padded) answer with a
    // correct CRC cannot pass and nothing is checked against stale bytes.
    if (m_requestLength == 0 || m_rxCount != m_requestLength || m_rxCount != m_expectedLength)
        return false;
    if (m_rx[2] != code)
        return false;
    if ((m_rx[3] & AckFlag) == 0)
        return false;
    return ComPort_VerifyCRC();
}

bool frmComPort::IsReadResponseValid()
{
    return responseValid(RespRead);
}

bool frmComPort::IsWriteResponseValid()
{
    return responseValid(RespWrite);
}

bool frmComPort::IsWriteRefused()
{
    if (m_requestLength == 0 || m_rxCount != m_requestLength || m_rxCount != m_expectedLength)
        return false;
    return m_rx[2] == RespWrite && (m_rx[3] & AckFlag) == 0 && ComPort_VerifyCRC();
}

bool frmComPort::IsUnlockVerdict() const
{
    return SerialPackets::IsUnlockVerdict(m_rx.data(), m_rxCount);
}

bool frmComPort::IsCommandAcknowledged() const
{
    return m_rxCount >= 4 && m_rx[2] == RespWrite && (m_rx[3] & AckFlag) != 0;
}

void frmComPort::DecodeWriteError()
{
    const int16_t wanted = wantedLength();
    QString reason;
    if (m_rxCount == wanted) {
        const uint8_t flags = m_rx[3];
        if (m_rx[2] != RespWrite)
            reason = QStringLiteral("Write ACK bit not set");
        else if (flags & AckFlag) {
            if (!ComPort_VerifyCRC())
                reason = QStringLiteral("Bad CRC in response");
        } else
            reason = QStringLiteral("Flags indicate write failed: flags = 0x") + Hex2(flags);
    } else {
        reason = QStringLiteral("Incomplete packet (") + QString::number(wanted - m_rxCount)
                 + QStringLiteral(" bytes short):");
        AppendDump(reason, m_rx.data(), m_rxCount);
    }
    m_host.appendDebug(QStringLiteral("\r\nWrite error: ") + reason + QStringLiteral("\r\n"));
}

void frmComPort::DecodeReadError()
{
    const int16_t wanted = wantedLength();
    QString reason;
    if (m_rxCount != wanted) {
        reason = QStringLiteral("Incomplete packet (") + QString::number(wanted - m_rxCount)
                 + QStringLiteral(" bytes short):");
    } else {
        const uint8_t flags = m_rx[3];
        if (m_rx[2] != RespRead)
            reason = QStringLiteral("Write ACK bit not set");
        else if ((flags & AckFlag) && !ComPort_VerifyCRC())
            reason = QStringLiteral("Bad CRC in response");
        else if ((flags & AckFlag) == 0)
            reason = QStringLiteral("Flags indicate write failed: flags = 0x") + Hex2(flags);
    }
    m_host.appendDebug(QStringLiteral("\r\nRead error: ") + reason + QStringLiteral("\r\n"));
    QString dump = QStringLiteral("Buffer: ");
    AppendDump(dump, m_rx.data(), m_rxCount);
    dump += QStringLiteral("\r\n");
    m_host.appendDebug(dump);
}
