// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ActionSequencer: one long operation at a time. It starts the record
// loads (with their modal loading popup), blocks and restores the commands,
// keeps the "Status" and "Progress" panels and the percent bar current, and
// ends every serial action in EndUnlock: lock the base again, show the
// outcome, hand it to the record editors, restore the commands.
//
// How this works
//   - A starter sets the action code (and for loads the image length), arms
//     the 1000 ms response time-out and starts the unlock; the connection
//     monitor carries the unlock through and calls the engine's StartAction.
//   - A load then shows the loading popup modally; the popup's wait keeps
//     the event loop (timers, port poll) running, which is how the load
//     progresses while its starter is still inside the popup. EndUnlock
//     unloads the popup, which lets the starter return.
//   - EndUnlock leaves the base as it found it: at 57600 baud it sends
//     command 6 (step 15; the monitor returns to 9600 and sends 0xF0), at
//     9600 it sends 0xF0 itself once the base was unlocked. "At 57600" is
//     the rate the base talks at (frmComPort::BaseBaud), not the port's: the
//     port is reopened at the base's rate first where they differ. A rate
//     left unknown by an unacknowledged command 7 or 6 is taken as 57600:
//     command 6 goes out there, and the monitor's step 15 deals with an
//     answer or its absence.
//   - Every serial action blocks the other commands and the speed and port
//     menus until RestoreButtons, loads and record writes too.
//   - The serial step tells UpdateProgress which percent rule and status
//     text apply.

#include "ActionCodes.h"
#include "ActionHooks.h"

#include <QString>
#include <array>
#include <cstdint>

class Host;
class JointRead;
class Timer;
class frmComPort;
class SerialActionEngine;
struct AppState;

namespace SequencerConst {
struct ButtonSpec {
    const char *control;
    const char *idleCaption;
};
// The maintenance buttons BlockOtherRoutines and RestoreButtons handle.
inline constexpr std::array<ButtonSpec, 4> MaintenanceButtons{{
    {"cmdMakeHxModule", "Make Hx Module"},
    {"cmdMakeBaseModule", "Make Base Module"},
    {"cmdDatabaseBackup", "Backup Database"},
    {"cmdDatabaseRestore", "Restore Database"},
}};
inline constexpr std::array<const char *, 3> BlockedMenus{
    {"mnuFilReloadData", "mnuConComPort", "ComCommunicationsSpeed"}};

inline const QString ReloadMenu = QStringLiteral("mnuFilReloadData");
inline const QString ReloadSeparator = QStringLiteral("mnuFilLine1");
inline const QString EngineSaveButton = QStringLiteral("cmdModify");
inline const QString StatusPanel = QStringLiteral("Status");
inline const QString ProgressPanel = QStringLiteral("Progress");
inline const QString StatusPrefix = QStringLiteral("Status: ");
inline const QString StatusIdle = QStringLiteral("Status: Idle");
inline const QString StatusConnecting = QStringLiteral("Status: Connecting");
constexpr int ResponseTimeoutMs = 1000;
constexpr int MonitorIntervalMs = 1000;
// How long the second part of a joint read waits for the link to be free,
// and how often it looks.
constexpr int FollowOnWaitMs = 5000;
constexpr int FollowOnPollMs = 20;

// "Reload Engine Data" ... "Reload Base Data".
inline QString ReloadCaption(RecordKind kind)
{
    return QStringLiteral("Reload %1 Data").arg(QLatin1String(LoadRegions::Of(kind).name));
}
// The no-data frame, its label and its retry button of a kind's tab (the
// engine tab's frame and label carry no kind word).
inline QString NoDataFrame(RecordKind kind)
{
    return kind == RecordKind::Engine
               ? QStringLiteral("frmNoDataAvailable")
               : QStringLiteral("frmNo%1DataAvailable").arg(QLatin1String(LoadRegions::Of(kind).name));
}
inline QString NoDataLabel(RecordKind kind)
{
    return kind == RecordKind::Engine
               ? QStringLiteral("lblNoDataAvailable")
               : QStringLiteral("lblNo%1DataAvailable").arg(QLatin1String(LoadRegions::Of(kind).name));
}
inline QString ReloadButton(RecordKind kind)
{
    return QStringLiteral("cmdReload%1Data").arg(QLatin1String(LoadRegions::Of(kind).name));
}
} // namespace SequencerConst

class ActionSequencer {
public:
    ActionSequencer(AppState &state, Host &host, frmComPort &com,
                    SerialActionEngine &engine, ActionHooks &hooks, Timer &tmrUnlockTimeout,
                    Timer &tmrCheckForBase, Timer &tmrAuthRetry);

    // Load entry points.
    void LoadEngineData() { LoadData(RecordKind::Engine); }
    void LoadTrainData() { LoadData(RecordKind::Train); }
    void LoadAccData() { LoadData(RecordKind::Acc); }
    void LoadSwitchData() { LoadData(RecordKind::Switch); }
    void LoadRouteData() { LoadData(RecordKind::Route); }
    void LoadBaseData() { LoadData(RecordKind::Base); }
    void LoadData(RecordKind kind);
    // The window draws a train's units from the engine records: with this
    // on (and a joint read given), a train load while the engines are not
    // loaded reads both as one load (JointRead).
    void setEnginesWithTrains(bool on) { m_enginesWithTrains = on; }
    void setJointRead(JointRead *joint) { m_joint = joint; }
    // Starts the load of `kind` on the chosen link; false when it could not
    // start. With `popup`, shows the kind's no-data frame and waits in the
    // loading popup until the load has ended.
    bool StartLoad(RecordKind kind, bool popup);
    void ShowNoDataFrame(RecordKind kind);
    void ShowLoadingPopup(RecordKind kind);

    void EndUnlock(const QString &message, const QString &status, bool success);
    void BlockOtherRoutines();
    void RestoreButtons();
    void UpdateProgress(int32_t &address);

    // The tab strip, the reload menu item and the six retry buttons.
    void SSTab1_Click(int previousTab);
    void mnuFilReloadData_Click();
    // With the serial link and no port chosen a retry could never start: it
    // says so (NoPortChosenText) instead of doing nothing.
    void cmdReloadEngineData_Click() { RetryLoad(RecordKind::Engine); }
    void cmdReloadTrainData_Click() { RetryLoad(RecordKind::Train); }
    void cmdReloadAccData_Click() { RetryLoad(RecordKind::Acc); }
    void cmdReloadSwitchData_Click() { RetryLoad(RecordKind::Switch); }
    void cmdReloadRouteData_Click() { RetryLoad(RecordKind::Route); }
    void cmdReloadBaseData_Click() { RetryLoad(RecordKind::Base); }
    void RetryLoad(RecordKind kind);
    static QString NoPortChosenText();

    // True from the start of an unlock until the base is locked again,
    // including the pause before an unlock retry.
    bool ActionRunning() const;

    // The serial start shared by every starter once its action code (and
    // image length) is set: arm the response time-out, reset the
    // authentication retries, start the unlock, show progress 0.
    void BeginSerialAction();

    // Percent of the current transfer by serial step (0 where no rule
    // applies), before rounding; and the status text of a step (empty where
    // the step leaves the text as it is).
    double ProgressPercent(int32_t address) const;
    QString StepStatusText() const;

private:
    AppState &m_state;
    Host &m_host;
    frmComPort &m_com;
    SerialActionEngine &m_engine;
    ActionHooks &m_hooks;
    Timer &m_tmrUnlockTimeout;
    Timer &m_tmrCheckForBase;
    Timer &m_tmrAuthRetry;
    bool m_enginesWithTrains = false;
    JointRead *m_joint = nullptr;
};
