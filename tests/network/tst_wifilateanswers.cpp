// SPDX-License-Identifier: GPL-3.0-or-later
// An answer counts only for the request it answers: answers that come late,
// twice, or for a request that was cancelled, against the scripted module
// on the virtual clock. Every run that says "done" is checked against the
// module's own memory or records.

#include "NetRig.h"
#include "NetworkConstants.h"

#include <QTest>

namespace {

uint32_t Address(const QByteArray &memoryRequest)
{
    return uint8_t(memoryRequest[5]) | uint8_t(memoryRequest[6]) << 8 | uint8_t(memoryRequest[7]) << 16
           | uint32_t(uint8_t(memoryRequest[8])) << 24;
}

// The image an engine load leaves when nothing goes wrong.
QByteArray CleanEngineLoad()
{
    NetRig rig;
    rig.FillRecords(0x20);
    rig.connect();
    rig.engine->WiFi_LoadEngineData();
    rig.runUntilEnded();
    return rig.Image();
}

const QString Waiting = QStringLiteral("Status: Waiting for the link");

} // namespace

class TestWiFiLateAnswers : public QObject {
    Q_OBJECT
private slots:
    void lateAnswerThenRestart_data();
    void lateAnswerThenRestart();
    void cancelAndRestartInsideRetryPause();
    void recordAnswerForAnotherRecordIsDropped();
    void settleIsJudgedOutsideAHandlersWait();
    void settleIsBounded();
    void cancelLetsGoOfTheWaitingStart();
};

void TestWiFiLateAnswers::lateAnswerThenRestart_data()
{
    QTest::addColumn<bool>("backup");
    QTest::newRow("backup") << true;
    QTest::newRow("engine load") << false;
}

void TestWiFiLateAnswers::lateAnswerThenRestart()
{
    // The 11th answer comes 4.5 s late: the run ends by the time-out, the
    // user starts it again at once, and the stray answer arrives while the
    // new run would be waiting for its first one.
    QFETCH(bool, backup);
    NetRig rig;
    rig.module.database = NetRig::Pattern();
    rig.FillRecords(0x20);
    std::vector<int64_t> sentAt;
    rig.module.answerTimes = [&rig, &sentAt](int n, const QByteArray &) {
        sentAt.push_back(rig.clock.nowMs());
        return QList<int>{n == 10 ? 4500 : 0};
    };
    rig.connect();
    auto start = [&rig, backup] { backup ? rig.engine->WiFi_DatabaseBackup() : rig.engine->WiFi_LoadEngineData(); };
    start();
    QVERIFY(rig.runUntilEnded());
    QCOMPARE(rig.ends.at(0).status, QStringLiteral("Error - No response from base"));
    const int64_t endedAt = rig.clock.nowMs();

    start();
    QVERIFY(rig.engine->Running());
    QCOMPARE(rig.host.panels.value("Status").text, Waiting);
    QVERIFY(rig.runUntilEnded());
    QCOMPARE(rig.ends.size(), size_t(2));
    QVERIFY2(rig.ends[1].success, qPrintable(rig.ends[1].status));
    // Nothing went out until the link had been quiet for a second after
    // the stray answer (at +500 ms).
    QCOMPARE(sentAt.at(11) - endedAt, int64_t(1500));
    if (backup)
        QCOMPARE(rig.Image(), rig.module.database);
    else
        QCOMPARE(rig.Image(), CleanEngineLoad());
}

void TestWiFiLateAnswers::cancelAndRestartInsideRetryPause()
{
    // The second read fails; during its 500 ms pause the backup is
    // cancelled and started again. The old retry must not go out beside
    // the new run's reads.
    NetRig rig;
    rig.module.database = NetRig::Pattern();
    rig.module.statuses = {0, 6};
    rig.connect();
    auto restart = rig.clock.createTimer(QStringLiteral("testRestart"));
    restart->setHandler([&rig, &restart] {
        restart->setEnabled(false);
        QCOMPARE(rig.delays, std::vector<int>{500}); // inside the pause
        rig.engine->WiFi_DatabaseBackupCancel();
        rig.engine->WiFi_DatabaseBackup();
    });
    rig.engine->WiFi_DatabaseBackup();
    restart->restart(250);
    QVERIFY(rig.runUntilEnded());
    QCOMPARE(rig.ends.size(), size_t(1));
    QVERIFY(rig.ends[0].success);
    const QList<QByteArray> reads = rig.module.requestsOf(0x26, 0x02);
    QCOMPARE(reads.size(), 2 + 2048);
    for (int i = 0; i < 2048; ++i)
        QCOMPARE(Address(reads[2 + i]), uint32_t(64 * i));
    QCOMPARE(rig.Image(), rig.module.database);
}

