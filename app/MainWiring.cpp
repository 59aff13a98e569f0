// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWiring.h"

#include "ActionSequencer.h"
#include "ActionStack.h"
#include "BackupsWiring.h"
#include "Clock.h"
#include "EngineData.h"
#include "MainHooks.h"
#include "MaintenanceCommands.h"
#include "RecordEditors.h"
#include "frmMain.h"

MainWiring::MainWiring(frmMain &frm, Clock &clock, AppState &state, Settings &settings,
                       SerialDeviceFactory factory, modCOMM::PathResolver resolver,
                       TcpDeviceFactory tcpFactory)
    : m_frm(frm)
{
    // Everything the machinery shows goes through the window, and it runs
    // on the window's timers.
    m_stack = std::make_unique<ActionStack>(
        clock, frm, state, settings, std::move(factory), std::move(resolver),
        ActionTimers{&frm.tmrCheckForBase(), &frm.tmrUnlockTimeout(), &frm.tmrAuthRetry(), &frm.delay()},
        std::move(tcpFactory));
    // The train tab draws its units from the engine records.
    m_stack->sequencer().setEnginesWithTrains(true);
    TabHooks &tabs = m_stack->hooks().tabs;
    tabs.CurrentTab = [&frm] { return frm.CurrentTab(); };
    tabs.SetTab = [&frm](int index) { frm.SetTab(index); };
    m_stack->FillMainHooks(frm.hooks());

    // The record tabs take the outcome of every load and write, and start
    // loads themselves (a train unit clicked before the engines were read).
    RecordEditors &editors = frm.Editors();
    RecordHooks &records = m_stack->hooks().records;
    records.InitData = [&editors](RecordKind kind) { editors.InitData(kind); };
    records.ReadAllResult = [&editors](RecordKind kind, bool ok) { editors.ReadAllResult(kind, ok); };
    records.LoadRecord = [&editors](RecordKind kind) { editors.LoadRecord(kind); };
    records.CheckForCancel = [&editors] { return editors.CheckForCancel(); };
    records.ClearEngineShowRequest = [&editors] { editors.ClearEngineShowRequest(); };
    records.BlockSaves = [&editors](bool blocked) { editors.SetSavesBlocked(blocked); };
    records.WriteOrder = [&editors](const std::vector<int> &blocks) { editors.WriteOrder(blocks); };
    records.WriteEnded = [&editors](RecordKind kind, bool ok, int confirmed) {
        return editors.WriteEnded(kind, ok, confirmed);
    };
    EditorContext &ctx = editors.context();
    ActionStack *stack = m_stack.get();
    ctx.LoadData = [stack](RecordKind kind) { stack->sequencer().LoadData(kind); };
    ctx.WriteRecord = [stack](RecordKind kind, int n) { stack->commands().WriteRecordToBase(kind, n); };
    ctx.ActionRunning = [stack] { return stack->sequencer().ActionRunning() || stack->hooks().network.Running(); };
    ctx.EngineShown = [stack, &frm](const RecordMap::ValidTable &valid) {
        EngineData &compiler = stack->engineData();
        frm.setCaption(QStringLiteral("cmdMemModuleMulti"), compiler.CalcNumOfEngineModulesSelected(valid));
        frm.setEnabled(QStringLiteral("cmdMemModuleMulti"), compiler.selectedCount() > 0);
    };
    m_signals = std::make_unique<InterruptNotifier>([&frm](int signalNumber) { frm.EndOnSignal(signalNumber); });
    m_backups = std::make_unique<BackupsWiring>(frm, *m_stack, state, clock);
}

MainWiring::~MainWiring()
{
    m_signals.reset();
    m_backups.reset();
    // The hooks FillMainHooks filled; the rest belong to other parts.
    MainHooks &h = m_frm.hooks();
    h.ComPort_Open = nullptr;
    h.IsComPortOpen = nullptr;
    h.ComPort_SendPing = nullptr;
    h.ComPort_Close = nullptr;
    h.OpenWiFi = nullptr;
    h.EnableStateTimer = nullptr;
    h.CloseWiFi = nullptr;
    h.SetSearching = nullptr;
    h.ActionRunning = nullptr;
    h.CancelAction = nullptr;
    h.Update_StatusBarComPort = nullptr;
    h.UpdateProgress = nullptr;
    h.SSTab1_Click = nullptr;
    h.mnuFilReloadData_Click = nullptr;
    h.cmdDatabaseBackup_Click = nullptr;
    h.cmdDatabaseRestore_Click = nullptr;
    h.cmdMakeHxModule_Click = nullptr;
    h.cmdMakeBaseModule_Click = nullptr;
    h.cmdMemModule_Click = nullptr;
    h.cmdMemModuleMulti_Click = nullptr;
    h.cmdReloadEngineData_Click = nullptr;
    h.cmdReloadTrainData_Click = nullptr;
    h.cmdReloadAccData_Click = nullptr;
    h.cmdReloadSwitchData_Click = nullptr;
    h.cmdReloadRouteData_Click = nullptr;
    h.cmdReloadBaseData_Click = nullptr;
    EditorContext &ctx = m_frm.Editors().context();
    ctx.LoadData = nullptr;
    ctx.WriteRecord = nullptr;
    ctx.ActionRunning = nullptr;
    ctx.EngineShown = nullptr;

    // The stack stops the three timers it took over and drops their
    // handlers; the window's Delay never called into the stack and keeps
    // working afterwards.
    m_stack.reset();
}
