// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConnectionMonitor.h"

#include "ActionSequencer.h"
#include "AppState.h"
#include "Clock.h"
#include "Host.h"
#include "SerialActionEngine.h"
#include "SerialConstants.h"
#include "frmComPort.h"

using namespace MonitorText;

ConnectionMonitor::ConnectionMonitor(AppState &state, Host &host, frmComPort &com,
                                     SerialActionEngine &engine, ActionSequencer &sequencer,
                                     ActionHooks &hooks, Timer &tmrAuthRetry, Timer &tmrUnlockTimeout)
    : m_state(state)
    , m_host(host)
    , m_com(com)
    , m_engine(engine)
    , m_sequencer(sequencer)
    , m_hooks(hooks)
    , m_tmrAuthRetry(tmrAuthRetry)
    , m_tmrUnlockTimeout(tmrUnlockTimeout)
{
}

bool ConnectionMonitor::HighSpeedChecked() const
{
    return m_host.isChecked(SerialConst::HighSpeedControl());
}

void ConnectionMonitor::SetBasePanel(const QString &text, int color, bool bold)
{
    // Compared first, so a steady state is not repainted every second.
    if (m_host.panelText(BasePanel) != text)
        m_host.setPanel(BasePanel, text, color, bold);
}

void ConnectionMonitor::End(const QString &message, const QString &status)
{
    m_sequencer.EndUnlock(message, status, false);
}

// ---------------------------------------------------------------- monitor

void ConnectionMonitor::tmrCheckForBase_Timer()
{
    if (!m_state.useComPort) {
        if (m_hooks.network.IsConnected())
            SetBasePanel(BaseNotDetected, Red, true);
        else
            SetBasePanel(BaseNa, Black, false);
        return;
    }

    // Between actions only; a pending unlock retry is part of an action, and
    // a ping sent just before it would mix its answer into the challenge. A
    // port lost during an action is the action's to report; reopened here it
    // would come back at 9600 in the middle of the transfer.
    if (m_sequencer.ActionRunning())
        return;
    if (m_com.IsComPortOpen()) {
        if (m_com.rxCount() == 0 && m_com.pingOutstanding()) {
            ++m_state.missedPings;
            if (m_state.missedPings >= MissesForNotDetected) {
                m_state.missedPings = MissesForNotDetected;
                if (!m_detectRecoveryTried) {
                    m_detectRecoveryTried = true;
                    BeginRecovery(RecoveryStep::MonitorLowSpeed);
                    return;
                }
                SetBasePanel(BaseNotDetected, Red, true);
            }
        }
        m_verdictPending = false;
        m_com.ComPort_SendPing();
        return;
    }

    // Whatever comes back on this port is a new line.
    m_detectRecoveryTried = false;
    m_verdictPending = false;
    SetBasePanel(BaseNa, Black, false);
    m_com.ComPort_Open(m_state.portNumber, false);
    Update_StatusBarComPort();
    if (m_com.IsComPortOpen())
        m_com.ComPort_SendPing();
}

void ConnectionMonitor::Update_StatusBarComPort()
{
    if (!m_state.useComPort) {
        if (m_hooks.network.UpdateStatus)
            m_hooks.network.UpdateStatus();
        return;
    }
    const int port = m_state.portNumber;
    if (port == 0)
        m_host.setPanel(PortPanel, PortDisabled, Red, true);
    else if (m_com.IsComPortOpen())
        m_host.setPanel(PortPanel, PortOpen(port), Black, false);
    else
        m_host.setPanel(PortPanel, PortCantOpen(port), Red, true);
}

void ConnectionMonitor::tmrAuthRetry_Timer()
{
    m_host.appendDebug(RetryAuthentication);
    m_tmrAuthRetry.setEnabled(false);
    if (m_state.serialStep != 1)
        return;
    if (m_state.cancelRequest) {
        // The cancel came during the pause; a new unlock would clear it.
        m_state.cancelRequest = false;
        m_sequencer.EndUnlock(QString(), EngineText::Cancelled, false);
        m_engine.setCurrentAddress(0);
        int32_t zero = 0;
        m_sequencer.UpdateProgress(zero);
        return;
    }
    m_com.ComPort_Unlock_Initiate();
    m_tmrUnlockTimeout.restart(ResponseTimeoutMs);
}

