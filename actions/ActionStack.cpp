// SPDX-License-Identifier: GPL-3.0-or-later
#include "ActionStack.h"

#include "EngineSaveFlow.h"

#include "ActionSequencer.h"
#include "AppState.h"
#include "BackupLibrary.h"
#include "DatabaseRead.h"
#include "JointRead.h"
#include "ProgressSpanHost.h"
#include "SafeRestore.h"
#include "Clock.h"
#include "Delay.h"
#include "ComPortPaths.h"
#include "ConnectionMonitor.h"
#include "EngineData.h"
#include "HexFiles.h"
#include "SharedConst.h"
#include "MainHooks.h"
#include "MaintenanceCommands.h"
#include "QtTcpDevice.h"
#include "SerialActionEngine.h"
#include "Settings.h"
#include "WiFiActionEngine.h"
#include "frmComPort.h"
#include "frmWiFi.h"

// Builds and wires the whole action machinery: the serial port form and its action engine, the
// sequencer, the connection monitor, the hex files and backup library, the network link and its
// engine, and the database-read, safe-restore, joint-read and engine-save flows, all showing
// through one progress-span host. The constructor fills each part's call table with lambdas that
// reach the others through this stack's members. It binds the three shared timers' handlers last,
// once every part exists. The destructor silences those timers and the receive callback, closes
// the port and drops the network link. OpenSerialLink and OpenNetworkLink start a link along with
// the base check, and FillMainHooks hands the commands to the main window.
ActionStack::ActionStack(Clock &clock, Host &outerHost, AppState &state, Settings &settings,
                         SerialDeviceFactory factory, modCOMM::PathResolver resolver,
                         ActionTimers timers, TcpDeviceFactory tcpFactory)
    : m_state(state)
    , m_timers(timers)
    , m_host(std::make_unique<ProgressSpanHost>(outerHost))
{
    // Everything below shows through the span host, so that a joint read's
    // parts show as one load.
    Host &host = *m_host;
    // A timer slot the caller left null gets a timer made here and kept in m_ownTimers, so it
    // lives as long as the stack. A timer the caller gave is used as it is and is not owned. The
    // index picks the owning slot: 0 check-for-base, 1 unlock time-out, 2 authentication retry.
    auto own = [&clock, this](Timer *&slot, int index, const char *name) {
        if (!slot) {
            m_ownTimers[index] = clock.createTimer(QLatin1String(name));
            slot = m_ownTimers[index].get();
        }
    };
    own(m_timers.tmrCheckForBase, 0, "tmrCheckForBase");
    own(m_timers.tmrUnlockTimeout, 1, "tmrUnlockTimeout");
    own(m_timers.tmrAuthRetry, 2, "tmrAuthRetry");
    // The delay follows the same rule: it is made and owned only when none was given.
    if (!m_timers.delay) {
        m_ownDelay = std::make_unique<DelayTimer>(clock);
        m_timers.delay = m_ownDelay.get();
    }

    // Without a resolver, port numbers map to device paths through ComPortPaths and the settings.
    // The lambda keeps a pointer to the settings, so they must outlive the stack.
    if (!resolver) {
        Settings *s = &settings;
        resolver = [s](int port) { return ComPortPaths::DevicePath(port, s); };
    }
    m_comm = std::make_unique<modCOMM>(std::move(factory), std::move(resolver));
    // The order of construction follows the references: each part takes parts built before it. The
    // port form, the engine and the sequencer share the one unlock time-out timer.
    m_comPort = std::make_unique<frmComPort>(state, host, clock, *m_comm, *m_timers.tmrUnlockTimeout);
    m_engine = std::make_unique<SerialActionEngine>(state, host, *m_comPort, *m_timers.tmrUnlockTimeout);
    // m_hooks goes by reference, so the hooks filled further down (SequencesEnded,
    // EngineWriteEnded) are seen by the sequencer when it calls them.
    m_sequencer = std::make_unique<ActionSequencer>(state, host, *m_comPort, *m_engine, m_hooks,
                                                    *m_timers.tmrUnlockTimeout, *m_timers.tmrCheckForBase,
                                                    *m_timers.tmrAuthRetry);
    m_monitor = std::make_unique<ConnectionMonitor>(state, host, *m_comPort, *m_engine, *m_sequencer, m_hooks,
                                                    *m_timers.tmrAuthRetry, *m_timers.tmrUnlockTimeout);
    m_files = std::make_unique<HexFiles>(state, host, settings);
    m_library = std::make_unique<BackupLibrary>(&settings);
    m_library->setWarning([&host](const QString &text) { host.appendDebug(text); });
    m_files->setLibrary(m_library.get());
    m_engineData = std::make_unique<EngineData>(state, host);
    m_commands = std::make_unique<MaintenanceCommands>(state, host, *m_comPort, *m_sequencer, *m_files,
                                                       *m_engineData, m_hooks);

    SerialEngineCalls &calls = m_engine->calls();
    // A serial action's message passes first through the safe restore's EndMessage and then gets
    // the library note, before EndUnlock locks the base and shows it. m_safeRestore is only made
    // further down; the lambda reads it when called, not now.
    calls.EndUnlock = [this](const QString &m, const QString &s, bool ok) {
        m_sequencer->EndUnlock(m_files->WithLibraryNote(m_safeRestore->EndMessage(m, s, ok)), s, ok);
    };
    calls.UpdateProgress = [this](int32_t &a) { m_sequencer->UpdateProgress(a); };
    calls.Delay = [this](int ms) { m_timers.delay->Delay(ms); };
    calls.SaveDatabaseFile = [this] { return m_files->SaveDatabaseFile(); };
    calls.ConnectionStep = [this] { m_monitor->ConnectionStep(); };
    calls.UnlockRetryPending = [this] { return m_timers.tmrAuthRetry->isEnabled(); };
    calls.StartRestore = [this] { m_safeRestore->SerialStart(); };
    calls.StartReadDatabase = [this] { m_databaseRead->SerialStart(); };
    // m_knowledge is shared by the serial engine save and the network engine (SetKnowledge below).
    m_engineSave = std::make_unique<EngineSaveFlow>(state, *m_engine, m_knowledge);
    calls.StartEngineWrite = [this] { return m_engineSave->SerialStart(); };
    m_engineSave->Ordered = [this](const std::vector<int> &blocks) {
        if (m_hooks.records.WriteOrder)
            m_hooks.records.WriteOrder(blocks);
    };
    // writeRebuildsList is cleared before the save flow judges the end. The lines it returns join
    // a failed write's message in EndUnlock.
    m_hooks.EngineWriteEnded = [this](bool success, int confirmed, int16_t endStep) {
        m_state.writeRebuildsList = false;
        return m_engineSave->Ended(success, confirmed, endStep);
    };
    calls.StartBaseModule = [this] { m_safeRestore->SerialStartModule(); };
    // Received serial data is handed to the engine's ProcessRxData; the destructor empties this
    // first of the port's links.
    m_comPort->processRxData = [this] { m_engine->ProcessRxData(); };

    // The network link: its own timers, the main window's monitor timer.
    if (!tcpFactory)
        tcpFactory = QtTcpDevice::factory();
    // The network form uses the same check-for-base timer as the serial monitor, not one of its
    // own.
    m_wifi = std::make_unique<frmWiFi>(state, host, clock, tcpFactory(), *m_timers.tmrCheckForBase);
    m_wifiEngine = std::make_unique<WiFiActionEngine>(state, host, *m_wifi);
    m_wifiEngine->SetKnowledge(&m_knowledge);
    m_databaseRead = std::make_unique<DatabaseRead>(state, *m_comPort, *m_sequencer, *m_engine, *m_wifiEngine);
    m_safeRestore = std::make_unique<SafeRestore>(state, host, settings, *m_library, *m_engine, *m_wifiEngine);
    // The joint read's timer is always made here and owned, whatever timers the caller gave.
    m_tmrJointRead = clock.createTimer(QStringLiteral("tmrJointRead"));
    m_jointRead = std::make_unique<JointRead>(state, *m_host, *m_sequencer, *m_wifiEngine, m_hooks, *m_tmrJointRead);
    m_sequencer->setJointRead(m_jointRead.get());
    // Runs at every end, serial (from EndUnlock) or network (below), so each sequence hears every
    // end and is left to tell whether the end belongs to it.
    m_hooks.SequencesEnded = [this] {
        m_databaseRead->Ended();
        m_jointRead->PartEnded();
    };
    WiFiLinkCalls &link = m_wifi->calls();
    // The network link closes the serial port only when it is open.
    link.ComPort_Close = [this] {
        if (m_comPort->IsComPortOpen())
            m_comPort->ComPort_Close();
    };
    link.RouteToOperation = [this](const QByteArray &body) { return m_wifiEngine->Route(body); };
    link.ResponseTimeout = [this] { m_wifiEngine->ResponseTimeout(); };
    link.Settled = [this] { m_wifiEngine->LinkSettled(); };
    WiFiEngineCalls &wcalls = m_wifiEngine->calls();
    wcalls.InitData = [this](RecordKind k) {
        if (m_hooks.records.InitData)
            m_hooks.records.InitData(k);
    };
    wcalls.ReadAllResult = [this](RecordKind k, bool ok) {
        if (m_hooks.records.ReadAllResult)
            m_hooks.records.ReadAllResult(k, ok);
    };
    wcalls.RestoreButtons = [this] { m_sequencer->RestoreButtons(); };
    wcalls.Delay = [this](int ms) { m_timers.delay->Delay(ms); };
    wcalls.SaveDatabaseFile = [this] { return m_files->SaveDatabaseFile(); };
    // A network end keeps the serial order: the sequences first, then ActionEnded.
    wcalls.ActionEnded = [this](const QString &m, const QString &s, bool ok) {
        if (m_hooks.SequencesEnded)
            m_hooks.SequencesEnded();
        if (m_hooks.ActionEnded)
            m_hooks.ActionEnded(m, s, ok);
    };
    wcalls.EndMessage = [this](const QString &m, const QString &s, bool ok) {
        return m_files->WithLibraryNote(m_safeRestore->EndMessage(m, s, ok));
    };
    // Each of the three flows hears a network cancel; the step passed in is not used.
    wcalls.Cancelled = [this](int16_t) {
        m_safeRestore->NetworkCancelled();
        m_databaseRead->NetworkCancelled();
        m_jointRead->NetworkCancelled();
    };
    // These lambdas capture the engine pointer by value; the destructor empties the hooks before
    // the link form is reset.
    NetworkHooks &net = m_hooks.network;
    WiFiActionEngine *w = m_wifiEngine.get();
    net.LastSocketState = [this] { return int(m_wifi->lastSocketState()); };
    net.OperationRunning = [w] { return w->Running(); };
    net.UpdateStatus = [this] { m_wifi->WiFi_UpdateStatus(); };
    net.Load = [w](RecordKind k) { w->WiFi_LoadData(k); };
    net.Write = [w](RecordKind k, int n) { w->WiFi_WriteData(k, n); };
    net.DatabaseBackup = [w] { w->WiFi_DatabaseBackup(); };
    net.DatabaseBackupCancel = [w] { w->WiFi_DatabaseBackupCancel(); };
    // A network restore and base module start through SafeRestore rather than the engine, as their
    // serial starts do.
    net.DatabaseRestore = [this] { m_safeRestore->NetworkStart(); };
    net.DatabaseRestoreCancel = [w] { w->WiFi_DatabaseRestoreCancel(); };
    net.MakeHxModule = [w] { w->WiFi_MakeHxModule(); };
    net.MakeBaseModule = [this] { m_safeRestore->NetworkStartModule(); };
    net.MakeModuleCancel = [w] { w->WiFi_MakeModuleCancel(); };
    net.WriteEngineModule = [w] { w->WiFi_WriteEngineModule(); };

    // Handlers are bound only now that every part they call exists.
    m_timers.tmrUnlockTimeout->setHandler([this] { m_engine->tmrUnlockTimeout_Timer(); });
    m_timers.tmrCheckForBase->setHandler([this] { m_monitor->tmrCheckForBase_Timer(); });
    m_timers.tmrAuthRetry->setHandler([this] { m_monitor->tmrAuthRetry_Timer(); });
}

