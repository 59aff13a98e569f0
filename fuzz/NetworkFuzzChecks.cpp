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
#include <deque>
#include <memory>
#include <set>

namespace {

enum class Op { LoadEngine, LoadOther, Backup, Restore, UpdateModule, EngineModule, EngineSave, OneSave, TrainSave };
constexpr int OpCount = 9;

// Virtual time an operation may take: a request waits at most its 4000 ms
// time-out, a retry adds at most 2000 ms, and every chunk can start both.
constexpr int64_t PerChunkMs = 8000;
constexpr int64_t FixedMs = 60000;
constexpr int64_t AfterEndMs = 10000;
constexpr int PaddedAnswer = 128;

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
    Op op = Op::LoadEngine;
    int cancelAfterMs = 0;
    int param = 0;
    std::deque<Chunk> chunks;
};

Input Read(const uint8_t *data, size_t size)
{
    auto at = [&](size_t i) { return i < size ? data[i] : uint8_t(0); };
    Input in;
    in.op = static_cast<Op>((at(0) & 0x0F) % OpCount);
    in.cancelAfterMs = (at(0) >> 4) * 300;
    in.param = at(1);
    size_t i = 2;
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

struct Rig {
    VirtualClock clock;
    ScriptedHost host{&clock};
    std::unique_ptr<AppState> state = std::make_unique<AppState>();
    InMemoryTcpDevice device;
    std::unique_ptr<Timer> tmrCheckForBase;
    std::unique_ptr<DelayTimer> delay;
    std::unique_ptr<frmWiFi> wifi;
    std::unique_ptr<WiFiActionEngine> engine;
    Listener listener;
    int ends = 0;
    QString endStatus;
    bool saveAnswer = true;

    Rig()
    {
        state->useComPort = false;
        state->hostAddress = QStringLiteral("127.0.0.1");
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
        c.ActionEnded = [this](const QString &, const QString &status, bool) {
            ++ends;
            endStatus = status;
        };
    }
};

} // namespace

