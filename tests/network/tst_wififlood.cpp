// SPDX-License-Identifier: GPL-3.0-or-later
// The flood while a handler waits, against the real socket on 127.0.0.1:
// the module (a process of its own) answers the first engine request with
// a failure and sends 16 MB of keep-alives while the program sits in the
// retry pause. The load must still end right, and the program's peak
// memory must not take the flood in.

#include "AppState.h"
#include "Delay.h"
#include "LoopbackOnlyTcpDevice.h"
#include "NetworkConstants.h"
#include "QtClock.h"
#include "RecordMap.h"
#include "ScriptedHost.h"
#include "TestEnv.h"
#include "WiFiActionEngine.h"
#include "frmWiFi.h"

#include <QDir>
#include <QProcess>
#include <QTest>
#include <sys/resource.h>

namespace {

long PeakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

class TestWiFiFlood : public QObject {
    Q_OBJECT
private slots:
    void loadUnderAFloodKeepsMemoryBounded();
};

void TestWiFiFlood::loadUnderAFloodKeepsMemoryBounded()
{
    QProcess peer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FLOOD_MB"), QStringLiteral("16"));
    peer.setProcessEnvironment(env);
    peer.start(QDir(TestEnv::binDir()).filePath(QStringLiteral("wififloodpeer")), {});
    QVERIFY(peer.waitForStarted());
    QVERIFY(peer.waitForReadyRead(10000));
    const QByteArray line = peer.readLine().trimmed();
    QVERIFY2(line.startsWith("port "), line.constData());
    const QString host = QStringLiteral("127.0.0.1:") + QString::fromLatin1(line.mid(5));

    QtClock clock;
    ScriptedHost host_(&clock);
    AppState state;
    state.useComPort = false;
    state.hostAddress = host;
    auto tmrCheckForBase = clock.createTimer(QStringLiteral("tmrCheckForBase"));
    DelayTimer delay(clock);
    frmWiFi wifi(state, host_, clock, LoopbackOnlyTcpDevice::factory()(), *tmrCheckForBase);
    WiFiActionEngine engine(state, host_, wifi);
    wifi.calls().RouteToOperation = [&engine](const QByteArray &b) { return engine.Route(b); };
    wifi.calls().ResponseTimeout = [&engine] { engine.ResponseTimeout(); };
    wifi.calls().Settled = [&engine] { engine.LinkSettled(); };
    QString status;
    bool success = false;
    engine.calls().Delay = [&delay](int ms) { delay.Delay(ms); };
    engine.calls().ActionEnded = [&](const QString &, const QString &s, bool ok) {
        status = s;
        success = ok;
    };

    wifi.OpenWiFi(host);
    wifi.tmrState().setEnabled(true);
    auto limit = clock.createTimer(QStringLiteral("testLimit"));
    bool expired = false;
    limit->setHandler([&] { expired = true; });
    limit->restart(60000);
    clock.waitWhile([&] { return !expired && wifi.lastSocketState() != WiFiConst::StateConnected; });
    QVERIFY(!expired);

    const long before = PeakKb();
    engine.WiFi_LoadEngineData();
    clock.waitWhile([&] { return !expired && engine.Running(); });
    QVERIFY(!expired);
    const long grown = PeakKb() - before;
    QCOMPARE(status, QStringLiteral("Download done"));
    QVERIFY(success);
    QVERIFY2(grown < 8 * 1024, qPrintable(QStringLiteral("peak memory grew by %1 KiB").arg(grown)));
    // Every engine holds its own name: nothing of the flood cut a frame.
    for (int n = 0; n < 100; ++n) {
        const int a = RecordMap::RecordAddress(RecordKind::Engine, n);
        QCOMPARE(char(state.image[a + RecordMap::EngineOffset::Name]), char('A' + n % 26));
    }
    wifi.CloseWiFi();
    peer.waitForFinished(10000);
}

QTEST_GUILESS_MAIN(TestWiFiFlood)
#include "tst_wififlood.moc"
