// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusEcho.h"

#include <QTest>

// What a log reader sees of a run of status texts.
class TestStatusEcho : public QObject {
    Q_OBJECT
private slots:
    void writtenLines_data();
    void writtenLines();
    void heldLineComesBeforeAMessage();
};

static QStringList Split(const char *text)
{
    // Each space-separated letter becomes one status text, with repeated spaces ignored.
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

void TestStatusEcho::writtenLines_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("a plain job") << Split("C R D") << Split("C R D");
    QTest::newRow("one step of a cycle is no cycle") << Split("C W U W X") << Split("C W U W X");
    // The two-text cycle W U is written twice and its later repeats are held back, so the reader
    // sees "C W U W U" and then R and D.
    QTest::newRow("a long cycle of two, ended by another text")
        << Split("C W U W U W U W U R D") << Split("C W U W U R D");
    QTest::newRow("a cycle ending in its middle shows where it stopped")
        << Split("W U W U W U W R") << Split("W U W R");
    QTest::newRow("a cycle of three") << Split("C W U C W U C W U C W U R") << Split("C W U C W U R");
    QTest::newRow("the same job twice later is shown again")
        << Split("W U W U W U R D W U W U") << Split("W U W U R D W U W U");
}

void TestStatusEcho::writtenLines()
{
    QFETCH(QStringList, texts);
    QFETCH(QStringList, written);
    StatusEcho echo;
    QStringList out;
    for (const QString &t : texts)
        out << echo.Take(t);
    out << echo.Flush();
    // Whatever is held back, nothing the reader needs is lost: the last
    // text of the run is always written.
    QCOMPARE(out.last(), texts.last());
    QCOMPARE(out, written);
}

void TestStatusEcho::heldLineComesBeforeAMessage()
{
    StatusEcho echo;
    for (const QString &t : Split("W U W U W U"))
        echo.Take(t);
    // Only the held U comes out; a second Flush returns nothing, so a held line is written once.
    QCOMPARE(echo.Flush(), QStringList{QStringLiteral("U")});
    QVERIFY(echo.Flush().isEmpty());
}

QTEST_APPLESS_MAIN(TestStatusEcho)
#include "tst_statusecho.moc"
