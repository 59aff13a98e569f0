// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialFuzzChecks.h"

#include "ActionCodes.h"
#include "ActionSequencer.h"
#include "ActionStack.h"
#include "HexFiles.h"
#include "SafeRestore.h"
#include "AppState.h"
#include "InMemorySerialDevice.h"
#include "IntelHex.h"
#include "MaintenanceCommands.h"
#include "RecordMap.h"
#include "ScriptedHost.h"
#include "SerialActionEngine.h"
#include "SerialConstants.h"
#include "SerialFuzzBase.h"
#include "SerialPackets.h"
#include "Settings.h"
#include "TcpDevice.h"
#include "VirtualClock.h"
#include "HexFiles.h"
#include "frmComPort.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace {

using Request = SerialFuzzBase::Request;

enum class Action { LoadEngine, LoadOther, BackupCancelled, BackupToFile, Restore, RecordWrite, EngineWrite,
                    EngineModule, UpdateModule };
constexpr int ActionCount = 9;

// What UpdateWindow keeps, and the longest piece the link may append at
// once: a read error's buffer dump of all 1024 bytes with its reason.
constexpr int DebugKeep = 16000;
constexpr int DebugDrop = 4096;
constexpr int MaxDebugPiece = 3 * SerialConst::ReadBufferSize + 200;

// Virtual time an action may take: every chunk answers one request, and no
// request (with its retry pause, time-out and late answers) needs more.
constexpr int64_t PerChunkMs = 8000;
constexpr int64_t FixedMs = 120000;
// After the end, once no answer is on its way any more: the longest time-out
// the program may still have armed (1000 ms) and then a monitor tick.
constexpr int64_t AfterEndMs = 2000;
constexpr int64_t LastDeliveryMs = 5000; // the longest an answer stays on its way

// How far the reads and the update module go (see the header): the loop
// that ends these actions is the same for 2 blocks as for 1024, and a run
// the length of a whole backup costs as much as a thousand short ones.
constexpr int MaxReadSteps = 16;   // backup blocks
constexpr int MaxLoadRecords = 8;
constexpr int MaxModuleBlocks = 16;

class FuzzHost : public ScriptedHost {
public:
    void appendDebug(const QString &text) override
    {
        longestPiece = std::max<qsizetype>(longestPiece, text.size());
        for (QChar c : text) {
            const ushort u = c.unicode();
            if (!(u == '\r' || u == '\n' || (u >= 32 && u <= 127)) && badCharacter.isNull())
                badCharacter = c;
        }
        // The panel's own rule: past 16000 characters the oldest 4096 go.
        // Only its length is checked, so only the length is kept: the echo
        // appends a character for nearly every received byte.
        if (debugLength > DebugKeep)
            debugLength -= DebugDrop;
        debugLength += text.size();
    }
    void clearDebug() override { debugLength = 0; }
    // The receive path asks for the speed check box on every byte; a hash
    // lookup there would cost more than the rest of the run.
    bool isChecked(const QString &control) const override
    {
        // The same literal each time: its address tells before any compare.
        if (control.constData() == m_speedControl.constData() || control == m_speedControl)
            return highSpeed;
        return ScriptedHost::isChecked(control);
    }
    // The panels without the history of every change a test might ask for:
    // a long action changes them on every answer.
    void setPanel(const QString &key, const QString &text, int foreColor, bool bold) override
    {
        panels[key] = Panel{text, foreColor, bold};
    }
    qsizetype longestPiece = 0;
    qsizetype debugLength = 0;
    QChar badCharacter;
    bool highSpeed = false;

private:
    const QString m_speedControl = SerialConst::HighSpeedControl();
};

// The network link is built with the stack but never used by a serial
// action: a connection that stays closed, made without a socket (and never
// reaching out of the machine).
class ClosedTcpDevice : public TcpDevice {
public:
    void connectToHost(const QString &, uint16_t) override {}
    void close() override {}
    int state() const override { return 0; }
    int64_t send(const QByteArray &) override { return -1; }
    QByteArray read(int64_t) override { return {}; }
    int64_t bytesAvailable() const override { return 0; }
    QString errorText() const override { return QStringLiteral("Connection refused"); }
};

