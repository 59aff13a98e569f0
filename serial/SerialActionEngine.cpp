// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialActionEngine.h"

#include "ActionCodes.h"
#include "AppState.h"
#include "Clock.h"
#include "Host.h"
#include "RecordMap.h"
#include "SerialConstants.h"
#include "frmComPort.h"

#include <algorithm>
#include <span>

using namespace SerialConst;

namespace {

QString Hex2(uint8_t b)
{
    constexpr char digits[] = "0123456789ABCDEF";
    const QChar text[2] = {QLatin1Char(digits[b >> 4]), QLatin1Char(digits[b & 0x0F])};
    return QString(text, 2);
}

} // namespace

SerialActionEngine::SerialActionEngine(AppState &state, Host &host, frmComPort &com,
                                       Timer &tmrUnlockTimeout)
    : m_state(state)
    , m_host(host)
    , m_com(com)
    , m_tmrUnlockTimeout(tmrUnlockTimeout)
{
}

// ---------------------------------------------------------------- helpers

void SerialActionEngine::Debug(const QString &text)
{
    m_host.appendDebug(text);
}

void SerialActionEngine::Progress()
{
    if (m_calls.UpdateProgress)
        m_calls.UpdateProgress(m_currentAddress);
}

void SerialActionEngine::End(const QString &message, const QString &status, bool success)
{
    if (m_calls.EndUnlock)
        m_calls.EndUnlock(message, status, success);
}

void SerialActionEngine::Wait(int ms)
{
    const bool outer = !m_waiting;
    m_waiting = true;
    if (m_calls.Delay)
        m_calls.Delay(ms);
    if (outer)
        m_waiting = false;
}

int32_t SerialActionEngine::ModuleLength() const
{
    // Never past what the buffer really holds.
    return std::clamp<int32_t>(m_state.moduleLength, 0, static_cast<int32_t>(m_state.moduleBuffer.size()));
}

bool SerialActionEngine::IsActionStep(int16_t step) const
{
    // 0/1 are idle (unless an unlock retry is pending), 15 is the lock-down
    // after an action already ended and 22/23 the monitor's return of a
    // base from 57600: a cancel then has nothing left to cancel.
    if (step == 1)
        return m_calls.UnlockRetryPending && m_calls.UnlockRetryPending();
    return step >= 2 && step != 15 && step != RecoveryStep::MonitorLowSpeed
           && step != RecoveryStep::MonitorEndUnlock;
}

bool SerialActionEngine::CancelIfRequested()
{
    if (!m_state.cancelRequest)
        return false;
    m_state.cancelRequest = false;
    End(QString(), EngineText::Cancelled, false);
    m_currentAddress = 0;
    int32_t zero = 0;
    if (m_calls.UpdateProgress)
        m_calls.UpdateProgress(zero);
    return true;
}

void SerialActionEngine::SettleAfterRetry(int quietMs)
{
    // The answer to the repeat may still come: the base had the request
    // twice, and the answer taken may have been the first one's, late. The
    // line must stay quiet for as long as the request's own time-out (the
    // longest the base may take to begin an answer), and a line that never
    // falls quiet is given up on at twice that: then the next request's
    // purge throws the rest away. The bytes are read and thrown away while
    // waiting, so the quiet is measured where they really arrive.
    m_com.ComPort_BeginDiscard();
    const int bound = 2 * quietMs;
    int waited = 0;
    while (waited < bound) {
        const int64_t quiet = m_com.ComPort_QuietMs();
        if (quiet >= quietMs)
            break;
        const int slice = static_cast<int>(std::min<int64_t>(quietMs - quiet, bound - waited));
        Wait(slice);
        waited += slice;
    }
    m_com.ComPort_EndDiscard();
}

int SerialActionEngine::WriteTimeoutMs() const
{
    return m_host.isChecked(HighSpeedControl()) ? WriteTimeoutHighMs : WriteTimeoutLowMs;
}

void SerialActionEngine::Send(const Request &r)
{
    m_last = r;
    if (r.read) {
        m_com.ComPort_SendDataRead(r.memType, r.address, r.count);
        return;
    }
    if (r.source == Source::Module) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(m_state.moduleBuffer.constData());
        m_com.ComPort_SendDataWrite(r.memType, r.address, r.count,
                                    std::span<const uint8_t>(bytes, static_cast<size_t>(ModuleLength())));
    } else {
        m_com.ComPort_SendDataWrite(r.memType, r.address, r.count,
                                    std::span<const uint8_t>(m_state.image));
    }
}

