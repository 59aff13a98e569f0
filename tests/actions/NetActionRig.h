// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The whole action stack with the network link selected, on the virtual
// clock, reaching the scripted module through an in-memory connection to
// 127.0.0.1. The serial side is there too (an in-memory port nobody opens).

#include "ActionSequencer.h"
#include "ActionStack.h"
#include "AppState.h"
#include "InMemorySerialDevice.h"
#include "InMemoryTcpDevice.h"
#include "ScriptedHost.h"
#include "ScriptedModule.h"
#include "Settings.h"
#include "VirtualClock.h"
#include "WiFiActionEngine.h"
#include "frmWiFi.h"

#include <QTemporaryDir>
#include <memory>
#include <tuple>
#include <vector>

// The members are built in declaration order, so clock exists before host, and tcp before module.
// settings and stack are made in the constructor body once every member is in place, because the
// stack needs the settings file path and references to the others.
struct NetActionRig {
    // One entry per ActionEnded call, kept in call order in ends.
    struct End {
        QString message;
        QString status;
        bool success;
    };

    NetActionRig()
    {
        // The settings file lives in the rig's own temporary directory, so no test sees another's
        // settings, and the file goes when dir is destroyed.
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("dorvik.conf")));
        state.useComPort = false;
        state.hostAddress = QStringLiteral("127.0.0.1:50123");
        // Port numbers become device names such as /dev/ttyTEST3. The default ActionTimers are
        // used, and the TCP factory is what lets the network link reach module.
        stack = std::make_unique<ActionStack>(clock, host, state, *settings, serial.factory(),
                                              [](int p) { return QStringLiteral("/dev/ttyTEST%1").arg(p); },
                                              ActionTimers{}, tcp.factory());
        // Each record hook only appends to a vector, so a test can read afterwards which kinds
        // were initialised, read (with their success flag) and shown, in order.
        auto &records = stack->hooks().records;
        records.InitData = [this](RecordKind k) { inits.push_back(k); };
        records.ReadAllResult = [this](RecordKind k, bool ok) { results.emplace_back(k, ok); };
        records.LoadRecord = [this](RecordKind k) { shown.push_back(k); };
        // The tab strip is the int member tab, so the sequencer's tab switches can be read back
        // directly.
        stack->hooks().tabs.CurrentTab = [this] { return tab; };
        stack->hooks().tabs.SetTab = [this](int t) { tab = t; };
        stack->hooks().ActionEnded = [this](const QString &m, const QString &s, bool ok) {
            ends.push_back({m, s, ok});
        };
        // A load that never ended would keep its popup waiting for ever.
        watchdog = clock.createTimer(QStringLiteral("testWatchdog"));
        watchdog->setHandler([this] {
            watchdog->setEnabled(false);
            hung = true;
            host.unloadLoadingPopup();
        });
        watchdog->restart(WatchdogMs);
    }
    // 2,000,000 virtual ms is below runUntilEnded's default limit of 3,600,000, so a hung load
    // trips the watchdog before that limit runs out.
    static constexpr int WatchdogMs = 2000000;

    // Startup's network part; the state timer then sees the connection.
    void open()
    {
        stack->OpenNetworkLink();
        clock.advance(200);
    }

    // This returns true only if the engine stopped running within limitMs of virtual time and the
    // watchdog never fired.
    bool runUntilEnded(int64_t limitMs = 3600000)
    {
        const bool ended = clock.runUntil([this] { return !stack->wifiEngine().Running(); }, limitMs);
        return ended && !hung;
    }

    QByteArray Image() const
    {
        // The image's bytes are copied. The size is narrowed to int, which is enough for Pattern's
        // 0x20000 bytes.
        return QByteArray(reinterpret_cast<const char *>(state.image.data()), int(state.image.size()));
    }

    static QByteArray Pattern()
    {
        // 0x20000 bytes (131072). Each byte comes from its index, for example i = 0 gives 1, i = 1
        // gives 8 and i = 256 gives (1792 + 13 + 1) & 0xFF = 14, so neighbouring bytes and
        // 256-byte blocks differ.
        QByteArray db(0x20000, '\0');
        for (int i = 0; i < db.size(); ++i)
            db[i] = char((i * 7 + (i >> 8) * 13 + 1) & 0xFF);
        return db;
    }

    VirtualClock clock;
    ScriptedHost host{&clock};
    AppState state;
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    InMemorySerialDevice serial;
    InMemoryTcpDevice tcp;
    ScriptedModule module{clock, tcp};
    std::unique_ptr<ActionStack> stack;
    std::unique_ptr<Timer> watchdog;
    // Set only by the watchdog handler. Once true, runUntilEnded reports failure even if the
    // engine then stops.
    bool hung = false;
    int tab = 0;

    std::vector<RecordKind> inits;
    std::vector<std::pair<RecordKind, bool>> results;
    std::vector<RecordKind> shown;
    std::vector<End> ends;
};
