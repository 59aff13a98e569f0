// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The network link on its own (frmWiFi and its operations) on the virtual
// clock, talking to the scripted module through an in-memory connection to
// 127.0.0.1, with a scripted host that keeps the history the tests ask for.

#include "AppState.h"
#include "Clock.h"
#include "InMemoryTcpDevice.h"
#include "ScriptedHost.h"
#include "ScriptedModule.h"
#include "VirtualClock.h"
#include "WiFiActionEngine.h"
#include "frmWiFi.h"

#include <QStringList>
#include <memory>
#include <tuple>
#include <vector>

class NetHost : public ScriptedHost {
public:
    explicit NetHost(Clock *clock)
        : ScriptedHost(clock)
    {
    }
    void setPercent(int value) override
    {
        ScriptedHost::setPercent(value);
        percentHistory.push_back(value);
    }
    void appendDebug(const QString &text) override
    {
        ScriptedHost::appendDebug(text);
        debugPieces << text;
    }
    // A modal box keeps the loop running: the test may act from in here.
    void messageBox(const QString &text, const QString &title, MsgIcon icon) override
    {
        ScriptedHost::messageBox(text, title, icon);
        if (onMessage)
            onMessage();
    }
    std::function<void()> onMessage;
    std::vector<int> percentHistory;
    QStringList debugPieces;
};

struct NetRig {
    struct End {
        QString message;
        QString status;
        bool success;
    };

    NetRig()
    {
        state.useComPort = false;
        state.hostAddress = QStringLiteral("127.0.0.1");
        tmrCheckForBase = clock.createTimer(QStringLiteral("tmrCheckForBase"));
        tmrDelay = clock.createTimer(QStringLiteral("tmrDelay"));
        tmrDelay->setHandler([this] { tmrDelay->setEnabled(false); });
        wifi = std::make_unique<frmWiFi>(state, host, clock, device.handle(), *tmrCheckForBase);
        engine = std::make_unique<WiFiActionEngine>(state, host, *wifi);
        WiFiLinkCalls &link = wifi->calls();
        link.ComPort_Close = [this] { ++comPortCloses; };
        link.RouteToOperation = [this](const QByteArray &body) { return engine->Route(body); };
        link.ResponseTimeout = [this] { engine->ResponseTimeout(); };
        link.Settled = [this] { engine->LinkSettled(); };
        WiFiEngineCalls &c = engine->calls();
        c.InitData = [this](RecordKind k) { inits.push_back(k); };
        c.ReadAllResult = [this](RecordKind k, bool ok) { results.emplace_back(k, ok); };
        c.RestoreButtons = [this] { ++restores; };
        c.Delay = [this](int ms) {
            delays.push_back(ms);
            tmrDelay->restart(ms);
            clock.waitWhile([this] { return tmrDelay->isEnabled(); });
        };
        c.SaveDatabaseFile = [this] {
            ++fileDialogs;
            readsAtDialog = int(module.requestsOf(0x26, 0x02).size());
            return saveAnswer;
        };
        c.ActionEnded = [this](const QString &m, const QString &s, bool ok) { ends.push_back({m, s, ok}); };
        // A virtual day is more than any operation needs.
        watchdog = clock.createTimer(QStringLiteral("testWatchdog"));
        watchdog->setHandler([this] { watchdog->setEnabled(false); });
        watchdog->restart(86400000);
    }

    // Connects as the state timer does and waits until it has seen the
    // connection (and so started the keep-alive ping).
    void connect()
    {
        wifi->OpenWiFi(state.hostAddress);
        wifi->tmrState().setEnabled(true);
        clock.advance(200);
    }

    // Runs until the running operation has ended; false if it did not
    // within `limitMs`.
    bool runUntilEnded(int64_t limitMs = 3600000)
    {
        return clock.runUntil([this] { return !engine->Running(); }, limitMs);
    }

    // A 128 KiB database whose every byte says where it is.
    static QByteArray Pattern()
    {
        QByteArray db(0x20000, '\0');
        for (int i = 0; i < db.size(); ++i)
            db[i] = char((i * 7 + (i >> 8) * 13 + 1) & 0xFF);
        return db;
    }

    // A record packet in the module's answer form whose bytes say which
    // record it is, with fields the record codec takes as they are.
    static QByteArray SampleRecord(int cmd, int n)
    {
        const int length = ScriptedModule::PacketLength(cmd);
        QByteArray p(length, '\0');
        p[0] = char(cmd);
        p[1] = char(n);
        for (int i = 7; i < length; ++i)
            p[i] = char((i * 13 + n * 7 + cmd) & 0x7F);
        const int nameAt = cmd == 0x23 ? 10 : (cmd == 0x20 || cmd == 0x21) ? 11 : 9;
        for (int i = 0; i < 33; ++i)
            p[nameAt + i] = i < 10 ? char('A' + (n + i) % 26) : '\0';
        if (cmd == 0x20 || cmd == 0x21) {
            p[7] = (n % 2) ? 3 : 0;
            p[8] = 0;
            p[58] = char(p[58] & 31);
            p[57] = char(p[57] & 7);
        }
        return p;
    }
    void FillRecords(int cmd)
    {
        for (int n = 0; n <= 100; ++n)
            module.records[{cmd, n}] = SampleRecord(cmd, n);
    }

    QByteArray Image() const { return QByteArray(reinterpret_cast<const char *>(state.image.data()), int(state.image.size())); }

    VirtualClock clock;
    NetHost host{&clock};
    AppState state;
    InMemoryTcpDevice device;
    ScriptedModule module{clock, device};
    std::unique_ptr<Timer> tmrCheckForBase;
    std::unique_ptr<Timer> tmrDelay;
    std::unique_ptr<Timer> watchdog;
    std::unique_ptr<frmWiFi> wifi;
    std::unique_ptr<WiFiActionEngine> engine;

    int comPortCloses = 0;
    int restores = 0;
    int fileDialogs = 0;
    int readsAtDialog = -1;
    bool saveAnswer = true;
    std::vector<int> delays;
    std::vector<RecordKind> inits;
    std::vector<std::pair<RecordKind, bool>> results;
    std::vector<End> ends;
};
