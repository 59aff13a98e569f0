// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmWiFi.h"

#include "AppState.h"
#include "Clock.h"
#include "HostText.h"
#include "Host.h"
#include "NetworkConstants.h"
#include "PdiDecoder.h"

#include <algorithm>

using namespace WiFiConst;

namespace {
const QString PortPanel = QStringLiteral("Port");
const QString BasePanel = QStringLiteral("Base");
const QString BaseConnected = QStringLiteral("Base: Connected");
constexpr int Black = 0;
constexpr int Red = 255;

// One, two or three module keep-alives and nothing else.
bool OnlyKeepAlives(const QByteArray &text)
{
    const QByteArray one = PdiConst::KeepAliveText.toLatin1();
    return text == one || text == one + one || text == one + one + one;
}
} // namespace

frmWiFi::frmWiFi(AppState &state, Host &host, Clock &clock, std::unique_ptr<TcpDevice> socket,
                 Timer &tmrCheckForBase)
    : m_state(state)
    , m_host(host)
    , m_sock(std::move(socket))
    , m_tmrCheckForBase(tmrCheckForBase)
    , m_tmrState(clock.createTimer(QStringLiteral("tmrState")))
    , m_tmrWiFiPing(clock.createTimer(QStringLiteral("tmrWiFiPing")))
    , m_tmrTimeout(clock.createTimer(QStringLiteral("tmrTimeout")))
    , m_tmrSettle(clock.createTimer(QStringLiteral("tmrSettle")))
    , m_clock(clock)
{
    m_tmrState->setInterval(StateIntervalMs);
    m_tmrWiFiPing->setInterval(PingIntervalMs);
    m_tmrTimeout->setInterval(TimeoutMs);
    m_tmrState->setHandler([this] { tmrState_Timer(); });
    m_tmrWiFiPing->setHandler([this] { tmrWiFiPing_Timer(); });
    m_tmrTimeout->setHandler([this] { tmrTimeout_Timer(); });
    m_tmrSettle->setHandler([this] { tmrSettle_Timer(); });
    m_sock->dataArrived = [this](int64_t bytes) { sockMain_DataArrival(bytes); };
    m_receiver.onPacket = [this](const QByteArray &body) { ProcessPDI_ReceivePacket(body); };
}

frmWiFi::~frmWiFi()
{
    m_tmrState->setEnabled(false);
    m_tmrWiFiPing->setEnabled(false);
    m_tmrTimeout->setEnabled(false);
    m_tmrSettle->setEnabled(false);
    m_sock->dataArrived = nullptr;
    m_sock->close();
}

bool frmWiFi::IsConnected() const
{
    return m_sock->state() == StateConnected;
}

void frmWiFi::Debug(const QString &text)
{
    if (!text.isEmpty())
        m_host.appendDebug(text);
}

// ---------------------------------------------------------------- connection

void frmWiFi::OpenWiFi(const QString &hostText)
{
    if (m_calls.ComPort_Close)
        m_calls.ComPort_Close();
    if (m_sock->state() != StateClosed)
        m_sock->close();
    // Half a byte or half a frame of the old connection means nothing on
    // the new one.
    m_hex.Reset();
    m_receiver.Reset();
    ++m_connection;
    const HostText target = HostText::Parse(hostText);
    // A host text that cannot be split is tried as written, so the failure
    // shows in the socket state like any other unreachable address.
    m_sock->connectToHost(target.valid ? target.host : hostText.trimmed(),
                          target.valid ? target.port : DefaultPort);
}

void frmWiFi::CloseWiFi()
{
    if (m_sock->state() != StateClosed)
        m_sock->close();
}

void frmWiFi::WiFi_UpdateStatus()
{
    if (m_searching)
        return;
    const int s = m_lastSocketState;
    const bool alarm = s == StateError || s < StateClosed || s > StateError;
    m_host.setPanel(PortPanel, PortPrefix + StateText(s, m_state.hostAddress), alarm ? Red : Black, alarm);
}

// ---------------------------------------------------------------- sending

void frmWiFi::Send_Packet_PDI(int16_t length)
{
    if (length < 0 || length > PdiConst::TxBufferSize)
        return;
    const QByteArray frame = PdiFrame::Encode(m_tx.data(), length);
    if (m_sock->state() != StateConnected)
        return;
    m_sock->send(PdiFrame::ToHexText(frame));
}

void frmWiFi::SendRequest(const QByteArray &body)
{
    const int n = std::min<int>(body.size(), PdiConst::TxBufferSize);
    std::copy_n(reinterpret_cast<const uint8_t *>(body.constData()), n, m_tx.begin());
    Send_Packet_PDI(int16_t(n));
    m_tmrWiFiPing->setEnabled(false);
    m_tmrWiFiPing->setEnabled(true);
    m_tmrTimeout->setEnabled(false);
    m_tmrTimeout->setEnabled(true);
}

