// SPDX-License-Identifier: GPL-3.0-or-later
#include "ActionSequencer.h"

#include "AppState.h"
#include "Clock.h"
#include "ConnectionMonitor.h"
#include "Host.h"
#include "SerialActionEngine.h"
#include "SerialConstants.h"
#include "JointRead.h"
#include "frmComPort.h"

#include <algorithm>
#include <cmath>

using namespace SequencerConst;

ActionSequencer::ActionSequencer(AppState &state, Host &host, frmComPort &com,
                                 SerialActionEngine &engine, ActionHooks &hooks,
                                 Timer &tmrUnlockTimeout, Timer &tmrCheckForBase,
                                 Timer &tmrAuthRetry)
    : m_state(state)
    , m_host(host)
    , m_com(com)
    , m_engine(engine)
    , m_hooks(hooks)
    , m_tmrUnlockTimeout(tmrUnlockTimeout)
    , m_tmrCheckForBase(tmrCheckForBase)
    , m_tmrAuthRetry(tmrAuthRetry)
{
}

bool ActionSequencer::ActionRunning() const
{
    return m_state.serialStep >= 2 || m_tmrAuthRetry.isEnabled();
}

void ActionSequencer::BeginSerialAction()
{
    // Every serial action, not only the maintenance commands: a change of
    // speed or port in the middle would leave the line at the wrong rate.
    BlockOtherRoutines();
    m_tmrUnlockTimeout.restart(ResponseTimeoutMs);
    m_state.authRetry = 0;
    m_state.rateRecoveryTried = false;
    m_com.ComPort_Unlock_Initiate();
    int32_t zero = 0;
    UpdateProgress(zero);
}

// ---------------------------------------------------------------- loads

void ActionSequencer::LoadData(RecordKind kind)
{
    if (kind == RecordKind::Train && m_enginesWithTrains && m_joint && !m_state.isLoaded(RecordKind::Engine)) {
        m_joint->Run();
        return;
    }
    StartLoad(kind, true);
}

void ActionSequencer::RetryLoad(RecordKind kind)
{
    if (m_state.useComPort && m_state.portNumber == 0) {
        m_host.messageBox(NoPortChosenText(), QString::fromLatin1(AppConst::AppTitle), MsgIcon::Exclamation);
        return;
    }
    LoadData(kind);
}

QString ActionSequencer::NoPortChosenText()
{
    return QStringLiteral("No port is chosen, so nothing can be read from the base.\r"
                          "Choose the base's port under Configure > Communications... first.");
}

bool ActionSequencer::StartLoad(RecordKind kind, bool popup)
{
    const LoadRegion &region = LoadRegions::Of(kind);
    if (!m_state.useComPort) {
        NetworkHooks &net = m_hooks.network;
        // A load started during another network operation would take that
        // operation's answers; and the popup waits for a load that runs.
        if (!net.IsConnected() || !net.Load || net.Running())
            return false;
        net.Load(kind);
        if (popup && net.Running()) {
            ShowNoDataFrame(kind);
            ShowLoadingPopup(kind);
        }
        return true;
    }
    if (!m_com.IsComPortOpen())
        return false;
    // A second operation would cut into the running one's requests.
    if (ActionRunning())
        return false;
    m_state.imageLength = region.end;
    m_state.actionCode = region.code;
    BeginSerialAction();
    // The popup is unloaded by the end of the action; one that has ended
    // already would never let go of it.
    if (popup && ActionRunning()) {
        ShowNoDataFrame(kind);
        ShowLoadingPopup(kind);
    }
    return true;
}

void ActionSequencer::ShowNoDataFrame(RecordKind kind)
{
    m_host.setVisible(NoDataLabel(kind), false);
    m_host.setVisible(ReloadButton(kind), false);
    m_host.setVisible(NoDataFrame(kind), true);
}

void ActionSequencer::ShowLoadingPopup(RecordKind kind)
{
    m_state.loadingKindName = QLatin1String(LoadRegions::Of(kind).name);
    m_host.showLoadingPopup(m_state.loadingKindName);
}

// ---------------------------------------------------------------- end

