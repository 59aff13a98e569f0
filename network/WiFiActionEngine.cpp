// SPDX-License-Identifier: GPL-3.0-or-later
#include "WiFiActionEngine.h"

#include "BaseKnowledge.h"

#include "Host.h"
#include "NetworkConstants.h"
#include "frmWiFi.h"

#include <algorithm>
#include <cmath>

using namespace PdiConst;

namespace {
const QString StatusPanel = QStringLiteral("Status");
const QString ProgressPanel = QStringLiteral("Progress");
const QString StatusPrefix = QStringLiteral("Status: ");

constexpr int RecordFlagStride = 2; // one 256-byte record is two 128-byte blocks
// Flag index of engine record 0; record n's flag is this plus 2n, e.g. record 3 is 0x11E00/128 + 6
// = 578.
constexpr int EngineFirstFlag = 0x11E00 / 128;
constexpr int TrainFirstFlag = 0x0B600 / 128;
// One flag per block of the whole image; StartImageWrite sets exactly this many.
constexpr int NetworkBlockFlags = AppConst::ImageSize / MemBlock; // 2048

// An answer's status byte; `missing` when the answer is too short to have one.
uint8_t StatusOf(const QByteArray &body, uint8_t missing)
{
    // Callers pick `missing`: memory answers pass 1 (any non-zero is a failure to retry), while
    // saves pass 2 so a short answer is not read as the "same data" status 1.
    return body.size() > StatusByte ? uint8_t(body[StatusByte]) : missing;
}
} // namespace

WiFiActionEngine::WiFiActionEngine(AppState &state, Host &host, frmWiFi &wifi)
    : m_state(state)
    , m_host(host)
    , m_wifi(wifi)
{
}

// ---------------------------------------------------------------- helpers

bool WiFiActionEngine::Admit(int16_t code, std::function<void()> start)
{
    // One operation at a time: a second one would take the first one's
    // answers (a load started by a tab during a backup, say). A start let
    // go by the settled link runs whatever the socket's state: a request
    // it cannot send ends by the time-out, with the buttons restored.
    if (m_releasing)
        return true;
    // Refused outright when there is no link or an operation is already running; the caller does
    // nothing.
    if (!m_wifi.IsConnected() || Running())
        return false;
    if (!m_wifi.Settling())
        return true;
    // The link is still settling: the start is parked (replacing any earlier parked one) and
    // LinkSettled runs it; false tells the caller not to start now.
    m_pendingStart = std::move(start);
    m_pendingCode = code;
    m_host.setPanel(StatusPanel, WiFiText::WaitingForLink, 0, true);
    m_host.setPanelBold(ProgressPanel, true);
    return false;
}

void WiFiActionEngine::LinkSettled()
{
    if (!m_pendingStart)
        return;
    // Moved out and cleared before running, since the start re-enters its own public method, whose
    // Admit passes while m_releasing is set.
    const std::function<void()> start = std::move(m_pendingStart);
    m_pendingStart = nullptr;
    m_releasing = true;
    start();
    m_releasing = false;
}

void WiFiActionEngine::Begin(int16_t code)
{
    // Each new operation gets a new generation, so a Retry pause or dialog still open from an
    // earlier one sees the change and sends nothing.
    ++m_generation;
    // -1 matches no answer byte, so Route drops record answers until a request sets the expected
    // record.
    m_expectedRecord = -1;
    m_actionCode = code;
    m_retryCount = 0;
    m_keyIconsOutOfReach = false;
}

RecordKind WiFiActionEngine::KindOfCode() const
{
    // Load and save codes are laid out as a first code plus the RecordKind value, e.g. LoadFirst +
    // 2 gives kind 2; non-load codes are taken as save offsets.
    const int16_t first = WiFiCode::IsLoad(m_actionCode) ? WiFiCode::LoadFirst : WiFiCode::SaveFirst;
    return static_cast<RecordKind>(m_actionCode - first);
}

int16_t WiFiActionEngine::KindNumberOfCode() const
{
    return PdiKinds::Of(KindOfCode()).number;
}

void WiFiActionEngine::Wait(int ms)
{
    // Only the outermost Wait clears m_waiting, so nested waits keep Route and ResponseTimeout
    // ignoring answers until all have returned; without a Delay callback there is no pause.
    const bool outer = !m_waiting;
    m_waiting = true;
    if (m_calls.Delay)
        m_calls.Delay(ms);
    if (outer)
        m_waiting = false;
}

