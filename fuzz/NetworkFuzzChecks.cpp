// SPDX-License-Identifier: GPL-3.0-or-later
#include "NetworkFuzzChecks.h"

#include "AppState.h"
#include "Clock.h"
#include "Delay.h"
#include "InMemoryTcpDevice.h"
#include "NetworkConstants.h"
#include "PdiFrame.h"
#include "PdiRecords.h"
#include "RecordMap.h"
#include "ScriptedHost.h"
#include "VirtualClock.h"
#include "WiFiActionEngine.h"
#include "frmWiFi.h"

#include <QList>
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <vector>

namespace {

enum class Op { LoadEngine, LoadOther, Backup, Restore, UpdateModule, EngineModule, EngineSave, OneSave, TrainSave };
constexpr int OpCount = 9;

// Virtual time an operation may take: a request waits at most its 4000 ms
// time-out, a retry adds at most 2000 ms, and every chunk can start both.
constexpr int64_t PerChunkMs = 8000;
constexpr int64_t FixedMs = 60000;
constexpr int64_t AfterEndMs = 10000;
constexpr int PaddedAnswer = 128;

// How far the memory operations go (see the header): the loop that ends
// them is the same for the second block as for the 2048th, and a whole
// backup or restore costs as much as a hundred short runs.
constexpr int MaxMemBlocks = 16;

struct Chunk {
    int form = 0;
    bool silent = false;
    bool unasked = false;
    bool padded = false;
    int pieceEvery = 1;
    bool hangUp = false;
    QByteArray bytes;
};

struct Input {
    struct Step {
        Op op = Op::LoadEngine;
        int cancelAfterMs = 0;
        int param = 0;
    };
    std::vector<Step> steps;
    std::deque<Chunk> chunks;
};

// Blocks a backup reads (bits 1-7 of its parameter; bit 0 is the dialog)
// and a restore writes: 0 gives the most.
int MemBlocksOf(const Input::Step &s)
{
    return MaxMemBlocks - (s.op == Op::Backup ? (s.param >> 1) : s.param) % MaxMemBlocks;
}

Input Read(const uint8_t *data, size_t size)
{
    auto at = [&](size_t i) { return i < size ? data[i] : uint8_t(0); };
    Input in;
    auto step = [](uint8_t opByte, uint8_t param) {
        Input::Step s;
        s.op = static_cast<Op>((opByte & 0x0F) % OpCount);
        s.cancelAfterMs = (opByte >> 4) * 300;
        s.param = param;
        return s;
    };
    size_t i = 2;
    if ((at(0) & 0x0F) >= OpCount) {
        in.steps.push_back(step(uint8_t(at(0) - OpCount), at(1)));
        in.steps.push_back(step(at(2), at(3)));
        i = 4;
    } else {
        in.steps.push_back(step(at(0), at(1)));
    }
    while (i + 1 < size) {
        Chunk c;
        const uint8_t ctl = at(i);
        const size_t n = std::min<size_t>(at(i + 1), size - (i + 2));
        c.form = ctl & 3;
        c.silent = ctl & 0x04;
        c.unasked = ctl & 0x08;
        c.padded = ctl & 0x10;
        c.pieceEvery = 1 + (ctl >> 5);
        c.hangUp = n == 0 && (ctl & 0x20);
        c.bytes = QByteArray(reinterpret_cast<const char *>(data + i + 2), int(n));
        in.chunks.push_back(c);
        i += 2 + n;
    }
    return in;
}

// Requests as the program sent them, decoded on our side of the socket.
class Listener {
public:
    Listener()
    {
        m_rx.onPacket = [this](const QByteArray &body) { requests.push_back(body); };
    }
    void Hear(const QByteArray &text)
    {
        for (char b : m_hex.Decode(text))
            m_rx.ProcessReceiveByte_PDI(uint8_t(b));
    }
    std::vector<QByteArray> requests;

private:
    HexTextDecoder m_hex;
    PdiReceiver m_rx;
};

RecordKind KindOfParam(int param)
{
    static const RecordKind others[] = {RecordKind::Train, RecordKind::Acc, RecordKind::Switch, RecordKind::Route,
                                        RecordKind::Base};
    return others[param % 5];
}

RecordKind SavedKind(int param)
{
    static const RecordKind kinds[] = {RecordKind::Acc, RecordKind::Switch, RecordKind::Route, RecordKind::Base};
    return kinds[param % 4];
}

QString Hex(int64_t v)
{
    return QStringLiteral("0x") + QString::number(v, 16).toUpper();
}

uint32_t MemAddress(const QByteArray &r)
{
    return uint8_t(r[5]) | uint8_t(r[6]) << 8 | uint8_t(r[7]) << 16 | uint32_t(uint8_t(r[8])) << 24;
}

// The state every input starts from, made once; each run works on one
// copy that lives across runs (a fresh 128 KiB image per input would cost
// more than most runs).
AppState &RunState()
{
    static const std::unique_ptr<AppState> pristine = [] {
        auto st = std::make_unique<AppState>();
        for (size_t a = 0; a < st->image.size(); ++a)
            st->image[a] = uint8_t((a * 13 + (a >> 9)) & 0xFF);
        st->useComPort = false;
        st->hostAddress = QStringLiteral("127.0.0.1");
        return st;
    }();
    static const std::unique_ptr<AppState> run = std::make_unique<AppState>();
    *run = *pristine;
    return *run;
}

// The host without the records a test might ask for: a long operation
// changes the panels and writes a debug mark on every answer.
class FuzzHost : public ScriptedHost {
public:
    using ScriptedHost::ScriptedHost;
    void setPanel(const QString &key, const QString &text, int foreColor, bool bold) override
    {
        panels[key] = Panel{text, foreColor, bold};
    }
    void appendDebug(const QString &text) override { debugLength += text.size(); }
    void clearDebug() override { debugLength = 0; }
    qsizetype debugLength = 0;
};

struct Rig {
    VirtualClock clock;
    FuzzHost host{&clock};
    AppState *state = &RunState();
    InMemoryTcpDevice device;
    std::unique_ptr<Timer> tmrCheckForBase;
    std::unique_ptr<DelayTimer> delay;
    std::unique_ptr<frmWiFi> wifi;
    std::unique_ptr<WiFiActionEngine> engine;
    Listener listener;
    int ends = 0;
    QString endStatus;
    bool endSuccess = false;
    bool saveAnswer = true;