void ActionSequencer::EndUnlock(const QString &message, const QString &status, bool success)
{
    // 0. What of a record write reached the base's database memory: every
    // block written to both memories, and the one whose working-memory
    // write failed after its database write was acknowledged. Before the
    // transfer steps (the unlock failed) nothing did.
    const int16_t endStep = m_state.serialStep;
    int confirmed = 0;
    if (endStep >= 8 && endStep <= 11)
        confirmed = m_engine.blocksDone() + ((endStep == 9 || endStep == 11) ? 1 : 0);
    else if (endStep == 16)
        confirmed = m_engine.blocksDone();
    QString shown = message;
    QString unsure;
    if (m_state.actionCode == ActionCode::WriteEngine && m_hooks.EngineWriteEnded)
        unsure = m_hooks.EngineWriteEnded(success, confirmed, endStep);
    if (ActionCode::IsRecordWrite(m_state.actionCode) && m_hooks.records.WriteEnded)
        shown += m_hooks.records.WriteEnded(ActionCode::KindOf(m_state.actionCode), success, confirmed);
    shown += unsure;

    // 1. What the status panel shows once the link is idle.
    m_state.lastStatus = status.isEmpty() ? message : status;

    // 2. Lock the base again, at the rate the base talks now. The port's
    // own rate can differ: a cancel or a failed reopen can come between the
    // base's switch to 57600 and the port's. No unlock retry may follow.
    m_tmrAuthRetry.setEnabled(false);
    using namespace SerialConst;
    if (m_com.BaseBaud() != LowBaud) {
        // At 57600, or perhaps (command 7 or 6 went unacknowledged): command
        // 6 at 57600 reaches a base there, and its acknowledgement says so.
        if (m_com.BaseBaud() == UnknownBaud)
            m_host.appendDebug(MonitorText::RateCheckText);
        if (m_com.ComPort_GetBaud() != QString::number(HighBaud) || !m_com.IsComPortOpen()) {
            if (m_com.ComPort_SetBaud(HighBaud))
                m_engine.Wait(BaudSettleMs);
        }
        if (m_com.IsComPortOpen()) {
            m_com.ComPort_SendCommand(CmdLowSpeed);
            m_state.serialStep = 15;
        } else {
            m_host.appendDebug(QStringLiteral("\r\nCould not reopen the port at 57600 baud to lock the base: ")
                               + m_com.LastErrorText() + QStringLiteral("\r\n"));
            m_state.serialStep = 1;
            m_tmrUnlockTimeout.setEnabled(false);
        }
    } else {
        if (m_com.ComPort_GetBaud() != QString::number(LowBaud))
            m_com.ComPort_SetBaud(LowBaud);
        // From step 3 on the base may have accepted our answer; a locked base
        // ignores the command, so sending it then is harmless, while leaving an
        // unlocked base behind (cancel while the verdict is on its way) is not.
        if (m_state.serialStep >= 3)
            m_com.ComPort_SendCommand(CmdEndUnlock);
        m_state.serialStep = 1;
        m_tmrUnlockTimeout.setEnabled(false);
    }

    // 3. A load's starter waits inside the popup.
    const int16_t code = m_state.actionCode;
    if (ActionCode::IsLoad(code))
        m_host.unloadLoadingPopup();

    // 4-6. No pings while the message is on screen.
    m_tmrCheckForBase.setEnabled(false);
    if (!shown.isEmpty())
        m_host.messageBox(shown, QString::fromLatin1(AppConst::AppTitle),
                          success ? MsgIcon::None : MsgIcon::Critical);
    m_tmrCheckForBase.setInterval(MonitorIntervalMs);
    m_tmrCheckForBase.setEnabled(true);

    // 7.
    int32_t address = m_engine.currentAddress();
    UpdateProgress(address);

    // 8. Hand the outcome to the record editors.
    if (ActionCode::IsRecordWrite(code)) {
        if (m_hooks.records.ReadAllResult)
            m_hooks.records.ReadAllResult(ActionCode::KindOf(code), success);
    } else if (ActionCode::IsLoad(code)) {
        const RecordKind kind = ActionCode::KindOf(code);
        m_state.setLoaded(kind, success);
        if (m_hooks.records.InitData)
            m_hooks.records.InitData(kind);
    }

    // 9.
    RestoreButtons();

    if (m_hooks.SequencesEnded)
        m_hooks.SequencesEnded();
    if (m_hooks.ActionEnded)
        m_hooks.ActionEnded(shown, status, success);
}

void ActionSequencer::BlockOtherRoutines()
{
    for (const ButtonSpec &b : MaintenanceButtons) {
        const QString control = QLatin1String(b.control);
        // The running command's own button is coloured and stays usable:
        // it is the cancel button now.
        if (!m_host.backColor(control).isValid())
            m_host.setEnabled(control, false);
    }
    for (const char *menu : BlockedMenus)
        m_host.setEnabled(QLatin1String(menu), false);
    // A save clicked now would encode into the image a write sends from.
    if (m_hooks.records.BlockSaves)
        m_hooks.records.BlockSaves(true);
}

void ActionSequencer::RestoreButtons()
{
    for (const ButtonSpec &b : MaintenanceButtons) {
        const QString control = QLatin1String(b.control);
        m_host.setCaption(control, QLatin1String(b.idleCaption));
        m_host.setBackColor(control, QColor());
        m_host.setEnabled(control, true);
    }
    for (const char *menu : BlockedMenus)
        m_host.setEnabled(QLatin1String(menu), true);
    if (m_hooks.records.BlockSaves)
        m_hooks.records.BlockSaves(false);
}

