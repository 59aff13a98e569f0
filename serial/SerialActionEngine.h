// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SerialActionEngine: runs every action of the serial link as
// request/response rounds between the memory image (or the module buffer)
// and one of the base's memories.
//
// How this works
//   - Once the base is unlocked, StartAction issues the first request of the
//     running action code and sets the serial step that says what kind of
//     response is awaited (6 backup read, 7 restore write, 8/9 engine data
//     NVM/RAM, 10/11 record NVM/RAM, 12/13 record reads, 14/17 module
//     writes, 16 remote update).
//   - frmComPort calls ProcessRxData when a response is complete or its
//     time-out ran out. In this order: a pending cancel ends the action;
//     an unsolicited frame (bytes 1 and 2 both 9) is shown and the real
//     answer still awaited; steps 0..5, 15 and 20..23 belong to the connection
//     (handed to ConnectionStep); the transfer steps check the response,
//     store or advance, and send exactly one next request or end the action
//     through EndUnlock.
//   - A bad read is repeated after a pause of 500 ms times the failures so
//     far, and the fifth failure ends the action; a bad write is repeated at
//     once, and the fourth failure ends it. Every repeat sends exactly the
//     request that failed (same memory, address, length and data).
//   - While the engine itself waits (a retry pause, the backup's save
//     dialog) responses that come in are not its business: the next request
//     discards them.
//   - A request that succeeded only after a repeat may still have an answer
//     on its way (the late answer to the first try was taken for the
//     repeat's, and a slow base answers the repeat only after that). Before
//     whatever comes next the engine waits until the line has been quiet
//     for the request's own time-out (1000 ms for a read, 300/600 ms for a
//     write), at most twice that; the port reads and throws away what comes
//     meanwhile, and the next request's purge the rest, so that answer can
//     never pass for the next one's. Bytes 4 to 8 of an answer are not
//     promised to echo the request, so they are not matched instead. This
//     costs time only after a repeat.
//   - A cancel is carried out at the next response of any step of an
//     action, the pause before an unlock retry included, and at the end of
//     a settling wait after a read (after a write, at the next response, so
//     the write just acknowledged is counted first). Every response is bounded (frmComPort), so the next
//     response always comes. At step 5 the answer to command 7 is still
//     looked at first: once the base has acknowledged it, it talks at 57600
//     and must be locked there.
//   - An address "reaches" the end of a transfer when it is at or past it.
//   - A whole-database read can go into a buffer of the caller's instead of
//     the image (BeginBufferRead: step 6 for a plain read, 18 for the safety
//     backup before a restore, 19 for the restore's read-back), and the
//     restore's writes can be followed by more work (BeginRestoreWrites).
//     Either hands over to its continuation at its end instead of ending the
//     action, so a restore reads, writes and reads back within one unlock;
//     whoever sequences that (actions/) ends the action with End.
//
// The engine knows nothing of windows: everything it needs from the
// sequencer and the monitor comes through SerialEngineCalls.

#include "RecordMap.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class Host;
class Timer;
class frmComPort;
struct AppState;

struct SerialEngineCalls {
    std::function<void(const QString &message, const QString &status, bool success)> EndUnlock;
    std::function<void(int32_t &address)> UpdateProgress;
    std::function<void(int ms)> Delay;
    // The backup's file side; false when no file was written.
    std::function<bool()> SaveDatabaseFile;
    // Serial steps 0..5 and 15: the ping answer and the unlock (monitor).
    std::function<void()> ConnectionStep;
    // True while an unlock retry is pending (step 1 is then part of an action).
    std::function<bool()> UnlockRetryPending;
    // Once the base is unlocked: the first request of a restore (action code
    // 2) and of a whole-database read into a buffer (code 18). Unset: a
    // restore starts writing at once; a buffer read cannot start.
    std::function<void()> StartRestore;
    std::function<void()> StartReadDatabase;
    // Once the base is unlocked for changed engine data (action code 3):
    // true when the caller took the action over (a save that reads blocks
    // back before it writes, BeginBlockReads / BeginBlockWrites); false or
    // unset: the flagged blocks are written in address order.
    std::function<bool()> StartEngineWrite;
    // Once the base is unlocked: the first request of a base update module
    // (code 16). Unset: the module is written at once.
    std::function<void()> StartBaseModule;
};