ActionStack::~ActionStack()
{
    // Timers that outlive the stack (the main window's) must not call into it.
    // The Delay keeps its own handler: it calls nothing of the stack.
    for (Timer *t : {m_timers.tmrCheckForBase, m_timers.tmrUnlockTimeout, m_timers.tmrAuthRetry,
                     m_tmrJointRead.get()}) {
        // Each timer is stopped before its handler is removed, so none fires into a stack being
        // torn down.
        t->setEnabled(false);
        t->setHandler(nullptr);
    }
    m_comPort->processRxData = nullptr;
    if (m_comPort->IsComPortOpen())
        m_comPort->ComPort_Close();
    // The link form goes before the engine its calls reach.
    m_hooks.network = NetworkHooks{};
    // The form's call table is emptied before it is reset, so it holds no lambdas into the stack
    // while it is destroyed.
    m_wifi->calls() = WiFiLinkCalls{};
    m_wifi.reset();
}

// Opens the port numbered in the state, then refreshes the port panel. It pings only if the open
// worked, but restarts the base check either way, so the monitor keeps looking after a failed
// open.
void ActionStack::OpenSerialLink(bool showErrors)
{
    m_comPort->ComPort_Open(m_state.portNumber, showErrors);
    m_monitor->Update_StatusBarComPort();
    if (m_comPort->IsComPortOpen())
        m_comPort->ComPort_SendPing();
    m_timers.tmrCheckForBase->restart(SharedConst::CheckForBaseInterval);
}