// ---------------------------------------------------------------- steps

void ConnectionMonitor::ConnectionStep()
{
    switch (m_state.serialStep) {
    case 0: case 1: PingAnswer(); break;
    case 2: ChallengeReceived(); break;
    case 3: VerdictReceived(); break;
    case 4: FlowControlAnswered(); break;
    case 5: HighSpeedAnswered(); break;
    case 15: LowSpeedAnswered(); break;
    case RecoveryStep::ActionLowSpeed:
    case RecoveryStep::MonitorLowSpeed: RecoveryLowSpeedAnswered(); break;
    case RecoveryStep::ActionEndUnlock:
    case RecoveryStep::MonitorEndUnlock: RecoveryEndUnlockAnswered(); break;
    default: break;
    }
}

bool ConnectionMonitor::RecoveryRunning() const
{
    return m_state.serialStep == RecoveryStep::MonitorLowSpeed
           || m_state.serialStep == RecoveryStep::MonitorEndUnlock || m_verdictPending;
}

void ConnectionMonitor::PingAnswer()
{
    m_tmrUnlockTimeout.setEnabled(false);
    if (m_com.rxCount() >= 3 && m_com.pingOutstanding()
        && m_com.rxByte(2) == SerialConst::PingAnswerMark) {
        SetBasePanel(BaseConnected, Black, false);
        m_state.missedPings = 0;
        m_detectRecoveryTried = false;
        m_verdictPending = false;
        // It heard the ping at the port's rate, so it talks at that rate.
        m_com.SetBaseBaud(m_com.ComPort_GetBaud().toInt());
    }
}

void ConnectionMonitor::ChallengeReceived()
{
    const int count = m_com.rxCount();
    if (count >= ChallengeLength && m_com.rxByte(0) == SerialConst::ChallengeLength) {
        m_com.SetBaseBaud(m_com.ComPort_GetBaud().toInt());
        m_detectRecoveryTried = false;
        m_state.serialStep = 3;
        int32_t zero = 0;
        m_sequencer.UpdateProgress(zero);
        m_com.ComPort_Unlock_SendPassword();
        m_tmrUnlockTimeout.restart(ResponseTimeoutMs);
        return;
    }
    if (count == 0) {
        if (!m_state.rateRecoveryTried) {
            m_state.rateRecoveryTried = true;
            BeginRecovery(RecoveryStep::ActionLowSpeed);
            return;
        }
        End(NoResponseAfterRecoveryMessage, NoResponseStatus);
        return;
    }
    if (m_state.authRetry < AuthRetries) {
        m_com.ComPort_Unlock_SendBadPassword();
        m_tmrUnlockTimeout.setEnabled(false);
        m_tmrAuthRetry.restart(AuthRetryDelayMs);
        ++m_state.authRetry;
        m_state.serialStep = 1;
        return;
    }
    End(IncorrectResponseMessage, IncorrectResponseStatus);
}

void ConnectionMonitor::VerdictReceived()
{
    if (m_com.IsUnlockVerdict()) {
        m_com.ComPort_SendCommand(SerialConst::CmdFlowCheck);
        m_state.serialStep = 4;
        return;
    }
    End(AuthFailedMessage, AuthFailedStatus);
}

void ConnectionMonitor::FlowControlAnswered()
{
    if (!m_com.IsCommandAcknowledged()) {
        End(FlowControlMessage, FlowControlStatus);
        return;
    }
    if (HighSpeedChecked()) {
        m_com.ComPort_SendCommand(SerialConst::CmdHighSpeed);
        m_state.serialStep = 5;
    } else {
        m_engine.StartAction();
    }
    int32_t zero = 0;
    m_sequencer.UpdateProgress(zero);
}

void ConnectionMonitor::HighSpeedAnswered()
{
    if (!m_com.IsCommandAcknowledged()) {
        End(BaudChangeMessage, BaudChangeStatus);
        return;
    }
    // The base talks 57600 from here on, whatever the speed menu says by
    // now; staying at 9600 would leave it unlocked and out of reach.
    m_com.SetBaseBaud(SerialConst::HighBaud);
    if (!m_com.ComPort_SetBaud(SerialConst::HighBaud)) {
        End(PortReopenMessage(SerialConst::HighBaud, m_com.LastErrorText()), PortReopenStatus);
        return;
    }
    m_engine.Wait(SerialConst::BaudSettleMs);
    m_engine.StartAction();
}

