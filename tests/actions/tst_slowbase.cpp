// SPDX-License-Identifier: GPL-3.0-or-later
// A slow, silent or noisy base against the whole serial stack, on the
// virtual clock: late answers after a repeat, answers to command 7 or 6 that
// never come, and a line that never falls silent. What counts is what the
// base and the files hold at the end, and that the base is locked again.

#include "ActionRig.h"

#include "ConnectionMonitor.h"
#include "IntelHex.h"
#include "MaintenanceCommands.h"
#include "SharedConst.h"
#include "frmComPort.h"

#include <QFile>
#include <QTest>

namespace {

QByteArray ImageSlice(const AppState &s, int from, int length)
{
    return QByteArray(reinterpret_cast<const char *>(s.image.data()) + from, length);
}

QByteArray FileImage(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    auto image = std::make_unique<ImageBytes>();
    int32_t length = 0;
    if (!IntelHex::Read(f, *image, length).ok || length != AppConst::ImageSize)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(image->data()), AppConst::ImageSize);
}

// Framed requests the base has handled before the first memory request of
// an action: command 5, and command 7 at the high speed.
int RequestsBeforeData(bool highSpeed)
{
    return highSpeed ? 2 : 1;
}

// Records every Delay the engine and the monitor wait.
struct DelayLog {
    explicit DelayLog(ActionRig &rig)
    {
        auto &delay = rig.engine().calls().Delay;
        auto original = delay;
        delay = [this, original](int ms) {
            waits << ms;
            if (onWait)
                onWait(ms);
            original(ms);
        };
    }
    QList<int> waits;
    std::function<void(int)> onWait;
};

} // namespace

class TestSlowBase : public QObject {
    Q_OBJECT
private slots:
    void lateAnswerAfterARepeatNeverShiftsTheData_data();
    void lateAnswerAfterARepeatNeverShiftsTheData();
    void lateWriteAnswerAfterARepeat();
    void cancelWhileSettlingEndsWhenTheWaitEnds();
    void chatterNeverHoldsAnAction_data();
    void chatterNeverHoldsAnAction();
    void unacknowledgedSpeedChangeStillLocksTheBase_data();
    void unacknowledgedSpeedChangeStillLocksTheBase();
};

// Every read answered only after `latency`; the third one `late` ms later
// still, so it misses its time-out, is repeated, and comes while the repeat
// waits for its answer: the engine takes it for the repeat's. The base
// works on one request at a time, so the repeat's own answer comes
// `latency` after it. That one must not be taken for the next read's.
void TestSlowBase::lateAnswerAfterARepeatNeverShiftsTheData_data()
{
    QTest::addColumn<bool>("backup");
    QTest::addColumn<bool>("highSpeed");
    QTest::addColumn<int>("latency");
    QTest::addColumn<int>("late");
    QTest::addColumn<bool>("paced");
    // Every wait: the speed changes (250 at 57600), the pause before the
    // repeat (500), then the settling: a first second of quiet, broken by
    // the repeat's answer `latency` after the one taken, and another second
    // after that.
    QTest::addColumn<QList<int>>("waits");
    QTest::newRow("routes, 250 ms") << false << true << 250 << 1700 << false << QList<int>{250, 500, 1000, 250, 250};
    QTest::newRow("routes, 900 ms") << false << true << 900 << 1000 << false << QList<int>{250, 500, 1000, 900, 250};
    QTest::newRow("routes, 900 ms, 9600 baud, paced") << false << false << 900 << 800 << true
                                                      << QList<int>{500, 1000, 900};
    QTest::newRow("backup, 250 ms") << true << true << 250 << 1700 << false << QList<int>{250, 500, 1000, 250, 250};
    QTest::newRow("backup, 900 ms, 9600 baud, paced") << true << false << 900 << 800 << true
                                                      << QList<int>{500, 1000, 900};
}

