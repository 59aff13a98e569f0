// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM, SIGINT and SIGHUP end Dorvik the way File > Exit does, without
// its questions: a running action is cancelled, the base is locked again,
// the port and its lock file are released. Against dorvik-basesim on a
// pseudo-terminal, in real time: once with the real window and machinery in
// this process (a backup under way), once with the program itself.

#include "AppState.h"
#include "LoopbackOnlyTcpDevice.h"
#include "MainWiring.h"
#include "QtClock.h"
#include "QtSerialDevice.h"
#include "Settings.h"
#include "TestEnv.h"
#include "enhStatusBar.h"
#include "frmMain.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

constexpr int StartMs = 20000;

QString Bin(const char *name)
{
    return QDir(TestEnv::binDir()).filePath(QLatin1String(name));
}

// dorvik-basesim on its own pseudo-terminal, reachable through `link`.
class Sim {
public:
    explicit Sim(const QString &link)
        : m_link(link)
    {
        m_process.setProgram(Bin("dorvik-basesim"));
        m_process.setArguments({QStringLiteral("--link"), link, QStringLiteral("--verbose")});
        m_process.start();
    }
    ~Sim()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(StartMs))
            m_process.kill();
    }
    bool waitReady()
    {
        QElapsedTimer t;
        t.start();
        while (!m_process.canReadLine() && t.elapsed() < StartMs) {
            if (!m_process.waitForReadyRead(200) && m_process.state() == QProcess::NotRunning)
                return false;
        }
        return m_process.canReadLine() && QFileInfo::exists(m_link);
    }
    // The model's log so far (--verbose goes to stderr); reading it never
    // blocks, so it can be polled from a running event loop.
    QString log()
    {
        m_log += QString::fromUtf8(m_process.readAllStandardError());
        return m_log;
    }

private:
    QString m_link;
    QProcess m_process;
    QString m_log;
};

// The lock files the serial port layer keeps for `device` (none once the
// port is released).
QStringList LockFiles(const QString &device)
{
    // The port is locked under the device's own path (a link opens its
    // target), named as Qt names it: without "/dev/", '/' as '_'.
    QString name = QFileInfo(device).canonicalFilePath();
    if (name.isEmpty())
        name = device;
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    QStringList found;
    for (const QString &dir : {QStringLiteral("/var/lock"), QStringLiteral("/run/lock"), QStringLiteral("/tmp"),
                               QStringLiteral("/var/tmp")}) {
        const QString path = dir + QStringLiteral("/LCK..") + name;
        if (QFileInfo::exists(path) && !found.contains(QFileInfo(path).canonicalFilePath()))
            found << QFileInfo(path).canonicalFilePath();
    }
    return found;
}

void WriteSettings(const QString &path, const QString &link)
{
    Settings s(path);
    s.saveText(QStringLiteral("Properties"), QStringLiteral("CommPort"), QStringLiteral("1"));
    s.saveText(QStringLiteral("Properties"), QStringLiteral("CommHighSpeed"), QStringLiteral("True"));
    s.saveText(QStringLiteral("Ports"), QStringLiteral("COM1"), link);
    s.sync();
}

} // namespace

class TestMainSignals : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(Bin("dorvik-basesim")).isExecutable(), "dorvik-basesim not built");
        QVERIFY2(QFileInfo(Bin("Dorvik")).isExecutable(), "Dorvik not built");
    }

    // The window and the whole serial machinery of the program, in this
    // process; SIGTERM to it half-way through a backup.
    void sigtermDuringABackupLocksTheBaseAndReleasesThePort()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("com1"));
        Sim sim(link);
        QVERIFY(sim.waitReady());
        const QString settingsPath = dir.filePath(QStringLiteral("Dorvik.conf"));
        WriteSettings(settingsPath, link);

        Settings settings(settingsPath);
        QtClock clock;
        AppState state;
        frmMain frm(clock, settings, state);
        bool ended = false;
        frm.setEndProgram([&ended] { ended = true; });
        QStringList shown;
        frm.setMessagePresenter([&shown](frmMain::MessageKind, const QString &text, const QString &, MsgIcon) {
            shown << text;
            return true;
        });
        int fileDialogs = 0;
        frm.setFileDialogProvider([&fileDialogs](bool, const FileDialogRequest &) {
            ++fileDialogs;
            return QString();
        });
        {
            MainWiring wiring(frm, clock, state, settings, QtSerialDevice::factory(), modCOMM::PathResolver{},
                              LoopbackOnlyTcpDevice::factory());
            frm.Form_Load();
            frm.show();
            QTRY_COMPARE_WITH_TIMEOUT(frm.StatusBar()->PanelText(QStringLiteral("Base")),
                                      QStringLiteral("Base: Connected"), StartMs);
            QCOMPARE(LockFiles(link).size(), 1);

            frm.findChild<QAbstractButton *>(QStringLiteral("cmdDatabaseBackup"))->click();
            QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains(QStringLiteral("read type 2 at 0x01000")), 120000);
            const int cutAt = int(sim.log().size());
            QCOMPARE(::kill(::getpid(), SIGTERM), 0);
            QTRY_VERIFY_WITH_TIMEOUT(ended, StartMs);

            QCOMPARE(state.lastStatus, QStringLiteral("Cancelled"));
            QVERIFY2(shown.isEmpty(), qPrintable(shown.join(QLatin1Char('|'))));
            QCOMPARE(fileDialogs, 0);
            QVERIFY(!frm.hooks().IsComPortOpen());
            QVERIFY(LockFiles(link).isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(sim.log().indexOf(QStringLiteral("locked (command 0xF0)"), cutAt) >= 0, StartMs);
            QVERIFY(sim.log().indexOf(QStringLiteral("read type 2 at 0x1ff80"), cutAt) < 0);
        }
    }

    // The program itself: each of the three signals ends it cleanly with the
    // port released, as does one sent while it was started with SIGINT
    // ignored (a background job, whose Ctrl-C is its script's to pass on).
    void programEndsCleanlyOnEachSignal_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void programEndsCleanlyOnEachSignal()
    {
        QFETCH(int, signalNumber);
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("com1"));
        Sim sim(link);
        QVERIFY(sim.waitReady());
        const QString settingsPath = dir.filePath(QStringLiteral("Dorvik.conf"));
        WriteSettings(settingsPath, link);

        QProcess dorvik;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DORVIK_SETTINGS"), settingsPath);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        dorvik.setProcessEnvironment(env);
        dorvik.setProgram(Bin("Dorvik"));
        dorvik.start();
        QVERIFY(dorvik.waitForStarted(StartMs));
        // Running with its port open: the base has answered a ping.
        QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains(QStringLiteral("ping")), StartMs);
        QCOMPARE(LockFiles(link).size(), 1);

        QCOMPARE(::kill(static_cast<pid_t>(dorvik.processId()), signalNumber), 0);
        QVERIFY(dorvik.waitForFinished(StartMs));
        QCOMPARE(dorvik.exitStatus(), QProcess::NormalExit);
        QCOMPARE(dorvik.exitCode(), 0);
        QVERIFY(LockFiles(link).isEmpty());
    }
};

QTEST_MAIN(TestMainSignals)
#include "tst_mainSignals.moc"