void frmWiFi::StopResponseTimeout()
{
    m_tmrTimeout->setEnabled(false);
}

// ---------------------------------------------------------------- settling

void frmWiFi::BeginSettle()
{
    m_settling = true;
    m_settleStart = m_clock.nowMs();
    m_lastAnswerAt = m_settleStart;
    m_tmrSettle->restart(SettleQuietMs);
}

void frmWiFi::tmrSettle_Timer()
{
    m_tmrSettle->setEnabled(false);
    if (!m_settling)
        return;
    const int64_t now = m_clock.nowMs();
    // Inside a handler's wait no data is announced, so quiet there proves
    // nothing, and the next operation must not start from in there.
    if (m_reading) {
        m_tmrSettle->restart(SettleRecheckMs);
        return;
    }
    // Unread text may be an answer on its way in.
    if (m_sock->bytesAvailable() > 0)
        m_lastAnswerAt = now;
    const int64_t due = std::min(m_lastAnswerAt + SettleQuietMs, m_settleStart + SettleLimitMs);
    if (now < due) {
        m_tmrSettle->restart(int(due - now));
        return;
    }
    m_settling = false;
    if (m_calls.Settled)
        m_calls.Settled();
}

// ---------------------------------------------------------------- receiving

void frmWiFi::sockMain_DataArrival(int64_t)
{
    // A device that announced data inside a handler's wait: the level
    // reading already takes it, in order, once the handler is done.
    if (m_reading)
        return;
    m_reading = true;
    // Everything waiting, not only the count the event announced: no event
    // comes for what arrived while this one was handled.
    while (m_sock->state() == StateConnected) {
        const QByteArray text = m_sock->read(ReadPieceBytes);
        if (text.isEmpty())
            break;
        if (m_host.debugOption(ShowFullPdi) && (m_host.debugOption(ShowPdiPings) || !OnlyKeepAlives(text)))
            m_host.appendDebug(QString::fromLatin1(text) + QLatin1Char('\n'));
        ReceiveText(text);
    }
    m_reading = false;
}

void frmWiFi::ReceiveText(const QByteArray &text)
{
    // A packet's handler may wait, and a reconnect meanwhile makes the rest
    // of this text belong to a connection that is gone.
    const uint64_t connection = m_connection;
    uint8_t b = 0;
    for (const char c : text) {
        if (m_hex.Push(c, b, m_receiver.state() == PdiReceiver::Idle)) {
            m_receiver.ProcessReceiveByte_PDI(b);
            if (m_connection != connection)
                return;
        }
    }
}

void frmWiFi::ProcessPDI_ReceivePacket(const QByteArray &body)
{
    if (m_host.panelText(BasePanel) != BaseConnected)
        m_host.setPanel(BasePanel, BaseConnected, Black, false);
    m_tmrCheckForBase.restart(BaseCheckAfterPacketMs);
    const uint8_t cmd = uint8_t(body[0]);
    if (m_settling && cmd >= PdiConst::CmdEngine && cmd <= PdiConst::CmdMemory)
        m_lastAnswerAt = m_clock.nowMs();
    if (cmd == PdiConst::CmdModuleLife || cmd == PdiConst::CmdModuleKeepAlive)
        return;
    DecodePacket(body);
}

void frmWiFi::DecodePacket(const QByteArray &body)
{
    if (m_calls.RouteToOperation)
        m_calls.RouteToOperation(body);
    Debug(PdiDecoder::DebugLine(body));
}

// ---------------------------------------------------------------- timers

void frmWiFi::tmrState_Timer()
{
    if (m_state.useComPort)
        return;
    const int s = m_sock->state();
    if (s != m_lastSocketState) {
        m_lastSocketState = int16_t(s);
        WiFi_UpdateStatus();
        if (s == StateConnected)
            m_tmrWiFiPing->setEnabled(true);
        if (s == StateError)
            m_sock->close();
    }
    if (m_lastSocketState == StateClosed || m_lastSocketState == StateClosing
        || m_lastSocketState == StateError)
        OpenWiFi(m_state.hostAddress);
}

void frmWiFi::tmrWiFiPing_Timer()
{
    if (m_sock->state() != StateConnected)
        return;
    m_tx[0] = PdiConst::CmdWiFiPing;
    Send_Packet_PDI(1);
}

void frmWiFi::tmrTimeout_Timer()
{
    // One request, one time-out: the next request arms it again.
    m_tmrTimeout->setEnabled(false);
    if (m_calls.ResponseTimeout)
        m_calls.ResponseTimeout();
}
