// SPDX-License-Identifier: GPL-3.0-or-later
// dorvik-cli doctor end to end: the real program against dorvik-basesim on
// its pseudo-terminal and its network module on 127.0.0.1, and against a
// device and a module that are not there.

#include "Settings.h"
#include "SimProgram.h"
#include "TestEnv.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using SimProgram::Bin;
using SimProgram::Cli;
using SimProgram::Run;
using SimProgram::Sim;

// m_dir only gives paths; missingDeviceFails uses one that is never created.
class tst_clidoctor : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFileInfo(Bin("dorvik-cli")).isExecutable(), "dorvik-cli not built");
        QVERIFY2(QFileInfo(Bin("dorvik-basesim")).isExecutable(), "dorvik-basesim not built");
    }

    // Every check passes on the simulator's pseudo-terminal, and the base
    // really went to 57600 and back to 9600 for the second answer check.
    void serialLinePasses()
    {
        // --verbose makes the simulator log its baud changes, which the end of this test waits
        // for.
        Sim sim({QStringLiteral("--verbose")});
        QVERIFY(sim.waitReady());
        const Run r = Cli({QStringLiteral("doctor"), QStringLiteral("--device"), sim.device()});
        const QString out = QString::fromUtf8(r.out);
        QVERIFY2(r.code == 0, qPrintable(out + QString::fromUtf8(r.err)));
        QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The output is framed by the "Checking" line and the summary. In between come exactly the
        // seven checks, in this order, each starting "[ OK ] name:".
        QCOMPARE(lines.takeFirst(), QStringLiteral("Checking ") + sim.device());
        QCOMPARE(lines.takeLast(), QStringLiteral("Every check passed."));
        const QStringList checks{"Device", "Access", "Other programs", "Services", "Lock file", "Base at 9600",
                                 "Base at 57600"};
        QCOMPARE(lines.size(), checks.size());
        for (int i = 0; i < checks.size(); ++i)
            QVERIFY2(lines[i].startsWith(QStringLiteral("[ OK ] ") + checks[i] + QLatin1Char(':')), qPrintable(lines[i]));
        QVERIFY2(out.contains(QStringLiteral("the far end of the pseudo-terminal is dorvik-basesim")), qPrintable(out));
        // The search for 9600 starts where 57600 was logged, so only a return to 9600 after the
        // switch counts, not the starting speed.
        QVERIFY2(sim.waitForLog(QStringLiteral("now at 57600 baud")), qPrintable(sim.log()));
        const int high = sim.log().indexOf(QStringLiteral("now at 57600 baud"));
        QVERIFY2(sim.waitForLog(QStringLiteral("now at 9600 baud"), high), qPrintable(sim.log()));
    }

    // A device that is not there: named, with its fix, the rest not tried.
    void missingDeviceFails()
    {
        const QString missing = path(QStringLiteral("ttyUSB9"));
        const Run r = Cli({QStringLiteral("doctor"), QStringLiteral("--device"), missing});
        const QString out = QString::fromUtf8(r.out);
        // A failed check gives status 1; usage errors give 2, as the usage rows show.
        QCOMPARE(r.code, 1);
        QVERIFY2(out.contains(QStringLiteral("[FAIL] Device: %1 does not exist.\n       Fix: Plug the adapter in").arg(missing)),
                 qPrintable(out));
        // Once the device check fails, the checks that need the base are skipped rather than run,
        // so no line passes.
        QVERIFY2(out.contains(QStringLiteral("[SKIP] Base at 9600: Not tried: an earlier check failed.")), qPrintable(out));
        QVERIFY(!out.contains(QStringLiteral("[ OK ]")));
        QVERIFY(out.endsWith(QStringLiteral("Not every check passed; the fixes are above.\n")));
    }

    // Without an option the line of the user's settings is checked: here
    // the network module, on 127.0.0.1.
    void settingsLineOverTheNetwork()
    {
        Sim sim({});
        QVERIFY(sim.waitReady());
        // The test environment must point XDG_CONFIG_HOME at its own folder, so
        // Settings::DefaultPath never reaches the user's real settings.
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        // The test's own settings folder, never the user's.
        QVERIFY(!config.isEmpty());
        {
            // The scope ends the Settings object after sync, before the program reads the file.
            Settings s(Settings::DefaultPath());
            s.saveBool(QStringLiteral("Properties"), QStringLiteral("UseComPort"), false);
            s.saveText(QStringLiteral("Properties"), QStringLiteral("HostIP"), sim.host());
            s.sync();
        }
        // A byte snapshot taken before the run, used below to show that doctor leaves the settings
        // file unchanged.
        const QByteArray before = [] {
            QFile f(Settings::DefaultPath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const Run r = Cli({QStringLiteral("doctor")});
        const QString out = QString::fromUtf8(r.out);
        QVERIFY2(r.code == 0, qPrintable(out + QString::fromUtf8(r.err)));
        // With the network module chosen, only the two module checks run; none of the serial-line
        // checks appear.
        QCOMPARE(out, QStringLiteral("Checking %1\n"
                                     "[ OK ] Module connection: %1 accepted a connection.\n"
                                     "[ OK ] Module answer: The module answered.\n"
                                     "Every check passed.\n")
                          .arg(sim.host()));
        QFile f(Settings::DefaultPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before); // read, never written
        // Removed so the settings written here do not carry over into other tests.
        QFile::remove(Settings::DefaultPath());
    }

    void refusedModuleFails()
    {
        // A port of 127.0.0.1 we know to be free: one a server just gave back.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString host = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
        // Closing the server leaves the port unlistened, so the program's connection attempt is
        // refused.
        server.close();
        const Run r = Cli({QStringLiteral("doctor"), QStringLiteral("--host"), host});
        const QString out = QString::fromUtf8(r.out);
        QCOMPARE(r.code, 1);
        QVERIFY2(out.contains(QStringLiteral("[FAIL] Module connection: %1 did not accept a connection").arg(host)),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("[SKIP] Module answer:")), qPrintable(out));
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        // Two lines given at once is a usage error, status 2.
        QTest::newRow("two lines") << QStringList{"doctor", "--host", "127.0.0.1", "--device", "/dev/null"}
                                   << "give one of --device PATH, --port N or --host ADDR[:PORT]";
        // --port accepts only 1 to 99, so 0 is rejected before any line is opened.
        QTest::newRow("port out of range") << QStringList{"doctor", "--port", "0"}
                                           << "--port takes a port number from 1 to 99, not '0'";
    }
    void usage()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        const Run r = Cli(args);
        QCOMPARE(r.code, 2);
        QVERIFY2(QString::fromUtf8(r.err).contains(error), r.err.constData());
    }
};

QTEST_GUILESS_MAIN(tst_clidoctor)
#include "tst_clidoctor.moc"
