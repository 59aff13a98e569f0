// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the action machinery calls outside itself: the record editors (which
// take a finished load or write), the tab strip, and the network link. Each
// hook is filled by the part that implements it; an empty hook means that
// part is not in this build, and the call does nothing (queries answer as an
// absent part would: no socket connected, no unsaved changes).

#include "AppState.h"

#include <functional>
#include <vector>

struct RecordHooks {
    // After a load, with the kind's loaded flag already set to its success:
    // InitEngineData, InitTrainData, ... InitBaseData.
    std::function<void(RecordKind)> InitData;
    // After a record write: ReadAllDataFromBaseResult and its twins.
    std::function<void(RecordKind, bool success)> ReadAllResult;
    // Show the current record of a loaded kind: Load_Record,
    // Load_Train_Record, ... Load_Base_Record.
    std::function<void(RecordKind)> LoadRecord;
    // The engine editor's unsaved-changes question; true = keep the changes.
    std::function<bool()> CheckForCancel;
    // Forget the train editor's request to show one particular engine once
    // the engines are loaded.
    std::function<void()> ClearEngineShowRequest;
    // The editors' saves, "Clear Engine" and the route editor's Save are
    // unavailable while any action runs (BlockOtherRoutines, RestoreButtons).
    std::function<void(bool blocked)> BlockSaves;
    // A record write ended, before its outcome is shown: `confirmed` pieces
    // of it (blocks or records, in the order they were sent) reached the
    // base. Returns lines to add to the message of a failed write.
    std::function<QString(RecordKind, bool success, int confirmed)> WriteEnded;
    // A serial engine save's blocks in the order they go out, once its
    // list is rebuilt inside the action (128-byte block numbers).
    std::function<void(const std::vector<int> &blocks)> WriteOrder;
};

struct TabHooks {
    // SSTab1's current tab, and setting it (0 = "Maintenance").
    std::function<int()> CurrentTab;
    std::function<void(int)> SetTab;
};

struct NetworkHooks {
    // Socket state of the last check (7 = connected).
    std::function<int()> LastSocketState;
    // A network operation runs (from its starter to its end or cancel).
    std::function<bool()> OperationRunning;
    // WiFi_UpdateStatus: the "Port" panel of the network link.
    std::function<void()> UpdateStatus;
    // WiFi_LoadEngineData ... WiFi_LoadBaseData.
    std::function<void(RecordKind)> Load;
    // WiFi_WriteEngineData ... WiFi_WriteBaseData, of the record numbered
    // at the click (accessories, switches and routes; the others go by
    // their flags).
    std::function<void(RecordKind, int number)> Write;
    std::function<void()> DatabaseBackup;
    std::function<void()> DatabaseBackupCancel;
    std::function<void()> DatabaseRestore;
    std::function<void()> DatabaseRestoreCancel;
    std::function<void()> MakeHxModule;
    std::function<void()> MakeBaseModule;
    std::function<void()> MakeModuleCancel;
    std::function<void()> WriteEngineModule;

    static constexpr int SocketConnected = 7;
    bool IsConnected() const { return LastSocketState && LastSocketState() == SocketConnected; }
    bool Running() const { return OperationRunning && OperationRunning(); }
};

struct ActionHooks {
    RecordHooks records;
    TabHooks tabs;
    NetworkHooks network;
    // Told once at the end of every action (from EndUnlock or WiFiEnd,
    // after the commands are restored): the message shown (may be empty),
    // the status text and whether the action succeeded. On the serial link
    // the base is being locked again at that moment; the link is idle once
    // the serial step is back at 1. The command line takes its exit status
    // from here.
    std::function<void(const QString &message, const QString &status, bool success)> ActionEnded;
    // The stack's own sequences (the whole-database read) are told of every
    // end just before ActionEnded; the stack fills this, front ends leave it.
    std::function<void()> SequencesEnded;
    // A serial engine-data write ended (first thing at its end): success,
    // the blocks acknowledged and the step it ended in; returns lines for a
    // failure's message. The stack fills it.
    std::function<QString(bool success, int confirmed, int16_t endStep)> EngineWriteEnded;
};
