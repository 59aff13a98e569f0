// SPDX-License-Identifier: GPL-3.0-or-later
// The address search without widgets: the order of the candidates, the
// choice of the concurrent search against the one-at-a-time search, the
// limit of attempts in flight, cancel at any moment, and the interface
// table rules that give the prefixes.

#include "AddressSearch.h"
#include "FakeSearchConnector.h"
#include "LoopbackOnlyConnector.h"
#include "NetworkPrefixes.h"
#include "VirtualClock.h"

#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

// Lets QTest data columns hold interface table entries.
Q_DECLARE_METATYPE(NetworkPrefixes::InterfaceEntry)

using DelayTable = QHash<QString, int>;

namespace {

// The module's shipped address (a private-range address). Here it is only
// text: every search in these tests runs on FakeSearchConnector or behind
// LoopbackOnlyConnector, which refuse it (and any address outside
// 127.0.0.0/8) before anything is sent, and the tests check that refusal.
const QString Default = QStringLiteral("192.168.99.1");

// Results of one Search. finishedAt stays −1 if the search never reports. maxOpen is the most
// attempts open at once, and openAtEnd is how many are still open after the search ends.
struct Run {
    QString result;
    int finishedCount = 0;
    int64_t finishedAt = -1;
    QStringList tried;
    QStringList refused;
    int maxOpen = 0;
    int openAtEnd = 0;
};

// One search over `stages` with simulated modules; runs until it ends.
Run Search(const std::vector<QStringList> &stages, const QHash<QString, int> &accept,
           const QHash<QString, int> &refuse, int maxInFlight)
{
    // Each Search uses its own clock starting from zero, so finishedAt is the virtual time from
    // Start to the report.
    VirtualClock clock;
    FakeSearchConnector connector(clock);
    connector.acceptAfter = accept;
    connector.refuseAfter = refuse;
    AddressSearch search(clock, connector, AddressSearch::ModulePort, maxInFlight);
    Run run;
    search.onFinished = [&](const QString &host) {
        run.result = host;
        ++run.finishedCount;
        run.finishedAt = clock.nowMs();
    };
    search.Start(stages);
    // This runs until the search reports that it is no longer running; no limit is passed.
    clock.runUntil([&] { return !search.IsRunning(); });
    run.tried = connector.tried();
    run.refused = connector.refused;
    run.maxOpen = connector.maxOpen;
    run.openAtEnd = connector.open;
    return run;
}

// What trying one address after the other, 250 ms each, would find.
QString OneByOne(const std::vector<QStringList> &stages, const QHash<QString, int> &accept)
{
    // The reference answer is the first loopback candidate, in stage and list order, whose accept
    // delay is under AttemptMs. Refusals need no case because a refused address never accepts.
    for (const QStringList &stage : stages)
        for (const QString &host : stage)
            if (accept.contains(host) && accept.value(host) < AddressSearch::AttemptMs
                && LoopbackOnlyConnector::IsLoopback(host))
                return host;
    return QString();
}

} // namespace

class TestAddressSearch : public QObject {
    Q_OBJECT
private slots:
    void candidateOrder_data()
    {
        QTest::addColumn<QString>("textHost");
        QTest::addColumn<QStringList>("prefixes");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("stageHeads"); // first two of each prefix stage
        QTest::addColumn<QList<int>>("stageSizes");

        // Stage 0 holds the box's text and then the default, with one entry when they are equal.
        // An empty box text is kept as an empty first entry.
        QTest::newRow("box elsewhere, no networks")
            << "127.0.0.5" << QStringList{} << QStringList{"127.0.0.5", Default} << QStringList{} << QList<int>{};
        QTest::newRow("box holds the default: tried once")
            << Default << QStringList{} << QStringList{Default} << QStringList{} << QList<int>{};
        // Each prefix stage runs from .0 to .255 without the box's address and the default, so
        // both stages here have 255 addresses.
        QTest::newRow("box on the first prefix, default on the second")
            << "127.0.0.0" << QStringList{"127.0.0", "192.168.99"} << QStringList{"127.0.0.0", Default}
            << QStringList{"127.0.0.1", "127.0.0.2", "192.168.99.0", "192.168.99.2"} << QList<int>{255, 255};
        QTest::newRow("prefixes in list order")
            << "" << QStringList{"127.0.2", "127.0.1"} << QStringList{"", Default}
            << QStringList{"127.0.2.0", "127.0.2.1", "127.0.1.0", "127.0.1.1"} << QList<int>{256, 256};
    }
    void candidateOrder()
    {
        QFETCH(QString, textHost);
        QFETCH(QStringList, prefixes);
        QFETCH(QStringList, first);
        QFETCH(QStringList, stageHeads);
        QFETCH(QList<int>, stageSizes);

        // Only the order is computed here: no connector, nothing is sent.
        const auto stages = AddressSearch::CandidateOrder(textHost, Default, prefixes);
        QCOMPARE(int(stages.size()), 1 + prefixes.size());
        QCOMPARE(stages[0], first);
        for (int p = 0; p < prefixes.size(); ++p) {
            const QStringList &stage = stages[p + 1];
            QCOMPARE(stage.size(), stageSizes[p]);
            QCOMPARE(stage.mid(0, 2), stageHeads.mid(2 * p, 2));
            QVERIFY(!stage.contains(textHost));
            QVERIFY(!stage.contains(Default));
            // Numeric order, each address once.
            QCOMPARE(QSet<QString>(stage.begin(), stage.end()).size(), stage.size());
            // The last address is .255 in every row, because no row's box or default ends in .255.
            QCOMPARE(stage.last(), prefixes[p] + QStringLiteral(".255"));
        }
    }

