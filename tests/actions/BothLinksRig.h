// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One simulated base reached over both links at once, in-process, on the
// virtual clock: the serial port through BaseSimLink, the network module
// (on the same base model) through NetSimLink, and the whole action stack
// on top. A test switches the link as the connection dialog would.

#include "ActionSequencer.h"
#include "ActionStack.h"
#include "AppState.h"
#include "BaseModel.h"
#include "BaseSimLink.h"
#include "InMemorySerialDevice.h"
#include "InMemoryTcpDevice.h"
#include "NetModule.h"
#include "NetSimLink.h"
#include "ScriptedHost.h"
#include "Settings.h"
#include "VirtualClock.h"
#include "WiFiActionEngine.h"
#include "frmWiFi.h"

#include <QTemporaryDir>
#include <memory>
#include <vector>

// Links, base and stack are built in the constructor; tests then call useNetwork or useSerial and
// runUntilIdle, and read inits, results and ends.
struct BothLinksRig {
    // Holds one record for each ActionEnded notice, in the order they arrive.
    struct End {
        QString message;
        QString status;
        bool success;
    };

    BothLinksRig()
    {
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("dorvik.conf")));
        base.setSeed(3);
        // Both links reach this one base model, so either link reads and writes the same data.
        base.loadSample();
        serialLink = std::make_unique<BaseSimLink>(clock, serial, base);
        netLink = std::make_unique<NetSimLink>(clock, tcp, net);
        host.setChecked(QStringLiteral("ConComHighSpeed"), true);
        state.portNumber = 1;
        state.hostAddress = QStringLiteral("127.0.0.1");
        // Both device factories are in memory, and the resolver maps port n to "/dev/ttyTESTn", so
        // no real port or socket is touched.
        stack = std::make_unique<ActionStack>(clock, host, state, *settings, serial.factory(),
                                              [](int p) { return QStringLiteral("/dev/ttyTEST%1").arg(p); },
                                              ActionTimers{}, tcp.factory());
        stack->hooks().records.InitData = [this](RecordKind k) { inits.push_back(k); };
        stack->hooks().records.ReadAllResult = [this](RecordKind k, bool ok) { results.emplace_back(k, ok); };
        stack->hooks().ActionEnded = [this](const QString &m, const QString &s, bool ok) {
            ends.push_back({m, s, ok});
        };
        // After 2,000,000 ms of virtual time, the watchdog marks the rig hung and unloads the
        // loading popup, so a stalled action ends and runUntilIdle returns false.
        watchdog = clock.createTimer(QStringLiteral("testWatchdog"));
        watchdog->setHandler([this] {
            watchdog->setEnabled(false);
            hung = true;
            host.unloadLoadingPopup();
        });
        watchdog->restart(2000000);
    }
    ~BothLinksRig()
    {
        // The stack is destroyed first, then the network link, then the serial link, all while the
        // clock, devices and base they use still exist.
        stack.reset();
        netLink.reset();
        serialLink.reset();
    }

    void useNetwork()
    {
        // The flag is set before the network link opens.
        state.useComPort = false;
        stack->OpenNetworkLink();
        // Advances virtual time 300 ms so the link's opening traffic runs before the test
        // continues.
        clock.advance(300);
    }
    void useSerial()
    {
        state.useComPort = true;
        // The network link is closed before the serial port opens, and 500 ms lets the first
        // ping's answer arrive.
        stack->wifi().CloseWiFi();
        stack->OpenSerialLink(false);
        clock.advance(500);
    }

    // Until whichever link's action has ended and the link is idle.
    bool runUntilIdle(int64_t limitMs = 3600000)
    {
        const bool idle = clock.runUntil(
            [this] {
                // Idle means the network engine has stopped, the serial step is 1 or less and no
                // auth retry is pending.
                return !stack->wifiEngine().Running() && state.serialStep <= 1 && !stack->tmrAuthRetry().isEnabled();
            },
            limitMs);
        // The extra 100 ms lets the last request reach the base before the test inspects it.
        clock.advance(100);
        return idle && !hung;
    }

    QByteArray Image() const
    {
        // Copies the bytes of state.image into a QByteArray so they can be compared directly.
        return QByteArray(reinterpret_cast<const char *>(state.image.data()), int(state.image.size()));
    }

    VirtualClock clock;
    ScriptedHost host{&clock};
    AppState state;
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    basesim::BaseModel base{clock};
    basesim::NetModule net{clock, base};
    InMemorySerialDevice serial;
    InMemoryTcpDevice tcp;
    std::unique_ptr<BaseSimLink> serialLink;
    std::unique_ptr<NetSimLink> netLink;
    std::unique_ptr<ActionStack> stack;
    std::unique_ptr<Timer> watchdog;
    bool hung = false;
    std::vector<RecordKind> inits;
    std::vector<std::pair<RecordKind, bool>> results;
    std::vector<End> ends;
};
