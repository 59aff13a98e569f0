// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated base made slow or noisy (LineQuirks): reads answered late,
// one answer held back or lost, chatter on the line, and bytes at the wrong
// rate reaching the parser as garbage. Requests are built by hand from the
// device's contract (BaseLine.h), on the virtual clock.

#include "BaseLine.h"

#include <QtTest>

namespace {

// The time of the first chunk the base put on the line at or after `from`.
int64_t FirstAnswerAt(const QList<HeardChunk> &heard, int64_t from)
{
    for (const HeardChunk &c : heard)
        if (c.atMs >= from)
            return c.atMs;
    return -1;
}

} // namespace

class TestBaseQuirks : public QObject {
    Q_OBJECT
private slots:
    void readLatencyLeavesWritesAndCommandsAlone_data();
    void readLatencyLeavesWritesAndCommandsAlone();
    void oneAnswerLateOrLost_data();
    void oneAnswerLateOrLost();
    void oneRequestAtATime();
    void chatterOnlyWhileUnlocked();
    void wrongRateBytesReachTheParserAsGarbage_data();
    void wrongRateBytesReachTheParserAsGarbage();
};

void TestBaseQuirks::readLatencyLeavesWritesAndCommandsAlone_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("answerAfter");
    QTest::newRow("read") << ReadRequest(2, 0x100, 16) << 900;
    QTest::newRow("write") << WriteRequest(2, 0x100, QByteArray(16, 'x')) << 20;
    QTest::newRow("command 5") << CommandRequest(5) << 20;
}

void TestBaseQuirks::readLatencyLeavesWritesAndCommandsAlone()
{
    QFETCH(QByteArray, request);
    QFETCH(int, answerAfter);
    BaseLine line;
    line.model.quirks().readLatencyMs = 900;
    QVERIFY(!line.unlock().isEmpty());
    line.take();
    const int64_t sent = line.clock.nowMs();
    line.model.receive(request, line.model.baud());
    line.clock.advance(2000);
    QCOMPARE(FirstAnswerAt(line.heard, sent) - sent, int64_t(answerAfter));
    QVERIFY(FrameIsSound(line.take()));
}

void TestBaseQuirks::oneAnswerLateOrLost_data()
{
    QTest::addColumn<int>("extra"); // LostAnswer: never sent
    QTest::newRow("late") << 1500;
    QTest::newRow("lost") << int(basesim::LineQuirks::LostAnswer);
}

// Requests are counted from 1: command 5, command 7, then a read. The held
// answer is command 7's; the switch to 57600 still follows it (or, lost,
// comes when it would have left), and the other answers are untouched.
void TestBaseQuirks::oneAnswerLateOrLost()
{
    QFETCH(int, extra);
    const bool lost = extra == basesim::LineQuirks::LostAnswer;
    BaseLine line;
    line.model.quirks().answerDelays[2] = extra;
    QVERIFY(!line.unlock().isEmpty());
    QVERIFY(FrameIsSound(line.exchange(CommandRequest(5))));

    line.take();
    const int64_t sent = line.clock.nowMs();
    line.model.receive(CommandRequest(7), line.model.baud());
    line.clock.advance(1000);
    QCOMPARE(line.model.baud(), lost ? 57600 : 9600);
    QVERIFY(line.heard.isEmpty());
    line.clock.advance(2000);
    QCOMPARE(line.model.baud(), 57600);
    if (lost) {
        QVERIFY(line.heard.isEmpty());
    } else {
        QCOMPARE(FirstAnswerAt(line.heard, sent) - sent, int64_t(20 + 1500));
        QCOMPARE(line.heard.first().baud, 9600); // the answer left before the switch
        QVERIFY(FrameIsSound(line.take()));
    }
    const QByteArray read = line.exchange(ReadRequest(2, 0, 8));
    QVERIFY(FrameIsSound(read));
    QCOMPARE(read.mid(9, 8), line.model.database().left(8));
}

// A request heard while the base still works on the one before is answered
// only after it: a late answer holds back the next one too.
void TestBaseQuirks::oneRequestAtATime()
{
    BaseLine line;
    line.model.quirks().readLatencyMs = 250;
    line.model.quirks().answerDelays[2] = 1700;
    QVERIFY(!line.unlock().isEmpty());
    QVERIFY(FrameIsSound(line.exchange(CommandRequest(5))));
    line.take();
    const int64_t t0 = line.clock.nowMs();
    line.model.receive(ReadRequest(2, 0x80, 4), 9600);
    line.clock.advance(1500);
    line.model.receive(ReadRequest(2, 0x80, 4), 9600);
    line.clock.advance(3000);
    QCOMPARE(line.heard.size(), 2);
    QCOMPARE(line.heard[0].atMs - t0, int64_t(250 + 1700));
    QCOMPARE(line.heard[1].atMs - t0, int64_t(250 + 1700 + 250));
}

void TestBaseQuirks::chatterOnlyWhileUnlocked()
{
    BaseLine line;
    line.model.quirks().chatterBytes = 2;
    line.model.quirks().chatterEveryMs = 100;
    line.clock.advance(1000);
    QVERIFY(line.take().isEmpty());

    QVERIFY(!line.unlock().isEmpty()); // the verdict and the chatter after it
    line.take();
    line.clock.advance(1000);
    const QByteArray chatter = line.take();
    QCOMPARE(chatter, QByteArray(20, basesim::LineQuirks::ChatterByte));

    // Locked by 0xF0: quiet again.
    line.exchange(CommandRequest(0xF0));
    QVERIFY(!line.model.isUnlocked());
    line.clock.advance(1000);
    QVERIFY(line.take().isEmpty());
}

// A command sent at 9600 to a base at 57600 arrives as a run of noise the
// parser takes for the start of a long frame: a request right behind it is
// swallowed, one after the base's gap is understood. Without the quirk the
// noise is dropped and the request right behind it is answered.
void TestBaseQuirks::wrongRateBytesReachTheParserAsGarbage_data()
{
    QTest::addColumn<bool>("garbage");
    QTest::newRow("dropped") << false;
    QTest::newRow("fed to the parser") << true;
}

void TestBaseQuirks::wrongRateBytesReachTheParserAsGarbage()
{
    QFETCH(bool, garbage);
    BaseLine line;
    line.model.quirks().wrongRateGarbage = garbage;
    QVERIFY(!line.unlock().isEmpty());
    QVERIFY(FrameIsSound(line.exchange(CommandRequest(7))));
    QCOMPARE(line.model.baud(), 57600);

    line.take();
    line.model.receive(CommandRequest(0xF0), 9600);
    line.model.receive(CommandRequest(5), 57600);
    line.clock.advance(1000);
    QCOMPARE(line.take().isEmpty(), garbage);
    QVERIFY(line.model.isUnlocked());

    QVERIFY(FrameIsSound(line.exchange(CommandRequest(5))));
    QVERIFY(FrameIsSound(line.exchange(CommandRequest(0xF0))));
    QVERIFY(!line.model.isUnlocked());
}

QTEST_GUILESS_MAIN(TestBaseQuirks)
#include "tst_basequirks.moc"
