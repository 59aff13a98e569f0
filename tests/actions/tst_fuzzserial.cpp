// SPDX-License-Identifier: GPL-3.0-or-later
// Every input the serial fuzz target keeps as a seed or found as a fault,
// run through the same checks in the regular suite, plus the outcome each
// hand-made seed must reach (so the harness is known to drive the actions
// all the way, not only to survive them).

#include "SerialFuzzChecks.h"
#include "TestEnv.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList Fixtures()
{
    QStringList files;
    QDirIterator it(TestEnv::fixture(QStringLiteral("fuzz/serial")), QDir::Files);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString RunFile(const QString &path, QString *status, QString *trace = nullptr)
{
    QTemporaryDir dir;
    const QByteArray bytes = ReadFile(path);
    return SerialFuzzChecks::CheckSerialAction(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                               static_cast<size_t>(bytes.size()), dir.path(), status, trace);
}

} // namespace

class tst_fuzzserial : public QObject {
    Q_OBJECT

private slots:
    void properties_data()
    {
        QTest::addColumn<QString>("path");
        const QStringList files = Fixtures();
        QVERIFY(!files.isEmpty());
        for (const QString &f : files)
            QTest::newRow(qPrintable(QFileInfo(f).fileName())) << f;
    }

    void properties()
    {
        QFETCH(QString, path);
        QString status;
        const QString problem = RunFile(path, &status);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // The fuzz target runs every input on one bench. Whatever an input
    // leaves behind must not change the next one's run: on a shared bench,
    // in reverse order, each input runs exactly as on a bench of its own
    // (the same requests, end, time, image and panels).
    void sharedBenchGivesTheSameOutcomes()
    {
        const QStringList files = Fixtures();
        QVERIFY(!files.isEmpty());
        QTemporaryDir dir;
        SerialFuzzChecks::Bench bench(dir.path());
        for (int i = int(files.size()) - 1; i >= 0; --i) {
            QString alone, aloneTrace;
            const QString aloneProblem = RunFile(files[i], &alone, &aloneTrace);
            const QByteArray bytes = ReadFile(files[i]);
            QString shared, sharedTrace;
            const QString sharedProblem =
                bench.Check(reinterpret_cast<const uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size()),
                            &shared, &sharedTrace);
            QVERIFY2(sharedProblem.isEmpty(), qPrintable(files[i] + QStringLiteral(": ") + sharedProblem));
            QCOMPARE(shared, alone);
            QCOMPARE(sharedProblem, aloneProblem);
            QCOMPARE(sharedTrace, aloneTrace);
        }
    }

    void outcomes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("status");
        QTest::newRow("engine load, 9600") << "engine-load-low.bin" << "Download done";
        QTest::newRow("engine load, 57600") << "engine-load-high.bin" << "Download done";
        QTest::newRow("unsolicited frame before every answer") << "engine-load-unsolicited.bin" << "Download done";
        QTest::newRow("bad CRC three times, then correct") << "route-load-bad-crc-retries.bin" << "Download done";
        QTest::newRow("answers split by a pause") << "switch-load-split.bin" << "Download done";
        QTest::newRow("silence") << "silence.bin" << "Error - No response from base";
        QTest::newRow("short answers") << "engine-load-short-answers.bin" << "Error - Base read failed";
        QTest::newRow("cancelled during a load") << "train-load-cancelled.bin" << "Cancelled";
        QTest::newRow("backup, save dialog cancelled") << "backup-dialog-cancelled.bin" << "Cancelled";
        QTest::newRow("backup into a file") << "backup-to-file.bin" << "Download done";
        QTest::newRow("restore of flagged blocks") << "restore-flagged.bin" << "Restore done";
        QTest::newRow("record write") << "record-write.bin" << "Update done";
        QTest::newRow("record write, RAM refused") << "record-write-ram-refused.bin" << "Error - Base RAM update failed";
        QTest::newRow("changed engine data") << "engine-write.bin" << "Update done";
        QTest::newRow("engine module") << "engine-module.bin" << "Engine module creation done";
        QTest::newRow("update module") << "update-module.bin" << "Module creation done";
    }

    void outcomes()
    {
        QFETCH(QString, file);
        QFETCH(QString, status);
        QString ended;
        const QString problem = RunFile(TestEnv::fixture(QStringLiteral("fuzz/serial/") + file), &ended);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(ended, status);
    }
};

QTEST_GUILESS_MAIN(tst_fuzzserial)
#include "tst_fuzzserial.moc"
