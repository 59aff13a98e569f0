// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The whole serial stack on the virtual clock, talking to the simulated base
// through an in-memory port, with a scripted host. Helpers read back what
// the program wrote to the line as decoded requests.

#include "ActionSequencer.h"
#include "ActionStack.h"
#include "AppState.h"
#include "BaseModel.h"
#include "BaseSimLink.h"
#include "InMemorySerialDevice.h"
#include "InMemoryTcpDevice.h"
#include "ScriptedHost.h"
#include "SerialActionEngine.h"
#include "Settings.h"
#include "VirtualClock.h"

#include <QTemporaryDir>
#include <memory>
#include <vector>

// A scripted host that also keeps the history the tests ask about.
class RecordingHost : public ScriptedHost {
public:
    explicit RecordingHost(Clock *clock)
        : ScriptedHost(clock)
    {
    }
    void setPercent(int value) override
    {
        ScriptedHost::setPercent(value);
        percentHistory.push_back(value);
    }
    void messageBox(const QString &text, const QString &title, MsgIcon icon) override
    {
        ScriptedHost::messageBox(text, title, icon);
        if (onMessage)
            onMessage();
    }
    void appendDebug(const QString &text) override
    {
        ScriptedHost::appendDebug(text);
        // Bytes are echoed only before the transfer steps, so from step 6 on
        // every append is the engine's own.
        if (state && state->serialStep >= 6)
            engineMarks << text;
    }
    const AppState *state = nullptr;
    std::vector<int> percentHistory;
    QStringList engineMarks; // one entry per append, e.g. "r", "R", "W"
    std::function<void()> onMessage;
};

// One request as it went out on the line.
struct LineRequest {
    enum Kind { Read, Write, Command, RemoteUpdate, Ping, Unlock, Other } kind = Other;
    int memType = 0;
    int address = 0; // as in the packet (type 5 translated)
    int count = 0;
    int value = 0;   // command number / remote-update value
    QByteArray bytes;
};

inline std::vector<LineRequest> DecodeRequests(const QList<QByteArray> &writes)
{
    std::vector<LineRequest> out;
    for (const QByteArray &w : writes) {
        LineRequest r;
        r.bytes = w;
        auto u = [&w](int i) { return i < w.size() ? static_cast<uint8_t>(w[i]) : 0; };
        if (w.size() == 9 && u(0) == 0x55)
            r.kind = LineRequest::Unlock;
        else if (w.size() == 1 && u(0) == 0xFE)
            r.kind = LineRequest::Ping; // the first of the ping's three writes
        else if (w.size() == 11 && u(2) == 0x03) {
            r.kind = LineRequest::Read;
            r.memType = u(4);
            r.address = u(5) << 16 | u(6) << 8 | u(7);
            r.count = u(8);
        } else if (w.size() >= 11 && u(2) == 0x01) {
            r.kind = LineRequest::Write;
            r.memType = u(4);
            r.address = u(5) << 16 | u(6) << 8 | u(7);
            r.count = u(8);
        } else if (w.size() == 7 && u(1) == 0x05) {
            r.kind = LineRequest::Command;
            r.value = u(2);
        } else if (w.size() == 10 && u(2) == 0x08) {
            r.kind = LineRequest::RemoteUpdate;
            r.value = u(7);
        }
        out.push_back(r);
    }
    return out;
}

inline std::vector<LineRequest> OfKind(const std::vector<LineRequest> &all, LineRequest::Kind kind)
{
    std::vector<LineRequest> out;
    for (const LineRequest &r : all)
        if (r.kind == kind)
            out.push_back(r);
    return out;
}

// A database where every byte says where it is, so a byte read into the
// wrong place cannot go unnoticed.
inline QByteArray PatternDatabase()
{
    QByteArray db(0x20000, '\0');
    for (int i = 0; i < db.size(); ++i)
        db[i] = static_cast<char>((i * 7 + (i >> 8) * 13 + 1) & 0xFF);
    return db;
}

struct ActionRig {
    explicit ActionRig(bool highSpeed = true, int port = 1)
    {
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("dorvik.conf")));
        base.setSeed(7);
        base.setDatabase(PatternDatabase());
        link = std::make_unique<BaseSimLink>(clock, device, base);
        host.setChecked(QStringLiteral("ConComHighSpeed"), highSpeed);
        state.portNumber = static_cast<int16_t>(port);
        buildStack();
        host.state = &state;
        // A load that never ends would keep its popup (and the test) waiting
        // for ever; after this much virtual time the popup lets go and the
        // test fails on what it finds.
        watchdog = clock.createTimer(QStringLiteral("testWatchdog"));
        watchdog->setHandler([this] {
            watchdog->setEnabled(false);
            hung = true;
            host.unloadLoadingPopup();
        });
        watchdog->restart(WatchdogMs);
    }
    static constexpr int WatchdogMs = 2000000;

    void buildStack()
    {
        // The network link's socket too lives in memory: no test reaches out.
        stack = std::make_unique<ActionStack>(clock, host, state, *settings, device.factory(),
                                              [](int p) { return QStringLiteral("/dev/ttyTEST%1").arg(p); },
                                              ActionTimers{}, tcp.factory());
        auto &records = stack->hooks().records;
        records.InitData = [this](RecordKind k) { inits.push_back(k); };
        records.ReadAllResult = [this](RecordKind k, bool ok) { results.emplace_back(k, ok); };
        records.LoadRecord = [this](RecordKind k) { shown.push_back(k); };
    }

    // The program ends at once, as when it is killed: whatever it was doing
    // stops where it is, and nothing more goes out. Then it starts again
    // with a fresh state on the same port and base.
    void killAndStartAgain()
    {
        stack.reset();
        const int16_t port = state.portNumber;
        state = AppState{};
        state.portNumber = port;
        // A new window: nothing of the old one's buttons, panels or boxes.
        host.captions.clear();
        host.backColors.clear();
        host.enabled.clear();
        host.panels.clear();
        host.panelHistory.clear();
        host.messages.clear();
        host.debugText.clear();
        host.popupOpen = false;
        buildStack();
    }

    // Opens the port as startup does and lets the first ping's answer
    // arrive, so an action started next does not meet it mid-unlock.
    void open()
    {
        stack->OpenSerialLink(false);
        clock.advance(500);
    }

    // Runs until the link is idle again (base locked, step 1, no retry
    // pending); false if that does not happen within `limitMs`.
    bool runUntilIdle(int64_t limitMs = 600000)
    {
        const bool idle = clock.runUntil(
            [this] { return state.serialStep <= 1 && !stack->tmrAuthRetry().isEnabled(); }, limitMs);
        // Let the last request (0xF0) reach the base.
        clock.advance(100);
        return idle && !hung;
    }

    std::vector<LineRequest> requests() const { return DecodeRequests(device.writes()); }
    std::vector<int> commands() const
    {
        std::vector<int> out;
        for (const LineRequest &r : OfKind(requests(), LineRequest::Command))
            out.push_back(r.value);
        return out;
    }

    ActionSequencer &seq() { return stack->sequencer(); }
    SerialActionEngine &engine() { return stack->engine(); }

    VirtualClock clock;
    RecordingHost host{&clock};
    AppState state;
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    InMemorySerialDevice device;
    InMemoryTcpDevice tcp;
    basesim::BaseModel base{clock};
    std::unique_ptr<BaseSimLink> link;
    std::unique_ptr<ActionStack> stack;

    std::unique_ptr<Timer> watchdog;
    bool hung = false;

    std::vector<RecordKind> inits;
    std::vector<std::pair<RecordKind, bool>> results;
    std::vector<RecordKind> shown;
};