void SerialActionEngine::SendRead(uint16_t memType, int32_t address, uint16_t count)
{
    Send(Request{true, memType, address, count, Source::Image});
}

void SerialActionEngine::SendWrite(uint16_t memType, int32_t address, uint16_t count, Source source)
{
    Send(Request{false, memType, address, count, source});
}

void SerialActionEngine::SendModuleBlock()
{
    const int32_t rest = ModuleLength() - m_currentAddress;
    SendWrite(MemModule, m_currentAddress, static_cast<uint16_t>(std::clamp(rest, 0, BlockSize)),
              Source::Module);
}

void SerialActionEngine::tmrUnlockTimeout_Timer()
{
    m_tmrUnlockTimeout.setEnabled(false);
    ProcessRxData();
}

// ---------------------------------------------------------------- start

bool SerialActionEngine::StartRecordLoad(int16_t code)
{
    const auto region = LoadRegions::ForCode(code);
    if (!region)
        return false;
    m_state.serialStep = code == ActionCode::LoadEngine ? 12 : 13;
    m_currentAddress = region->start;
    m_recordLength = region->recordLength;
    m_recordStride = region->stride;
    SendRead(MemRam, m_currentAddress, static_cast<uint16_t>(m_recordLength));
    return true;
}

bool SerialActionEngine::StartRecordWrite(int16_t code)
{
    const RecordKind kind = ActionCode::KindOf(code);
    if (kind == RecordKind::Engine)
        return false; // engines go by block flags
    // The record the save was clicked for, not the one shown now.
    const int number = kind == RecordKind::Base ? 0 : m_state.writeNumber;
    // A record number outside the kind's table would write elsewhere in
    // the base's memory; such a write is not started.
    const int address = RecordMap::RecordAddress(kind, number);
    if (address < 0)
        return false;
    m_state.serialStep = 10;
    m_currentAddress = address;
    m_recordLength = static_cast<int16_t>(RecordMap::Area(kind).transferLength);
    m_blocksToWrite = 1;
    m_blocksDone = 0;
    SendWrite(MemNvm, m_currentAddress, static_cast<uint16_t>(m_recordLength), Source::Image);
    return true;
}

bool SerialActionEngine::IsDatabaseRead(int16_t step)
{
    return step == 6 || step == BufferReadStep::SafetyBackup || step == BufferReadStep::ReadBack;
}

int32_t SerialActionEngine::readEnd() const
{
    return m_readBuffer ? m_readEnd : m_state.imageLength;
}

void SerialActionEngine::BeginBufferRead(ImageBytes &buffer, int32_t end, int16_t step, std::function<void()> done)
{
    m_readBuffer = &buffer;
    m_readEnd = std::clamp<int32_t>(end, BlockSize, AppConst::ImageSize);
    m_readDone = std::move(done);
    m_attempts = 0;
    m_state.serialStep = step;
    m_currentAddress = 0;
    SendRead(MemNvm, 0, BlockSize);
    Progress();
}

void SerialActionEngine::BeginBlockReads(std::vector<int> blocks, ImageBytes &buffer, std::function<void()> done)
{
    if (blocks.empty()) {
        if (done)
            done();
        return;
    }
    m_readList = std::move(blocks);
    m_readListNext = 1;
    m_readBuffer = &buffer;
    m_readEnd = AppConst::ImageSize;
    m_readDone = std::move(done);
    m_attempts = 0;
    m_state.serialStep = 6;
    m_currentAddress = m_readList.front() * BlockSize;
    SendRead(MemNvm, m_currentAddress, BlockSize);
    Progress();
}

void SerialActionEngine::BeginBlockWrites(std::vector<int> blocks)
{
    m_readBuffer = nullptr;
    m_readList.clear();
    m_writeList = std::move(blocks);
    m_attempts = 0;
    m_state.serialStep = 8;
    m_blocksToWrite = static_cast<int16_t>(m_writeList.size());
    m_blocksDone = 0;
    WriteNextBuffer();
    if (m_state.serialStep == 8)
        Progress();
}

void SerialActionEngine::BeginRestoreWrites(std::function<void()> done)
{
    m_readBuffer = nullptr;
    m_writesDone = std::move(done);
    m_attempts = 0;
    m_state.serialStep = 7;
    m_currentAddress = 0;
    m_blocksDone = 0;
    WriteNextBuffer();
    if (m_state.serialStep == 7)
        Progress();
}

