// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MaintenanceCommands: the commands of the "Maintenance" tab (backup,
// restore, the two update modules, the two engine-module buttons) and the
// start of a record write once an editor has encoded its record.
//
// On the serial link each command sets its action code, turns its button
// into the cancel button of the operation (light red; a second click sets
// the cancel-request flag, which the engine honours at its next response),
// blocks the other commands and starts the unlock; the sequencer restores
// everything at the end. On the network link each command hands over to the
// network operation through the hooks; a cancel stops that operation at
// once and the buttons come back.
//
// No command starts while another action of the same link runs: its
// requests would cut into the running one's. A file with no data starts
// nothing, and an engine module is only compiled from engine records read
// from the base.

#include "ActionHooks.h"

#include <QString>

class Host;
class frmComPort;
class ActionSequencer;
class HexFiles;
class EngineData;
struct AppState;

namespace MaintenanceText {
inline const QString BackupButton = QStringLiteral("cmdDatabaseBackup");
inline const QString RestoreButton = QStringLiteral("cmdDatabaseRestore");
inline const QString HxButton = QStringLiteral("cmdMakeHxModule");
inline const QString BaseButton = QStringLiteral("cmdMakeBaseModule");
inline const QString CancelBackup = QStringLiteral("Cancel Backup");
inline const QString CancelRestore = QStringLiteral("Cancel Restore");
inline const QString CancelHxModule = QStringLiteral("Cancel Hx Module");
inline const QString CancelBaseModule = QStringLiteral("Cancel Base Module");
// A file that passes as HEX but holds nothing to send.
inline const QString NothingToRestore = QStringLiteral("The file holds no data: nothing was restored.");
inline const QString NothingToWrite =
    QStringLiteral("The file holds no data: nothing was written to the memory module.");
// The engine modules are compiled from the engine records of the image,
// which hold the base's engines only once they have been read.
inline const QString EnginesNotLoaded =
    QStringLiteral("No engine data has been read from the base yet.\r\r"
                   "Open the \"Engine Data\" tab to read the engines, then make the engine module.");
} // namespace MaintenanceText

class MaintenanceCommands {
public:
    MaintenanceCommands(AppState &state, Host &host, frmComPort &com, ActionSequencer &sequencer,
                        HexFiles &files, EngineData &engineData, ActionHooks &hooks);

    void cmdDatabaseBackup_Click();
    void cmdDatabaseRestore_Click();
    void cmdMakeHxModule_Click();
    void cmdMakeBaseModule_Click();
    void cmdMemModule_Click();
    void cmdMemModuleMulti_Click();
    void WriteEngineModule();

    // The writers of the record editors: the record is already encoded in
    // the image (and, for engines, its blocks flagged).
    void WriteDataToBase() { WriteRecordToBase(RecordKind::Engine); }
    void WriteTrainDataToBase() { WriteRecordToBase(RecordKind::Train); }
    void WriteAccDataToBase() { WriteRecordToBase(RecordKind::Acc); }
    void WriteSwitchDataToBase() { WriteRecordToBase(RecordKind::Switch); }
    void WriteRouteDataToBase() { WriteRecordToBase(RecordKind::Route); }
    void WriteBaseDataToBase() { WriteRecordToBase(RecordKind::Base); }
    // The shown record of the kind.
    void WriteRecordToBase(RecordKind kind);
    // Record `number` of the kind, taken now: the link may start the write
    // later (unlock, settle), when the tab may show another record.
    void WriteRecordToBase(RecordKind kind, int number);

private:
    enum class Module { Hx, Base };
    void MakeModule(Module which);
    void MarkRunning(const QString &button, const QString &caption);
    // The network link stops its operation itself; the buttons come back at once.
    void CancelNetworkAction(const std::function<void()> &cancel);
    bool SerialReady();
    // An action of the selected link runs.
    bool ActionRunningOnLink() const;
    // After a restore or update file was read: false (with the message) when
    // it holds no data, so that nothing is sent.
    bool HasData(const QString &emptyMessage);
    // False (with the message) while the engine records are not loaded.
    bool EnginesLoaded();

    AppState &m_state;
    Host &m_host;
    frmComPort &m_com;
    ActionSequencer &m_sequencer;
    HexFiles &m_files;
    EngineData &m_engineData;
    ActionHooks &m_hooks;
};
