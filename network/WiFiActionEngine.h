// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// WiFiActionEngine: every long operation of the network link (backup,
// restore, update modules, engine module, record loads and saves), its
// progress and its end (WiFiEnd).
//
// How this works
//   - A starter sets the network action code and sends the first request;
//     exactly one request is out at a time, and the next one is sent from
//     the answer handler of the one before. frmWiFi hands over a packet
//     only through Route, which takes it when its command belongs to the
//     running code (0x26 to the memory operations, each record command to
//     its load or save) and stops the response time-out before handling it.
//   - Memory moves in 64-byte blocks: a backup reads addresses 0..0x1FFC0
//     and asks for the file at the end; a restore and the update modules
//     write every flagged 64-byte block up to the image length; the engine
//     module writes the module buffer in 64-byte pieces (the last one
//     shorter). Records move one per packet through PdiRecordCodec.
//   - An answer with a non-zero status is a failure: after a pause of
//     500 ms times the failures so far the same request goes out again, and
//     the fifth failure ends the operation. A set answered with status 1
//     ("same data") and a failed first module block end it at once. An
//     answer too short to hold what its handler reads counts as failed.
//   - A whole-database read can go into a buffer of the caller's instead of
//     the image (BeginBufferRead, codes 19 to 21), and the restore's writes
//     can be followed by more work (BeginRestoreWrites): each hands over to
//     its continuation at its end instead of ending the operation, so a
//     restore reads, writes and reads back as one operation.
//   - Every end goes through WiFiEnd: the message (plain on success,
//     critical on failure), the record editors' hand-over, action code 1,
//     the buttons restored. A cancel sets code 0 and sends nothing; late
//     answers are then not routed. While the engine waits (a retry's pause,
//     the backup's file dialog, the end's message box) answers that come in
//     are not taken.
//
// An answer counts only for the request it answers
//   - Every start, cancel and end begins a new generation; a retry's resend
//     (or anything else an operation put off) goes out only if its
//     generation is still the current one.
//   - A record answer is taken only when its command and its record number
//     (byte 1) are those of the request in flight; any other is dropped
//     with a debug mark and leaves the response time-out running.
//   - An operation ended by its time-out or a cancel may still have an
//     answer on its way, which nothing in a memory answer tells from the
//     next operation's. So the link settles first (frmWiFi::BeginSettle):
//     nothing is sent until it has been free of answers for a while, and a
//     start asked for meanwhile waits, shown as "Status: Waiting for the
//     link", and then runs. Running() is true while it waits, so the
//     commands stay blocked and at most one start waits. What remains: a
//     memory answer later than the time-out and the whole settle is taken
//     by the operation then running.
//
// The engine knows nothing of windows: the record editors, the buttons and
// the file side are reached through WiFiEngineCalls.

#include "AppState.h"
#include "NetworkConstants.h"
#include "PdiRecords.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

class BaseKnowledge;
class Host;
class frmWiFi;

struct WiFiEngineCalls {
    // After a load, with the kind's loaded flag already set: InitEngineData ...
    std::function<void(RecordKind)> InitData;
    // After a save: ReadAllDataFromBaseResult ...
    std::function<void(RecordKind, bool success)> ReadAllResult;
    std::function<void()> RestoreButtons;
    std::function<void(int ms)> Delay;
    // The backup's file side; false when no file was written.
    std::function<bool()> SaveDatabaseFile;
    // Told once at the end of every operation, after the buttons are back.
    std::function<void(const QString &message, const QString &status, bool success)> ActionEnded;
    // The message an end shows, given the engine's own (unset: as it is).
    std::function<QString(const QString &message, const QString &status, bool success)> EndMessage;
    // An operation was cancelled (its code before the cancel).
    std::function<void(int16_t code)> Cancelled;
};

class WiFiActionEngine {
public:
    static constexpr int Attempts = 5;       // the fifth failed answer ends the operation
    static constexpr int RetryPauseMs = 500; // times the failures so far

    WiFiActionEngine(AppState &state, Host &host, frmWiFi &wifi);