struct Setup {
    Action action = Action::LoadEngine;
    bool highSpeed = false;
    int variant = 0;
    int param = 0;
    int cancelAfterMs = 0;
    RecordKind kind = RecordKind::Engine;
};

Setup ReadSetup(const uint8_t *data, size_t size)
{
    auto byte = [&](size_t i) { return i < size ? data[i] : uint8_t(0); };
    Setup s;
    s.action = static_cast<Action>((byte(0) & 0x0F) % ActionCount);
    s.highSpeed = byte(0) & 0x10;
    s.variant = byte(0) >> 5;
    s.param = byte(1);
    s.cancelAfterMs = byte(2) * 100;
    s.kind = static_cast<RecordKind>(1 + s.variant % 5); // Train .. Base
    if (s.action == Action::LoadEngine)
        s.kind = RecordKind::Engine;
    return s;
}

QString Hex(int64_t v)
{
    return QStringLiteral("0x") + QString::number(v, 16).toUpper();
}

// The image address a request's packet address stands for (working memory
// sits elsewhere in the base), or -1.
int32_t ImageAddress(uint16_t memType, int32_t packetAddress)
{
    if (memType != SerialConst::MemRam)
        return packetAddress;
    for (int32_t a : {packetAddress - 0x1100, packetAddress - 0x4500, packetAddress + 0x5700, packetAddress - 0x5B00})
        if (a >= 0 && a < AppConst::ImageSize && SerialPackets::TranslateType5(a) == packetAddress)
            return a;
    return -1;
}

// Where an action may read and write.
struct Targets {
    uint16_t readType = 0;          // 0 = no reads
    int32_t readStart = 0;          // reads start at readStart + k * readStride, below readEnd
    int32_t readStride = 1;
    int32_t readEnd = 0;
    int readCount = 0;
    bool IsReadStart(int32_t a) const
    {
        return readType != 0 && a >= readStart && a < readEnd && (a - readStart) % readStride == 0;
    }
    bool InRead(int32_t a) const
    {
        return readType != 0 && a >= readStart && a < readEnd + readCount && (a - readStart) % readStride < readCount
               && a - (a - readStart) % readStride < readEnd;
    }
    std::set<uint16_t> writeTypes;  // empty = no writes
    std::set<int32_t> writeStarts;
    int writeCount = 0;             // 0 = the module rule (last block shorter)
    bool fromModule = false;
};

// Scans of the whole image on every input are kept out of the coverage
// feedback: instrumented, they would cost more than the action they check.
#if defined(__clang__)
#define DORVIK_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define DORVIK_NO_COVERAGE
#endif

constexpr int ScanStep = 4096;
constexpr int ScanFine = 64;

// The first index in [from, end) where the two differ, or `end`.
DORVIK_NO_COVERAGE int FirstDifference(const uint8_t *a, const uint8_t *b, int from, int end)
{
    for (int i = from; i < end; ++i)
        if (a[i] != b[i])
            return i;
    return end;
}

// Calls visit(i) for every index where `now` differs from `before`, in
// order, until it returns false. Blocks that did not change, and pieces of
// a changed block that did not, cost one comparison each.
template<class Visit>
void ForEachChange(const uint8_t *now, const uint8_t *before, Visit &&visit)
{
    for (int block = 0; block < AppConst::ImageSize; block += ScanStep) {
        const int end = std::min(AppConst::ImageSize, block + ScanStep);
        if (std::memcmp(now + block, before + block, static_cast<size_t>(end - block)) == 0)
            continue;
        for (int piece = block; piece < end; piece += ScanFine) {
            const int pieceEnd = std::min(end, piece + ScanFine);
            if (std::memcmp(now + piece, before + piece, static_cast<size_t>(pieceEnd - piece)) == 0)
                continue;
            for (int i = FirstDifference(now, before, piece, pieceEnd); i < pieceEnd;
                 i = FirstDifference(now, before, i + 1, pieceEnd))
                if (!visit(i))
                    return;
        }
    }
}

} // namespace

struct SerialFuzzChecks::Bench::Parts {
    explicit Parts(const QString &folder)
        : settingsPath(folder + QStringLiteral("/fuzz-serial.conf"))
        , backupPath(folder + QStringLiteral("/fuzz-serial-backup.hex"))
    {
        QFile::remove(settingsPath);
        QFile::remove(backupPath);
        settings = std::make_unique<Settings>(settingsPath);
    }

