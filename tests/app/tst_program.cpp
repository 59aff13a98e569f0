// SPDX-License-Identifier: GPL-3.0-or-later
// Dorvik's own command line, run as a process: the answers that need no
// display, and the one line that replaces Qt's abort when there is none.

#include "TestEnv.h"

#include <QProcess>
#include <QtTest>

// Runs the built Dorvik program once per data row with an argument list and a QT_QPA_PLATFORM
// value, in an environment stripped of display settings and given a temporary home, and checks its
// exit status, exit code and the words on stdout and stderr. answers_data lists the cases, from
// --version and --help through a usage error to the refusal to start with no display; answers
// starts the process and checks each expectation in turn.
class TestProgram : public QObject {
    Q_OBJECT
private slots:
    void answers_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM; empty: unset
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("out");  // words on stdout
        QTest::addColumn<QStringList>("err");  // words on stderr; empty: stderr stays empty

        // The expected --version line, built from the DORVIK_VERSION macros.
        const QString version = QStringLiteral("Dorvik %1.%2.%3")
                                    .arg(DORVIK_VERSION_MAJOR)
                                    .arg(DORVIK_VERSION_MINOR)
                                    .arg(DORVIK_VERSION_PATCH);
        // An empty platform leaves QT_QPA_PLATFORM unset, so --version and --help must answer with
        // no display at all.
        QTest::newRow("--version without a display") << QStringList{"--version"} << "" << 0
                                                     << QStringList{version} << QStringList{};
        QTest::newRow("--help without a display")
            << QStringList{"--help"} << "" << 0
            << QStringList{"Usage: Dorvik", "--screenshots FOLDER", "--version", "DORVIK_SETTINGS",
                           "QT_QPA_PLATFORM", "offscreen", "dorvik-cli"}
            << QStringList{};
        QTest::newRow("-h") << QStringList{"-h"} << "offscreen" << 0 << QStringList{"Usage: Dorvik"} << QStringList{};
        // Exit code 2 for a usage error, with a hint pointing at the help.
        QTest::newRow("--screenshots without a folder") << QStringList{"--screenshots"} << "offscreen" << 2
                                                        << QStringList{}
                                                        << QStringList{"--screenshots needs a folder", "Dorvik --help"};
        // Exit code 1 when no display can be had, both with no platform named and with xcb asked
        // for.
        QTest::newRow("no display") << QStringList{} << "" << 1 << QStringList{}
                                    << QStringList{"Dorvik: no display", "graphical session",
                                                   "QT_QPA_PLATFORM=offscreen"};
        QTest::newRow("no display, xcb asked for") << QStringList{} << "xcb" << 1 << QStringList{}
                                                   << QStringList{"Dorvik: no display", "QT_QPA_PLATFORM=offscreen"};
    }

    void answers()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, platform);
        QFETCH(int, code);
        QFETCH(QStringList, out);
        QFETCH(QStringList, err);

        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The session's display variables and DORVIK_SETTINGS are removed, so the outcome does not
        // depend on where the test runs.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM", "DORVIK_SETTINGS"})
            env.remove(QLatin1String(name));
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        // HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR point into the temporary directory, which the
        // last check inspects.
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        QProcess dorvik;
        dorvik.setProcessEnvironment(env);
        dorvik.start(QDir(TestEnv::binDir()).filePath(QStringLiteral("Dorvik")), args);
        // A hung program fails here after 60 s instead of blocking the run.
        QVERIFY(dorvik.waitForFinished(60000));
        QCOMPARE(dorvik.exitStatus(), QProcess::NormalExit); // never Qt's abort
        QCOMPARE(dorvik.exitCode(), code);
        const QString stdOut = QString::fromLocal8Bit(dorvik.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(dorvik.readAllStandardError());
        for (const QString &w : out)
            QVERIFY2(stdOut.contains(w), qPrintable(w + QStringLiteral(" missing in:\n") + stdOut));
        // An empty word list means the stream must be empty, not merely free of expected words.
        if (out.isEmpty())
            QVERIFY2(stdOut.isEmpty(), qPrintable(stdOut));
        for (const QString &w : err)
            QVERIFY2(stdErr.contains(w), qPrintable(w + QStringLiteral(" missing in:\n") + stdErr));
        if (err.isEmpty())
            QVERIFY2(stdErr.isEmpty(), qPrintable(stdErr));
        if (code == 1) // the missing display is told in one line, and only that
            QCOMPARE(stdErr.count(QLatin1Char('\n')), 1);
        // No run may leave a Dorvik folder under the temporary config directory.
        QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("config/Dorvik"))));
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