bool WiFiActionEngine::Retry(const std::function<void()> &resend)
{
    // Counts resends of one request: at Attempts the operation gives up (false), so at most
    // Attempts − 1 resends go out, each after a longer pause (retry 2 waits twice RetryPauseMs).
    ++m_retryCount;
    if (m_retryCount >= Attempts)
        return false;
    m_host.appendDebug(WiFiText::RetryMark);
    const uint32_t generation = m_generation;
    Wait(m_retryCount * RetryPauseMs);
    // Cancelled or ended during the pause (and perhaps the same operation
    // started again): nothing of this one goes out any more.
    if (m_generation == generation)
        resend();
    return true;
}

QByteArray WiFiActionEngine::ImageBytesAt(int32_t address, int count) const
{
    // Addresses outside the image are sent as erased bytes (0xFF).
    QByteArray data(count, char(0xFF));
    for (int i = 0; i < count; ++i) {
        const int32_t a = address + i;
        if (a >= 0 && a < AppConst::ImageSize)
            data[i] = char(m_state.image[a]);
    }
    return data;
}

// ---------------------------------------------------------------- requests

void WiFiActionEngine::SendMemory(uint8_t op, uint8_t area, int32_t address, const QByteArray &data)
{
    // A read asks for one full block and sends no data; a write's length is its data size, of
    // which byte 10 keeps only the low 8 bits.
    const int n = op == MemRead ? MemBlock : int(data.size());
    QByteArray body(MemHeaderLength, '\0');
    body[0] = char(CmdMemory);
    body[1] = 0;
    body[2] = char(op);
    body[3] = 0;
    body[4] = char(MemByte4);
    for (int i = 0; i < 4; ++i)
        body[5 + i] = char((uint32_t(address) >> (8 * i)) & 0xFF);
    body[9] = char(area);
    body[10] = char(n);
    if (op == MemWrite)
        body += data;
    m_wifi.SendRequest(body);
}

void WiFiActionEngine::WiFi_SendReadMemory(int32_t address)
{
    SendMemory(MemRead, AreaDatabase, address, {});
}

void WiFiActionEngine::WiFi_SendWriteMemory(int32_t address, int count)
{
    SendMemory(MemWrite, AreaDatabase, address, ImageBytesAt(address, count));
}

void WiFiActionEngine::WiFi_SendWriteMemoryModule(int32_t address, int count, const uint8_t *data, int size)
{
    // Bytes past the end of the source are sent erased rather than read.
    QByteArray block(count, char(0xFF));
    for (int i = 0; i < count; ++i) {
        const int32_t a = address + i;
        if (a >= 0 && a < size)
            block[i] = char(data[a]);
    }
    SendMemory(MemWrite, AreaModule, address, block);
}

void WiFiActionEngine::WiFi_GetRecord(int16_t index)
{
    // Route compares this with answer byte 1, so only the low 8 bits of the record number can be
    // checked.
    m_expectedRecord = index & 0xFF;
    m_wifi.SendRequest(PdiRecordCodec::GetRequest(PdiKinds::Of(KindOfCode()).command, index));
}

void WiFiActionEngine::WiFi_SetRecord(int16_t index, int16_t kindNumber)
{
    // The packet is built from the record as it stands in the image now, so edits made before the
    // save are what goes out.
    m_codec.TranslateBasedataToStruct(m_state.image, index, kindNumber);
    if (PdiRecordCodec::KeyIconsOutOfReach(m_state.image, index, kindNumber))
        m_keyIconsOutOfReach = true;
    m_expectedRecord = index & 0xFF;
    // The exact packet is kept: SetUnanswered records it on a time-out, and SameAsUnanswered
    // compares a later repeat of it against that.
    m_lastSet = m_codec.BuildSetPacket(index, kindNumber);
    m_wifi.SendRequest(m_lastSet);
}

// ---------------------------------------------------------------- backup

void WiFiActionEngine::WiFi_DatabaseBackup()
{
    if (!Admit(WiFiCode::Backup, [this] { WiFi_DatabaseBackup(); }))
        return;
    // A backup reads the whole image whatever length was loaded before; imageLength is also the
    // progress denominator.
    m_currentAddress = 0;
    m_state.imageLength = AppConst::ImageSize;
    Begin(WiFiCode::Backup);
    WiFi_SendReadMemory(0);
    UpdateProgress(0);
}