    void concurrentChoiceEqualsOneByOne_data()
    {
        QTest::addColumn<QString>("textHost");
        QTest::addColumn<QStringList>("prefixes");
        QTest::addColumn<DelayTable>("accept");
        QTest::addColumn<DelayTable>("refuse");
        QTest::addColumn<QString>("expected");

        using H = QHash<QString, int>;
        const QStringList one{"127.0.0"};
        const QStringList two{"127.0.0", "127.0.1"};
        // Delays are in virtual ms, and an acceptance counts only if it comes within the 250 ms
        // attempt.
        QTest::newRow("the box's address") << "127.0.0.9" << one << H{{"127.0.0.9", 40}, {"127.0.0.2", 1}} << H{}
                                           << "127.0.0.9";
        // 260 ms is past the attempt, so the box's address loses and the prefix's .77 is found.
        QTest::newRow("the box too slow") << "127.0.0.9" << one << H{{"127.0.0.9", 260}, {"127.0.0.77", 10}} << H{}
                                          << "127.0.0.77";
        // .4 and .40 answer at once, but .3 comes first in order and still answers in 240 ms, so
        // it must win.
        QTest::newRow("earlier beats faster later")
            << "127.0.0.250" << one << H{{"127.0.0.3", 240}, {"127.0.0.4", 1}, {"127.0.0.40", 1}} << H{}
            << "127.0.0.3";
        // .60 answers within 5 ms, but .33 comes first in order and answers within 200 ms.
        QTest::newRow("earlier beats faster in a later window")
            << "127.0.0.250" << one << H{{"127.0.0.33", 200}, {"127.0.0.60", 5}} << H{} << "127.0.0.33";
        // Refusals before and after .100 must not end the search or be taken as a find.
        QTest::newRow("refusals and silence before")
            << "127.0.0.250" << one << H{{"127.0.0.100", 120}}
            << H{{"127.0.0.0", 3}, {"127.0.0.99", 100}, {"127.0.0.101", 1}} << "127.0.0.100";
        QTest::newRow("second prefix") << "127.0.0.250" << two << H{{"127.0.1.200", 100}} << H{} << "127.0.1.200";
        QTest::newRow("first prefix wins over second")
            << "127.0.0.250" << two << H{{"127.0.1.1", 1}, {"127.0.0.255", 249}} << H{} << "127.0.0.255";
        // 251 ms is just outside, and 900 ms is far outside, so nothing is found.
        QTest::newRow("all too slow") << "127.0.0.250" << two << H{{"127.0.0.1", 251}, {"127.0.1.7", 900}} << H{}
                                      << "";
        QTest::newRow("nothing there") << "127.0.0.250" << two << H{} << H{} << "";
        // A box text that is not an address is refused, and the prefix stage still runs.
        QTest::newRow("box not an address") << "module" << one << H{{"127.0.0.8", 10}} << H{} << "127.0.0.8";
    }
    void concurrentChoiceEqualsOneByOne()
    {
        QFETCH(QString, textHost);
        QFETCH(QStringList, prefixes);
        QFETCH(DelayTable, accept);
        QFETCH(DelayTable, refuse);
        QFETCH(QString, expected);

        const auto stages = AddressSearch::CandidateOrder(textHost, Default, prefixes);
        QCOMPARE(OneByOne(stages, accept), expected);
        // The same tables are searched with the concurrent limit and with one attempt at a time;
        // both must match the reference.
        const Run concurrent = Search(stages, accept, refuse, AddressSearch::MaxInFlight);
        const Run serial = Search(stages, accept, refuse, 1);
        QCOMPARE(concurrent.result, expected);
        QCOMPARE(serial.result, expected);
        QCOMPARE(concurrent.finishedCount, 1);
        QCOMPARE(concurrent.openAtEnd, 0);
        QVERIFY(concurrent.maxOpen <= AddressSearch::MaxInFlight);
        QCOMPARE(serial.maxOpen, 1);
        // The shipped default is refused by the connector, never tried.
        QStringList refused;
        // Refusals are expected in candidate order: a non-loopback box text first, then the
        // default.
        if (!LoopbackOnlyConnector::IsLoopback(textHost))
            refused << textHost;
        refused << Default;
        QCOMPARE(concurrent.refused, refused);
        QVERIFY(!concurrent.tried.contains(Default));
    }