void TestSlowBase::lateAnswerAfterARepeatNeverShiftsTheData()
{
    QFETCH(bool, backup);
    QFETCH(bool, highSpeed);
    QFETCH(int, latency);
    QFETCH(int, late);
    QFETCH(bool, paced);
    QFETCH(QList<int>, waits);

    ActionRig rig(highSpeed);
    rig.base.setPacing(paced);
    rig.base.quirks().readLatencyMs = latency;
    rig.base.quirks().answerDelays[RequestsBeforeData(highSpeed) + 3] = late;
    rig.open();
    rig.state.image.fill(0xA5);
    DelayLog delays(rig);
    const QString file = rig.dir.filePath(QStringLiteral("backup.hex"));

    if (backup) {
        rig.host.fileAnswers.push_back(file);
        rig.stack->commands().cmdDatabaseBackup_Click();
    } else {
        rig.seq().LoadRouteData();
    }
    QVERIFY(rig.runUntilIdle(2000000));

    QCOMPARE(rig.host.engineMarks.count(QStringLiteral("R")), 1);
    // The repeat's own answer came while the line was watched, and was
    // thrown away.
    QCOMPARE(rig.stack->comPort().discardedBytes(), int64_t(128 + 11));
    QCOMPARE(delays.waits, waits);
    const QByteArray db = PatternDatabase();
    if (backup) {
        QCOMPARE(rig.state.lastStatus, QStringLiteral("Download done"));
        const QByteArray saved = FileImage(file);
        QCOMPARE(saved.size(), db.size());
        for (int a = 0; a < db.size(); a += 128) {
            if (saved.mid(a, 128) != db.mid(a, 128))
                QFAIL(qPrintable(QStringLiteral("the backup differs from the base at 0x%1").arg(a, 5, 16)));
        }
    } else {
        QVERIFY(rig.state.isLoaded(RecordKind::Route));
        for (int record = 0; record < 104; ++record) {
            const int a = 0x8200 + record * 128;
            if (ImageSlice(rig.state, a, 128) != db.mid(a, 128))
                QFAIL(qPrintable(QStringLiteral("route %1 holds another record's data").arg(record)));
        }
    }
    QVERIFY(!rig.base.isUnlocked());
    QCOMPARE(rig.base.baud(), 9600);
}

// The same with a write: its answer misses the 300 ms time-out, the write is
// repeated at once and its second answer follows the late first one 250 ms
// later (the base is slow but inside its promise for writes). Every
// acknowledgement after it must still belong to its own write, so the
// restore ends when the base really has it all, and the base is locked.
void TestSlowBase::lateWriteAnswerAfterARepeat()
{
    ActionRig rig;
    // The restore's writes alone: the safety read and the read-back would
    // put other requests where the delayed answer is meant to fall.
    rig.settings->saveBool(SharedConst::SectionFiles, SharedConst::KeySafetyBackup, false);
    rig.settings->saveBool(SharedConst::SectionFiles, SharedConst::KeyVerifyRestore, false);
    rig.base.setResponseDelayMs(250);
    rig.base.quirks().answerDelays[RequestsBeforeData(true) + 3] = 200;
    rig.open();
    const QByteArray before = rig.base.database();
    ImageBytes image;
    image.fill(0x00);
    for (int i = 0; i < 0x2000; ++i)
        image[i] = static_cast<uint8_t>(i * 11 + 3);
    const QString file = rig.dir.filePath(QStringLiteral("restore.hex"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(IntelHex::EncodeImage(image, 0x2000));
    }
    rig.host.fileAnswers.push_back(file);
    rig.stack->commands().cmdDatabaseRestore_Click();
    QVERIFY(rig.runUntilIdle());

    QCOMPARE(rig.state.lastStatus, QStringLiteral("Restore done"));
    QCOMPARE(rig.host.engineMarks.count(QStringLiteral("W")), 1);
    QCOMPARE(rig.base.database().left(0x2000), QByteArray(reinterpret_cast<const char *>(image.data()), 0x2000));
    QCOMPARE(rig.base.database().mid(0x2000), before.mid(0x2000));
    QVERIFY(!rig.base.isUnlocked());
    QCOMPARE(rig.base.baud(), 9600);
}

// A cancel given while the engine waits for the line to fall quiet ends the
// action when that wait ends: no further read goes out.
void TestSlowBase::cancelWhileSettlingEndsWhenTheWaitEnds()
{
    ActionRig rig;
    rig.base.quirks().readLatencyMs = 250;
    rig.base.quirks().answerDelays[RequestsBeforeData(true) + 3] = 1700;
    rig.open();
    DelayLog delays(rig);
    int readsAtCancel = -1;
    int64_t cancelledAt = -1;
    delays.onWait = [&](int) {
        if (cancelledAt < 0 && rig.stack->comPort().discarding()) {
            rig.state.cancelRequest = true;
            cancelledAt = rig.clock.nowMs();
            readsAtCancel = int(OfKind(rig.requests(), LineRequest::Read).size());
        }
    };
    rig.seq().LoadRouteData();
    QVERIFY(rig.runUntilIdle());

    QVERIFY(cancelledAt >= 0);
    QCOMPARE(rig.state.lastStatus, QStringLiteral("Cancelled"));
    QCOMPARE(int(OfKind(rig.requests(), LineRequest::Read).size()), readsAtCancel);
    QVERIFY(!rig.state.isLoaded(RecordKind::Route));
    QVERIFY(!rig.base.isUnlocked());
    QCOMPARE(rig.base.baud(), 9600);
}

// A base that, once unlocked, puts two bytes on the line every 100 ms:
// every response is bounded from its send (time-out, line time of the
// longest answer, one silence), so the load ends with a read failure in
// seconds instead of waiting for a silence that never comes, and a cancel
// takes effect at the end of the response under way.
void TestSlowBase::chatterNeverHoldsAnAction_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("highSpeed");
    QTest::newRow("load, 57600") << false << true;
    QTest::newRow("load, 9600") << false << false;
    QTest::newRow("cancel after 1 s, 57600") << true << true;
    QTest::newRow("cancel after 1 s, 9600") << true << false;
}

