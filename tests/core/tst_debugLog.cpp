// SPDX-License-Identifier: GPL-3.0-or-later
// The debug log file: exactly the debug text, a time stamp per line, one
// file per run with the newest ten kept, a size cap, and a copy on demand.

#include "DebugLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Read returns the file's bytes, or the marker "<unreadable>" if the file cannot be opened, so a
// missing file fails a comparison with a visible value instead of matching an empty expectation.
QByteArray Read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

// Every test drives DebugLog only through its public calls: setNow fixes the clock so stamps are
// predictable, OpenFile or OpenRun picks the file, Append feeds text, and Flush comes before the
// file is read back.
class TestDebugLog : public QObject {
    Q_OBJECT
private slots:
    void linesAreStampedHoweverTheTextArrives_data()
    {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QByteArray>("expected");
        // The stamp the fixed clock below yields: date, time to the millisecond, then one space,
        // 24 bytes in all.
        const QByteArray t = "2026-01-02 03:04:05.678 ";
        // A leading CR LF ends an empty first line, and an empty line gets no stamp, so the
        // expected text opens with a bare newline.
        QTest::newRow("CR LF lines") << QStringList{"\r\nPing\r\n", "Answer 01 02\r\n"}
                                     << QByteArray("\n" + t + "Ping\n" + t + "Answer 01 02\n");
        // Pieces of one byte still build one line "AB"; the unfinished "C" is already stamped, so
        // a stamp is written with a line's first character, not at its end.
        QTest::newRow("byte by byte") << QStringList{"A", "B", "\r", "\n", "C"} << QByteArray(t + "AB\n" + t + "C");
        QTest::newRow("CR alone and LF alone") << QStringList{"one\rtwo\nthree"}
                                               << QByteArray(t + "one\n" + t + "two\n" + t + "three");
        // A CR ending one piece and an LF starting the next make one line break, not two, so
        // DebugLog must remember a pending CR across Append calls.
        QTest::newRow("CR at a piece's end, LF at the next one's start")
            << QStringList{"x\r", "\ny"} << QByteArray(t + "x\n" + t + "y");
        QTest::newRow("empty lines stay empty") << QStringList{"a\r\n\r\nb"} << QByteArray(t + "a\n\n" + t + "b");
        // The file is UTF-8: the accented letter becomes the two bytes C3 A9.
        QTest::newRow("not Latin-1") << QStringList{QStringLiteral("caf\u00e9\n")} << QByteArray(t + "caf\xc3\xa9\n");
    }