    void randomTablesAgree()
    {
        // Tables of accepting and refusing addresses with random delays: the
        // concurrent search must always name what one-by-one would.
        QRandomGenerator rng(20240613);
        const QStringList prefixes{"127.0.0", "127.0.1"};
        for (int round = 0; round < 150; ++round) {
            QHash<QString, int> accept;
            QHash<QString, int> refuse;
            const int acceptors = int(rng.bounded(6));
            for (int i = 0; i < acceptors; ++i) {
                const QString host = QStringLiteral("127.0.%1.%2").arg(rng.bounded(2)).arg(rng.bounded(256));
                // Well inside or well outside the 250 ms of an attempt.
                const int delay = rng.bounded(2) ? int(rng.bounded(1, 249)) : int(rng.bounded(251, 2000));
                accept.insert(host, delay);
            }
            for (int i = 0; i < 20; ++i) {
                const QString host = QStringLiteral("127.0.%1.%2").arg(rng.bounded(2)).arg(rng.bounded(256));
                // An address gets a refusal only if it has no acceptance, so no address both
                // accepts and refuses.
                if (!accept.contains(host))
                    refuse.insert(host, int(rng.bounded(1, 400)));
            }
            // The box's address always falls in the first prefix, so the first prefix stage leaves
            // it out.
            const QString box = QStringLiteral("127.0.0.%1").arg(rng.bounded(256));
            const auto stages = AddressSearch::CandidateOrder(box, Default, prefixes);
            const Run run = Search(stages, accept, refuse, AddressSearch::MaxInFlight);
            QVERIFY2(run.result == OneByOne(stages, accept),
                     qPrintable(QStringLiteral("round %1: %2 instead of %3").arg(round).arg(run.result,
                                                                                     OneByOne(stages, accept))));
            QCOMPARE(run.finishedCount, 1);
            QCOMPARE(run.openAtEnd, 0);
            QVERIFY(run.maxOpen <= AddressSearch::MaxInFlight);
        }
    }

    void fullPrefixTakesAboutTwoSeconds()
    {
        // Nothing answers: the box's address waits its 250 ms, then the
        // prefix's 254 addresses go 32 at a time.
        const auto stages = AddressSearch::CandidateOrder("127.0.0.250", Default, {"127.0.0"});
        const Run run = Search(stages, {}, {}, AddressSearch::MaxInFlight);
        QCOMPARE(run.result, QString());
        QCOMPARE(run.maxOpen, AddressSearch::MaxInFlight);
        // The box's address plus the 255 other addresses of the prefix are tried.
        QCOMPARE(run.tried.size(), 1 + 255);
        // 255 addresses at 32 per window need 8 windows of 250 ms after the box's 250 ms, giving
        // 2250.
        QCOMPARE(run.finishedAt, int64_t(250 + 8 * 250));
    }

