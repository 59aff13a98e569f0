// SPDX-License-Identifier: GPL-3.0-or-later
#include "VirtualClock.h"

#include <QtTest>

class TestClock : public QObject {
    Q_OBJECT
private slots:
    void periodicTimerFiresAtEachInterval()
    {
        VirtualClock clock;
        auto t = clock.createTimer("t");
        QList<int64_t> fired;
        t->setHandler([&] { fired << clock.nowMs(); });
        t->setInterval(50);
        t->setEnabled(true);
        clock.advance(175);
        // The timer fires at 50, 100 and 150 but not at 200, which lies past the 175 ms advance;
        // the clock still ends at 175 rather than at the last firing.
        QCOMPARE(fired, (QList<int64_t>{50, 100, 150}));
        QCOMPARE(clock.nowMs(), 175);
    }

    void changingIntervalRestartsCountdown()
    {
        VirtualClock clock;
        auto t = clock.createTimer("t");
        int64_t at = -1;
        t->setHandler([&] { at = clock.nowMs(); t->setEnabled(false); });
        t->setInterval(1000);
        t->setEnabled(true);
        clock.advance(600);
        // Setting the interval at 600 restarts the countdown, so the timer fires at 600 + 1000 =
        // 1600, not at 1000.
        t->setInterval(1000); // restarts the wait
        clock.advance(2000);
        QCOMPARE(at, 1600);
    }

    void reEnablingAnEnabledTimerKeepsItsDeadline()
    {
        VirtualClock clock;
        auto t = clock.createTimer("t");
        int64_t at = -1;
        t->setHandler([&] { at = clock.nowMs(); t->setEnabled(false); });
        t->setInterval(500);
        t->setEnabled(true);
        clock.advance(300);
        // Enabling an already enabled timer keeps the deadline at 500, where a restart would move
        // it to 300 + 500 = 800.
        t->setEnabled(true);
        clock.advance(1000);
        QCOMPARE(at, 500);
    }

    void zeroIntervalNeverFiresAndWaitEnds()
    {
        VirtualClock clock;
        auto t = clock.createTimer("t");
        bool fired = false;
        t->setHandler([&] { fired = true; });
        t->setEnabled(true);
        // With no interval set, the enabled timer is never due; waitWhile returns false instead of
        // waiting forever on a condition that stays true.
        QVERIFY(!clock.waitWhile([] { return true; }));
        QVERIFY(!fired);
    }

    void delayStyleWaitAdvancesExactly()
    {
        VirtualClock clock;
        auto delay = clock.createTimer("tmrDelay");
        auto poll = clock.createTimer("tmrComPort");
        int polls = 0;
        poll->setHandler([&] { ++polls; });
        poll->restart(50);
        delay->setHandler([&] { delay->setEnabled(false); });
        delay->restart(250);
        // The wait ends true once the delay handler disables its timer at exactly 250 ms.
        QVERIFY(clock.waitWhile([&] { return delay->isEnabled(); }));
        QCOMPARE(clock.nowMs(), 250);
        // Other timers keep running during the wait; the poll due at 250 was
        // re-armed after the delay, so it fires after the wait has ended.
        QCOMPARE(polls, 4);
    }

    void simultaneousTimersFireInArmingOrder()
    {
        VirtualClock clock;
        auto a = clock.createTimer("a");
        auto b = clock.createTimer("b");
        QStringList order;
        a->setHandler([&] { order << "a"; a->setEnabled(false); });
        b->setHandler([&] { order << "b"; b->setEnabled(false); });
        // Both timers fall due at 100; b was armed first, so b fires first.
        b->restart(100);
        a->restart(100);
        clock.advance(100);
        QCOMPARE(order, (QStringList{"b", "a"}));
    }

    void postedWorkRunsBeforeTimers()
    {
        VirtualClock clock;
        auto t = clock.createTimer("t");
        QStringList order;
        t->setHandler([&] { order << "timer"; t->setEnabled(false); });
        t->restart(10);
        // Work posted before the advance runs ahead of the timer that falls due during that
        // advance.
        clock.post([&] { order << "posted"; });
        clock.advance(10);
        QCOMPARE(order, (QStringList{"posted", "timer"}));
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