void SerialActionEngine::BeginModuleWrites()
{
    m_readBuffer = nullptr;
    m_attempts = 0;
    m_state.serialStep = 14;
    m_currentAddress = 0;
    SendWrite(MemModule, 0, BlockSize, Source::Image);
    Progress();
}

void SerialActionEngine::StartAction()
{
    const int16_t code = m_state.actionCode;
    m_attempts = 0;
    m_readBuffer = nullptr;
    m_readDone = nullptr;
    m_writesDone = nullptr;
    m_readList.clear();
    m_writeList.clear();
    m_writeRefused = false;
    bool started = true;
    switch (code) {
    case ActionCode::Backup:
        m_state.serialStep = 6;
        m_currentAddress = 0;
        SendRead(MemNvm, 0, BlockSize);
        break;
    case ActionCode::Restore:
        // The restore's own sequence (a safety backup first, a read-back
        // after) starts, and shows, its first phase itself.
        if (m_calls.StartRestore) {
            m_calls.StartRestore();
            return;
        }
        BeginRestoreWrites();
        return;
    case ActionCode::ReadDatabase:
        if (!m_calls.StartReadDatabase) {
            started = false;
            break;
        }
        m_calls.StartReadDatabase();
        return;
    case ActionCode::WriteEngine:
        if (m_calls.StartEngineWrite && m_calls.StartEngineWrite())
            return;
        m_state.serialStep = 8;
        m_blocksToWrite = static_cast<int16_t>(
            std::count(m_state.blockFlags.begin(), m_state.blockFlags.begin() + RecordMap::BlockCount, true));
        m_blocksDone = 0;
        m_currentAddress = 0;
        WriteNextBuffer();
        break;
    case ActionCode::BaseModule:
        // A base update keeps the base's database first; that sequence
        // starts, and shows, its first phase itself.
        if (m_calls.StartBaseModule) {
            m_calls.StartBaseModule();
            return;
        }
        BeginModuleWrites();
        return;
    case ActionCode::HxModule:
        m_state.serialStep = 14;
        m_currentAddress = 0;
        SendWrite(MemModule, 0, BlockSize, Source::Image);
        break;
    case ActionCode::EngineModule:
        if (ModuleLength() <= 0) {
            // Nothing compiled: there is no module to write.
            End(EngineText::ModuleFailedMessage, EngineText::ModuleFailedStatus, false);
            return;
        }
        m_state.serialStep = 17;
        m_currentAddress = 0;
        SendModuleBlock();
        break;
    default:
        if (ActionCode::IsLoad(code))
            started = StartRecordLoad(code);
        else if (ActionCode::IsRecordWrite(code))
            started = StartRecordWrite(code);
        else
            started = false;
        break;
    }
    if (!started) {
        End(EngineText::PgmNotComplete, QString(), false);
        return;
    }
    Progress();
}

void SerialActionEngine::WriteNextBuffer()
{
    // A restore writes the image only up to its length; the changed-engine
    // write looks at the whole table. When no flagged block is left, the
    // writes are complete (rather than reading past the flag table).
    if (!m_writeList.empty() && m_state.actionCode == ActionCode::WriteEngine) {
        if (m_blocksDone >= int(m_writeList.size())) {
            FinishEngineWrite();
            return;
        }
        m_currentAddress = m_writeList[size_t(m_blocksDone)] * BlockSize;
        SendWrite(MemNvm, m_currentAddress, BlockSize, Source::Image);
        return;
    }
    const int32_t limit = m_state.actionCode == ActionCode::Restore
                              ? std::min<int32_t>(m_state.imageLength, AppConst::ImageSize)
                              : AppConst::ImageSize;
    int32_t address = std::max<int32_t>(0, m_currentAddress);
    address -= address % BlockSize;
    while (address < limit && !m_state.blockFlags[address / BlockSize])
        address += BlockSize;
    if (address >= limit) {
        if (m_state.actionCode == ActionCode::Restore)
            FinishRestore();
        else
            FinishEngineWrite();
        return;
    }
    m_currentAddress = address;
    SendWrite(MemNvm, address, BlockSize, Source::Image);
}

// ---------------------------------------------------------------- responses