void TestSlowBase::chatterNeverHoldsAnAction()
{
    QFETCH(bool, cancel);
    QFETCH(bool, highSpeed);

    ActionRig rig(highSpeed);
    rig.base.quirks().readLatencyMs = 250;
    rig.base.quirks().chatterBytes = 2;
    rig.base.quirks().chatterEveryMs = 100;
    rig.open();
    // The load waits inside its popup until it ends; the cancel comes from
    // a timer started with the first read, as Ctrl-C a second later would.
    int64_t startedAt = -1;
    int64_t endedAt = -1;
    std::unique_ptr<Timer> ctrlC = rig.clock.createTimer(QStringLiteral("ctrlC"));
    ctrlC->setHandler([&] {
        ctrlC->setEnabled(false);
        rig.state.cancelRequest = true;
    });
    rig.base.log = [&](const QString &text) {
        if (startedAt < 0 && text.startsWith(QLatin1String("read type"))) {
            startedAt = rig.clock.nowMs();
            if (cancel)
                ctrlC->restart(1000);
        }
    };
    rig.stack->hooks().ActionEnded = [&](const QString &, const QString &, bool) { endedAt = rig.clock.nowMs(); };
    rig.seq().LoadBaseData();
    QVERIFY(rig.runUntilIdle(60000));
    const int64_t idleAt = rig.clock.nowMs() - 100; // runUntilIdle lets 0xF0 arrive
    QVERIFY(startedAt >= 0 && endedAt >= 0);
    // The lock-down is bounded the same way: command 6 and its answer (or
    // its bound and the pause after it), then 0xF0.
    QVERIFY2(idleAt - endedAt <= 1000 + 134 + 200 + 1000, qPrintable(QString::number(idleAt - endedAt)));
    // Cancelled at the end of the read's bounded response (1000 ms + its
    // line time + a silence after it went out); without a cancel, five
    // bounded tries and the pauses between them.
    QVERIFY2(endedAt - startedAt < (cancel ? 1000 + 145 + 400 : 20000),
             qPrintable(QString::number(endedAt - startedAt)));

    QCOMPARE(rig.state.lastStatus, cancel ? QStringLiteral("Cancelled") : QStringLiteral("Error - Base read failed"));
    QVERIFY(!rig.state.isLoaded(RecordKind::Base));
    rig.clock.advance(1000);
    QVERIFY(!rig.base.isUnlocked());
    QCOMPARE(rig.base.baud(), 9600);
}