bool ConnectionMonitor::ReturnToLowSpeed()
{
    // Whatever the answer, the port goes back to 9600 (an unanswered
    // command 6 may still have been heard); only an acknowledgement says
    // for sure that the base is back there. Without one the base's rate
    // stays unknown: it may be at 9600 with the answer lost, or still at
    // 57600 (command 7 never took, or command 6 never arrived). 0xF0 then
    // goes out at 9600 after a longer pause, in case command 6 arrived as
    // the start of something else; a base still at 57600 will not
    // understand it, and the next action's lock-down tries again.
    const bool acknowledged = m_com.IsCommandAcknowledged();
    if (acknowledged)
        m_com.SetBaseBaud(SerialConst::LowBaud);
    else
        m_host.appendDebug(UnknownRateText);
    if (!m_com.ComPort_SetBaud(SerialConst::LowBaud))
        return false;
    m_engine.Wait(acknowledged ? SerialConst::BaudSettleMs : SerialConst::UnknownRateSettleMs);
    return true;
}

void ConnectionMonitor::LowSpeedAnswered()
{
    const bool reopened = ReturnToLowSpeed();
    if (!reopened)
        m_host.appendDebug(QStringLiteral("\r\nCould not reopen the port at 9600 baud to lock the base: ")
                           + m_com.LastErrorText() + QStringLiteral("\r\n"));
    else
        m_com.ComPort_SendCommand(SerialConst::CmdEndUnlock);
    m_state.serialStep = 1;
    m_tmrUnlockTimeout.setEnabled(false);
    int32_t address = m_engine.currentAddress();
    m_sequencer.UpdateProgress(address);
}

// ---------------------------------------------------------------- a base left at 57600

void ConnectionMonitor::BeginRecovery(int16_t step)
{
    const bool action = step == RecoveryStep::ActionLowSpeed;
    m_host.appendDebug(RecoveryText);
    // The step first: neither a ping nor another action may start during
    // the waits below.
    m_state.serialStep = step;
    if (!m_com.ComPort_SetBaud(SerialConst::HighBaud)) {
        if (action)
            End(PortReopenMessage(SerialConst::HighBaud, m_com.LastErrorText()), PortReopenStatus);
        else
            EndMonitorRecovery();
        return;
    }
    m_engine.Wait(SerialConst::BaudSettleMs);
    m_com.ComPort_SendCommand(SerialConst::CmdLowSpeed);
}

void ConnectionMonitor::RecoveryLowSpeedAnswered()
{
    const bool action = m_state.serialStep == RecoveryStep::ActionLowSpeed;
    if (!ReturnToLowSpeed()) {
        if (action)
            End(PortReopenMessage(SerialConst::LowBaud, m_com.LastErrorText()), PortReopenStatus);
        else
            EndMonitorRecovery();
        return;
    }
    m_state.serialStep = action ? RecoveryStep::ActionEndUnlock : RecoveryStep::MonitorEndUnlock;
    m_com.ComPort_SendCommand(SerialConst::CmdEndUnlock);
}

void ConnectionMonitor::RecoveryEndUnlockAnswered()
{
    // Acknowledged or not, what is left to ask is a base at 9600: one that
    // did not answer there either is not looked for at 57600 again.
    m_com.SetBaseBaud(SerialConst::LowBaud);
    if (m_state.serialStep == RecoveryStep::MonitorEndUnlock) {
        EndMonitorRecovery();
        m_verdictPending = true;
        m_com.ComPort_SendPing();
        return;
    }
    m_com.ComPort_Unlock_Initiate();
    m_tmrUnlockTimeout.restart(ResponseTimeoutMs);
    m_host.appendDebug(UnlockAgainText);
}

void ConnectionMonitor::EndMonitorRecovery()
{
    m_state.serialStep = 1;
    m_tmrUnlockTimeout.setEnabled(false);
}
