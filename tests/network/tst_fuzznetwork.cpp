// SPDX-License-Identifier: GPL-3.0-or-later
// Every input the network fuzz target keeps as a seed or found as a fault,
// run through the same checks in the regular suite, plus the outcome each
// hand-made seed must reach (so the harness is known to drive the
// operations all the way, not only to survive them).

#include "NetworkFuzzChecks.h"
#include "TestEnv.h"

#include <QDirIterator>
#include <QtTest>

namespace {

// Collects every regular file directly inside the fuzz/network fixture directory, since
// QDirIterator is given no Subdirectories flag. The list is sorted so the data rows come in the
// same order whatever order the file system lists them in.
QStringList Fixtures()
{
    QStringList files;
    QDirIterator it(TestEnv::fixture(QStringLiteral("fuzz/network")), QDir::Files);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Returns an empty string when the fuzz checks find nothing wrong, otherwise the problem text;
// `status` receives the final status the checks report. A fixture that cannot be opened returns a
// non-empty text, so it fails its row instead of passing unchecked.
QString Run(const QString &path, QString *status)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read ") + path;
    const QByteArray bytes = f.readAll();
    return NetworkFuzzChecks::CheckNetworkOperation(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                                    size_t(bytes.size()), status);
}

} // namespace

class tst_fuzznetwork : public QObject {
    Q_OBJECT
private slots:
    // One row per fixture, named by its file name. The QVERIFY makes an empty or missing fixture
    // directory fail, where zero rows would otherwise pass silently.
    void properties_data()
    {
        QTest::addColumn<QString>("path");
        const QStringList files = Fixtures();
        QVERIFY(!files.isEmpty());
        for (const QString &f : files)
            QTest::newRow(qPrintable(QFileInfo(f).fileName())) << f;
    }
    // Only the problem text counts here: the status is filled but not compared, so any kept input,
    // seed or fault alike, just has to pass the checks.
    void properties()
    {
        QFETCH(QString, path);
        QString status;
        const QString problem = Run(path, &status);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // Each seed is paired with the exact final status text it must reach. QCOMPARE on QString is
    // exact, so spacing and case matter.
    void seedOutcomes_data()
    {
        QTest::addColumn<QString>("seed");
        QTest::addColumn<QString>("status");
        QTest::newRow("engine load") << "engine-load.bin" << "Download done";
        QTest::newRow("named engine") << "engine-load-named.bin" << "Download done";
        QTest::newRow("route answers in pieces") << "route-load-split.bin" << "Download done";
        QTest::newRow("garbage around switch answers") << "switch-load-garbage.bin" << "Download done";
        QTest::newRow("base read retried") << "base-load-retries.bin" << "Download done";
        QTest::newRow("backup") << "backup.bin" << "Download done";
        QTest::newRow("backup, dialog cancelled") << "backup-dialog-cancelled.bin" << "Cancelled";
        // This seed must end with an empty status text, not with any of the texts the other rows
        // expect.
        QTest::newRow("backup cancelled") << "backup-cancelled.bin" << "";
        QTest::newRow("restore") << "restore.bin" << "Restore done";
        QTest::newRow("module's first block") << "hx-module-first-block-fails.bin" << "Error - Write failed";
        QTest::newRow("base module") << "base-module.bin" << "Module creation done";
        QTest::newRow("engine module") << "engine-module.bin" << "Engine module creation done";
        QTest::newRow("engine save") << "engine-save.bin" << "Update done";
        QTest::newRow("same data") << "switch-save-same-data.bin" << "Error - Same data";
        QTest::newRow("save fails") << "train-save-fails.bin" << "Error - Save failed";
        QTest::newRow("silence") << "silence.bin" << "Error - No response from base";
        QTest::newRow("hang-up") << "hang-up.bin" << "Error - No response from base";
        // Two operations, a late answer of the first at the boundary.
        QTest::newRow("backup times out, engine load") << "two-ops-backup-late-then-engine-load.bin" << "Download done";
        // Like the row above, this one runs two operations from one input; only the status of the
        // last is compared.
        QTest::newRow("engine load times out, again") << "two-ops-engine-load-late-then-again.bin" << "Download done";
        QTest::newRow("backup cancelled, engine load") << "two-ops-backup-cancelled-then-engine-load.bin"
                                                     << "Download done";
    }
    // The seed path is built under fuzz/network/. A row passes only when the checks report no
    // problem and the final status equals the expected text.
    void seedOutcomes()
    {
        QFETCH(QString, seed);
        QFETCH(QString, status);
        QString got;
        const QString problem = Run(TestEnv::fixture(QStringLiteral("fuzz/network/") + seed), &got);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(got, status);
    }
};

// Runs the test class with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(tst_fuzznetwork)
#include "tst_fuzznetwork.moc"