// Command 7 goes out; whether the base switched is known only from its
// acknowledgement. Without one its rate is unknown: command 6 goes out at
// 57600 — acknowledged, the base was there and 0xF0 follows at 9600 250 ms
// later; not acknowledged, 0xF0 goes out at 9600 after 1 s as a best effort
// (the debug text says so). The same when command 6 at the end of an action
// is not acknowledged. The base hears bytes at the wrong rate as garbage.
void TestSlowBase::unacknowledgedSpeedChangeStillLocksTheBase_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QList<int>>("commands");
    QTest::addColumn<QList<int>>("waits");
    QTest::addColumn<bool>("bestEffort");

    const QList<int> recovery{5, 7, 6, 0xF0};
    QTest::newRow("answer to command 7 lost") << "lost 7" << "Error - Baud change" << recovery << QList<int>{250, 250}
                                              << false;
    QTest::newRow("answer to command 7 late") << "late 7" << "Error - Baud change" << recovery
                                              << QList<int>{250, 250} << false;
    QTest::newRow("cancel, answer to command 7 lost") << "cancel 7" << "Cancelled" << recovery
                                                      << QList<int>{250, 250} << false;
    QTest::newRow("command 7 never heard") << "drop 7" << "Error - Baud change" << recovery
                                           << QList<int>{250, 1000} << true;
    QTest::newRow("answer to command 6 lost") << "lost 6" << "Download done" << QList<int>{5, 7, 6, 0xF0}
                                              << QList<int>{250, 1000} << true;
}

void TestSlowBase::unacknowledgedSpeedChangeStillLocksTheBase()
{
    QFETCH(QString, fault);
    QFETCH(QString, status);
    QFETCH(QList<int>, commands);
    QFETCH(QList<int>, waits);
    QFETCH(bool, bestEffort);

    ActionRig rig;
    rig.base.quirks().wrongRateGarbage = true;
    // Requests: 1 command 5, 2 command 7, 3 the base record's read, 4 command 6.
    if (fault == QLatin1String("lost 7") || fault == QLatin1String("cancel 7"))
        rig.base.quirks().answerDelays[2] = basesim::LineQuirks::LostAnswer;
    else if (fault == QLatin1String("late 7"))
        rig.base.quirks().answerDelays[2] = 1100;
    else if (fault == QLatin1String("lost 6"))
        rig.base.quirks().answerDelays[4] = basesim::LineQuirks::LostAnswer;
    bool faultDone = false;
    rig.base.log = [&](const QString &text) {
        if (faultDone)
            return;
        if (fault == QLatin1String("drop 7") && text == QLatin1String("command 0x05")) {
            rig.base.faults().dropNext = 1;
            faultDone = true;
        }
        if (fault == QLatin1String("cancel 7") && text == QLatin1String("command 0x07")) {
            rig.state.cancelRequest = true;
            faultDone = true;
        }
    };
    rig.open();
    DelayLog delays(rig);
    rig.device.clearWritten();
    rig.seq().LoadBaseData();
    QVERIFY(rig.runUntilIdle());
    rig.clock.advance(2000);

    QCOMPARE(rig.state.lastStatus, status);
    QList<int> sent;
    for (int c : rig.commands())
        sent << c;
    QCOMPARE(sent, commands);
    QCOMPARE(delays.waits, waits);
    QVERIFY(rig.host.debugText.contains(MonitorText::UnknownRateText) == bestEffort);
    QVERIFY(!rig.base.isUnlocked());
    QCOMPARE(rig.base.baud(), 9600);
    QCOMPARE(rig.stack->comPort().ComPort_GetBaud(), QStringLiteral("9600"));

    // The next action finds the base as usual.
    rig.base.quirks().answerDelays.clear();
    rig.clock.advance(2000);
    rig.seq().LoadBaseData();
    QVERIFY(rig.runUntilIdle());
    QCOMPARE(rig.state.lastStatus, QStringLiteral("Download done"));
    QVERIFY(!rig.base.isUnlocked());
}

QTEST_GUILESS_MAIN(TestSlowBase)
#include "tst_slowbase.moc"