void SerialActionEngine::ProcessRxData()
{
    if (m_waiting)
        return;
    const int16_t step = m_state.serialStep;

    if (m_state.cancelRequest) {
        // Command 7 acknowledged: the base has switched, cancel or not.
        // (Not acknowledged, its rate stays unknown and the lock-down finds
        // out.)
        if (step == 5 && m_com.IsCommandAcknowledged())
            m_com.SetBaseBaud(HighBaud);
        if (IsActionStep(step) && CancelIfRequested())
            return;
        m_state.cancelRequest = false;
    }

    // Only a frame that arrived in this response counts; the buffer keeps
    // older bytes behind the count.
    if (step > 3 && m_com.rxCount() >= 9 && m_com.rxByte(1) == 9 && m_com.rxByte(2) == 9) {
        Debug(QStringLiteral("[") + Hex2(m_com.rxByte(6)) + Hex2(m_com.rxByte(7))
              + Hex2(m_com.rxByte(8)) + QStringLiteral("]"));
        m_com.setRxCount(0);
        // The request's own time-out ended with this frame; give the real
        // answer its time again so a base that then stays silent is noticed,
        // but never past the response's bound: a stream of such frames must
        // not hold the action (or a cancel) open.
        m_tmrUnlockTimeout.restart(m_com.ResponseTimeLeft(AwaitAgainMs));
        return;
    }

    switch (step) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 15:
    case RecoveryStep::ActionLowSpeed: case RecoveryStep::ActionEndUnlock:
    case RecoveryStep::MonitorLowSpeed: case RecoveryStep::MonitorEndUnlock:
        if (m_calls.ConnectionStep)
            m_calls.ConnectionStep();
        return;
    case 6: case 12: case 13: case BufferReadStep::SafetyBackup: case BufferReadStep::ReadBack:
        ReadStep();
        return;
    case 16:
        End(QString(), EngineText::UpdateDone, true);
        return;
    case 7: case 8: case 9: case 10: case 11: case 14: case 17:
        WriteStep();
        return;
    default:
        return;
    }
}

void SerialActionEngine::ReadStep()
{
    const int16_t step = m_state.serialStep;
    if (!m_com.IsReadResponseValid()) {
        ++m_attempts;
        if (m_attempts >= ReadAttempts) {
            m_com.DecodeReadError();
            End(EngineText::ReadFailedMessage, EngineText::ReadFailedStatus, false);
            return;
        }
        Debug(QStringLiteral("R"));
        Wait(m_attempts * RetryPauseMs);
        Send(m_last);
        return;
    }
    const bool retried = m_attempts > 0;
    m_attempts = 0;

    const bool database = IsDatabaseRead(step);
    const int length = step == 13 ? m_recordLength : BlockSize;
    ImageBytes &target = database && m_readBuffer ? *m_readBuffer : m_state.image;
    if (m_currentAddress >= 0 && length >= 0 && m_currentAddress <= AppConst::ImageSize - length) {
        for (int i = 0; i < length; ++i)
            target[m_currentAddress + i] = m_com.rxByte(DataOffset + i);
    }
    if (!m_readList.empty() && database)
        m_currentAddress = m_readListNext < m_readList.size() ? m_readList[m_readListNext++] * BlockSize : readEnd();
    else
        m_currentAddress += database ? BlockSize : step == 12 ? 256 : m_recordStride;
    Progress();

    // Whatever comes next (the next read, the save dialog, the lock-down,
    // the next phase of a restore) must not meet a late answer to one of
    // the repeats.
    if (retried) {
        SettleAfterRetry(ReadTimeoutMs);
        if (CancelIfRequested())
            return;
    }
    if (m_currentAddress >= readEnd()) {
        Debug(QStringLiteral("r - done\r\n"));
        FinishReads();
        return;
    }
    Debug(QStringLiteral("r"));
    SendRead(database ? MemNvm : MemRam, m_currentAddress, static_cast<uint16_t>(length));
}

void SerialActionEngine::FinishReads()
{
    m_readList.clear();
    if (m_readBuffer) {
        m_readBuffer = nullptr;
        auto done = std::move(m_readDone);
        m_readDone = nullptr;
        if (done)
            done();
        else
            End(QString(), EngineText::DownloadDone, true);
        return;
    }
    if (m_state.serialStep != 6) {
        End(QString(), EngineText::DownloadDone, true);
        return;
    }
    bool saved = false;
    {
        // The save dialog keeps the loop running; nothing that arrives
        // meanwhile belongs to this backup.
        const bool outer = !m_waiting;
        m_waiting = true;
        saved = m_calls.SaveDatabaseFile && m_calls.SaveDatabaseFile();
        if (outer)
            m_waiting = false;
    }
    if (saved)
        End(EngineText::DatabaseSaved, EngineText::DownloadDone, true);
    else
        End(QString(), EngineText::Cancelled, false);
}