namespace NetworkFuzzChecks {

QString CheckNetworkOperation(const uint8_t *data, size_t size, QString *endStatus)
{
    Input in = Read(data, size);
    QByteArray lastRequest; // outlives the rig, whose socket hands it over
    Rig rig;
    AppState &st = *rig.state;
    const size_t chunkCount = in.chunks.size();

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
            for (int i = 0; i < text.size(); i += c.pieceEvery)
                rig.device.feed(text.mid(i, c.pieceEvery), !c.silent);
        } else {
            rig.device.feed(text, !c.silent);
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
        rig.clock.post([&] {
            if (chunks.empty())
                return;
            Chunk c = chunks.front();
            chunks.pop_front();
            deliver(c);
            while (!chunks.empty() && chunks.front().unasked) {
                c = chunks.front();
                chunks.pop_front();
                deliver(c);
            }
        });
    });

    // Connected, as the state timer leaves it.
    rig.wifi->OpenWiFi(st.hostAddress);
    rig.wifi->tmrState().setEnabled(true);
    rig.clock.advance(200);

    // What the operation works on, and what it may touch.
    for (size_t i = 0; i < st.image.size(); ++i)
        st.image[i] = uint8_t((i * 13 + (i >> 9)) & 0xFF);
    st.moduleBuffer = QByteArray((in.param + 1) * 3, '\x5A');
    st.moduleLength = int32_t(st.moduleBuffer.size());
    const QByteArray moduleBefore = st.moduleBuffer;
    int writeFrom = 0, writeTo = 0; // image bytes a load may change
    std::set<int> saved;             // record numbers a save may send
    uint8_t recordCommand = 0;
    int memArea = -1;                // 2 or 3 for memory writes
    bool memReads = false;
    bool cancellable = false;
    RecordKind loadKind = RecordKind::Engine;
    bool load = false;
    int32_t extent = 0;
    int setLength = 0;

    switch (in.op) {
    case Op::LoadEngine:
    case Op::LoadOther: {
        loadKind = in.op == Op::LoadEngine ? RecordKind::Engine : KindOfParam(in.param);
        load = true;
        const int last = loadKind == RecordKind::Base ? 0
                         : (loadKind == RecordKind::Engine || loadKind == RecordKind::Train) ? 100 : 99;
        writeFrom = RecordMap::RecordAddress(loadKind, 0);
        writeTo = loadKind == RecordKind::Base ? writeFrom + 64
                                               : RecordMap::RecordAddress(loadKind, last) + RecordMap::Area(loadKind).stride;
        recordCommand = PdiKinds::Of(loadKind).command;
        for (int n = 0; n <= last; ++n)
            saved.insert(n);
        rig.engine->WiFi_LoadData(loadKind);
        break;
    }
    case Op::Backup:
        rig.saveAnswer = !(in.param & 1);
        memReads = true;
        writeFrom = 0;
        writeTo = AppConst::ImageSize;
        cancellable = true;
        rig.engine->WiFi_DatabaseBackup();
        break;
    case Op::Restore:
        memArea = 2;
        extent = AppConst::ImageSize;
        cancellable = true;
        rig.engine->WiFi_DatabaseRestore();
        break;
    case Op::UpdateModule:
        memArea = 3;
        st.imageLength = (in.param + 1) * 64;
        extent = st.imageLength;
        cancellable = true;
        (in.param & 1) ? rig.engine->WiFi_MakeBaseModule() : rig.engine->WiFi_MakeHxModule();
        break;
    case Op::EngineModule:
        memArea = 3;
        extent = st.moduleLength;
        rig.engine->WiFi_WriteEngineModule();
        break;
    case Op::EngineSave:
    case Op::TrainSave: {
        const bool engines = in.op == Op::EngineSave;
        recordCommand = engines ? 0x20 : 0x21;
        setLength = PdiKinds::Of(engines ? RecordKind::Engine : RecordKind::Train).setLength;
        for (int b = 0; b < 8; ++b) {
            if (in.param & (1 << b)) {
                const int n = b * 13;
                st.blockFlags[(engines ? 572 : 364) + 2 * n] = true;
                saved.insert(n);
            }
        }
        engines ? rig.engine->WiFi_WriteEngineData() : rig.engine->WiFi_WriteTrainData();
        break;
    }
    case Op::OneSave: {
        const RecordKind kind = SavedKind(in.param);
        recordCommand = PdiKinds::Of(kind).command;
        setLength = PdiKinds::Of(kind).setLength;
        st.currentAcc = st.currentSwitch = st.currentRoute = in.param;
        saved.insert(kind == RecordKind::Base ? 0 : in.param);
        rig.engine->WiFi_WriteData(kind);
        break;
    }
    }
    const auto flagsAfterStart = st.blockFlags;
    const auto imageAfterStart = std::make_unique<ImageBytes>(st.image);

    std::unique_ptr<Timer> cancel;
    bool cancelled = false;
    if (cancellable && in.cancelAfterMs > 0) {
        cancel = rig.clock.createTimer(QStringLiteral("fuzzCancel"));
        cancel->setHandler([&] {
            cancel->setEnabled(false);
            if (rig.engine->Running()) {
                cancelled = true;
                rig.engine->Cancel();
            }
        });
        cancel->restart(in.cancelAfterMs);
    }

    const int64_t limit = FixedMs + PerChunkMs * int64_t(chunkCount);
    rig.clock.runUntil([&] { return !rig.engine->Running(); }, limit);
    if (endStatus)
        *endStatus = rig.endStatus;
    if (rig.engine->Running())
        return QStringLiteral("the operation did not end within %1 ms of virtual time").arg(limit);
    if (rig.ends != (cancelled ? 0 : 1))
        return QStringLiteral("the operation ended %1 times").arg(rig.ends);
    const size_t requestsAtEnd = listener.requests.size();
    rig.clock.advance(AfterEndMs);
    for (size_t i = requestsAtEnd; i < listener.requests.size(); ++i) {
        if (uint8_t(listener.requests[i][0]) != PdiConst::CmdWiFiPing)
            return QStringLiteral("a request after the end: command %1").arg(Hex(uint8_t(listener.requests[i][0])));
    }

    // What went out.
    for (const QByteArray &r : listener.requests) {
        const uint8_t cmd = uint8_t(r[0]);
        if (cmd == PdiConst::CmdWiFiPing)
            continue;
        if (cmd == PdiConst::CmdMemory) {
            if (r.size() < 11)
                return QStringLiteral("a memory request of %1 bytes").arg(r.size());
            const uint32_t a = MemAddress(r);
            const bool write = uint8_t(r[2]) == PdiConst::MemWrite;
            const int n = uint8_t(r[10]);
            if (write) {
                if (memArea < 0 || uint8_t(r[9]) != memArea)
                    return QStringLiteral("a memory write to area %1").arg(uint8_t(r[9]));
                if (a % 64 != 0 || int64_t(a) >= extent || n < 1 || n > 64 || r.size() != 11 + n)
                    return QStringLiteral("a write of %1 bytes at %2").arg(n).arg(Hex(a));
                const bool fromModule = in.op == Op::EngineModule;
                for (int i = 0; i < n; ++i) {
                    const int64_t at = int64_t(a) + i;
                    const uint8_t want = fromModule ? (at < moduleBefore.size() ? uint8_t(moduleBefore[int(at)]) : 0xFF)
                                                    : (*imageAfterStart)[size_t(at)];
                    if (uint8_t(r[11 + i]) != want)
                        return QStringLiteral("a write carries the wrong byte at %1").arg(Hex(at));
                }
            } else {
                if (!memReads || uint8_t(r[9]) != 2 || a % 64 != 0 || a >= uint32_t(AppConst::ImageSize) || n != 64)
                    return QStringLiteral("a read of %1 bytes at %2").arg(n).arg(Hex(a));
            }
            continue;
        }
        if (cmd != recordCommand || r.size() < 3 || !saved.count(uint8_t(r[1])))
            return QStringLiteral("a record request %1 for record %2").arg(Hex(cmd)).arg(r.size() > 1 ? uint8_t(r[1]) : -1);
        const bool get = uint8_t(r[2]) == PdiConst::ActionGet;
        if (get != load)
            return QStringLiteral("a record %1 during %2").arg(get ? "get" : "set", load ? "a load" : "a save");
        if (get ? r.size() != 3 : r.size() != setLength)
            return QStringLiteral("a set of %1 bytes").arg(r.size());
    }

    // What changed.
    if (st.moduleBuffer != moduleBefore || st.moduleLength != moduleBefore.size())
        return QStringLiteral("the module buffer changed");
    if (st.blockFlags != flagsAfterStart)
        return QStringLiteral("the block flags changed during the operation");
    for (int a = 0; a < AppConst::ImageSize; ++a) {
        if (st.image[a] != (*imageAfterStart)[a] && (a < writeFrom || a >= writeTo))
            return QStringLiteral("image byte %1 changed").arg(Hex(a));
    }
    if (load) {
        const int last = loadKind == RecordKind::Base ? 0 : 99;
        for (int n = 0; n <= last; ++n) {
            const int a = RecordMap::RecordAddress(loadKind, n);
            const auto stride = std::max(RecordMap::Area(loadKind).stride, 64);
            if (std::equal(st.image.begin() + a, st.image.begin() + a + stride, imageAfterStart->begin() + a))
                continue; // never stored
            const int nameAt = loadKind == RecordKind::Switch || loadKind == RecordKind::Route ? 4
                               : loadKind == RecordKind::Base                                   ? 8
                                                                                                : 30;
            if (st.image[a + nameAt] > 31 && st.image[a + nameAt] != 255)
                return QStringLiteral("record %1: name length %2").arg(n).arg(st.image[a + nameAt]);
            if (loadKind == RecordKind::Engine || loadKind == RecordKind::Train || loadKind == RecordKind::Acc) {
                if (st.image[a + 62] != 4 && st.image[a + 62] != 255)
                    return QStringLiteral("record %1: road number length %2").arg(n).arg(st.image[a + 62]);
            }
            if (loadKind == RecordKind::Switch && st.image[a + 36] > 5 && st.image[a + 36] != 255)
                return QStringLiteral("switch %1: second text length %2").arg(n).arg(st.image[a + 36]);
            if ((loadKind == RecordKind::Engine || loadKind == RecordKind::Train)
                && st.image[a + 104] != RecordMap::IconCheckByte(st.image, a))
                return QStringLiteral("record %1: icon check byte").arg(n);
        }
    }
    return QString();
}

} // namespace NetworkFuzzChecks