    WiFiEngineCalls &calls() { return m_calls; }
    // Where sets whose answer was lost are kept (none: not kept).
    void SetKnowledge(BaseKnowledge *knowledge) { m_knowledge = knowledge; }
    PdiRecordCodec &codec() { return m_codec; }

    // Starters (each does nothing unless the socket is connected and no
    // other operation runs or waits; while the link settles, the start
    // waits for it).
    void WiFi_DatabaseBackup();
    void WiFi_DatabaseRestore();
    void WiFi_MakeHxModule();
    void WiFi_MakeBaseModule();
    void WiFi_WriteEngineModule();
    void WiFi_LoadData(RecordKind kind);
    void WiFi_LoadEngineData() { WiFi_LoadData(RecordKind::Engine); }
    void WiFi_LoadTrainData() { WiFi_LoadData(RecordKind::Train); }
    void WiFi_LoadAccData() { WiFi_LoadData(RecordKind::Acc); }
    void WiFi_LoadSwitchData() { WiFi_LoadData(RecordKind::Switch); }
    void WiFi_LoadRouteData() { WiFi_LoadData(RecordKind::Route); }
    void WiFi_LoadBaseData() { WiFi_LoadData(RecordKind::Base); }
    // The shown record of the kind (accessories, switches, routes).
    void WiFi_WriteData(RecordKind kind);
    // Record `number`, taken now: a start that waits for the link to settle
    // still writes the record of the click.
    void WiFi_WriteData(RecordKind kind, int number);
    void WiFi_WriteEngineData() { WiFi_WriteData(RecordKind::Engine); }
    void WiFi_WriteTrainData() { WiFi_WriteData(RecordKind::Train); }
    void WiFi_WriteAccData() { WiFi_WriteData(RecordKind::Acc); }
    void WiFi_WriteSwitchData() { WiFi_WriteData(RecordKind::Switch); }
    void WiFi_WriteRouteData() { WiFi_WriteData(RecordKind::Route); }
    void WiFi_WriteBaseData() { WiFi_WriteData(RecordKind::Base); }

    // While a restore puts chosen records back: a set answered status 1
    // ("same data") counts as written, since the base holds the record
    // already, and the key-icon notice of a save is left to the restore's
    // own report (it says which fields the packets do not carry).
    void SetRestoring(bool on) { m_restoring = on; }
    bool restoring() const { return m_restoring; }

    // Cancels (no message; the caller restores its buttons).
    void WiFi_DatabaseBackupCancel() { Cancel(); }
    void WiFi_DatabaseRestoreCancel() { Cancel(); }
    void WiFi_MakeModuleCancel() { Cancel(); }
    // Any operation (the command line's Ctrl-C); a load's popup is let go.
    void Cancel();

    // For starters outside this class (the database read, the safe
    // restore): true when operation `code` may start now; while the link
    // settles after a time-out or cancel, `start` is kept and run once it
    // has (the status says so meanwhile), and false is returned.
    bool Admit(int16_t code, std::function<void()> start);
    // Reads the database memory from address 0 up to `end` into `buffer`
    // (never the image) as operation `code` (WiFiCode::IsBufferRead), then
    // calls `done` instead of ending. Starts a new operation or continues
    // the running one; the caller checks Admit for a new one.
    void BeginBufferRead(ImageBytes &buffer, int32_t end, int16_t code, std::function<void()> done);
    // The restore's writes of the whole image (as WiFi_DatabaseRestore),
    // then `done` instead of the end with the success texts.
    void BeginRestoreWrites(std::function<void()> done);
    // The base update module's writes (as WiFi_MakeBaseModule) within the
    // running operation, after its safety backup.
    void BeginModuleWrites();
    void WiFi_BufferReadReceiveData(const QByteArray &body);
    // Takes one memory answer into `into` at the current address and moves
    // on; a failed or short answer is retried or ends the operation (false).
    bool StoreMemoryAnswer(const QByteArray &body, ImageBytes &into);
    int32_t readEnd() const { return m_readEnd; }