void TestWiFiLateAnswers::recordAnswerForAnotherRecordIsDropped()
{
    // Record 0 is answered twice; record 3 not at all, while an answer for
    // record 9 nobody asked for comes in. The copies and the stray are
    // dropped, and the time-out of record 3 runs on regardless.
    NetRig rig;
    rig.FillRecords(0x22);
    std::vector<int64_t> sentAt;
    rig.module.answerTimes = [&rig, &sentAt](int n, const QByteArray &) {
        sentAt.push_back(rig.clock.nowMs());
        return n == 0 ? QList<int>{0, 5} : n == 3 ? QList<int>{} : QList<int>{10};
    };
    rig.connect();
    rig.engine->WiFi_LoadAccData();
    QVERIFY(rig.clock.runUntil([&sentAt] { return sentAt.size() == 4; }));
    rig.clock.advance(1000);
    rig.module.Send(NetRig::SampleRecord(0x22, 9));
    QVERIFY(rig.runUntilEnded());
    QCOMPARE(rig.clock.nowMs() - sentAt.at(3), int64_t(4000));
    QCOMPARE(rig.ends.at(0).status, QStringLiteral("Error - No response from base"));
    QCOMPARE(int(rig.host.debugPieces.count(QStringLiteral("x"))), 2);
    // Records 0..2 hold their own contents, not a neighbour's.
    NetRig clean;
    clean.FillRecords(0x22);
    clean.connect();
    clean.engine->WiFi_LoadAccData();
    QVERIFY(clean.runUntilEnded());
    for (int n = 0; n < 3; ++n) {
        const int a = RecordMap::RecordAddress(RecordKind::Acc, n);
        QCOMPARE(rig.Image().mid(a, 256), clean.Image().mid(a, 256));
    }
}

void TestWiFiLateAnswers::settleIsJudgedOutsideAHandlersWait()
{
    // Cancelled and started again at the start of a 1500 ms retry pause (a
    // wait inside the data event, where no new data is announced). A stray
    // memory answer arrives 1200 ms into the pause and waits unread. Quiet
    // judged from inside the pause would let the new run start there and
    // take the stray as its first answer.
    NetRig rig;
    rig.module.database = NetRig::Pattern();
    rig.module.statuses = {6, 6, 6};
    std::vector<int64_t> sentAt;
    rig.module.answerTimes = [&rig, &sentAt](int, const QByteArray &) {
        sentAt.push_back(rig.clock.nowMs());
        return QList<int>{0};
    };
    rig.connect();
    int64_t cancelledAt = -1;
    auto stray = rig.clock.createTimer(QStringLiteral("testStray"));
    stray->setHandler([&rig, &stray] {
        stray->setEnabled(false);
        QByteArray answer("\x26\x00\x02\x00\x07\x00\x00\x00\x00\x02\x40", 11);
        answer += QByteArray(64, '\x55');
        rig.device.feed(ScriptedModule::Text(answer));
    });
    const auto delay = rig.engine->calls().Delay;
    rig.engine->calls().Delay = [&, delay](int ms) {
        if (ms == 1500 && cancelledAt < 0) {
            cancelledAt = rig.clock.nowMs();
            rig.engine->WiFi_DatabaseBackupCancel();
            rig.engine->WiFi_DatabaseBackup();
            stray->restart(1200);
        }
        delay(ms);
    };
    rig.engine->WiFi_DatabaseBackup();
    QVERIFY(rig.runUntilEnded());
    QVERIFY(cancelledAt >= 0);
    QCOMPARE(rig.ends.size(), size_t(1));
    QVERIFY(rig.ends[0].success);
    // The stray is seen when the pause ends (+1500); a second of quiet after.
    QCOMPARE(sentAt.at(3) - cancelledAt, int64_t(2500));
    QCOMPARE(rig.Image(), rig.module.database);
}

void TestWiFiLateAnswers::settleIsBounded()
{
    // Memory answers keep coming every 400 ms after a time-out: the waiting
    // start goes five seconds after the end whatever comes.
    NetRig rig;
    rig.module.answerLimit = 0;
    rig.connect();
    rig.engine->WiFi_DatabaseBackup();
    QVERIFY(rig.runUntilEnded());
    const int64_t endedAt = rig.clock.nowMs();
    auto chatter = rig.clock.createTimer(QStringLiteral("testChatter"));
    chatter->setHandler([&rig] {
        rig.device.feed(ScriptedModule::Text(QByteArray("\x26\x00\x02\x05", 4)));
    });
    chatter->restart(400);
    rig.module.answerLimit = -1;
    const int before = int(rig.module.requestsOf(0x26).size());
    rig.engine->WiFi_DatabaseBackup();
    QVERIFY(rig.clock.runUntil([&] { return int(rig.module.requestsOf(0x26).size()) > before; }, 10000));
    QCOMPARE(rig.clock.nowMs() - endedAt, int64_t(5000));
    QCOMPARE(rig.host.panels.value("Status").text, QStringLiteral("Status: Reading database"));
}

void TestWiFiLateAnswers::cancelLetsGoOfTheWaitingStart()
{
    NetRig rig;
    rig.module.answerLimit = 0;
    rig.connect();
    rig.engine->WiFi_LoadEngineData();
    QVERIFY(rig.runUntilEnded());
    const int popups = rig.host.popupUnloads;
    rig.engine->WiFi_LoadEngineData();
    QVERIFY(rig.engine->StartWaiting());
    // The commands stay blocked: a second start does not replace the first.
    rig.engine->WiFi_DatabaseBackup();
    rig.engine->Cancel();
    QVERIFY(!rig.engine->Running());
    QCOMPARE(rig.host.popupUnloads, popups + 1);
    QCOMPARE(rig.host.panels.value("Status").text, QStringLiteral("Status: Idle"));
    const qsizetype sent = rig.module.requestsOf(0x20).size() + rig.module.requestsOf(0x26).size();
    rig.clock.advance(6000);
    QCOMPARE(rig.module.requestsOf(0x20).size() + rig.module.requestsOf(0x26).size(), sent);
}

QTEST_GUILESS_MAIN(TestWiFiLateAnswers)
#include "tst_wifilateanswers.moc"