// ---------------------------------------------------------------- progress

double ActionSequencer::ProgressPercent(int32_t address) const
{
    const double a = address;
    switch (m_state.serialStep) {
    case 6: case BufferReadStep::SafetyBackup: case BufferReadStep::ReadBack: {
        const int32_t end = m_engine.readEnd();
        return end > 0 ? a / end * 100.0 : 0.0;
    }
    case 7: case 14:
        return m_state.imageLength > 0 ? a / m_state.imageLength * 100.0 : 0.0;
    case 17: {
        const int32_t length = std::max<int32_t>(0, m_state.moduleLength);
        const int32_t whole = (length + 127) / 128 * 128;
        return whole > 0 ? a / whole * 100.0 : 0.0;
    }
    case 9: case 11:
        return m_engine.blocksToWrite() > 0
                   ? double(m_engine.blocksDone()) / m_engine.blocksToWrite() * 100.0
                   : 0.0;
    case 12: case 13: {
        const auto region = LoadRegions::ForCode(m_state.actionCode);
        if (!region)
            return 0.0;
        const double span = double(m_state.imageLength) - region->start;
        return span > 0 ? (a - region->start) / span * 100.0 : 0.0;
    }
    default:
        return 0.0;
    }
}

QString ActionSequencer::StepStatusText() const
{
    switch (m_state.serialStep) {
    case 0: return StatusIdle;
    case 1: return StatusPrefix + m_state.lastStatus;
    case 2: case 3: return StatusConnecting;
    case 6: return ActionCode::StatusText(ActionCode::Backup);
    case BufferReadStep::SafetyBackup: return ActionCode::SafetyBackupStatus;
    case BufferReadStep::ReadBack: return ActionCode::ReadBackStatus;
    case 7: return ActionCode::StatusText(ActionCode::Restore);
    case 8: case 9: return ActionCode::StatusText(ActionCode::WriteEngine);
    case 12: return ActionCode::StatusText(ActionCode::LoadEngine);
    case 10: case 11: case 13:
        return m_state.actionCode >= 5 && m_state.actionCode <= 14
                   ? ActionCode::StatusText(m_state.actionCode)
                   : QString();
    case 14: return ActionCode::StatusText(ActionCode::HxModule);
    case 17: return ActionCode::StatusText(ActionCode::EngineModule);
    default: return QString(); // 4, 5, 15, 16 leave the text as it is
    }
}

void ActionSequencer::UpdateProgress(int32_t &address)
{
    // The bar shows 0..100 even where an address steps past the end (the
    // base record is read with the slot stride). Halves round to even.
    const double p = std::clamp(ProgressPercent(address), 0.0, 100.0);
    m_host.setPercent(static_cast<int>(std::nearbyint(p)));

    const bool active = m_state.serialStep != 0 && m_state.serialStep != 1;
    const QString text = StepStatusText();
    if (!text.isEmpty())
        m_host.setPanel(StatusPanel, text, 0, active);
    else
        m_host.setPanelBold(StatusPanel, active);
    m_host.setPanelBold(ProgressPanel, active);
    m_host.setPercentVisible(active);
}

// ---------------------------------------------------------------- tab strip, reload

void ActionSequencer::SSTab1_Click(int previousTab)
{
    Q_UNUSED(previousTab);
    int tab = m_hooks.tabs.CurrentTab ? m_hooks.tabs.CurrentTab() : 0;
    if (ActionRunning() || m_hooks.network.Running()) {
        if (m_hooks.tabs.SetTab)
            m_hooks.tabs.SetTab(0);
        tab = 0;
    } else if (const auto region = LoadRegions::ForTab(tab)) {
        if (m_state.isLoaded(region->kind)) {
            if (m_hooks.records.LoadRecord)
                m_hooks.records.LoadRecord(region->kind);
        } else {
            if (region->kind == RecordKind::Engine && m_hooks.records.ClearEngineShowRequest)
                m_hooks.records.ClearEngineShowRequest();
            LoadData(region->kind);
        }
        m_host.setCaption(ReloadMenu, ReloadCaption(region->kind));
        if (m_hooks.tabs.CurrentTab)
            tab = m_hooks.tabs.CurrentTab();
    }
    m_host.setVisible(ReloadMenu, tab != 0);
    m_host.setVisible(ReloadSeparator, tab != 0);
}

void ActionSequencer::mnuFilReloadData_Click()
{
    if (m_hooks.records.CheckForCancel && m_hooks.records.CheckForCancel())
        return;
    m_host.setEnabled(EngineSaveButton, false);
    const QString caption = m_host.caption(ReloadMenu);
    for (const LoadRegion &region : LoadRegions::Table) {
        if (caption == ReloadCaption(region.kind)) {
            LoadData(region.kind);
            return;
        }
    }
}