    // Back to what a fresh AppState and settings file would give.
    void Reset()
    {
        *state = *fresh;
        // The settings and the backup file change only through a file
        // dialog (the chosen name is remembered, the file written there):
        // after a run that asked for none there is nothing to undo.
        if (!filesTouched)
            return;
        filesTouched = false;
        const QString section = HexFiles::SettingsSection();
        const HexFiles::DialogInfo dialog = HexFiles::Dialog(HexFiles::FileKind::Database);
        for (const QString &key : {dialog.nameKey, dialog.titleKey})
            if (!settings->getText(section, key, QString()).isEmpty())
                settings->saveText(section, key, QString());
        QFile::remove(backupPath);
    }

    QString settingsPath;
    QString backupPath;
    std::unique_ptr<Settings> settings;
    bool filesTouched = false; // the last run asked for a file dialog
    // An image where neighbouring bytes differ, so a byte copied to the
    // wrong place shows. Every action starts from it (nothing before the
    // action changes the image), so it is also the image before the action.
    const std::vector<uint8_t> before = [] {
        std::vector<uint8_t> p(AppConst::ImageSize);
        for (int i = 0; i < AppConst::ImageSize; ++i)
            p[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
        return p;
    }();
    // A fresh AppState holding that image: one copy per input sets both.
    const std::unique_ptr<const AppState> fresh = [this] {
        auto st = std::make_unique<AppState>();
        std::copy(before.begin(), before.end(), st->image.begin());
        return st;
    }();
    const std::unique_ptr<AppState> state = std::make_unique<AppState>();
};

namespace {

class Run {
public:
    Run(const uint8_t *data, size_t size, SerialFuzzChecks::Bench::Parts &parts)
        : m_setup(ReadSetup(data, size))
        , m_parts(parts)
        , m_state(*parts.state)
        , m_before(parts.before)
        , m_backupPath(parts.backupPath)
    {
        const size_t skip = std::min<size_t>(size, 3);
        m_chunks = SerialFuzzBase::ParseChunks(data + skip, size - skip);
        const int p = m_setup.param;
        switch (m_setup.action) {
        case Action::LoadEngine:
        case Action::LoadOther: {
            const LoadRegion &r = LoadRegions::Of(m_setup.kind);
            m_readEnd = std::min<int32_t>(r.end, r.start + (p % MaxLoadRecords + 1) * r.stride);
            break;
        }
        case Action::BackupCancelled:
        case Action::BackupToFile:
            m_readEnd = (p % MaxReadSteps + 1) * 128;
            break;
        default:
            break;
        }
    }

    QString Execute();
    QString EndStatus() const { return m_ends.empty() ? QString() : m_ends.front().status; }
    bool AskedForFile() const { return !m_host.fileRequests.empty(); }
    QString Trace() const;

private:
    void Prepare();
    void Start();
    Targets AllowedTargets() const;
    QString CheckImage(const Targets &t) const;
    QString CheckRequests(const Targets &t) const;
    QString CheckOutcome(const Targets &t) const;

    Setup m_setup;
    int32_t m_readEnd = 0; // where a load or backup stops reading; 0 = no reads
    SerialFuzzChecks::Bench::Parts &m_parts;
    AppState &m_state;
    const std::vector<uint8_t> &m_before;
    const QString m_backupPath;
    std::vector<SerialFuzzBase::Chunk> m_chunks;

