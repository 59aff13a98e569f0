#include "Settings.h"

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
