// SPDX-License-Identifier: GPL-3.0-or-later
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Each test runs Settings against a file in its own temporary folder, either a path given to the
// constructor or the default found from HOME and XDG_CONFIG_HOME; tests that change those
// variables put them back at the end.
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
        // Booleans are written as the capitalised words True and False, not as 1 and 0 or true and
        // false.
        QVERIFY(text.contains("CommHighSpeed=False"));
        QVERIFY(text.contains("UseComPort=True"));
    }

    // A stored text that is not a boolean, including an empty one, yields the default passed to
    // getBool (true here); "False" and "false" both read as false.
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
        // Pointing HOME into the temporary folder keeps the default file away from the real user's
        // settings.
        qputenv("HOME", home.path().toLocal8Bit());
        // With XDG_CONFIG_HOME unset, the config folder falls back to .config under HOME.
        const QString folder = xdgSet ? home.filePath("xdg") : home.filePath(".config");
        if (xdgSet)
            qputenv("XDG_CONFIG_HOME", folder.toLocal8Bit());
        else
            qunsetenv("XDG_CONFIG_HOME");
        const QString expected = folder + "/Dorvik/Dorvik.conf";
        // The folder must exist before the hand-written file can be created in it.
        QDir().mkpath(folder + "/Dorvik");
        {
            // As the README tells a user to write it by hand.
            QFile f(expected);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Ports]\nCOM1=/dev/serial/by-id/usb-FTDI-port0\n");
        }
        {
            // The default constructor must find the file that was written by hand, not a file of
            // its own.
            Settings s;
            QCOMPARE(s.fileName(), expected);
            QCOMPARE(s.getText("Ports", "COM1", QString()), QStringLiteral("/dev/serial/by-id/usb-FTDI-port0"));
            // No Dorvik.ini exists here, so there is nothing to merge and no note.
            QVERIFY(s.migrationNote().isEmpty());
            s.saveInt("Properties", "CommPort", 3);
        }
        // Reopening by explicit path proves that the default Settings and a path-given one share
        // one file.
        QCOMPARE(Settings(expected).getInt("Properties", "CommPort", 0), 3);
        qputenv("HOME", oldHome);
        // isNull tells an unset variable from an empty one, so the variable is restored to exactly
        // what it was.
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
            // QSettings writes Dorvik.ini when it leaves this scope, before Settings looks for it.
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
            // COM1 is in both files when confExists, and Dorvik.conf's value wins; the Properties
            // keys exist only in Dorvik.ini and are carried over.
            QCOMPARE(s.getText("Ports", "COM1", QString()),
                     confExists ? QStringLiteral("/dev/serial/by-id/usb-FTDI-port0") : QStringLiteral("/dev/ttyS0"));
            QCOMPARE(s.getInt("Properties", "CommPort", 0), 2);
            QCOMPARE(s.getText("Properties", "HostIP", QString()), QStringLiteral("127.0.0.1"));
            // The note names both the merged file and the backup it was renamed to.
            QVERIFY(s.migrationNote().contains("Dorvik.ini"));
            QVERIFY(s.migrationNote().contains("Dorvik.ini.bak"));
        }
        // After the merge Dorvik.ini is gone and only Dorvik.ini.bak remains, which is what makes
        // the merge happen once.
        QVERIFY(!QFileInfo::exists(folder + "/Dorvik.ini"));
        QVERIFY(QFileInfo::exists(folder + "/Dorvik.ini.bak"));
        {
            // A second Settings finds no Dorvik.ini, so it gives no note while still reading the
            // merged value.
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
        // A value that is not a number yields getInt's default, while a numeric text reads as that
        // number.
        QCOMPARE(s.getInt("Properties", "CommPort", 0), 0);
        s.saveText("Properties", "CommPort", "7");
        QCOMPARE(s.getInt("Properties", "CommPort", 0), 7);
    }

    // A file edited by hand keeps every line a save does not concern:
    // comments (both kinds), lines that are not key=value, blank lines and
    // the order; the saved key changes in place or joins its section.
    void handEditsSurviveSaves_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        // The expected texts are built by editing this copy of the file's bytes, so each row
        // states only what its save changes.
        const QString before = QStringLiteral(
            "; my layout at the club\n"
            "[Properties]\n"
            "CommPort=3\n"
            "# HostIP=127.0.0.1 when testing\n"
            "HostIP=127.0.0.1:50123\n"
            "\n"
            "[Ports]\n"
            "#COM2=/dev/ttyUSB9\n"
            "COM1=/dev/ttyUSB0\n"
            "just a note, not a key\n");
        QTest::newRow("changed in place") << "Properties" << "CommPort" << "4"
                                          << QString(before).replace("CommPort=3", "CommPort=4");
        // A new key goes right after the section's last line, before the blank line that separates
        // it from the next section.
        QTest::newRow("joins its section")
            << "Properties" << "UseComPort" << "True"
            << QString(before).replace("HostIP=127.0.0.1:50123\n", "HostIP=127.0.0.1:50123\nUseComPort=True\n");
        // A section the file lacks is appended at the end, after a blank line.
        QTest::newRow("new section at the end") << "Files" << "LastBackup" << "/tmp/a.hex"
                                                << before + "\n[Files]\nLastBackup=/tmp/a.hex\n";
        // "#COM2" is a comment, not the key COM2, so the key is added after the section's last
        // line, the note, and the comment stays.
        QTest::newRow("commented key stays a comment")
            << "Ports" << "COM2" << "/dev/ttyACM0"
            << QString(before).replace("just a note, not a key\n", "just a note, not a key\nCOM2=/dev/ttyACM0\n");
        // A comma would make QSettings read the value back as a list, so it is written in quotes.
        QTest::newRow("quoted as the settings library quotes")
            << "Properties" << "HostIP" << "a, b"
            << QString(before).replace("HostIP=127.0.0.1:50123", "HostIP=\"a, b\"");
    }
    void handEditsSurviveSaves()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("Dorvik.conf");
        const QByteArray before = QByteArray(
            "; my layout at the club\n[Properties]\nCommPort=3\n# HostIP=127.0.0.1 when testing\n"
            "HostIP=127.0.0.1:50123\n\n[Ports]\n#COM2=/dev/ttyUSB9\nCOM1=/dev/ttyUSB0\njust a note, not a key\n");
        WriteFile(path, before);
        {
            Settings s(path);
            s.saveText(section, key, value);
            // sync pushes the change to the file before the scope ends, and getText must return it
            // at once.
            s.sync();
            QCOMPARE(s.getText(section, key, QString()), value);
        }
        QCOMPARE(QString::fromUtf8(ReadFile(path)), expected);
        // And the settings library reads the file back as the program wrote it.
        const Settings again(path);
        QCOMPARE(again.getText(section, key, QString()), value);
        QCOMPARE(again.getText("Ports", "COM1", QString()), QString("/dev/ttyUSB0"));
    }

    // Saving what the file already holds (a dialog's OK with nothing
    // changed) leaves the file untouched, even when Dorvik would write it
    // differently.
    void unchangedValuesLeaveTheFileAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Dorvik.conf");
        // "UseComPort = True" has spaces Settings would not write, so a rewrite would show up as a
        // byte difference.
        const QByteArray before("[Properties]\nUseComPort = True\nCommPort=3\n#COM2=/dev/x\n");
        WriteFile(path, before);
        const QDateTime stamp = QFileInfo(path).lastModified();
        {
            Settings s(path);
            s.saveBool("Properties", "UseComPort", true);
            s.saveInt("Properties", "CommPort", 3);
            s.sync();
        }
        QCOMPARE(ReadFile(path), before);
        // The modification time is unchanged too, so the file was not rewritten even with the same
        // bytes.
        QCOMPARE(QFileInfo(path).lastModified(), stamp);
    }

    // A change the file cannot take is reported once, and still counts for
    // the rest of the run; the file keeps what it held.
    void unsavableChangeIsReportedOnce_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("read-only file") << true;
        QTest::newRow("a file where its folder should be") << false;
    }
    void unsavableChangeIsReportedOnce()
    {
        QFETCH(bool, readOnly);
        QTemporaryDir dir;
        const QByteArray before("[Properties]\nCommPort=3\n");
        QString path = dir.filePath("Dorvik.conf");
        if (readOnly) {
            WriteFile(path, before);
            // Owner and group may read but nobody may write, so any save has to fail.
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
            // Some users, such as root, can still write here, so the test cannot force the
            // failure.
            if (QFileInfo(path).isWritable())
                QSKIP("this user may write read-only files (root)");
        } else {
            // A plain file named "config" stands where the folder should be, so the settings file
            // can neither be created nor have its folder made.
            WriteFile(dir.filePath("config"), QByteArray());
            path = dir.filePath("config/Dorvik.conf");
        }
        Settings s(path);
        QStringList reports;
        s.setSaveFailureReport([&reports](const QString &line) { reports << line; });
        // Two changes into two sections fail to save, yet the report callback must be called only
        // once.
        s.saveInt("Properties", "CommPort", 4);
        s.saveText("Files", "LastBackup", "/tmp/a.hex");
        s.sync();
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].startsWith("Settings: could not save " + path), qPrintable(reports[0]));
        // Values that could not be saved are still returned from memory for the rest of the run.
        QCOMPARE(s.getInt("Properties", "CommPort", 0), 4);
        QCOMPARE(s.getText("Files", "LastBackup", QString()), QString("/tmp/a.hex"));
        if (readOnly)
            QCOMPARE(ReadFile(path), before);
    }

private:
    // QVERIFY inside a helper only returns from the helper; the calling test goes on even if the
    // write failed.
    static void WriteFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Unlike Read in the debug log test, an unreadable file yields an empty array, which compares
    // equal to an expected empty content.
    static QByteArray ReadFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};


QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