bool WiFiActionEngine::StoreMemoryAnswer(const QByteArray &body, ImageBytes &into)
{
    // A non-zero or missing status, or fewer bytes than a full block, re-reads the same address;
    // after the last attempt the operation ends as a read failure.
    if (StatusOf(body, 1) != 0 || body.size() < MemDataOffset + MemBlock) {
        if (!Retry([this] { WiFi_SendReadMemory(m_currentAddress); }))
            WiFiEnd(WiFiText::ReadFailedMessage, WiFiText::ReadFailedStatus, false);
        return false;
    }
    // Reset per good block, so Attempts limits the tries of each block, not of the whole read.
    m_retryCount = 0;
    for (int i = 0; i < MemBlock; ++i) {
        const int32_t a = m_currentAddress + i;
        if (a >= 0 && a < AppConst::ImageSize)
            into[a] = uint8_t(body[MemDataOffset + i]);
    }
    m_currentAddress += MemBlock;
    UpdateProgress(m_currentAddress);
    return true;
}

void WiFiActionEngine::WiFi_DatabaseBackupReceiveData(const QByteArray &body)
{
    if (!StoreMemoryAnswer(body, m_state.image))
        return;
    if (m_currentAddress < m_state.imageLength) {
        WiFi_SendReadMemory(m_currentAddress);
        return;
    }
    bool saved = false;
    // The dialog runs a nested loop: m_waiting makes Route drop answers meanwhile, and the
    // generation shows whether a cancel or time-out ended this backup in the meantime.
    const uint32_t generation = m_generation;
    {
        // The save dialog keeps the loop running; nothing that arrives
        // meanwhile belongs to this backup.
        const bool outer = !m_waiting;
        m_waiting = true;
        saved = m_calls.SaveDatabaseFile && m_calls.SaveDatabaseFile();
        if (outer)
            m_waiting = false;
    }
    if (m_generation != generation)
        return; // ended or cancelled while the dialog was up
    if (saved)
        WiFiEnd(WiFiText::DatabaseSaved, WiFiText::DownloadDone, true);
    else
        WiFiEnd(QString(), WiFiText::Cancelled, false);
}

// ---------------------------------------------------------------- reads into a buffer

void WiFiActionEngine::BeginBufferRead(ImageBytes &buffer, int32_t end, int16_t code, std::function<void()> done)
{
    m_readBuffer = &buffer;
    // At least one block is read and never past the image, e.g. an end of 0 still reads one block.
    m_readEnd = std::clamp<int32_t>(end, MemBlock, AppConst::ImageSize);
    m_readDone = std::move(done);
    m_currentAddress = 0;
    Begin(code);
    WiFi_SendReadMemory(0);
    UpdateProgress(0);
}

void WiFiActionEngine::WiFi_BufferReadReceiveData(const QByteArray &body)
{
    if (!m_readBuffer || !StoreMemoryAnswer(body, *m_readBuffer))
        return;
    if (m_currentAddress < m_readEnd) {
        WiFi_SendReadMemory(m_currentAddress);
        return;
    }
    m_readBuffer = nullptr;
    // Taken out and cleared before it runs, so the continuation can start another read or write
    // that sets its own callback.
    auto done = std::move(m_readDone);
    m_readDone = nullptr;
    if (done)
        done();
    else
        WiFiEnd(QString(), WiFiText::DownloadDone, true);
}

// ---------------------------------------------------------------- restore, update modules

void WiFiActionEngine::StartImageWrite(int16_t code)
{
    // Every block is flagged, so WriteNextBuffer skips none and the whole length up to imageLength
    // is written.
    std::fill_n(m_state.blockFlags.begin(), NetworkBlockFlags, true);
    m_currentAddress = 0;
    Begin(code);
    // False only when the limit is 0 or no block within it is flagged.
    if (!WriteNextBuffer()) {
        // Nothing in the image to write: done at once rather than waiting
        // for a cancel.
        if (code == WiFiCode::Restore)
            RestoreWritesDone();
        else
            WiFiEnd(WiFiText::ModuleWritten, WiFiText::ModuleDone, true);
        return;
    }
    UpdateProgress(0);
}

void WiFiActionEngine::RestoreWritesDone()
{
    // A continuation set by BeginRestoreWrites replaces the normal end message; it is cleared
    // first so it runs once.
    auto done = std::move(m_writesDone);
    m_writesDone = nullptr;
    if (done)
        done();
    else
        WiFiEnd(WiFiText::DatabaseRestored, WiFiText::RestoreDone, true);
}

