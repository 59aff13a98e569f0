// SPDX-License-Identifier: GPL-3.0-or-later
// `Dorvik --screenshots DIR` draws every picture against dorvik-basesim on a
// pseudo-terminal, with a private settings file: the user's own
// configuration folder stays untouched. The run reports what the window
// showed as it drew (status bar beside each picture, the connection
// dialog's ports, the debug text); the checks read that report, so they do
// not depend on how fast the base answered.

#include "TestEnv.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Pictures of the main window whose records come from the base.
const QStringList WindowPictures{"main-0-maintenance.png", "main-1-engine.png", "main-2-train.png",
                                 "main-3-acc.png",         "main-4-switch.png", "main-5-route.png",
                                 "main-6-base.png",        "main-1-engine-edited.png", "debug-open.png"};

} // namespace

class TestScreenshots : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_out, m_home;
    QString m_report;
    QString m_errors;
    int m_exitCode = -1;

    QImage Picture(const QString &name) const { return QImage(QDir(m_out.path()).filePath(name)); }
    // "key: value" lines of the report, by key.
    QStringList Values(const QString &key) const
    {
        QStringList values;
        for (const QString &line : m_report.split(QLatin1Char('\n'))) {
            if (line.startsWith(key + QStringLiteral(": ")))
                values << line.mid(key.size() + 2);
        }
        return values;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(QDir(TestEnv::binDir()).filePath("dorvik-basesim")).isExecutable(),
                 "dorvik-basesim not built");
        QProcess dorvik;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", m_home.path());
        env.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        env.insert("XDG_STATE_HOME", m_home.filePath("state"));
        env.remove("DORVIK_SETTINGS");
        dorvik.setProcessEnvironment(env);
        dorvik.start(QDir(TestEnv::binDir()).filePath("Dorvik"), {"--screenshots", m_out.path()});
        QVERIFY(dorvik.waitForFinished(240000));
        m_report = QString::fromUtf8(dorvik.readAllStandardOutput());
        m_errors = QString::fromUtf8(dorvik.readAllStandardError());
        QCOMPARE(dorvik.exitStatus(), QProcess::NormalExit);
        m_exitCode = dorvik.exitCode();
    }

    void programDrawsEveryPicture()
    {
        QVERIFY2(m_exitCode == 0, qPrintable(m_errors));
        const QStringList pictures{"main-0-maintenance.png", "main-1-engine.png", "main-2-train.png",
                                   "main-3-acc.png",         "main-4-switch.png", "main-5-route.png",
                                   "main-6-base.png",        "debug-folded.png",  "debug-open.png",
                                   "about.png",              "loading.png",       "route-editor.png",
                                   "connections-serial.png", "connections-wifi.png",
                                   "main-1-engine-nodata.png", "main-1-engine-edited.png",
                                   "icons-1x.png",          "icons-2x.png"};
        for (const QString &name : pictures)
            QVERIFY2(!Picture(name).isNull(), qPrintable(name));
        // The record tabs at the sizes they are looked at in.
        for (const QSize size : {QSize(800, 600), QSize(1280, 800), QSize(1920, 1200)}) {
            for (const char *tab : {"engine", "train", "acc", "route"}) {
                const QString name = QStringLiteral("size-%1x%2-%3.png").arg(size.width()).arg(size.height()).arg(QLatin1String(tab));
                QCOMPARE(Picture(name).deviceIndependentSize().toSize(), size);
            }
        }
        QVERIFY(Picture("debug-open.png").height() > Picture("main-1-engine.png").height());
        // The record tabs are filled, and the edited engine shows its changes.
        QVERIFY(Picture("main-1-engine-nodata.png") != Picture("main-1-engine.png"));
        QVERIFY(Picture("main-1-engine.png") != Picture("main-1-engine-edited.png"));

        QVERIFY(!QFileInfo::exists(m_home.filePath("config/Dorvik")));
        QVERIFY(!QFileInfo::exists(m_home.filePath(".config/Dorvik")));
        QVERIFY(!QFileInfo::exists(m_home.filePath("state/Dorvik")));
    }

    // The guide shows each state once: no two pictures are the same.
    void noTwoPicturesAlike()
    {
        const QStringList names = QDir(m_out.path()).entryList({"*.png"}, QDir::Files, QDir::Name);
        QVERIFY(names.size() >= 18);
        for (int i = 0; i < names.size(); ++i) {
            const QImage a = Picture(names[i]);
            for (int j = i + 1; j < names.size(); ++j)
                QVERIFY2(a != Picture(names[j]), qPrintable(names[i] + " = " + names[j]));
        }
    }

    // Records beside a status bar that shows the port open and the base
    // answering, read over the line from the simulated base.
    void windowPicturesShowTheConnectedBase()
    {
        QVERIFY2(m_exitCode == 0, qPrintable(m_errors));
        QCOMPARE(Values("records read"), QStringList{"Engine Train Acc Switch Route Base"});
        for (const QString &name : WindowPictures) {
            const QStringList status = Values("picture " + name);
            QVERIFY2(status.size() == 1, qPrintable(name));
            QCOMPARE(status[0].split(" | "),
                     (QStringList{"Com Port: COM1 Open", "Base: Connected", "Status: Download done"}));
        }
    }

    // The connection dialog lists the port the simulated base serves, chosen.
    void connectionDialogListsTheBasePort()
    {
        QVERIFY2(m_exitCode == 0, qPrintable(m_errors));
        const QStringList base = Values("base");
        QCOMPARE(base.size(), 1);
        const auto m = QRegularExpression("^dorvik-basesim on (/dev/\\S+) as COM1$").match(base[0]);
        QVERIFY2(m.hasMatch(), qPrintable(base[0]));
        const QString entry = "Com1  " + m.captured(1);
        QVERIFY2(Values("connections dialog lists").contains(entry), qPrintable(m_report));
        QCOMPARE(Values("connections dialog chose"), QStringList{entry});
    }

    // The debug panel holds the exchange of a read of the engines: the base
    // unlocked, then one "r" per block read, then "done".
    void debugPanelHoldsARead()
    {
        QVERIFY2(m_exitCode == 0, qPrintable(m_errors));
        QString debug;
        for (const QString &line : m_report.split(QLatin1Char('\n')))
            if (line.startsWith("debug| "))
                debug += line.mid(7) + '\n';
        // The bytes around "UNLOCKED!" differ from run to run and may hold a
        // line break.
        const auto m = QRegularExpression("UNLOCKED!.*?(r+) - done\n", QRegularExpression::DotMatchesEverythingOption)
                           .match(debug);
        QVERIFY2(m.hasMatch(), qPrintable(debug));
        QVERIFY2(m.captured(1).size() > 1, qPrintable(debug));
    }
};

QTEST_GUILESS_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