void SerialActionEngine::WriteFailed()
{
    switch (m_state.serialStep) {
    case 7:
        End(EngineText::WriteFailedMessage, EngineText::WriteFailedStatus, false);
        break;
    case 8: case 10:
        End(EngineText::NvmFailedMessage, EngineText::NvmFailedStatus, false);
        break;
    case 9: case 11:
        End(EngineText::RamFailedMessage, EngineText::RamFailedStatus, false);
        break;
    default: // 14, 17
        End(EngineText::ModuleFailedMessage, EngineText::ModuleFailedStatus, false);
        break;
    }
}

void SerialActionEngine::WriteStep()
{
    if (!m_com.IsWriteResponseValid()) {
        m_writeRefused = (m_attempts == 0 || m_writeRefused) && m_com.IsWriteRefused();
        m_com.DecodeWriteError();
        ++m_attempts;
        if (m_attempts >= WriteAttempts) {
            WriteFailed();
            return;
        }
        Debug(QStringLiteral("W"));
        Send(m_last);
        return;
    }
    m_writeRefused = false;
    // Whatever comes next (another write, the remote update, the lock-down)
    // must not meet a late answer to one of the repeats.
    // A cancel given meanwhile waits for the next response, as ever: the
    // write just acknowledged is counted by the step below first.
    if (m_attempts > 0) {
        m_attempts = 0;
        SettleAfterRetry(WriteTimeoutMs());
    }

    switch (m_state.serialStep) {
    case 7:
        m_currentAddress += BlockSize;
        ++m_blocksDone;
        Progress();
        if (m_currentAddress >= m_state.imageLength) {
            FinishRestore();
            return;
        }
        Debug(QStringLiteral("w"));
        WriteNextBuffer();
        return;
    case 8:
        Debug(QStringLiteral("e"));
        SendWrite(MemRam, m_currentAddress, BlockSize, Source::Image);
        m_state.serialStep = 9;
        return;
    case 9:
        m_currentAddress += BlockSize;
        ++m_blocksDone;
        Progress();
        if (m_blocksDone >= m_blocksToWrite) {
            FinishEngineWrite();
            return;
        }
        Debug(QStringLiteral("r"));
        m_state.serialStep = 8;
        WriteNextBuffer();
        return;
    case 10:
        Debug(QStringLiteral("e"));
        SendWrite(MemRam, m_currentAddress, static_cast<uint16_t>(m_recordLength), Source::Image);
        m_state.serialStep = 11;
        return;
    case 11:
        ++m_blocksDone;
        Progress();
        End(QString(), EngineText::UpdateDone, true);
        return;
    case 14:
        m_currentAddress += BlockSize;
        Progress();
        if (m_currentAddress >= m_state.imageLength) {
            Debug(QStringLiteral("w - done\r\n"));
            End(EngineText::ModuleWritten, EngineText::ModuleDone, true);
            return;
        }
        Debug(QStringLiteral("w"));
        SendWrite(MemModule, m_currentAddress, BlockSize, Source::Image);
        return;
    case 17:
        m_currentAddress += BlockSize;
        Progress();
        if (m_currentAddress >= ModuleLength()) {
            Debug(QStringLiteral("w - done\r\n"));
            End(EngineText::EngineModuleWritten, EngineText::EngineModuleDone, true);
            return;
        }
        Debug(QStringLiteral("w"));
        SendModuleBlock();
        return;
    default:
        return;
    }
}

void SerialActionEngine::FinishRestore()
{
    Debug(QStringLiteral("w - done\r\n"));
    auto done = std::move(m_writesDone);
    m_writesDone = nullptr;
    if (done) {
        done();
        return;
    }
    End(EngineText::DatabaseRestored, EngineText::RestoreDone, true);
}

void SerialActionEngine::FinishEngineWrite()
{
    // The engine saved or cleared, not the one the tab moved on to.
    m_com.ComPort_SendRemoteUpdate(static_cast<uint8_t>(m_state.writeNumber));
    m_state.serialStep = 16;
    Debug(QStringLiteral("r - done\r\n"));
}
