// SPDX-License-Identifier: GPL-3.0-or-later
#include "MaintenanceCommands.h"

#include "ActionCodes.h"
#include "ActionSequencer.h"
#include "AppState.h"
#include "EngineData.h"
#include "HexFiles.h"
#include "Host.h"
#include "SharedConst.h"
#include "RecordMap.h"
#include "frmComPort.h"

using namespace MaintenanceText;

MaintenanceCommands::MaintenanceCommands(AppState &state, Host &host, frmComPort &com,
                                         ActionSequencer &sequencer, HexFiles &files,
                                         EngineData &engineData, ActionHooks &hooks)
    : m_state(state)
    , m_host(host)
    , m_com(com)
    , m_sequencer(sequencer)
    , m_files(files)
    , m_engineData(engineData)
    , m_hooks(hooks)
{
}

// Picks the busy test of the selected link: the sequencer's ActionRunning on the serial link, the
// network hook's Running otherwise, so a command is refused only by an action on the link it would
// use.
bool MaintenanceCommands::ActionRunningOnLink() const
{
    return m_state.useComPort ? m_sequencer.ActionRunning() : m_hooks.network.Running();
}

bool MaintenanceCommands::SerialReady()
{
    // The serial link is ready when its port is open and no serial action runs; the command
    // handlers call it only after the file has been read, so a closed port still leaves the file
    // loaded.
    return m_com.IsComPortOpen() && !m_sequencer.ActionRunning();
}

bool MaintenanceCommands::HasData(const QString &emptyMessage)
{
    // Any length above zero counts as data; the message is the caller's, for example
    // NothingToRestore or NothingToWrite.
    if (m_state.imageLength > 0)
        return true;
    m_host.messageBox(emptyMessage, QString::fromLatin1(AppConst::AppTitle), MsgIcon::Critical);
    return false;
}

bool MaintenanceCommands::EnginesLoaded()
{
    if (m_state.isLoaded(RecordKind::Engine))
        return true;
    m_host.messageBox(EnginesNotLoaded, QString::fromLatin1(AppConst::AppTitle), MsgIcon::Exclamation);
    return false;
}

void MaintenanceCommands::MarkRunning(const QString &button, const QString &caption)
{
    // The cancel caption is the only state the click handlers use to tell a start from a cancel:
    // each compares the button's caption with its cancel text, so this caption must match the
    // constant exactly.
    m_host.setCaption(button, caption);
    m_host.setBackColor(button, SharedConst::LightRed());
    m_sequencer.BlockOtherRoutines();
}

void MaintenanceCommands::CancelNetworkAction(const std::function<void()> &cancel)
{
    // An empty cancel hook still restores the buttons, so the button never stays stuck as a cancel
    // button.
    if (cancel)
        cancel();
    m_sequencer.RestoreButtons();
}

// ---------------------------------------------------------------- backup, restore

void MaintenanceCommands::cmdDatabaseBackup_Click()
{
    // Read before any link check, so a second click is taken as a cancel on either link.
    const bool cancelling = m_host.caption(BackupButton) == CancelBackup;
    if (!m_state.useComPort) {
        NetworkHooks &net = m_hooks.network;
        if (cancelling)
            return CancelNetworkAction(net.DatabaseBackupCancel);
        if (!net.IsConnected() || !net.DatabaseBackup || net.Running())
            return;
        MarkRunning(BackupButton, CancelBackup);
        net.DatabaseBackup();
        return;
    }
    if (cancelling) {
        // The serial cancel only sets the flag; the running action carries it out and the
        // sequencer restores the buttons at its end.
        m_state.cancelRequest = true;
        return;
    }
    if (!SerialReady())
        return;
    // A backup reads the whole image, so the length is set to the full image size before the
    // action starts.
    m_state.imageLength = AppConst::ImageSize;
    m_state.actionCode = ActionCode::Backup;
    MarkRunning(BackupButton, CancelBackup);
    m_sequencer.BeginSerialAction();
}

void MaintenanceCommands::cmdDatabaseRestore_Click()
{
    const bool cancelling = m_host.caption(RestoreButton) == CancelRestore;
    if (!m_state.useComPort) {
        NetworkHooks &net = m_hooks.network;
        if (cancelling)
            return CancelNetworkAction(net.DatabaseRestoreCancel);
        // Reading the file replaces the image a running operation uses.
        if (!net.IsConnected() || !net.DatabaseRestore || net.Running())
            return;
        // The file is read before the button changes, so an unreadable or empty file leaves the
        // button and the other commands as they were.
        if (!m_files.LoadDatabaseFile() || !HasData(NothingToRestore))
            return;
        MarkRunning(RestoreButton, CancelRestore);
        net.DatabaseRestore();
        // The image now holds the file's engines, not the base's, so EnginesLoaded refuses an
        // engine module until the engines are read again.
        m_state.setLoaded(RecordKind::Engine, false);
        return;
    }
    if (cancelling) {
        m_state.cancelRequest = true;
        return;
    }
    // Reading the file replaces the image, which a running action is
    // still reading into or writing from.
    if (m_sequencer.ActionRunning())
        return;
    if (!m_files.LoadDatabaseFile() || !HasData(NothingToRestore))
        return;
    if (!SerialReady())
        return;
    m_state.actionCode = ActionCode::Restore;
    MarkRunning(RestoreButton, CancelRestore);
    // Every block is flagged so that the restore sends the whole image.
    for (int i = 0; i < RecordMap::BlockCount; ++i)
        m_state.blockFlags[i] = true;
    m_sequencer.BeginSerialAction();
    m_state.setLoaded(RecordKind::Engine, false);
}

