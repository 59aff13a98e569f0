#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void booleansAreStoredAsTrueFalseTexts()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("s.conf");
        {
            Settings s(path);
            s.saveBool("Properties", "CommHighSpeed", false);
            s.saveBool("Properties", "UseComPort", true);
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.contains("CommHighSpeed=False"));
        QVERIFY(text.contains("UseComPort=True"));
    }

    void unreadableValuesCountAsMissing_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("garbage") << "maybe" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("False") << "False" << false;
        QTest::newRow("lower") << "false" << false;
    }
    void unreadableValuesCountAsMissing()
    {
        QFETCH(QString, stored);
        QFETCH(bool, expected);
        QTemporaryDir dir;
        Settings s(dir.filePath("s.conf"));
        s.saveText("Properties", "CommHighSpeed", stored);
        QCOMPARE(s.getBool("Properties", "CommHighSpeed", true), expected);
    }

    // The file the documents tell users to edit is the file the program reads.
    void defaultFileIsDorvikConfInTheConfigFolder_data()
    {
        QTest::addColumn<bool>("xdgSet");
        QTest::newRow("XDG_CONFIG_HOME set") << true;
        QTest::newRow("XDG_CONFIG_HOME unset") << false;
    }
    void defaultFileIsDorvikConfInTheConfigFolder()
    {
        QFETCH(bool, xdgSet);
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        const QString folder = xdgSet ? home.filePath("xdg") : home.filePath(".config");
        if (xdgSet)
            qputenv("XDG_CONFIG_HOME", folder.toLocal8Bit());
        else
            qunsetenv("XDG_CONFIG_HOME");
        const QString expected = folder + "/Dorvik/Dorvik.conf";
        QDir().mkpath(folder + "/Dorvik");
        {
            // As the README tells a user to write it by hand.
            QFile f(expected);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Ports]\nCOM1=/dev/serial/by-id/usb-FTDI-port0\n");
        }
        {
            Settings s;
            QCOMPARE(s.fileName(), expected);
            QCOMPARE(s.getText("Ports", "COM1", QString()), QStringLiteral("/dev/serial/by-id/usb-FTDI-port0"));
            QVERIFY(s.migrationNote().isEmpty());
            s.saveInt("Properties", "CommPort", 3);
        }
        QCOMPARE(Settings(expected).getInt("Properties", "CommPort", 0), 3);
        qputenv("HOME", oldHome);
        if (oldXdg.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldXdg);
    }

    // A user who edited Dorvik.conf by hand while the program kept its own
    // Dorvik.ini: both are merged once, the hand-written entries win.
    void earlierIniFileIsMergedOnce_data()
    {
        QTest::addColumn<bool>("confExists");
        QTest::newRow("both files") << true;
        QTest::newRow("only the program's file") << false;
    }
    void earlierIniFileIsMergedOnce()
    {
        QFETCH(bool, confExists);
        QTemporaryDir home;
        const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
        const QString folder = home.filePath("Dorvik");
        QDir().mkpath(folder);
        {
            QSettings ini(folder + "/Dorvik.ini", QSettings::IniFormat);
            ini.setValue("Properties/CommPort", "2");
            ini.setValue("Properties/HostIP", "127.0.0.1");
            ini.setValue("Ports/COM1", "/dev/ttyS0");
        }
        if (confExists) {
            QFile f(folder + "/Dorvik.conf");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Ports]\nCOM1=/dev/serial/by-id/usb-FTDI-port0\n");
        }
        {
            Settings s;
            QCOMPARE(s.getText("Ports", "COM1", QString()),
                     confExists ? QStringLiteral("/dev/serial/by-id/usb-FTDI-port0") : QStringLiteral("/dev/ttyS0"));
            QCOMPARE(s.getInt("Properties", "CommPort", 0), 2);
            QCOMPARE(s.getText("Properties", "HostIP", QString()), QStringLiteral("127.0.0.1"));
            QVERIFY(s.migrationNote().contains("Dorvik.ini"));
            QVERIFY(s.migrationNote().contains("Dorvik.ini.bak"));
        }
        QVERIFY(!QFileInfo::exists(folder + "/Dorvik.ini"));
        QVERIFY(QFileInfo::exists(folder + "/Dorvik.ini.bak"));
        {
            Settings again; // once only
            QVERIFY(again.migrationNote().isEmpty());
            QCOMPARE(again.getInt("Properties", "CommPort", 0), 2);
        }
        if (oldXdg.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldXdg);
    }

    void nonNumericIntegerUsesDefault()
    {
        QTemporaryDir dir;
        Settings s(dir.filePath("s.conf"));
        s.saveText("Properties", "CommPort", "COM3");
        QCOMPARE(s.getInt("Properties", "CommPort", 0), 0);
        s.saveText("Properties", "CommPort", "7");
        QCOMPARE(s.getInt("Properties", "CommPort", 0), 7);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