    void acceptanceClosesLaterAttemptsAndLaunchesNoMore()
    {
        VirtualClock clock;
        FakeSearchConnector connector(clock);
        // .5 answers 10 ms into its attempt, and .2 answers 200 ms into its attempt.
        connector.acceptAfter = {{"127.0.0.5", 10}, {"127.0.0.2", 200}};
        AddressSearch search(clock, connector);
        QString result;
        search.onFinished = [&](const QString &host) { result = host; };
        search.Start(AddressSearch::CandidateOrder("127.0.0.250", Default, {"127.0.0"}));
        // The prefix's first window opens at 250 ms, so .5 accepts at 260 ms.
        clock.advance(250 + 10); // the prefix's first window, plus 10 ms
        QVERIFY(search.IsRunning());
        // .5 accepted; .0 .. .4 still run, everything after .5 is closed.
        QCOMPARE(search.InFlight(), 5);
        QCOMPARE(connector.open, 5);
        const int launched = int(connector.attempts.size());
        // .2 accepts at 450 and closes .3 and .4; .0 and .1 still may win.
        clock.advance(190);
        QCOMPARE(result, QString());
        QCOMPARE(connector.open, 2);
        // At 500 ms the attempts of .0 and .1 end unanswered, so .2 is reported. No new attempt
        // was launched after .5 accepted.
        clock.advance(50);
        QCOMPARE(result, QStringLiteral("127.0.0.2"));
        QCOMPARE(connector.open, 0);
        QCOMPARE(int(connector.attempts.size()), launched);
    }

    void cancelAtAnyPoint_data()
    {
        QTest::addColumn<int>("cancelAt");
        QTest::newRow("at once") << 0;
        QTest::newRow("during the box's try") << 100;
        QTest::newRow("as the prefix starts") << 250;
        QTest::newRow("mid window") << 377;
        QTest::newRow("on a window's edge") << 750;
        QTest::newRow("late in the prefix") << 2100;
    }
    void cancelAtAnyPoint()
    {
        QFETCH(int, cancelAt);
        VirtualClock clock;
        FakeSearchConnector connector(clock);
        // The only module answers too late for its window: the search would
        // run the whole prefix.
        connector.acceptAfter = {{"127.0.0.200", 300}};
        AddressSearch search(clock, connector);
        QStringList results;
        search.onFinished = [&](const QString &host) { results << host; };
        search.Start(AddressSearch::CandidateOrder("127.0.0.250", Default, {"127.0.0"}));
        clock.advance(cancelAt);
        QVERIFY(search.IsRunning());
        search.Cancel();

        // Cancel reports once, with an empty result.
        QCOMPARE(results, QStringList{QString()});
        QVERIFY(!search.IsRunning());
        QCOMPARE(connector.open, 0);
        QCOMPARE(search.InFlight(), 0);
        // Every attempt ever launched has been closed or has reported, so none is left pending
        // after Cancel.
        for (const auto &r : connector.attempts)
            QVERIFY(r->closed || r->reported);
        const size_t launched = connector.attempts.size();
        // After the cancel, 5000 more ms launch no attempts and bring no second report.
        clock.advance(5000);
        QCOMPARE(connector.attempts.size(), launched);
        QCOMPARE(results.size(), 1);
        // A second cancel has nothing left to end.
        search.Cancel();
        QCOMPARE(results.size(), 1);
    }

    void restartFromTheResult()
    {
        // The dialog may start the next search from the report of the last.
        VirtualClock clock;
        FakeSearchConnector connector(clock);
        AddressSearch search(clock, connector);
        int finished = 0;
        search.onFinished = [&](const QString &) {
            // Only the first report starts a new search, from inside onFinished; the second report
            // does not.
            if (++finished == 1)
                search.Start({{QStringLiteral("127.0.0.3")}});
        };
        // Every candidate refused at once: the first search ends inside Start.
        // The private address is refused by the connector before any send.
        search.Start({{QStringLiteral("10.0.0.1")}});
        QCOMPARE(connector.refused, QStringList{"10.0.0.1"});
        QCOMPARE(finished, 1);
        // The first search has ended, so running here means the restart made in the callback took
        // effect.
        QVERIFY(search.IsRunning());
        clock.runUntil([&] { return !search.IsRunning(); });
        QCOMPARE(finished, 2);
        QCOMPARE(connector.tried(), QStringList{"127.0.0.3"});
    }