    // Answer handlers, called through Route.
    void WiFi_DatabaseBackupReceiveData(const QByteArray &body);
    void WiFi_DatabaseRestoreReceiveData(const QByteArray &body);
    void WiFi_MakeModuleReceiveData(const QByteArray &body);
    void WiFi_WriteEngineModuleReceiveData(const QByteArray &body);
    void WiFi_LoadRecordReceiveData(const QByteArray &body);
    void WiFi_SaveRecordReceiveData(const QByteArray &body);

    // frmWiFi's routing and time-out.
    bool Route(const QByteArray &body);
    void ResponseTimeout();

    void WiFiEnd(const QString &message, const QString &status, bool success);
    void UpdateProgress(int32_t value);
    // Percent of the running operation for a value, before rounding.
    double ProgressPercent(int32_t value) const;

    int16_t actionCode() const { return m_actionCode; }
    // An operation runs, or a start waits for the link to settle.
    bool Running() const { return Active() || m_pendingStart != nullptr; }
    bool StartWaiting() const { return m_pendingStart != nullptr; }
    // The link has settled: a start that waited runs now.
    void LinkSettled();
    int32_t currentAddress() const { return m_currentAddress; }
    int16_t recordIndex() const { return m_recordIndex; }
    int16_t retryCount() const { return m_retryCount; }
    int16_t recordsToWrite() const { return m_recordsToWrite; }
    int16_t recordsWritten() const { return m_recordsWritten; }
    QString lastStatus() const { return m_lastStatus; }

private:
    bool Active() const { return m_actionCode > WiFiCode::Ended; }
    void Begin(int16_t code);
    // Requests
    void WiFi_SendReadMemory(int32_t address);
    void WiFi_SendWriteMemory(int32_t address, int count);
    void WiFi_SendWriteMemoryModule(int32_t address, int count, const uint8_t *data, int size);
    void WiFi_GetRecord(int16_t index);
    void WiFi_SetRecord(int16_t index, int16_t kindNumber);
    void SendMemory(uint8_t op, uint8_t area, int32_t address, const QByteArray &data);
    bool WriteNextBuffer();
    void SendModuleBlock();
    void WriteNextRecord();
    bool FlaggedRecord(int16_t index) const;
    // Retry rule: true when the request went out again.
    bool Retry(const std::function<void()> &resend);
    void Wait(int ms);
    void StartImageWrite(int16_t code);
    void ImageBlockWritten(const QString &message, const QString &status);
    // The restore's last block is written: its continuation, or the end.
    void RestoreWritesDone();
    RecordKind KindOfCode() const;
    int16_t KindNumberOfCode() const;
    QByteArray ImageBytesAt(int32_t address, int count) const;

    AppState &m_state;
    Host &m_host;
    frmWiFi &m_wifi;
    WiFiEngineCalls m_calls;
    PdiRecordCodec m_codec;

    int16_t m_actionCode = 0;
    int32_t m_currentAddress = 0;
    int16_t m_recordIndex = 0;
    int16_t m_lastRecordIndex = 0;
    int16_t m_recordsToWrite = 0;
    int16_t m_recordsWritten = 0;
    int16_t m_retryCount = 0;
    QString m_lastStatus;
    bool m_waiting = false;
    bool m_keyIconsOutOfReach = false; // a record of this save holds them
    uint32_t m_generation = 0;
    int m_expectedRecord = -1;         // record number of the request in flight
    std::function<void()> m_pendingStart;
    int16_t m_pendingCode = 0;
    bool m_releasing = false;          // LinkSettled runs the waiting start
    bool m_restoring = false;
    ImageBytes *m_readBuffer = nullptr;
    int32_t m_readEnd = 0;
    std::function<void()> m_readDone;
    std::function<void()> m_writesDone;
    BaseKnowledge *m_knowledge = nullptr;
    QByteArray m_lastSet; // the set packet in flight
    // The set in flight went out and its answer will not be taken.
    void SetUnanswered();
};