void WiFiActionEngine::WiFi_DatabaseRestore()
{
    if (!Admit(WiFiCode::Restore, [this] { WiFi_DatabaseRestore(); }))
        return;
    // A restore from its button ends normally, not through a continuation left by a chained
    // restore.
    m_writesDone = nullptr;
    // The whole image goes, whatever the file covered.
    m_state.imageLength = AppConst::ImageSize;
    StartImageWrite(WiFiCode::Restore);
}

void WiFiActionEngine::BeginRestoreWrites(std::function<void()> done)
{
    m_readBuffer = nullptr;
    m_writesDone = std::move(done);
    m_state.imageLength = AppConst::ImageSize;
    StartImageWrite(WiFiCode::Restore);
}

void WiFiActionEngine::BeginModuleWrites()
{
    m_readBuffer = nullptr;
    m_writesDone = nullptr;
    StartImageWrite(WiFiCode::BaseModule);
}

void WiFiActionEngine::WiFi_MakeHxModule()
{
    if (Admit(WiFiCode::HxModule, [this] { WiFi_MakeHxModule(); }))
        StartImageWrite(WiFiCode::HxModule);
}

void WiFiActionEngine::WiFi_MakeBaseModule()
{
    if (Admit(WiFiCode::BaseModule, [this] { WiFi_MakeBaseModule(); }))
        StartImageWrite(WiFiCode::BaseModule);
}

bool WiFiActionEngine::WriteNextBuffer()
{
    // Writes stop at imageLength (capped to the image); unflagged blocks are stepped over a block
    // at a time.
    const int32_t limit = std::min<int32_t>(m_state.imageLength, AppConst::ImageSize);
    if (m_currentAddress < 0)
        m_currentAddress = 0;
    while (m_currentAddress < limit && !m_state.blockFlags[m_currentAddress / MemBlock])
        m_currentAddress += MemBlock;
    if (m_currentAddress >= limit)
        return false;
    // Module builds write the image to the module area with out-of-image bytes sent erased; a
    // restore writes the database area.
    if (m_actionCode == WiFiCode::HxModule || m_actionCode == WiFiCode::BaseModule) {
        WiFi_SendWriteMemoryModule(m_currentAddress, MemBlock, m_state.image.data(), AppConst::ImageSize);
    } else {
        WiFi_SendWriteMemory(m_currentAddress, MemBlock);
    }
    return true;
}

void WiFiActionEngine::ImageBlockWritten(const QString &message, const QString &status)
{
    m_retryCount = 0;
    // Moves past the confirmed block; WriteNextBuffer then skips any unflagged ones.
    m_currentAddress += MemBlock;
    UpdateProgress(m_currentAddress);
    if (WriteNextBuffer())
        return;
    // A restore ends through RestoreWritesDone so a chained continuation can take over.
    if (m_actionCode == WiFiCode::Restore)
        RestoreWritesDone();
    else
        WiFiEnd(message, status, true);
}

void WiFiActionEngine::WiFi_DatabaseRestoreReceiveData(const QByteArray &body)
{
    // Any failure resends the same block, since m_currentAddress has not moved.
    if (StatusOf(body, 1) != 0) {
        if (!Retry([this] { WiFi_SendWriteMemory(m_currentAddress, MemBlock); }))
            WiFiEnd(WiFiText::WriteFailedMessage, WiFiText::WriteFailedStatus, false);
        return;
    }
    ImageBlockWritten(WiFiText::DatabaseRestored, WiFiText::RestoreDone);
}

void WiFiActionEngine::WiFi_MakeModuleReceiveData(const QByteArray &body)
{
    if (StatusOf(body, 1) != 0) {
        // A failure on the very first block means no module answers, so there is no retry; later
        // failures are retried with WriteNextBuffer at the unchanged address.
        if (m_currentAddress == 0) {
            WiFiEnd(WiFiText::ModuleMissingMessage, WiFiText::WriteFailedStatus, false);
            return;
        }
        if (!Retry([this] { WriteNextBuffer(); }))
            WiFiEnd(WiFiText::ModuleLooseMessage, WiFiText::WriteFailedStatus, false);
        return;
    }
    ImageBlockWritten(WiFiText::ModuleWritten, WiFiText::ModuleDone);
}

// ---------------------------------------------------------------- engine module