// Serial steps of bringing back a base that does not answer at 9600 (a run
// that ended without locking it leaves it at 57600): command 6 sent at
// 57600, then 0xF0 sent at 9600. An action's unlock then starts again; the
// monitor's detection pings again. The monitor's own are not part of an
// action: a cancel has nothing to end there.
namespace RecoveryStep {
constexpr int16_t ActionLowSpeed = 20;
constexpr int16_t ActionEndUnlock = 21;
constexpr int16_t MonitorLowSpeed = 22;
constexpr int16_t MonitorEndUnlock = 23;
} // namespace RecoveryStep

// Serial steps of the whole-database reads into a buffer.
namespace BufferReadStep {
constexpr int16_t Plain = 6;
constexpr int16_t SafetyBackup = 18;
constexpr int16_t ReadBack = 19;
} // namespace BufferReadStep

namespace EngineText {
inline const QString Cancelled = QStringLiteral("Cancelled");
inline const QString DownloadDone = QStringLiteral("Download done");
inline const QString UpdateDone = QStringLiteral("Update done");
inline const QString RestoreDone = QStringLiteral("Restore done");
inline const QString ModuleDone = QStringLiteral("Module creation done");
inline const QString EngineModuleDone = QStringLiteral("Engine module creation done");
inline const QString DatabaseSaved = QStringLiteral("Database successfully saved!");
inline const QString DatabaseRestored =
    QStringLiteral("Database successfully restored!\r\rYou must power cycle the base before the\r"
                   "new database will be used.");
inline const QString ModuleWritten = QStringLiteral("Module successfully written!");
inline const QString EngineModuleWritten = QStringLiteral("Engine module successfully written!");
inline const QString PgmNotComplete = QStringLiteral("Pgm not complete");
inline const QString ReadFailedMessage = QStringLiteral("Communications error - Base read failed");
inline const QString ReadFailedStatus = QStringLiteral("Error - Base read failed");
inline const QString WriteFailedMessage = QStringLiteral("Communications error - Base write failed");
inline const QString WriteFailedStatus = QStringLiteral("Error - Base write failed");
inline const QString NvmFailedMessage = QStringLiteral("Communications error - Base NVM update failed");
inline const QString NvmFailedStatus = QStringLiteral("Error - Base NVM update failed");
inline const QString RamFailedMessage = QStringLiteral("Communications error - Base RAM update failed");
inline const QString RamFailedStatus = QStringLiteral("Error - Base RAM update failed");
inline const QString ModuleFailedMessage =
    QStringLiteral("Module write failed!\r\rMake sure there is a memory module plugged\rinto the base.");
inline const QString ModuleFailedStatus = QStringLiteral("Error - Write failed");
} // namespace EngineText

class SerialActionEngine {
public:
    static constexpr int BlockSize = 128;
    static constexpr int ReadAttempts = 5;  // the fifth failed read ends the action
    static constexpr int WriteAttempts = 4; // the fourth failed write ends it
    static constexpr int RetryPauseMs = 500;
    // After an unsolicited frame the real answer gets this long again.
    static constexpr int AwaitAgainMs = 1000;

    SerialActionEngine(AppState &state, Host &host, frmComPort &com, Timer &tmrUnlockTimeout);

    SerialEngineCalls &calls() { return m_calls; }

    void StartAction();
    void ProcessRxData();
    // Ends the running action (EndUnlock).
    void End(const QString &message, const QString &status, bool success);