    Rig()
    {
        device.setKeepWrites(false);
        tmrCheckForBase = clock.createTimer(QStringLiteral("tmrCheckForBase"));
        delay = std::make_unique<DelayTimer>(clock);
        wifi = std::make_unique<frmWiFi>(*state, host, clock, device.handle(), *tmrCheckForBase);
        engine = std::make_unique<WiFiActionEngine>(*state, host, *wifi);
        wifi->calls().RouteToOperation = [this](const QByteArray &b) { return engine->Route(b); };
        wifi->calls().ResponseTimeout = [this] { engine->ResponseTimeout(); };
        wifi->calls().Settled = [this] { engine->LinkSettled(); };
        WiFiEngineCalls &c = engine->calls();
        c.Delay = [this](int ms) { delay->Delay(ms); };
        c.SaveDatabaseFile = [this] { return saveAnswer; };
        c.ActionEnded = [this](const QString &, const QString &status, bool success) {
            ++ends;
            endStatus = status;
            endSuccess = success;
        };
    }
};

// What one operation may do, and what it found when it began.
struct Plan {
    Input::Step step;
    int writeFrom = 0, writeTo = 0; // image bytes it may change
    std::set<int> saved;             // record numbers it may send
    uint8_t recordCommand = 0;
    int memArea = -1;                // 2 or 3 for memory writes
    bool memReads = false;
    int32_t memEnd = 0;              // where a backup's reads or a restore's writes stop
    bool cancellable = false;
    RecordKind loadKind = RecordKind::Engine;
    bool load = false;
    int32_t extent = 0;
    int setLength = 0;
    QByteArray moduleBefore;
    size_t firstRequest = 0; // index of its first request
    size_t endRequest = 0;   // requests sent when it had ended
    bool cancelled = false;
    // Taken when it begins: at its start, or at its first request when the
    // start waited for the link to settle.
    bool begun = false;
    ImageBytes *imageAtStart = nullptr; // one of the snapshots below
    decltype(AppState::blockFlags) flagsAtStart{};
};

// Room for the image snapshot of each of at most two operations, kept
// across runs for the same reason as the state.
ImageBytes &Snapshot(size_t index)
{
    static const std::unique_ptr<ImageBytes> room[2] = {std::make_unique<ImageBytes>(),
                                                        std::make_unique<ImageBytes>()};
    return *room[index % 2];
}

void Begin(Plan &plan, size_t index, AppState &st)
{
    plan.begun = true;
    plan.imageAtStart = &Snapshot(index);
    *plan.imageAtStart = st.image;
    plan.flagsAtStart = st.blockFlags;
    // The starter has just set the image length to the whole image and
    // sent the first request; the next one stops here, by the same test
    // as at the image's end.
    if (plan.memEnd > 0)
        st.imageLength = plan.memEnd;
}

// Sets up what the operation works on and starts it.
void Start(Rig &rig, Plan &plan, size_t index)
{
    AppState &st = *rig.state;
    const int param = plan.step.param;
    plan.firstRequest = rig.listener.requests.size();
    st.moduleBuffer = QByteArray((param + 1) * 3, '\x5A');
    st.moduleLength = int32_t(st.moduleBuffer.size());
    plan.moduleBefore = st.moduleBuffer;
    switch (plan.step.op) {
    case Op::LoadEngine:
    case Op::LoadOther: {
        plan.loadKind = plan.step.op == Op::LoadEngine ? RecordKind::Engine : KindOfParam(param);
        plan.load = true;
        const RecordKind k = plan.loadKind;
        const int last = k == RecordKind::Base ? 0 : (k == RecordKind::Engine || k == RecordKind::Train) ? 100 : 99;
        plan.writeFrom = RecordMap::RecordAddress(k, 0);
        plan.writeTo = k == RecordKind::Base ? plan.writeFrom + 64
                                             : RecordMap::RecordAddress(k, last) + RecordMap::Area(k).stride;
        plan.recordCommand = PdiKinds::Of(k).command;
        for (int n = 0; n <= last; ++n)
            plan.saved.insert(n);
        rig.engine->WiFi_LoadData(k);
        break;
    }
    case Op::Backup:
        rig.saveAnswer = !(param & 1);
        plan.memReads = true;
        plan.memEnd = MemBlocksOf(plan.step) * PdiConst::MemBlock;
        plan.writeFrom = 0;
        plan.writeTo = plan.memEnd;
        plan.cancellable = true;
        rig.engine->WiFi_DatabaseBackup();
        break;
    case Op::Restore:
        plan.memArea = 2;
        plan.memEnd = MemBlocksOf(plan.step) * PdiConst::MemBlock;
        plan.extent = plan.memEnd;
        plan.cancellable = true;
        rig.engine->WiFi_DatabaseRestore();
        break;
    case Op::UpdateModule:
        plan.memArea = 3;
        st.imageLength = (param % MaxMemBlocks + 1) * PdiConst::MemBlock;
        plan.extent = st.imageLength;
        plan.cancellable = true;
        (param & 1) ? rig.engine->WiFi_MakeBaseModule() : rig.engine->WiFi_MakeHxModule();
        break;
    case Op::EngineModule:
        plan.memArea = 3;
        plan.extent = st.moduleLength;
        rig.engine->WiFi_WriteEngineModule();
        break;
    case Op::EngineSave:
    case Op::TrainSave: {
        const bool engines = plan.step.op == Op::EngineSave;
        plan.recordCommand = engines ? 0x20 : 0x21;
        plan.setLength = PdiKinds::Of(engines ? RecordKind::Engine : RecordKind::Train).setLength;
        st.blockFlags.fill(false);
        for (int b = 0; b < 8; ++b) {
            if (param & (1 << b)) {
                const int n = b * 13;
                st.blockFlags[(engines ? 572 : 364) + 2 * n] = true;
                plan.saved.insert(n);
            }
        }
        engines ? rig.engine->WiFi_WriteEngineData() : rig.engine->WiFi_WriteTrainData();
        break;
    }
    case Op::OneSave: {
        const RecordKind kind = SavedKind(param);
        plan.recordCommand = PdiKinds::Of(kind).command;
        plan.setLength = PdiKinds::Of(kind).setLength;
        st.currentAcc = st.currentSwitch = st.currentRoute = param;
        plan.saved.insert(kind == RecordKind::Base ? 0 : param);
        rig.engine->WiFi_WriteData(kind);
        break;
    }
    }
    if (!plan.begun && !rig.engine->StartWaiting())
        Begin(plan, index, st);
}

QString CheckRequest(const Plan &plan, const QByteArray &r)
{
    const uint8_t cmd = uint8_t(r[0]);
    if (cmd == PdiConst::CmdMemory) {
        if (r.size() < 11)
            return QStringLiteral("a memory request of %1 bytes").arg(r.size());
        const uint32_t a = MemAddress(r);
        const bool write = uint8_t(r[2]) == PdiConst::MemWrite;
        const int n = uint8_t(r[10]);
        if (!write) {
            if (!plan.memReads || uint8_t(r[9]) != 2 || a % 64 != 0 || a >= uint32_t(plan.memEnd) || n != 64)
                return QStringLiteral("a read of %1 bytes at %2").arg(n).arg(Hex(a));
            return QString();
        }
        if (plan.memArea < 0 || uint8_t(r[9]) != plan.memArea)
            return QStringLiteral("a memory write to area %1").arg(uint8_t(r[9]));
        if (a % 64 != 0 || int64_t(a) >= plan.extent || n < 1 || n > 64 || r.size() != 11 + n)
            return QStringLiteral("a write of %1 bytes at %2").arg(n).arg(Hex(a));
        const bool fromModule = plan.step.op == Op::EngineModule;
        const QByteArray &module = plan.moduleBefore;
        for (int i = 0; i < n; ++i) {
            const int64_t at = int64_t(a) + i;
            const uint8_t want = fromModule ? (at < module.size() ? uint8_t(module[int(at)]) : 0xFF)
                                            : (*plan.imageAtStart)[size_t(at)];
            if (uint8_t(r[11 + i]) != want)
                return QStringLiteral("a write carries the wrong byte at %1").arg(Hex(at));
        }
        return QString();
    }
    if (cmd != plan.recordCommand || r.size() < 3 || !plan.saved.count(uint8_t(r[1])))
        return QStringLiteral("a record request %1 for record %2").arg(Hex(cmd)).arg(r.size() > 1 ? uint8_t(r[1]) : -1);
    const bool get = uint8_t(r[2]) == PdiConst::ActionGet;
    if (get != plan.load)
        return QStringLiteral("a record %1 during %2").arg(get ? "get" : "set", plan.load ? "a load" : "a save");
    if (get ? r.size() != 3 : r.size() != plan.setLength)
        return QStringLiteral("a set of %1 bytes").arg(r.size());
    return QString();
}

// An operation that reported success asked for everything it moves: every
// block of its extent, every record of its kind or every record flagged.
QString CheckCovered(const Plan &plan, const std::vector<QByteArray> &requests)
{
    std::set<int64_t> asked;
    for (size_t i = plan.firstRequest; i < plan.endRequest; ++i) {
        const QByteArray &r = requests[i];
        if (uint8_t(r[0]) == PdiConst::CmdMemory && r.size() >= 11)
            asked.insert(MemAddress(r));
        else if (uint8_t(r[0]) == plan.recordCommand && r.size() > 1)
            asked.insert(uint8_t(r[1]));
    }
    const bool memory = plan.memReads || plan.memArea >= 0;
    if (memory) {
        const int64_t end = plan.memReads ? plan.memEnd : plan.extent;
        for (int64_t a = 0; a < end; a += PdiConst::MemBlock) {
            if (!asked.count(a))
                return QStringLiteral("success, but the block at %1 never went").arg(Hex(a));
        }
        return QString();
    }
    for (int n : plan.saved) {
        if (!asked.count(n))
            return QStringLiteral("success, but record %1 never went").arg(n);
    }
    return QString();
}

// What an operation left behind, right at its end.
QString CheckEnd(const Plan &plan, const AppState &st)
{
    if (st.moduleBuffer != plan.moduleBefore || st.moduleLength != plan.moduleBefore.size())
        return QStringLiteral("the module buffer changed");
    if (!plan.begun)
        return QString(); // it never sent a request: nothing could change
    if (st.blockFlags != plan.flagsAtStart)
        return QStringLiteral("the block flags changed during the operation");
    const ImageBytes &before = *plan.imageAtStart;
    const auto same = [&](int from, int to) {
        return to <= from || std::memcmp(st.image.data() + from, before.data() + from, size_t(to - from)) == 0;
    };
    // An engine or train set the module took leaves keys 12 and 14 (and the
    // check byte) of that record as the module stores them.
    const auto keptAsStored = [&](int a) {
        if (plan.recordCommand != 0x20 && plan.recordCommand != 0x21)
            return false;
        const RecordKind kind = plan.recordCommand == 0x20 ? RecordKind::Engine : RecordKind::Train;
        const int start = RecordMap::Area(kind).start;
        const int n = (a - start) / 256;
        const int offset = (a - start) % 256;
        if (a < start || !plan.saved.count(n))
            return false;
        const int r = RecordMap::RecordAddress(kind, n);
        const int key = RecordMap::EngineOffset::ControlKeyIcon;
        const auto derived = [](uint8_t v) { return uint8_t(v == 0 || v == 255 ? v : v + 1); };
        if (offset == key + 12)
            return st.image[a] == derived(st.image[r + key + 9]);
        if (offset == key + 14)
            return st.image[a] == derived(st.image[r + key + 11]);
        return offset == RecordMap::EngineOffset::IconCheck && st.image[a] == RecordMap::IconCheckByte(st.image, r);
    };
    if (!same(0, plan.writeFrom) || !same(plan.writeTo, AppConst::ImageSize)) {
        for (int a = 0; a < AppConst::ImageSize; ++a) {
            if (st.image[a] != before[a] && (a < plan.writeFrom || a >= plan.writeTo) && !keptAsStored(a))
                return QStringLiteral("image byte %1 changed").arg(Hex(a));
        }
    }
    if (!plan.load)
        return QString();
    const RecordKind k = plan.loadKind;
    const int last = k == RecordKind::Base ? 0 : 99;
    for (int n = 0; n <= last; ++n) {
        const int a = RecordMap::RecordAddress(k, n);
        const auto stride = std::max(RecordMap::Area(k).stride, 64);
        if (std::equal(st.image.begin() + a, st.image.begin() + a + stride, before.begin() + a))
            continue; // never stored
        const int nameAt = k == RecordKind::Switch || k == RecordKind::Route ? 4 : k == RecordKind::Base ? 8 : 30;
        if (st.image[a + nameAt] > 31 && st.image[a + nameAt] != 255)
            return QStringLiteral("record %1: name length %2").arg(n).arg(st.image[a + nameAt]);
        if (k == RecordKind::Engine || k == RecordKind::Train || k == RecordKind::Acc) {
            if (st.image[a + 62] != 4 && st.image[a + 62] != 255)
                return QStringLiteral("record %1: road number length %2").arg(n).arg(st.image[a + 62]);
        }
        if (k == RecordKind::Switch && st.image[a + 36] > 5 && st.image[a + 36] != 255)
            return QStringLiteral("switch %1: second text length %2").arg(n).arg(st.image[a + 36]);
        if ((k == RecordKind::Engine || k == RecordKind::Train) && st.image[a + 104] != RecordMap::IconCheckByte(st.image, a))
            return QStringLiteral("record %1: icon check byte").arg(n);
    }
    return QString();
}

} // namespace