    VirtualClock m_clock;
    FuzzHost m_host;
    QByteArray m_moduleBefore;
    InMemorySerialDevice m_device;
    std::unique_ptr<SerialFuzzBase> m_base;
    std::unique_ptr<ActionStack> m_stack;
    std::unique_ptr<Timer> m_cancel;
    struct End {
        QString message, status;
        bool success;
    };
    std::vector<End> m_ends;
};

void Run::Prepare()
{
    m_parts.Reset();
    AppState &st = m_state;
    st.portNumber = 1;

    const int p = m_setup.param;
    const int v = m_setup.variant;
    switch (m_setup.action) {
    case Action::BackupToFile:
        m_host.fileAnswers.push_back(m_backupPath);
        break;
    case Action::Restore: {
        st.imageLength = (v & 1) ? AppConst::ImageSize : (p + 1) * 128 - ((v & 2) ? 60 : 0);
        const int blocks = (st.imageLength + 127) / 128;
        for (int k = 0; k <= p % 4; ++k)
            st.blockFlags[(p * 7 + k * 97) % blocks] = true;
        if ((v & 4) && blocks < RecordMap::BlockCount)
            st.blockFlags[blocks + p % (RecordMap::BlockCount - blocks)] = true; // past the length
        break;
    }
    case Action::EngineWrite: {
        const int first = 0x11E00 / 128, count = (0x18600 - 0x11E00) / 128;
        for (int k = 0; k < v % 4; ++k)
            st.blockFlags[first + (p * 5 + k * 61) % count] = true;
        if (v & 4)
            st.blockFlags[p % first] = true;
        st.currentEngine = p % 104;
        break;
    }
    case Action::RecordWrite: {
        const int number = p < 208 ? p % 104 : p;
        st.currentTrain = st.currentAcc = st.currentSwitch = st.currentRoute = number;
        break;
    }
    case Action::EngineModule: {
        const int size = p * 3 + (v & 3);
        st.moduleBuffer = QByteArray(size, '\0');
        for (int i = 0; i < size; ++i)
            st.moduleBuffer[i] = static_cast<char>(i * 11 + 3);
        st.moduleLength = (v & 4) ? size + 50 : size;
        break;
    }
    case Action::UpdateModule:
        st.imageLength = (p % MaxModuleBlocks + 1) * 128 - ((v & 2) ? 60 : 0);
        break;
    default:
        break;
    }
    m_moduleBefore = st.moduleBuffer;

    m_host.highSpeed = m_setup.highSpeed;
    m_base = std::make_unique<SerialFuzzBase>(m_clock, m_device, m_chunks);
    m_stack = std::make_unique<ActionStack>(
        m_clock, m_host, st, *m_parts.settings, m_device.factory(),
        [](int port) { return QStringLiteral("/dev/ttyFUZZ%1").arg(port); }, ActionTimers{},
        [] { return std::make_unique<ClosedTcpDevice>(); });
    // The restore is judged as its writes alone (the reads around them are
    // the same reads a backup makes), and no run keeps files in a backup
    // library: a fuzzer's millions of runs must not churn the user's.
    m_stack->files().setLibrary(nullptr);
    m_stack->safeRestore().setSkips(true, true);
    m_stack->hooks().ActionEnded = [this](const QString &message, const QString &status, bool success) {
        m_ends.push_back(End{message, status, success});
    };
    m_stack->comPort().ComPort_Open(st.portNumber, false);
}

void Run::Start()
{
    AppState &st = m_state;
    ActionSequencer &seq = m_stack->sequencer();
    MaintenanceCommands &cmd = m_stack->commands();
    const bool backup = m_setup.action == Action::BackupCancelled || m_setup.action == Action::BackupToFile;
    if (m_setup.cancelAfterMs > 0) {
        m_cancel = m_clock.createTimer(QStringLiteral("fuzzCancel"));
        m_cancel->setHandler([this, backup] {
            m_cancel->setEnabled(false);
            if (!m_stack->sequencer().ActionRunning())
                return;
            if (backup)
                m_stack->commands().cmdDatabaseBackup_Click(); // the button is "Cancel Backup" now
            else
                m_state.cancelRequest = true;
        });
        m_cancel->restart(m_setup.cancelAfterMs);
    }
    switch (m_setup.action) {
    case Action::LoadEngine:
    case Action::LoadOther:
        seq.LoadData(m_setup.kind);
        break;
    case Action::BackupCancelled:
    case Action::BackupToFile:
        cmd.cmdDatabaseBackup_Click();
        break;
    case Action::Restore:
        st.actionCode = ActionCode::Restore;
        seq.BeginSerialAction();
        break;
    case Action::RecordWrite:
        cmd.WriteRecordToBase(m_setup.kind);
        break;
    case Action::EngineWrite:
        cmd.WriteDataToBase();
        break;
    case Action::EngineModule:
        cmd.WriteEngineModule();
        break;
    case Action::UpdateModule:
        st.actionCode = (m_setup.variant & 1) ? ActionCode::BaseModule : ActionCode::HxModule;
        seq.BeginSerialAction();
        break;
    }
    // The reads stop at the image length, which the command has just set to
    // its whole extent; the unlock is still under way, so this takes effect
    // before the first read goes out.
    if (m_readEnd > 0)
        st.imageLength = m_readEnd;
}

Targets Run::AllowedTargets() const
{
    using namespace SerialConst;
    const AppState &st = m_state;
    Targets t;
    auto blocksBelow = [&t](int32_t end) {
        for (int32_t a = 0; a < std::min<int32_t>(end, AppConst::ImageSize); a += 128)
            t.writeStarts.insert(a);
    };
    switch (m_setup.action) {
    case Action::LoadEngine:
    case Action::LoadOther: {
        const LoadRegion &r = LoadRegions::Of(m_setup.kind);
        t.readType = MemRam;
        t.readStart = r.start;
        t.readStride = r.stride;
        t.readEnd = m_readEnd;
        t.readCount = r.recordLength;
        break;
    }
    case Action::BackupCancelled:
    case Action::BackupToFile:
        t.readType = MemNvm;
        t.readStride = 128;
        t.readEnd = m_readEnd;
        t.readCount = 128;
        break;
    case Action::Restore:
    case Action::EngineWrite: {
        const int32_t end = m_setup.action == Action::Restore ? st.imageLength : AppConst::ImageSize;
        t.writeTypes = m_setup.action == Action::Restore ? std::set<uint16_t>{MemNvm}
                                                         : std::set<uint16_t>{MemNvm, MemRam};
        for (int32_t a = 0; a < std::min<int32_t>(end, AppConst::ImageSize); a += 128)
            if (st.blockFlags[a / 128])
                t.writeStarts.insert(a);
        t.writeCount = 128;
        break;
    }
    case Action::RecordWrite: {
        t.writeTypes = {MemNvm, MemRam};
        const int number = m_setup.kind == RecordKind::Base ? 0 : st.currentTrain;
        const int address = RecordMap::RecordAddress(m_setup.kind, number);
        if (address >= 0)
            t.writeStarts.insert(address);
        t.writeCount = RecordMap::Area(m_setup.kind).transferLength;
        break;
    }
    case Action::EngineModule:
        t.writeTypes = {MemModule};
        blocksBelow(std::clamp<int32_t>(st.moduleLength, 0, static_cast<int32_t>(m_moduleBefore.size())));
        t.fromModule = true;
        break;
    case Action::UpdateModule:
        t.writeTypes = {MemModule};
        blocksBelow(st.imageLength);
        t.writeCount = 128;
        break;
    }
    return t;
}

QString Run::CheckRequests(const Targets &t) const
{
    const int32_t moduleLength =
        std::clamp<int32_t>(m_state.moduleLength, 0, static_cast<int32_t>(m_moduleBefore.size()));
    for (const Request &r : m_base->requests()) {
        if (r.kind != Request::Read && r.kind != Request::Write)
            continue;
        const int32_t a = ImageAddress(r.memType, r.packetAddress);
        // Only put into words when something is wrong.
        auto what = [&r, a] {
            return QStringLiteral("%1 of type %2 at %3 (image %4), %5 bytes")
                .arg(r.kind == Request::Read ? QStringLiteral("read") : QStringLiteral("write"))
                .arg(r.memType)
                .arg(Hex(r.packetAddress), Hex(a))
                .arg(r.count);
        };
        if (r.kind == Request::Read) {
            if (r.memType != t.readType || !t.IsReadStart(a) || r.count != t.readCount)
                return QStringLiteral("the program sent a %1, which this action never asks for").arg(what());
            continue;
        }
        if (!t.writeTypes.count(r.memType) || !t.writeStarts.count(a))
            return QStringLiteral("the program sent a %1, outside what this action writes").arg(what());
        const int expected = t.fromModule ? std::min(128, moduleLength - a) : t.writeCount;
        if (r.count != expected || r.data.size() != r.count)
            return QStringLiteral("the program sent a %1 carrying %2 data bytes; expected %3")
                .arg(what())
                .arg(r.data.size())
                .arg(expected);
        const char *source = t.fromModule ? m_moduleBefore.constData() + a
                                          : reinterpret_cast<const char *>(m_before.data()) + a;
        const qsizetype available = t.fromModule ? m_moduleBefore.size() - a : AppConst::ImageSize - a;
        if (r.count > available || std::memcmp(r.data.constData(), source, static_cast<size_t>(r.count)) != 0)
            return QStringLiteral("the program sent a %1 whose data are not the %2 bytes at that address")
                .arg(what(), t.fromModule ? QStringLiteral("module") : QStringLiteral("image"));
    }
    return {};
}

QString Run::CheckImage(const Targets &t) const
{
    const AppState &st = m_state;
    if (st.moduleBuffer != m_moduleBefore)
        return QStringLiteral("the module buffer changed");
    const uint8_t *now = st.image.data();
    const uint8_t *before = m_before.data();
    if (std::memcmp(now, before, AppConst::ImageSize) == 0)
        return {};

    // The last byte the base offered for each address, kept between runs
    // and reset after use: filling 128 KiB on every input would cost more
    // than most actions.
    static std::vector<int16_t> offered(AppConst::ImageSize, -1);
    const bool compare = m_base->clean() && t.readType != 0;
    auto forEachOffered = [this](auto &&f) {
        for (const SerialFuzzBase::Offer &o : m_base->offers()) {
            const int32_t a = ImageAddress(o.memType, o.packetAddress);
            if (a < 0)
                continue;
            const auto *data = reinterpret_cast<const uint8_t *>(o.data.constData());
            const int n = std::min<int>(static_cast<int>(o.data.size()), AppConst::ImageSize - a);
            for (int j = 0; j < n; ++j)
                f(a + j, data[j]);
        }
    };
    if (compare)
        forEachOffered([](int32_t a, uint8_t b) { offered[a] = b; });

    QString problem;
    const bool backup = t.readType == SerialConst::MemNvm;
    ForEachChange(now, before, [&](int i) {
        if (!backup && !t.InRead(i))
            problem = QStringLiteral("image byte %1 changed from %2 to %3, outside what this action may touch")
                          .arg(Hex(i), Hex(before[i]), Hex(now[i]));
        else if (compare && offered[i] != now[i])
            problem = QStringLiteral("image byte %1 became %2, but the base last offered %3 for it")
                          .arg(Hex(i), Hex(now[i]), offered[i] < 0 ? QStringLiteral("nothing") : Hex(offered[i]));
        return problem.isEmpty();
    });
    if (compare)
        forEachOffered([](int32_t a, uint8_t) { offered[a] = -1; });
    return problem;
}

QString Run::CheckOutcome(const Targets &t) const
{
    const AppState &st = m_state;
    if (m_ends.size() != 1)
        return QStringLiteral("the action ended %1 times").arg(m_ends.size());
    // The monitor looking for a base fallen silent at 57600 is not the
    // action starting again.
    const bool monitorLooking =
        st.serialStep == RecoveryStep::MonitorLowSpeed || st.serialStep == RecoveryStep::MonitorEndUnlock;
    if ((st.serialStep > 1 && !monitorLooking) || m_stack->tmrAuthRetry().isEnabled())
        return QStringLiteral("something started again after the end (serial step %1)").arg(st.serialStep);
    if (m_host.popupOpen)
        return QStringLiteral("the loading popup was never let go");
    const End &end = m_ends.front();

    const bool load = m_setup.action == Action::LoadEngine || m_setup.action == Action::LoadOther;
    if (load && st.isLoaded(m_setup.kind) != end.success)
        return QStringLiteral("the loaded flag (%1) disagrees with the outcome (%2)")
            .arg(st.isLoaded(m_setup.kind))
            .arg(end.success);
    if (end.success && t.readType != 0) {
        std::set<int32_t> read;
        for (const Request &r : m_base->requests())
            if (r.kind == Request::Read)
                read.insert(ImageAddress(r.memType, r.packetAddress));
        for (int32_t s = t.readStart; s < t.readEnd; s += t.readStride)
            if (!read.count(s))
                return QStringLiteral("\"%1\" reported, but %2 was never read").arg(end.status, Hex(s));
    }

    // Only a backup is given the file's name (see Prepare).
    const bool backup = m_setup.action == Action::BackupCancelled || m_setup.action == Action::BackupToFile;
    const bool fileThere = backup && QFile::exists(m_backupPath);
    if (m_setup.action == Action::BackupCancelled && (end.success || fileThere))
        return QStringLiteral("a backup whose save dialog was cancelled ended with \"%1\" (file written: %2)")
            .arg(end.status)
            .arg(fileThere);
    if (m_setup.action == Action::BackupToFile) {
        if (fileThere != end.success)
            return QStringLiteral("a backup ending with \"%1\" %2 its file")
                .arg(end.status, fileThere ? QStringLiteral("wrote") : QStringLiteral("did not write"));
        if (fileThere) {
            QFile f(m_backupPath);
            if (!f.open(QIODevice::ReadOnly) || f.readAll() != IntelHex::EncodeImage(st.image, m_readEnd))
                return QStringLiteral("the backup file does not hold the image");
        }
    }
    for (const ScriptedHost::Message &m : m_host.messages)
        if (!end.success && m.icon == MsgIcon::None)
            return QStringLiteral("a failed action (\"%1\") showed the plain message \"%2\"").arg(end.status, m.text);

    if (m_host.longestPiece > MaxDebugPiece)
        return QStringLiteral("a debug piece of %1 characters").arg(m_host.longestPiece);
    if (!m_host.badCharacter.isNull())
        return QStringLiteral("the debug text got the control character %1").arg(Hex(m_host.badCharacter.unicode()));
    if (m_host.debugLength > DebugKeep + MaxDebugPiece)
        return QStringLiteral("the debug text grew to %1 characters").arg(m_host.debugLength);
    return {};
}

QString Run::Execute()
{
    Prepare();
    Start();
    const int64_t bound = FixedMs + PerChunkMs * static_cast<int64_t>(m_chunks.size());
    const bool ended = m_clock.runUntil(
        [this] {
            return !m_ends.empty() && m_state.serialStep <= 1 && !m_stack->tmrAuthRetry().isEnabled();
        },
        bound);
    if (!ended)
        return QStringLiteral("the action did not end within %1 ms of virtual time (serial step %2, "
                              "%3 requests, %4 ends)")
            .arg(bound)
            .arg(m_state.serialStep)
            .arg(m_base->requests().size())
            .arg(m_ends.size());
    // Whatever is still on its way must not start anything again.
    m_clock.runUntil([this] { return !m_base->delivering(); }, LastDeliveryMs);
    m_clock.advance(AfterEndMs);

    const Targets t = AllowedTargets();
    QString problem = CheckOutcome(t);
    if (problem.isEmpty())
        problem = CheckRequests(t);
    if (problem.isEmpty())
        problem = CheckImage(t);
    return problem;
}

QString Run::Trace() const
{
    QString t;
    for (const End &e : m_ends)
        t += QStringLiteral("end %1 | %2 | %3\n").arg(e.status, e.message).arg(e.success);
    if (m_base)
        for (const Request &r : m_base->requests())
            t += QStringLiteral("sent %1\n").arg(QString::fromLatin1(r.bytes.toHex()));
    QStringList panels;
    for (auto it = m_host.panels.cbegin(); it != m_host.panels.cend(); ++it)
        panels << QStringLiteral("%1=%2/%3/%4").arg(it.key(), it.value().text).arg(it.value().foreColor).arg(it.value().bold);
    panels.sort();
    t += QStringLiteral("time %1, debug %2, step %3, image %4, module %5, messages %6\npanels %7\n")
             .arg(m_clock.nowMs())
             .arg(m_host.debugLength)
             .arg(m_state.serialStep)
             .arg(qHashBits(m_state.image.data(), m_state.image.size()))
             .arg(qHash(m_state.moduleBuffer))
             .arg(m_host.messages.size())
             .arg(panels.join(QLatin1Char(' ')));
    return t;
}

} // namespace

namespace SerialFuzzChecks {

Bench::Bench(const QString &workFolder)
    : m_parts(std::make_unique<Parts>(workFolder))
{
}

Bench::~Bench() = default;

QString Bench::Check(const uint8_t *data, size_t size, QString *endStatus, QString *trace)
{
    Run run(data, size, *m_parts);
    const QString problem = run.Execute();
    m_parts->filesTouched = run.AskedForFile();
    if (endStatus)
        *endStatus = run.EndStatus();
    if (trace)
        *trace = run.Trace();
    return problem;
}

QString CheckSerialAction(const uint8_t *data, size_t size, const QString &workFolder, QString *endStatus,
                          QString *trace)
{
    Bench bench(workFolder);
    return bench.Check(data, size, endStatus, trace);
}

} // namespace SerialFuzzChecks