// ---------------------------------------------------------------- update modules

void MaintenanceCommands::cmdMakeHxModule_Click()
{
    MakeModule(Module::Hx);
}

void MaintenanceCommands::cmdMakeBaseModule_Click()
{
    MakeModule(Module::Base);
}

void MaintenanceCommands::MakeModule(Module which)
{
    // Hx and Base share one path; the flag picks the button, cancel caption, file loader, network
    // start hook and serial action code.
    const bool hx = which == Module::Hx;
    const QString button = hx ? HxButton : BaseButton;
    const QString running = hx ? CancelHxModule : CancelBaseModule;
    const bool cancelling = m_host.caption(button) == running;
    // Loading is deferred to the lambda so that no file dialog opens unless the link checks pass.
    auto loadFile = [this, hx] { return hx ? m_files.LoadHxFile() : m_files.LoadBaseFile(); };

    if (!m_state.useComPort) {
        NetworkHooks &net = m_hooks.network;
        if (cancelling)
            return CancelNetworkAction(net.MakeModuleCancel);
        // An empty start hook for the chosen module makes the click do nothing.
        const auto &start = hx ? net.MakeHxModule : net.MakeBaseModule;
        if (!net.IsConnected() || !start || net.Running())
            return;
        if (!loadFile() || !HasData(NothingToWrite))
            return;
        MarkRunning(button, running);
        start();
        return;
    }
    if (cancelling) {
        m_state.cancelRequest = true;
        return;
    }
    if (m_sequencer.ActionRunning())
        return;
    if (!loadFile() || !HasData(NothingToWrite))
        return;
    if (!SerialReady())
        return;
    m_state.actionCode = hx ? ActionCode::HxModule : ActionCode::BaseModule;
    MarkRunning(button, running);
    m_sequencer.BeginSerialAction();
}

// ---------------------------------------------------------------- engine modules

void MaintenanceCommands::cmdMemModule_Click()
{
    // Compiling replaces the module buffer a running module write sends from.
    if (ActionRunningOnLink())
        return;
    if (!EnginesLoaded())
        return;
    // One engine, the shown one; the module is written only when compiling succeeds.
    if (m_engineData.CompileEngineModule(1, static_cast<int16_t>(m_state.currentEngine)))
        WriteEngineModule();
}

void MaintenanceCommands::cmdMemModuleMulti_Click()
{
    if (ActionRunningOnLink())
        return;
    if (!EnginesLoaded())
        return;
    // All selected engines, counted by selectedCount.
    if (m_engineData.CompileEngineModule(m_engineData.selectedCount(), EngineData::AllSelected))
        WriteEngineModule();
}

void MaintenanceCommands::WriteEngineModule()
{
    // No button becomes a cancel button for an engine module, so this write cannot be cancelled
    // from the tab.
    if (!m_state.useComPort) {
        if (m_hooks.network.IsConnected() && m_hooks.network.WriteEngineModule)
            m_hooks.network.WriteEngineModule();
        return;
    }
    if (!SerialReady())
        return;
    m_state.actionCode = ActionCode::EngineModule;
    m_sequencer.BeginSerialAction();
}

// ---------------------------------------------------------------- record writes

void MaintenanceCommands::WriteRecordToBase(RecordKind kind)
{
    // Takes the shown record of the kind now; Base has only record 0.
    int number = 0;
    switch (kind) {
    case RecordKind::Engine: number = m_state.currentEngine; break;
    case RecordKind::Train: number = m_state.currentTrain; break;
    case RecordKind::Acc: number = m_state.currentAcc; break;
    case RecordKind::Switch: number = m_state.currentSwitch; break;
    case RecordKind::Route: number = m_state.currentRoute; break;
    case RecordKind::Base: number = 0; break;
    }
    WriteRecordToBase(kind, number);
}

void MaintenanceCommands::WriteRecordToBase(RecordKind kind, int number)
{
    // Base is forced to record 0 whatever number the caller passes.
    if (kind == RecordKind::Base)
        number = 0;
    if (!m_state.useComPort) {
        if (m_hooks.network.IsConnected() && m_hooks.network.Write && !m_hooks.network.Running()) {
            m_hooks.network.Write(kind, number);
            // As on the serial link: nothing else starts until it ends.
            if (m_hooks.network.Running())
                m_sequencer.BlockOtherRoutines();
        }
        return;
    }
    if (!SerialReady())
        return;
    // The number is kept in the state because the serial action reads it later, after the unlock.
    m_state.writeNumber = number;
    m_state.actionCode = ActionCode::WriteCodeOf(kind);
    m_sequencer.BeginSerialAction();
}
