// `Dorvik --screenshots DIR` draws every picture, with a private settings
// file: the user's own configuration folder stays untouched.

#include "TestEnv.h"

#include <QImage>
#include <QProcess>
#include <QtTest>

class TestScreenshots : public QObject {
    Q_OBJECT
private slots:
    void programDrawsEveryPicture()
    {
        QTemporaryDir out, home;
        QProcess dorvik;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.remove("DORVIK_SETTINGS");
        dorvik.setProcessEnvironment(env);
        dorvik.start(QDir(TestEnv::binDir()).filePath("Dorvik"), {"--screenshots", out.path()});
        QVERIFY(dorvik.waitForFinished(60000));
        QCOMPARE(dorvik.exitStatus(), QProcess::NormalExit);
        QCOMPARE(dorvik.exitCode(), 0);

        const QStringList pictures{"main-0-maintenance.png", "main-1-engine.png", "main-2-train.png",
                                   "main-3-acc.png",         "main-4-switch.png", "main-5-route.png",
                                   "main-6-base.png",        "debug-folded.png",  "debug-open.png",
                                   "about.png",              "loading.png",
                                   "main-1-engine-nodata.png", "main-1-engine-edited.png",
                                   "icons-1x.png",          "icons-2x.png"};
        for (const QString &name : pictures) {
            const QImage image(QDir(out.path()).filePath(name));
            QVERIFY2(!image.isNull(), qPrintable(name));
        }
        const QImage folded(QDir(out.path()).filePath("debug-folded.png"));
        const QImage open(QDir(out.path()).filePath("debug-open.png"));
        QVERIFY(open.height() > folded.height());
        QVERIFY(folded != QImage(QDir(out.path()).filePath("main-1-engine.png")));
        // The record tabs are filled, and the edited engine shows its changes.
        const QImage empty(QDir(out.path()).filePath("main-1-engine-nodata.png"));
        const QImage filled(QDir(out.path()).filePath("main-1-engine.png"));
        const QImage edited(QDir(out.path()).filePath("main-1-engine-edited.png"));
        QVERIFY(empty != filled);
        QVERIFY(filled != edited);

        QVERIFY(!QFileInfo::exists(home.filePath("config/Dorvik")));
        QVERIFY(!QFileInfo::exists(home.filePath(".config/Dorvik")));
    }
};

QTEST_GUILESS_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