void WiFiActionEngine::SendModuleBlock()
{
    // Length is capped to the buffer; the block is the remainder, e.g. with 128-byte blocks,
    // length 300 at address 256 sends 44 bytes.
    const int32_t length = std::clamp<int32_t>(m_state.moduleLength, 0, int32_t(m_state.moduleBuffer.size()));
    const int count = std::clamp<int32_t>(length - m_currentAddress, 0, MemBlock);
    WiFi_SendWriteMemoryModule(m_currentAddress, count,
                               reinterpret_cast<const uint8_t *>(m_state.moduleBuffer.constData()), length);
}

void WiFiActionEngine::WiFi_WriteEngineModule()
{
    if (!Admit(WiFiCode::EngineModule, [this] { WiFi_WriteEngineModule(); }))
        return;
    Begin(WiFiCode::EngineModule);
    m_currentAddress = 0;
    // Both the declared length and the buffer must be non-empty, since the smaller one is what
    // gets written.
    if (std::min<int32_t>(m_state.moduleLength, int32_t(m_state.moduleBuffer.size())) <= 0) {
        // Nothing compiled: there is no module to write.
        WiFiEnd(WiFiText::ModuleMissingMessage, WiFiText::WriteFailedStatus, false);
        return;
    }
    SendModuleBlock();
    UpdateProgress(0);
}

void WiFiActionEngine::WiFi_WriteEngineModuleReceiveData(const QByteArray &body)
{
    if (StatusOf(body, 1) != 0) {
        if (m_currentAddress == 0) {
            WiFiEnd(WiFiText::ModuleMissingMessage, WiFiText::WriteFailedStatus, false);
            return;
        }
        if (!Retry([this] { SendModuleBlock(); }))
            WiFiEnd(WiFiText::ModuleLooseMessage, WiFiText::WriteFailedStatus, false);
        return;
    }
    // Advances a full block even after a short last block, so the address reaching the length ends
    // the write.
    m_currentAddress += MemBlock;
    m_retryCount = 0;
    UpdateProgress(m_currentAddress);
    const int32_t length = std::min<int32_t>(m_state.moduleLength, int32_t(m_state.moduleBuffer.size()));
    if (m_currentAddress >= length) {
        m_host.appendDebug(WiFiText::LastBlockMark);
        WiFiEnd(WiFiText::EngineModuleWritten, WiFiText::EngineModuleDone, true);
        return;
    }
    m_host.appendDebug(WiFiText::BlockMark);
    SendModuleBlock();
}

// ---------------------------------------------------------------- record loads

void WiFiActionEngine::WiFi_LoadData(RecordKind kind)
{
    if (!Admit(int16_t(WiFiCode::LoadFirst + int(kind)), [this, kind] { WiFi_LoadData(kind); }))
        return;
    Begin(int16_t(WiFiCode::LoadFirst + int(kind)));
    // Engines and trains fetch their head sentinel (100) too.
    m_lastRecordIndex = kind == RecordKind::Engine || kind == RecordKind::Train ? 100
                        : kind == RecordKind::Base                                ? 0
                                                                                  : 99;
    m_recordIndex = 0;
    WiFi_GetRecord(0);
    UpdateProgress(0);
}

void WiFiActionEngine::WiFi_LoadRecordReceiveData(const QByteArray &body)
{
    const int16_t kindNumber = KindNumberOfCode();
    // An answer the codec cannot parse is treated like a failed one and asked for again.
    if (StatusOf(body, 1) != 0 || !m_codec.ParseAnswer(kindNumber, body)) {
        if (!Retry([this] { WiFi_GetRecord(m_recordIndex); }))
            WiFiEnd(WiFiText::ReadFailedMessage, WiFiText::ReadFailedStatus, false);
        return;
    }
    m_retryCount = 0;
    // Stored under the full index; Route has already checked that the answer's low 8 bits match
    // it.
    m_codec.TranslateStructToBasedata(m_state.image, m_recordIndex, kindNumber);
    ++m_recordIndex;
    UpdateProgress(m_recordIndex);
    // Past the last index the whole kind has been read, and WiFiEnd marks it loaded.
    if (m_recordIndex > m_lastRecordIndex) {
        WiFiEnd(QString(), WiFiText::DownloadDone, true);
        return;
    }
    WiFi_GetRecord(m_recordIndex);
}

// ---------------------------------------------------------------- record saves