// Opens the link to the host address in the state and enables the link's state timer. The base
// check restarts as for the serial link.
void ActionStack::OpenNetworkLink()
{
    m_wifi->OpenWiFi(m_state.hostAddress);
    m_monitor->Update_StatusBarComPort();
    m_wifi->tmrState().setEnabled(true);
    m_timers.tmrCheckForBase->restart(SharedConst::CheckForBaseInterval);
}

// Each main-window hook forwards to the part that does the work; nothing here holds state of its
// own.
void ActionStack::FillMainHooks(MainHooks &h)
{
    h.OpenWiFi = [this](const QString &host) { m_wifi->OpenWiFi(host); };
    h.EnableStateTimer = [this] { m_wifi->tmrState().setEnabled(true); };
    h.CloseWiFi = [this] { m_wifi->CloseWiFi(); };
    h.SetSearching = [this](bool on) { m_wifi->setSearching(on); };
    h.ComPort_Open = [this](int16_t port, bool showErrors) { m_comPort->ComPort_Open(port, showErrors); };
    h.IsComPortOpen = [this] { return m_comPort->IsComPortOpen(); };
    h.ComPort_SendPing = [this] { m_comPort->ComPort_SendPing(); };
    h.ComPort_Close = [this] { m_comPort->ComPort_Close(); };
    // A joint read counts between its parts too: a program closed then
    // must not end it half-way unnoticed.
    h.ActionRunning = [this] { return m_sequencer->ActionRunning() || m_jointRead->Running(); };
    // Cancel reaches only the joint read; a single action's cancel goes through the commands' own
    // buttons.
    h.CancelAction = [this] { m_jointRead->Cancel(); };
    h.Update_StatusBarComPort = [this] { m_monitor->Update_StatusBarComPort(); };
    // The same progress routine the serial engine calls, so the main window's bar and panels
    // follow one set of rules.
    h.UpdateProgress = [this](int32_t &a) { m_sequencer->UpdateProgress(a); };
    h.SSTab1_Click = [this](int previous) { m_sequencer->SSTab1_Click(previous); };
    h.mnuFilReloadData_Click = [this] { m_sequencer->mnuFilReloadData_Click(); };
    h.cmdDatabaseBackup_Click = [this] { m_commands->cmdDatabaseBackup_Click(); };
    h.cmdDatabaseRestore_Click = [this] { m_commands->cmdDatabaseRestore_Click(); };
    h.cmdMakeHxModule_Click = [this] { m_commands->cmdMakeHxModule_Click(); };
    h.cmdMakeBaseModule_Click = [this] { m_commands->cmdMakeBaseModule_Click(); };
    h.cmdMemModule_Click = [this] { m_commands->cmdMemModule_Click(); };
    h.cmdMemModuleMulti_Click = [this] { m_commands->cmdMemModuleMulti_Click(); };
    h.cmdReloadEngineData_Click = [this] { m_sequencer->cmdReloadEngineData_Click(); };
    h.cmdReloadTrainData_Click = [this] { m_sequencer->cmdReloadTrainData_Click(); };
    h.cmdReloadAccData_Click = [this] { m_sequencer->cmdReloadAccData_Click(); };
    h.cmdReloadSwitchData_Click = [this] { m_sequencer->cmdReloadSwitchData_Click(); };
    h.cmdReloadRouteData_Click = [this] { m_sequencer->cmdReloadRouteData_Click(); };
    h.cmdReloadBaseData_Click = [this] { m_sequencer->cmdReloadBaseData_Click(); };
}