namespace NetworkFuzzChecks {

QString CheckNetworkOperation(const uint8_t *data, size_t size, QString *endStatus)
{
    Input in = Read(data, size);
    QByteArray lastRequest; // outlives the rig, whose socket hands it over
    Rig rig;
    AppState &st = *rig.state;
    const size_t chunkCount = in.chunks.size();
    std::vector<Plan> plans(in.steps.size());
    size_t current = 0;

    // The module's side: each send of the program takes the next asked-for
    // chunk, and unasked ones follow the chunk before them.
    std::deque<Chunk> &chunks = in.chunks;
    Listener &listener = rig.listener;
    auto deliver = [&rig, &lastRequest](const Chunk &c) {
        if (c.hangUp) {
            rig.device.remoteClose();
            return;
        }
        QByteArray text;
        if (c.form == 0) {
            text = c.bytes;
        } else {
            QByteArray body = c.bytes;
            if (c.form >= 2) {
                body = lastRequest.left(lastRequest.size() > 3 && uint8_t(lastRequest[0]) != 0x26 ? 7 : 11);
                if (body.isEmpty())
                    body = QByteArray(1, char(0x26));
                body.resize(std::max<qsizetype>(body.size(), 4), '\0');
                body[3] = c.bytes.isEmpty() ? '\0' : c.bytes[0];
                body += c.bytes.mid(1);
                if (c.padded && body.size() < PaddedAnswer)
                    body.resize(PaddedAnswer, '\0');
            }
            text = PdiFrame::ToHexText(PdiFrame::Encode(body));
        }
        if (c.form == 3) {
            // The pieces are views, not copies (one allocation per character
            // would cost more than the rest of the run): the device copies
            // what it keeps, since a view never shares its data.
            for (qsizetype i = 0; i < text.size(); i += c.pieceEvery) {
                const qsizetype n = std::min<qsizetype>(c.pieceEvery, text.size() - i);
                rig.device.feed(QByteArray::fromRawData(text.constData() + i, n), !c.silent);
            }
        } else {
            rig.device.feed(text, !c.silent);
        }
    };
    auto deliverUnasked = [&] {
        while (!chunks.empty() && chunks.front().unasked) {
            const Chunk c = chunks.front();
            chunks.pop_front();
            deliver(c);
        }
    };
    rig.device.setOnWrite([&](const QByteArray &text) {
        const size_t before = listener.requests.size();
        listener.Hear(text);
        if (listener.requests.size() == before)
            return;
        lastRequest = listener.requests.back();
        // Keep-alive pings go out on their own clock; answering them from
        // the input would make every outcome hang on timer coincidences.
        if (uint8_t(lastRequest[0]) == PdiConst::CmdWiFiPing)
            return;
        if (current < plans.size() && !plans[current].begun)
            Begin(plans[current], current, st);
        rig.clock.post([&] {
            if (chunks.empty())
                return;
            const Chunk c = chunks.front();
            chunks.pop_front();
            deliver(c);
            deliverUnasked();
        });
    });

    // Connected, as the state timer leaves it.
    rig.wifi->OpenWiFi(st.hostAddress);
    rig.wifi->tmrState().setEnabled(true);
    rig.clock.advance(200);

    const int64_t limit = FixedMs + WiFiConst::SettleLimitMs + PerChunkMs * int64_t(chunkCount);
    int ends = 0;
    for (current = 0; current < plans.size(); ++current) {
        Plan &plan = plans[current];
        plan.step = in.steps[current];
        if (current > 0) {
            const Plan &before = plans[current - 1];
            // An answer of the first operation, late: it arrives at the boundary.
            if (!chunks.empty()) {
                const Chunk c = chunks.front();
                chunks.pop_front();
                deliver(c);
                deliverUnasked();
            }
            for (size_t i = before.endRequest; i < listener.requests.size(); ++i) {
                if (uint8_t(listener.requests[i][0]) != PdiConst::CmdWiFiPing)
                    return QStringLiteral("a request between the operations: command %1")
                        .arg(Hex(uint8_t(listener.requests[i][0])));
            }
        }
        Start(rig, plan, current);
        if (!rig.engine->Running() && rig.ends == ends) {
            // Nothing starts without a connection (the first operation's
            // module may have hung up); anything else must start.
            if (rig.wifi->IsConnected())
                return QStringLiteral("operation %1 did not start").arg(current + 1);
            plan.cancelled = true;
        }
        std::unique_ptr<Timer> cancel;
        if (plan.cancellable && plan.step.cancelAfterMs > 0) {
            cancel = rig.clock.createTimer(QStringLiteral("fuzzCancel"));
            cancel->setHandler([&] {
                cancel->setEnabled(false);
                if (rig.engine->Running()) {
                    plan.cancelled = true;
                    rig.engine->Cancel();
                }
            });
            cancel->restart(plan.step.cancelAfterMs);
        }
        rig.clock.runUntil([&] { return !rig.engine->Running(); }, limit);
        if (endStatus)
            *endStatus = plan.cancelled ? QString() : rig.endStatus;
        if (rig.engine->Running())
            return QStringLiteral("operation %1 did not end within %2 ms of virtual time").arg(current + 1).arg(limit);
        ends += plan.cancelled ? 0 : 1;
        if (rig.ends != ends)
            return QStringLiteral("operation %1: %2 ends").arg(current + 1).arg(rig.ends);
        plan.endRequest = listener.requests.size();
        QString left = CheckEnd(plan, st);
        if (left.isEmpty() && !plan.cancelled && rig.endSuccess)
            left = CheckCovered(plan, listener.requests);
        if (!left.isEmpty())
            return plans.size() > 1 ? QStringLiteral("operation %1: ").arg(current + 1) + left : left;
    }
    current = plans.size();
    const size_t requestsAtEnd = listener.requests.size();
    rig.clock.advance(AfterEndMs);
    if (rig.ends != ends)
        return QStringLiteral("%1 ends after the last operation").arg(rig.ends - ends);
    for (size_t i = requestsAtEnd; i < listener.requests.size(); ++i) {
        if (uint8_t(listener.requests[i][0]) != PdiConst::CmdWiFiPing)
            return QStringLiteral("a request after the end: command %1").arg(Hex(uint8_t(listener.requests[i][0])));
    }

    // What went out, each request against the operation it went out for.
    for (size_t p = 0; p < plans.size(); ++p) {
        const Plan &plan = plans[p];
        for (size_t i = plan.firstRequest; i < plan.endRequest; ++i) {
            const QByteArray &r = listener.requests[i];
            if (uint8_t(r[0]) == PdiConst::CmdWiFiPing)
                continue;
            const QString wrong = CheckRequest(plan, r);
            if (!wrong.isEmpty())
                return plans.size() > 1 ? QStringLiteral("operation %1: ").arg(p + 1) + wrong : wrong;
        }
    }
    return QString();
}

} // namespace NetworkFuzzChecks