bool WiFiActionEngine::FlaggedRecord(int16_t index) const
{
    // Only engine and train saves call this; any other kind would read the train flags.
    const int first = KindOfCode() == RecordKind::Engine ? EngineFirstFlag : TrainFirstFlag;
    return m_state.blockFlags[first + RecordFlagStride * index];
}

void WiFiActionEngine::WiFi_WriteData(RecordKind kind)
{
    int number = 0;
    switch (kind) {
    // Engines and trains send their flagged records, and the base always record 0, so these send 0
    // here.
    case RecordKind::Acc: number = m_state.currentAcc; break;
    case RecordKind::Switch: number = m_state.currentSwitch; break;
    case RecordKind::Route: number = m_state.currentRoute; break;
    default: break;
    }
    WiFi_WriteData(kind, number);
}

void WiFiActionEngine::WiFi_WriteData(RecordKind kind, int number)
{
    if (!Admit(int16_t(WiFiCode::SaveFirst + int(kind)), [this, kind, number] { WiFi_WriteData(kind, number); }))
        return;
    Begin(int16_t(WiFiCode::SaveFirst + int(kind)));
    m_recordsWritten = 0;
    m_recordIndex = 0;
    if (kind == RecordKind::Engine || kind == RecordKind::Train) {
        m_recordsToWrite = 0;
        // Counted up front: it is the progress denominator and tells the answer handler when the
        // save is complete.
        for (int16_t n = 0; n < RecordMap::EditorRecords; ++n)
            m_recordsToWrite += FlaggedRecord(n) ? 1 : 0;
        if (m_recordsToWrite == 0) {
            // Nothing flagged: nothing to send, and nothing failed.
            WiFiEnd(QString(), WiFiText::UpdateDone, true);
            return;
        }
        WriteNextRecord();
        UpdateProgress(0);
        return;
    }
    m_recordsToWrite = 1;
    m_recordIndex = kind == RecordKind::Base ? 0 : int16_t(number);
    // A negative number, or one RecordMap places at no address, ends the save as failed before
    // anything is sent.
    if (number < 0 || RecordMap::RecordAddress(kind, m_recordIndex) < 0) {
        // A record number outside the kind's table names no record.
        WiFiEnd(WiFiText::SaveFailedMessage, WiFiText::SaveFailedStatus, false);
        return;
    }
    WiFi_SetRecord(m_recordIndex, PdiKinds::Of(kind).number);
    UpdateProgress(0);
}

void WiFiActionEngine::WriteNextRecord()
{
    // Skips unflagged records; flags cleared during the save are skipped too.
    while (m_recordIndex < RecordMap::EditorRecords && !FlaggedRecord(m_recordIndex))
        ++m_recordIndex;
    if (m_recordIndex >= RecordMap::EditorRecords) {
        // The flags changed under a running save; what was flagged is sent.
        WiFiEnd(QString(), WiFiText::UpdateDone, true);
        return;
    }
    WiFi_SetRecord(m_recordIndex, KindNumberOfCode());
}

void WiFiActionEngine::WiFi_SaveRecordReceiveData(const QByteArray &body)
{
    uint8_t status = StatusOf(body, 2);
    const RecordKind kind = KindOfCode();
    // Putting a record back that the base already holds is done, not failed.
    if (status == 1 && m_restoring)
        status = 0;
    // The same set went out before and its answer was lost: the base took
    // it then, and says so now.
    if (status == 1 && m_knowledge && m_knowledge->SameAsUnanswered(kind, m_recordIndex, m_lastSet))
        status = 0;
    // Status 1 left standing ends the save: the base already holds those bytes.
    if (status == 1) {
        WiFiEnd(WiFiText::SameDataMessage, WiFiText::SameDataStatus, false);
        return;
    }
    if (status != 0) {
        if (!Retry([this] { WiFi_SetRecord(m_recordIndex, KindNumberOfCode()); }))
            WiFiEnd(WiFiText::SaveFailedMessage, WiFiText::SaveFailedStatus, false);
        return;
    }
    // Reset per record so Attempts counts the tries of each set.
    m_retryCount = 0;
    if (m_knowledge)
        m_knowledge->Answered(kind, m_recordIndex);
    // Keys 12 and 14 as the module keeps them, whatever the copy asked for.
    PdiRecordCodec::KeepKeyIconsAsStored(m_state.image, m_recordIndex, KindNumberOfCode());
    ++m_recordsWritten;
    ++m_recordIndex;
    UpdateProgress(m_recordIndex);
    if (m_recordsWritten >= m_recordsToWrite) {
        // The key-icon notice shows only if some record sent had icons a save cannot carry, and
        // never during a restore.
        const bool notice = m_keyIconsOutOfReach && !m_restoring;
        WiFiEnd(notice ? WiFiText::KeyIconsNeedSerial : QString(), WiFiText::UpdateDone, true);
        return;
    }
    WriteNextRecord();
}

