// SPDX-License-Identifier: GPL-3.0-or-later
// dorvik-cli against a slow, forgetful or noisy dorvik-basesim over a real
// pseudo-terminal: a late answer after a repeat, an acknowledgement of
// command 7 or 6 that never comes, a line that never falls silent. What
// counts is what the program read, and that the base is locked at 9600
// afterwards (the next command finds it as usual).

#include "IntelHex.h"
#include "SampleBackup.h"
#include "SampleDatabase.h"
#include "SimProgram.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <signal.h>

using SimProgram::Bin;
using SimProgram::Cli;
using SimProgram::Run;

namespace {

// dorvik-basesim with its trace on, reachable through `link`.
struct Sim : SimProgram::Sim {
    Sim(const QString &link, const QStringList &extra)
        : SimProgram::Sim(QStringList{QStringLiteral("--link"), link, QStringLiteral("--verbose")} + extra)
    {
    }
};

QStringList Device(const QString &link)
{
    return {QStringLiteral("--device"), link};
}

} // namespace

class tst_clislowbase : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // The simulator's own database as a backup file, for `show`.
    QString samplePath()
    {
        return WriteSampleBackup(path(QStringLiteral("sample.hex")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFileInfo(Bin("dorvik-cli")).isExecutable(), "dorvik-cli not built");
        QVERIFY2(QFileInfo(Bin("dorvik-basesim")).isExecutable(), "dorvik-basesim not built");
    }

    // Every read answered late, the third later still: it is repeated, the
    // late answer is taken for the repeat's, and the repeat's own answer
    // follows. The records loaded are the base's, each in its place.
    void lateAnswerAfterARepeat_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("latency");
        QTest::addColumn<int>("late");
        QTest::newRow("routes, 250 ms") << "routes" << 250 << 1700;
        // Real time on a real terminal: the slower base keeps a margin below
        // the 1000 ms time-out that a busy machine cannot eat (the in-memory
        // tests on the virtual clock take it to 900 ms exactly).
        QTest::newRow("trains, 700 ms") << "trains" << 700 << 1000;
    }
    void lateAnswerAfterARepeat()
    {
        QFETCH(QString, kind);
        QFETCH(int, latency);
        QFETCH(int, late);
        const QString sample = samplePath();
        QVERIFY(!sample.isEmpty());
        const QString link = path(QStringLiteral("com-late-") + kind);
        // Requests 1 and 2 are commands 5 and 7; the third read is the fifth.
        Sim sim(link, {QStringLiteral("--read-latency"), QString::number(latency), QStringLiteral("--delay-answer"),
                       QStringLiteral("5:%1").arg(late)});
        QVERIFY(sim.waitReady());

        const Run loaded = Cli(QStringList{QStringLiteral("load"), kind, QStringLiteral("--json")} + Device(link));
        QVERIFY2(loaded.code == 0, loaded.err.constData());
        QVERIFY2(sim.waitForLog(QStringLiteral("answer to request 5 delayed")), qPrintable(sim.log()));
        const Run shown = Cli({QStringLiteral("show"), sample, kind, QStringLiteral("--json")});
        QCOMPARE(shown.code, 0);
        const QJsonObject fromBase = QJsonDocument::fromJson(loaded.out).object();
        const QJsonObject fromFile = QJsonDocument::fromJson(shown.out).object();
        QVERIFY(!fromBase.value(kind).toArray().isEmpty());
        QCOMPARE(fromBase.value(kind), fromFile.value(kind));
        QVERIFY(sim.stop());
    }

    // Command 7's acknowledgement lost (the base switched all the same), or
    // command 6's at the end: the base is locked at 9600 all the same, with
    // bytes at the wrong rate reaching its parser as garbage. The next
    // command finds it locked at 9600 and answering.
    void unacknowledgedSpeedChange_data()
    {
        QTest::addColumn<int>("request"); // 2: command 7, 4: command 6 after the read
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("shown");
        QTest::newRow("command 7 answer lost") << 2 << 1 << "Base ack failed - Baud change";
        QTest::newRow("command 6 answer lost") << 4 << 0 << "";
    }
    void unacknowledgedSpeedChange()
    {
        QFETCH(int, request);
        QFETCH(int, code);
        QFETCH(QString, shown);
        const QString link = path(QStringLiteral("com-ack-%1").arg(request));
        Sim sim(link, {QStringLiteral("--wrong-rate-garbage"), QStringLiteral("--delay-answer"),
                       QStringLiteral("%1:lost").arg(request)});
        QVERIFY(sim.waitReady());

        const Run r = Cli(QStringList{QStringLiteral("load"), QStringLiteral("base")} + Device(link));
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(shown.toUtf8()), r.err.constData());
        QVERIFY2(sim.waitForLog(QStringLiteral("locked (command 0xF0)")), qPrintable(sim.log()));
        const int lockedAt = int(sim.log().lastIndexOf(QStringLiteral("locked (command 0xF0)")));

        const Run next = Cli(QStringList{QStringLiteral("load"), QStringLiteral("base")} + Device(link));
        QVERIFY2(next.code == 0, next.err.constData());
        // Between the two, nothing the base did not understand at 9600.
        const QString between = sim.log().mid(lockedAt);
        QVERIFY2(!between.contains(QStringLiteral("not understood")) && !between.contains(QStringLiteral("noise")),
                 qPrintable(between));
        QVERIFY(sim.stop());
    }

    // A base that, once unlocked, puts two bytes on the line every 100 ms:
    // the load ends in seconds with a read failure (five bounded tries), and
    // Ctrl-C during the read ends it at that read's bounded response. Either
    // way the base ends locked (and quiet), and the next command works. A
    // response re-armed by every byte would never end while the base talks.
    void chatteringBase_data()
    {
        QTest::addColumn<bool>("interrupt");
        QTest::newRow("load") << false;
        QTest::newRow("Ctrl-C") << true;
    }
    void chatteringBase()
    {
        QFETCH(bool, interrupt);
        const QString link = path(QStringLiteral("com-chatter-%1").arg(interrupt));
        Sim sim(link, {QStringLiteral("--chatter"), QStringLiteral("2:100"), QStringLiteral("--read-latency"),
                       QStringLiteral("250")});
        QVERIFY(sim.waitReady());

        QProcess cli;
        cli.setProgram(Bin("dorvik-cli"));
        cli.setArguments(QStringList{QStringLiteral("load"), QStringLiteral("base")} + Device(link));
        cli.start();
        QVERIFY(cli.waitForStarted());
        QVERIFY2(sim.waitForLog(QStringLiteral("read type")), qPrintable(sim.log()));
        if (interrupt)
            QCOMPARE(::kill(static_cast<pid_t>(cli.processId()), SIGINT), 0);
        const bool finished = cli.waitForFinished(60000);
        if (!finished)
            cli.kill();
        QVERIFY(finished);
        const QByteArray err = cli.readAllStandardError();
        QCOMPARE(cli.exitCode(), 1);
        QVERIFY2(err.contains(interrupt ? QByteArray("dorvik-cli load: Cancelled")
                                        : QByteArray("Communications error - Base read failed")),
                 err.constData());
        QVERIFY2(sim.waitForLog(QStringLiteral("locked (command 0xF0)")), qPrintable(sim.log()));
        const Run ping = Cli(QStringList{QStringLiteral("ping")} + Device(link));
        QVERIFY2(ping.code == 0, ping.err.constData());
        QVERIFY(sim.stop());
    }
};

QTEST_GUILESS_MAIN(tst_clislowbase)
#include "tst_clislowbase.moc"