    void linesAreStampedHoweverTheTextArrives()
    {
        QFETCH(QStringList, pieces);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        DebugLog log;
        log.setNow([] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678)); });
        QVERIFY(log.OpenFile(dir.filePath(QStringLiteral("x.log"))));
        for (const QString &p : pieces)
            log.Append(p);
        log.Flush();
        QCOMPARE(Read(log.path()), expected);
    }

    void eachRunHasItsFileAndTheNewestTenAreKept()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("state/Dorvik/log"));
        QDateTime when(QDate(2026, 3, 1), QTime(10, 0));
        QStringList made;
        // Thirteen runs one minute apart, then a fourteenth after notes.txt is added; distinct
        // times give distinct names.
        for (int run = 0; run < 13; ++run) {
            DebugLog log;
            log.setNow([when] { return when; });
            QVERIFY(log.OpenRun(folder));
            log.Append(QStringLiteral("run %1\r\n").arg(run));
            made << QFileInfo(log.path()).fileName();
            when = when.addSecs(60);
        }
        // A file that is not a run's log is not the log's to remove.
        QVERIFY(QFile(QDir(folder).filePath(QStringLiteral("notes.txt"))).open(QIODevice::WriteOnly));
        {
            DebugLog log;
            log.setNow([when] { return when; });
            QVERIFY(log.OpenRun(folder));
            made << QFileInfo(log.path()).fileName();
        }
        const QStringList kept = QDir(folder).entryList({QStringLiteral("dorvik-*.log")}, QDir::Files, QDir::Name);
        // Fourteen runs with KeepRuns kept leave the last KeepRuns names of made, in creation
        // order, which is also name order.
        QCOMPARE(kept, made.mid(made.size() - DebugLog::KeepRuns));
        QVERIFY(QFile::exists(QDir(folder).filePath(QStringLiteral("notes.txt"))));
        // Skipping the 24-byte stamp, the oldest kept file holds run 4 (runs 4 to 13 for ten
        // kept), its CR LF written as LF. These runs never call Flush, so the text must be in the
        // file once each DebugLog is gone.
        QCOMPARE(Read(QDir(folder).filePath(kept.first())).mid(24), QByteArray("run 4\n"));
    }

    // Both logs see the same instant, so OpenRun must find a second name rather than reuse or
    // overwrite the first.
    void twoRunsInOneMillisecondHaveTwoFiles()
    {
        QTemporaryDir dir;
        const QDateTime when(QDate(2026, 3, 1), QTime(10, 0));
        DebugLog a, b;
        a.setNow([when] { return when; });
        b.setNow([when] { return when; });
        QVERIFY(a.OpenRun(dir.path()));
        QVERIFY(b.OpenRun(dir.path()));
        QVERIFY(a.path() != b.path());
    }

    void theFolderFollowsXdgStateHome()
    {
        const QByteArray old = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", "/tmp/dorvik-state-test");
        QCOMPARE(DebugLog::Folder(), QStringLiteral("/tmp/dorvik-state-test/Dorvik/log"));
        // A relative XDG_STATE_HOME is ignored and the folder falls back to .local/state under the
        // home folder.
        qputenv("XDG_STATE_HOME", "relative/ignored");
        QCOMPARE(DebugLog::Folder(), QDir::homePath() + QStringLiteral("/.local/state/Dorvik/log"));
        qputenv("XDG_STATE_HOME", old);
    }

    void aLongRunStopsAtTheCap()
    {
        QTemporaryDir dir;
        DebugLog log;
        QVERIFY(log.OpenFile(dir.filePath(QStringLiteral("big.log"))));
        // Each line becomes 1025 bytes once stamped and ended with LF, about 6 MB over 6000 lines.
        const QString line = QString(1000, QLatin1Char('x')) + QStringLiteral("\r\n");
        for (int i = 0; i < 6000; ++i)
            log.Append(line);
        log.Flush();
        const QByteArray bytes = Read(log.path());
        QVERIFY(bytes.size() <= DebugLog::MaxBytes);
        // The log must stop close to the cap, within 2048 bytes of it, not at some much earlier
        // line.
        QVERIFY(bytes.size() > DebugLog::MaxBytes - 2048);
        QVERIFY(bytes.endsWith("[the log stops here: it has reached its size limit]\n"));
    }

    void aCopyHoldsWhatWasWritten()
    {
        QTemporaryDir dir;
        DebugLog log;
        log.setNow([] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6)); });
        // SaveCopy returns an empty string on success and a reason otherwise; with no file opened
        // yet there is nothing to copy.
        QVERIFY(!log.SaveCopy(dir.filePath(QStringLiteral("none.log"))).isEmpty()); // nothing written yet
        QVERIFY(log.OpenFile(dir.filePath(QStringLiteral("run.log"))));
        log.Append(QStringLiteral("half a li"));
        const QString copy = dir.filePath(QStringLiteral("copy.log"));
        QCOMPARE(log.SaveCopy(copy), QString());
        // The copy holds the unfinished line without a newline, and 6 milliseconds print as
        // ".006".
        QCOMPARE(Read(copy), QByteArray("2026-01-02 03:04:05.006 half a li"));
        // A copy into a folder that does not exist fails and says why.
        QVERIFY(!log.SaveCopy(dir.filePath(QStringLiteral("no/such/folder/x.log"))).isEmpty());
    }
};

// QTEST_GUILESS_MAIN runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestDebugLog)
#include "tst_debugLog.moc"