// ---------------------------------------------------------------- routing, time-out, cancel

void WiFiActionEngine::SetUnanswered()
{
    // Only a save with a request outstanding and a built packet is recorded, so a later identical
    // set answered with 1 can count as taken.
    if (m_knowledge && WiFiCode::IsSave(m_actionCode) && m_expectedRecord >= 0 && !m_lastSet.isEmpty())
        m_knowledge->SetUnanswered(KindOfCode(), m_recordIndex, m_lastSet);
}

bool WiFiActionEngine::Route(const QByteArray &body)
{
    // While a pause, dialog or message box runs, every answer is refused; the caller sees false.
    if (m_waiting || body.isEmpty())
        return false;
    const uint8_t cmd = uint8_t(body[0]);
    const int16_t code = m_actionCode;
    void (WiFiActionEngine::*handler)(const QByteArray &) = nullptr;
    if (cmd == CmdMemory) {
        switch (code) {
        case WiFiCode::Backup: handler = &WiFiActionEngine::WiFi_DatabaseBackupReceiveData; break;
        case WiFiCode::Restore: handler = &WiFiActionEngine::WiFi_DatabaseRestoreReceiveData; break;
        case WiFiCode::HxModule:
        case WiFiCode::BaseModule: handler = &WiFiActionEngine::WiFi_MakeModuleReceiveData; break;
        case WiFiCode::EngineModule: handler = &WiFiActionEngine::WiFi_WriteEngineModuleReceiveData; break;
        case WiFiCode::ReadDatabase:
        case WiFiCode::SafetyBackup:
        case WiFiCode::ReadBack: handler = &WiFiActionEngine::WiFi_BufferReadReceiveData; break;
        default: break;
        }
    } else if ((WiFiCode::IsLoad(code) || WiFiCode::IsSave(code)) && cmd == PdiKinds::Of(KindOfCode()).command) {
        // A late or repeated answer for another record would be stored in
        // (or counted for) the one asked for; the time-out keeps running
        // for the real answer.
        if (body.size() < 2 || uint8_t(body[1]) != m_expectedRecord) {
            m_host.appendDebug(WiFiText::DroppedMark);
            return false;
        }
        handler = WiFiCode::IsLoad(code) ? &WiFiActionEngine::WiFi_LoadRecordReceiveData
                                         : &WiFiActionEngine::WiFi_SaveRecordReceiveData;
    }
    if (!handler)
        return false;
    // The time-out stops only for an accepted answer; dropped ones leave it running for the real
    // one.
    m_wifi.StopResponseTimeout();
    (this->*handler)(body);
    return true;
}

void WiFiActionEngine::ResponseTimeout()
{
    // A time-out during a nested wait, or with nothing running, is ignored.
    if (m_waiting || !Active())
        return;
    // The answer may still come: the link settles before the next request.
    m_wifi.BeginSettle();
    SetUnanswered();
    WiFiEnd(WiFiText::NoResponseMessage, WiFiText::NoResponseStatus, false);
}

void WiFiActionEngine::Cancel()
{
    const int16_t code = m_actionCode;
    // A parked load that never started still counts, so its loading popup is closed too.
    bool load = WiFiCode::IsLoad(code);
    if (m_pendingStart) {
        load = load || WiFiCode::IsLoad(m_pendingCode);
        m_pendingStart = nullptr;
    }
    // A request of the cancelled operation may still be answered.
    if (Active()) {
        m_wifi.BeginSettle();
        SetUnanswered();
    }
    // The new generation stops any Retry pause or dialog still open; None (not Ended) hides the
    // progress display.
    ++m_generation;
    m_expectedRecord = -1;
    m_actionCode = WiFiCode::None;
    m_readBuffer = nullptr;
    m_readDone = nullptr;
    m_writesDone = nullptr;
    m_wifi.StopResponseTimeout();
    UpdateProgress(m_currentAddress);
    if (load)
        m_host.unloadLoadingPopup();
    // Only a load that had started can have left records half-read, so only it clears the loaded
    // mark.
    if (WiFiCode::IsLoad(code)) {
        // Some records are new, some are from before: the kind must be read
        // again before anything is edited or saved from it.
        const RecordKind kind = static_cast<RecordKind>(code - WiFiCode::LoadFirst);
        m_state.setLoaded(kind, false);
        if (m_calls.InitData)
            m_calls.InitData(kind);
    }
    if (WiFiCode::IsRunning(code) && m_calls.Cancelled)
        m_calls.Cancelled(code);
}