    void loopbackGuard_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("passes");
        // Only a dotted four-part 127 address passes, with or without a non-zero port. Shorthand,
        // integer, signed, named, empty and IPv6 forms are refused.
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
        QTest::newRow("127.255.3.4") << "127.255.3.4" << true;
        QTest::newRow("with a port") << "127.0.0.1:50123" << true;
        QTest::newRow("default with a port") << "192.168.99.1:50001" << false;
        QTest::newRow("port 0") << "127.0.0.1:0" << false;
        QTest::newRow("default") << Default << false;
        QTest::newRow("10.0.0.1") << "10.0.0.1" << false;
        QTest::newRow("shorthand 127.1") << "127.1" << false;
        QTest::newRow("integer form") << "2130706433" << false;
        QTest::newRow("name") << "localhost" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("signed part") << "127.0.0.+1" << false;
        QTest::newRow("ipv6 loopback") << "::1" << false;
    }
    void loopbackGuard()
    {
        QFETCH(QString, host);
        QFETCH(bool, passes);
        VirtualClock clock;
        auto inner = std::make_shared<FakeSearchConnector>(clock);
        LoopbackOnlyConnector guard(inner);
        // A refused host returns no attempt and never reaches the inner connector; the refusal is
        // recorded instead.
        auto attempt = guard.Connect(host, AddressSearch::ModulePort, [](bool) {});
        QCOMPARE(attempt != nullptr, passes);
        QCOMPARE(int(inner->attempts.size()), passes ? 1 : 0);
        QCOMPARE(guard.Refused(), passes ? QStringList{} : QStringList{host});
    }

    void interfaceTableRules_data()
    {
        using E = NetworkPrefixes::InterfaceEntry;
        QTest::addColumn<QList<E>>("table");
        QTest::addColumn<QStringList>("expected");

        // The third flag is set only on lo; it is the entry whose addresses never yield a prefix.
        const E lo{"lo", true, true, true, {"127.0.0.1", "::1"}};
        // Two adapters on one network yield a single prefix.
        QTest::newRow("two adapters on one network")
            << QList<E>{lo, {"eth0", true, true, false, {"192.168.1.20"}}, {"wlan0", true, true, false, {"192.168.1.21"}}}
            << QStringList{"192.168.1"};
        QTest::newRow("loopback skipped, order kept")
            << QList<E>{{"eth1", true, true, false, {"10.1.2.3"}}, lo, {"eth0", true, true, false, {"172.16.5.9"}}}
            << QStringList{"10.1.2", "172.16.5"};
        QTest::newRow("first IPv4 address only")
            << QList<E>{{"eth0", true, true, false, {"fe80::1", "192.168.7.2", "192.168.8.2"}}}
            << QStringList{"192.168.7"};
        // The first and second flags must both be set for an interface to count.
        QTest::newRow("down or not running skipped")
            << QList<E>{{"eth0", false, false, false, {"192.168.1.2"}},
                        {"eth1", true, false, false, {"192.168.2.2"}},
                        {"eth2", true, true, false, {"192.168.3.2"}}}
            << QStringList{"192.168.3"};
        QTest::newRow("127 address on another interface")
            << QList<E>{{"dummy0", true, true, false, {"127.0.5.1", "10.0.0.1"}}} << QStringList{};
        QTest::newRow("IPv6 only") << QList<E>{{"eth0", true, true, false, {"2001:db8::1"}}} << QStringList{};
        QList<E> seven;
        QStringList sevenPrefixes;
        for (int i = 0; i < 7; ++i) {
            seven << E{QStringLiteral("eth%1").arg(i), true, true, false, {QStringLiteral("10.%1.0.1").arg(i)}};
            sevenPrefixes << QStringLiteral("10.%1.0").arg(i);
        }
        // All seven prefixes come back in table order, with no cap on their number.
        QTest::newRow("more than five networks") << seven << sevenPrefixes;
        QList<E> many;
        for (int i = 0; i < 30; ++i)
            many << E{QStringLiteral("veth%1").arg(i), true, true, false, {QStringLiteral("172.17.0.%1").arg(i + 2)}};
        // Thirty addresses on one network yield one prefix, with the duplicates dropped.
        QTest::newRow("thirty addresses, one network") << many << QStringList{"172.17.0"};
    }
    void interfaceTableRules()
    {
        using E = NetworkPrefixes::InterfaceEntry;
        QFETCH(QList<E>, table);
        QFETCH(QStringList, expected);
        QCOMPARE(NetworkPrefixes::GetIPAddresses(table), expected);
    }
};

QTEST_GUILESS_MAIN(TestAddressSearch)
#include "tst_addressSearch.moc"