    // Within the running action (the base is unlocked): reads the database
    // memory from address 0 up to `end` into `buffer` (never the image) at
    // serial step `step` (BufferReadStep), then calls `done` instead of
    // ending the action.
    void BeginBufferRead(ImageBytes &buffer, int32_t end, int16_t step, std::function<void()> done);
    // Within the running restore: writes the flagged blocks of the image up
    // to the image length, then calls `done` (unset: the restore ends with
    // its success texts).
    void BeginRestoreWrites(std::function<void()> done = {});
    // Within the running action: reads the listed 128-byte blocks of the
    // database memory into `buffer` at their own addresses, in list order,
    // then calls `done` (at once when the list is empty).
    void BeginBlockReads(std::vector<int> blocks, ImageBytes &buffer, std::function<void()> done);
    // Within the running changed-engine-data action: writes the listed
    // blocks of the image, each to the database memory and then the
    // working memory, in list order, then sends the remote update.
    void BeginBlockWrites(std::vector<int> blocks);
    // Within the running update module: writes the image into the memory
    // module up to the image length; ends with the module's own texts.
    void BeginModuleWrites();
    // The end address of the running database read.
    int32_t readEnd() const;
    void WriteNextBuffer();
    // tmrUnlockTimeout's handler: the time-out is one-shot, then the
    // response (whatever arrived) is processed.
    void tmrUnlockTimeout_Timer();

    // Waits through the sequencer's Delay; responses arriving meanwhile are
    // ignored (the monitor's unlock steps wait through here too).
    void Wait(int ms);
    bool isWaiting() const { return m_waiting; }

    // Engine fields read by UpdateProgress and EndUnlock.
    int32_t currentAddress() const { return m_currentAddress; }
    void setCurrentAddress(int32_t a) { m_currentAddress = a; }
    int16_t recordLength() const { return m_recordLength; }
    int16_t recordStride() const { return m_recordStride; }
    int16_t blocksToWrite() const { return m_blocksToWrite; }
    int16_t blocksDone() const { return m_blocksDone; }
    int16_t attempts() const { return m_attempts; }
    // Every try of the write that failed last was refused by the base in an
    // intact answer: it was not stored (rather than unknown).
    bool writeRefused() const { return m_writeRefused; }

private:
    enum class Source { Image, Module };
    struct Request {
        bool read = true;
        uint16_t memType = 0;
        int32_t address = 0;
        uint16_t count = 0;
        Source source = Source::Image;
    };

    void ReadStep();
    void WriteStep();
    void WriteFailed();
    void Send(const Request &r);
    void SendRead(uint16_t memType, int32_t address, uint16_t count);
    void SendWrite(uint16_t memType, int32_t address, uint16_t count, Source source);
    void SendModuleBlock();
    bool StartRecordWrite(int16_t code);
    bool StartRecordLoad(int16_t code);
    void FinishReads();
    void FinishRestore();
    void FinishEngineWrite();
    static bool IsDatabaseRead(int16_t step);
    // After a request that needed a repeat: wait until the line has been
    // quiet for `quietMs` (at most twice that).
    void SettleAfterRetry(int quietMs);
    // A pending cancel ends the action now; true when it did.
    bool CancelIfRequested();
    int WriteTimeoutMs() const;
    void Progress();
    void Debug(const QString &text);
    int32_t ModuleLength() const;
    bool IsActionStep(int16_t step) const;

    AppState &m_state;
    Host &m_host;
    frmComPort &m_com;
    Timer &m_tmrUnlockTimeout;
    SerialEngineCalls m_calls;

    int32_t m_currentAddress = 0;
    int16_t m_recordLength = 0;
    int16_t m_recordStride = 0;
    int16_t m_blocksToWrite = 0;
    int16_t m_blocksDone = 0;
    int16_t m_attempts = 0;
    Request m_last;
    bool m_waiting = false;
    bool m_writeRefused = false;
    // The running buffer read (null: reads go into the image).
    ImageBytes *m_readBuffer = nullptr;
    int32_t m_readEnd = 0;
    std::function<void()> m_readDone;
    std::function<void()> m_writesDone;
    std::vector<int> m_readList;  // BeginBlockReads: the blocks, and the next
    size_t m_readListNext = 0;
    std::vector<int> m_writeList; // BeginBlockWrites: the blocks in order
};