// ---------------------------------------------------------------- end, progress

void WiFiActionEngine::WiFiEnd(const QString &givenMessage, const QString &status, bool success)
{
    // Captured before the code is set to Ended, since the kind-specific steps below depend on it.
    const int16_t code = m_actionCode;
    m_readBuffer = nullptr;
    m_readDone = nullptr;
    m_writesDone = nullptr;
    // The EndMessage callback may replace the text; its result is both shown and passed to
    // ActionEnded.
    const QString message = m_calls.EndMessage ? m_calls.EndMessage(givenMessage, status, success) : givenMessage;
    // Bumped before the message box's nested loop, so answers and waits of this operation are
    // finished with by then.
    ++m_generation;
    m_expectedRecord = -1;
    // The status panel text after the end; with no status the message is shown instead.
    m_lastStatus = status.isEmpty() ? message : status;
    if (WiFiCode::IsLoad(code))
        m_host.unloadLoadingPopup();
    if (!message.isEmpty()) {
        const bool outer = !m_waiting;
        m_waiting = true;
        m_host.messageBox(message, QString::fromLatin1(AppConst::AppTitle),
                          success ? MsgIcon::None : MsgIcon::Critical);
        if (outer)
            m_waiting = false;
    }
    if (WiFiCode::IsLoad(code)) {
        const RecordKind kind = static_cast<RecordKind>(code - WiFiCode::LoadFirst);
        m_state.setLoaded(kind, success);
        if (m_calls.InitData)
            m_calls.InitData(kind);
    } else if (WiFiCode::IsSave(code)) {
        if (m_calls.ReadAllResult)
            m_calls.ReadAllResult(static_cast<RecordKind>(code - WiFiCode::SaveFirst), success);
    }
    // Ended, unlike None, keeps the panel active and shows "Status: " with the last status.
    m_actionCode = WiFiCode::Ended;
    UpdateProgress(m_currentAddress);
    if (m_calls.RestoreButtons)
        m_calls.RestoreButtons();
    if (m_calls.ActionEnded)
        m_calls.ActionEnded(message, status, success);
}

double WiFiActionEngine::ProgressPercent(int32_t value) const
{
    const int16_t code = m_actionCode;
    const double v = value;
    // Codes from Backup through BaseModule measure addresses against imageLength, e.g. 65536 of
    // 262144 gives 25.
    if (code >= WiFiCode::Backup && code <= WiFiCode::BaseModule)
        return m_state.imageLength > 0 ? v / m_state.imageLength * 100.0 : 0.0;
    if (WiFiCode::IsBufferRead(code))
        return m_readEnd > 0 ? v / m_readEnd * 100.0 : 0.0;
    if (WiFiCode::IsLoad(code))
        return v; // the next record index itself
    if (WiFiCode::IsSave(code))
        return m_recordsToWrite > 0 ? double(m_recordsWritten) / m_recordsToWrite * 100.0 : 0.0;
    if (code == WiFiCode::EngineModule) {
        // The module length is rounded up to whole blocks, since the address advances a full block
        // after the last one, e.g. 300 becomes 384 with 128-byte blocks.
        const int32_t whole = (std::max<int32_t>(0, m_state.moduleLength) + MemBlock - 1) / MemBlock * MemBlock;
        return whole > 0 ? v / whole * 100.0 : 0.0;
    }
    return 0.0;
}

void WiFiActionEngine::UpdateProgress(int32_t value)
{
    const int16_t code = m_actionCode;
    const QString text = code == WiFiCode::Ended ? StatusPrefix + m_lastStatus : WiFiText::StatusText(code);
    // Ended still counts as active, so the final status stays in bold with the percentage shown.
    const bool active = code != WiFiCode::None;
    // Halves round to even.
    m_host.setPercent(int(std::nearbyint(std::max(0.0, ProgressPercent(value)))));
    m_host.setPanel(StatusPanel, text, 0, active);
    m_host.setPanelBold(ProgressPanel, active);
    m_host.setPercentVisible(active);
}
