// SPDX-License-Identifier: GPL-3.0-or-later
// dorvik-cli diff as a process: two backup files, and a backup against the
// base itself through dorvik-basesim's network module on 127.0.0.1. The
// exit status follows diff(1): 0 the same, 1 they differ, 2 trouble.

#include "../records/DiffFixture.h"
#include "IntelHex.h"
#include "SampleDatabase.h"
#include "SimProgram.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace RecordMap;
using SimProgram::Bin;
using SimProgram::Cli;
using SimProgram::Run;

namespace {

// Encodes the image as Intel HEX covering AppConst::ImageSize bytes. It returns false when the
// file cannot be opened or the write puts out no bytes, so a failed write stops initTestCase
// through QVERIFY.
bool WriteImage(const QString &path, const ImageBytes &image)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(IntelHex::EncodeImage(image, AppConst::ImageSize)) > 0;
}

// Drops empty pieces, so a trailing newline adds no element and empty output gives an empty list,
// which is what the rows with QStringList() expect.
QStringList Lines(const QByteArray &out)
{
    return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// m_dir lives as long as the test object, so the HEX files written in initTestCase stay in place
// for every later test function.
class tst_clidiff : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the unchanged fixture image, written by initTestCase.
    QString m_before;
    // Path of the changed image; every expected difference in this file comes from comparing it
    // with m_before.
    QString m_after;
    // A second file with m_before's bytes, so "same" compares two distinct files whose contents
    // are equal.
    QString m_same;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFileInfo(Bin("dorvik-cli")).isExecutable(), "dorvik-cli not built");
        // after starts equal to before and then gets four edits: engine 12 renamed, engine 40
        // filled in, the engine links set, and one route slot byte set to 1.
        const auto before = DiffFixture::Database();
        auto after = DiffFixture::Database();
        DiffFixture::Name(*after, RecordKind::Engine, 12, EngineOffset::NameLength, "ACELA 2");
        DiffFixture::Engine(*after, 40, "GP9 1750", "1750");
        // The "differ" row expects exactly three lines and none of them is about links, so this
        // relinking must not be reported as a difference of its own.
        DiffFixture::LinkEngines(*after, {12, 5, 40});
        (*after)[DiffFixture::At(RecordKind::Route, 5, RouteOffset::Slots + 4)] = 1;
        m_before = path(QStringLiteral("before.hex"));
        m_after = path(QStringLiteral("after.hex"));
        m_same = path(QStringLiteral("same.hex"));
        QVERIFY(WriteImage(m_before, *before));
        QVERIFY(WriteImage(m_after, *after));
        QVERIFY(WriteImage(m_same, *before));
        // bad.hex has a first line in record form followed by a line that is not HEX at all, which
        // the "not a HEX file" row expects to be rejected.
        QFile bad(path(QStringLiteral("bad.hex")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(":020000020000FC\r\nnot hex\r\n");
    }

    // BEFORE, AFTER, SAME, MISSING and BAD are placeholders that exitStatus swaps for real paths
    // in the temporary folder.
    void exitStatus_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("out");
        QTest::addColumn<QString>("err"); // part of stderr; empty = stderr empty
        const QString b = QStringLiteral("BEFORE"), a = QStringLiteral("AFTER");
        // The order here is the order the program is expected to print: engine 12, then engine 40,
        // then route 5.
        const QStringList all{QStringLiteral("engine 12 \"ACELA\": name \"ACELA\" -> \"ACELA 2\""),
                              QStringLiteral("engine 40: added \"GP9 1750\""),
                              QStringLiteral("route 5 \"YARD\": component 3 switch 14 through -> out left")};
        QTest::newRow("same") << QStringList{b, QStringLiteral("SAME")} << 0 << QStringList() << QString();
        QTest::newRow("differ") << QStringList{b, a} << 1 << all << QString();
        // --kind limits the report to one kind, and the exit status follows what is left: routes
        // leaves one line and gives 1, while base leaves nothing and gives 0.
        QTest::newRow("one kind") << QStringList{b, a, QStringLiteral("--kind"), QStringLiteral("routes")} << 1
                                  << QStringList{all.at(2)} << QString();
        QTest::newRow("a kind without differences")
            << QStringList{b, a, QStringLiteral("--kind"), QStringLiteral("base")} << 0 << QStringList() << QString();
        QTest::newRow("unknown kind") << QStringList{b, a, QStringLiteral("--kind"), QStringLiteral("locos")} << 2
                                      << QStringList() << QStringLiteral("unknown kind 'locos'");
        QTest::newRow("missing file") << QStringList{b, QStringLiteral("MISSING")} << 2 << QStringList()
                                      << QStringLiteral("cannot open");
        QTest::newRow("not a HEX file") << QStringList{QStringLiteral("BAD"), a} << 2 << QStringList()
                                        << QStringLiteral("Aborted - invalid hex file");
        QTest::newRow("one argument") << QStringList{b} << 2 << QStringList() << QStringLiteral("missing argument");
        // The word "base" in place of a file means reading the base itself, which needs a line
        // such as --host; without one the result is usage status 2.
        QTest::newRow("base without a line") << QStringList{b, QStringLiteral("base")} << 2 << QStringList()
                                             << QStringLiteral("give the base's line");
        QTest::newRow("base that does not answer")
            << QStringList{b, QStringLiteral("base"), QStringLiteral("--host"), QStringLiteral("127.0.0.1:1")} << 2
            << QStringList() << QStringLiteral("cannot connect to 127.0.0.1:1");
    }
    void exitStatus()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QStringList, out);
        QFETCH(QString, err);
        // The replacement is a case-sensitive substring match, so the literal argument "base" is
        // left alone.
        args.replaceInStrings(QStringLiteral("BEFORE"), m_before);
        args.replaceInStrings(QStringLiteral("AFTER"), m_after);
        args.replaceInStrings(QStringLiteral("SAME"), m_same);
        args.replaceInStrings(QStringLiteral("MISSING"), path(QStringLiteral("missing.hex")));
        args.replaceInStrings(QStringLiteral("BAD"), path(QStringLiteral("bad.hex")));
        // "diff" is put in front so the rows list only the command's own arguments.
        const Run r = Cli(QStringList{QStringLiteral("diff")} + args);
        QCOMPARE(r.code, code);
        QCOMPARE(Lines(r.out), out);
        // An empty err column means stderr must be completely empty. Otherwise only the given part
        // has to appear, and the whole stderr is printed on failure.
        if (err.isEmpty())
            QCOMPARE(r.err, QByteArray());
        else
            QVERIFY2(QString::fromUtf8(r.err).contains(err), r.err.constData());
    }

    // With --kind engine only the two engine differences remain; the route difference is filtered
    // out of the JSON as well.
    void json()
    {
        const Run r = Cli({QStringLiteral("diff"), m_before, m_after, QStringLiteral("--json"), QStringLiteral("--kind"),
                           QStringLiteral("engine")});
        QCOMPARE(r.code, 1);
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(doc.value("before").toString(), m_before);
        QCOMPARE(doc.value("after").toString(), m_after);
        const QJsonArray d = doc.value("differences").toArray();
        QCOMPARE(d.size(), 2);
        const QJsonObject first = d.at(0).toObject();
        QCOMPARE(first.value("kind").toString(), QStringLiteral("engine"));
        QCOMPARE(first.value("number").toInt(), 12);
        QCOMPARE(first.value("name").toString(), QStringLiteral("ACELA"));
        QCOMPARE(first.value("field").toString(), QStringLiteral("name"));
        QCOMPARE(first.value("from").toString(), QStringLiteral("ACELA"));
        QCOMPARE(first.value("to").toString(), QStringLiteral("ACELA 2"));
        // The added engine had no earlier value, so "from" is JSON null rather than an empty
        // string.
        QCOMPARE(d.at(1).toObject().value("field").toString(), QStringLiteral("added"));
        QVERIFY(d.at(1).toObject().value("from").isNull());

        // Equal files still produce a JSON object, with an empty differences array and status 0.
        const Run same = Cli({QStringLiteral("diff"), m_before, m_same, QStringLiteral("--json")});
        QCOMPARE(same.code, 0);
        QVERIFY(QJsonDocument::fromJson(same.out).object().value("differences").toArray().isEmpty());
    }

    // The exit status differs from the other commands'; both helps say so.
    void helpTellsTheExitStatus()
    {
        const Run own = Cli({QStringLiteral("diff"), QStringLiteral("--help")});
        QCOMPARE(own.code, 0);
        QVERIFY2(own.out.contains("as diff(1) and unlike the other commands: 0 nothing differs, 1"), own.out.constData());
        const Run top = Cli({QStringLiteral("--help")});
        QVERIFY2(top.out.contains("'diff' follows diff(1) instead"), top.out.constData());
        // The two leading spaces check that diff is listed as an entry in the top-level help, not
        // just named in its text.
        QVERIFY(top.out.contains("  diff "));
    }

    // A backup, then one engine renamed in the base: the diff of the backup
    // with the base names exactly that engine; the base read twice is the
    // same.
    void backupAgainstTheBase()
    {
        QVERIFY2(QFileInfo(Bin("dorvik-basesim")).isExecutable(), "dorvik-basesim not built");
        // The built sample is at least ImageSize bytes long; only that many bytes are copied into
        // the image.
        const QByteArray sample = basesim::SampleDatabase::Build();
        auto image = std::make_unique<ImageBytes>();
        std::copy(sample.begin(), sample.begin() + AppConst::ImageSize, image->begin());
        // The first engine in list order is used. Its name is read from the sample, and the test
        // relies on the simulator serving this same sample.
        const std::vector<int> engines = EngineListOrder(*image);
        QVERIFY(!engines.empty());
        const int engine = engines.front();
        const QString original = ReadString(*image, RecordAddress(RecordKind::Engine, engine) + EngineOffset::NameLength);

        SimProgram::Sim sim({});
        QVERIFY(sim.waitReady());
        const QString backup = path(QStringLiteral("base-backup.hex"));
        Run r = Cli({QStringLiteral("backup"), backup, QStringLiteral("--host"), sim.host()});
        QVERIFY2(r.code == 0, r.err.constData());
        // Right after a backup, a diff against the live base must report nothing, both by exit
        // status and by empty stdout.
        r = Cli({QStringLiteral("diff"), backup, QStringLiteral("base"), QStringLiteral("--host"), sim.host()});
        QVERIFY2(r.code == 0, r.err.constData());
        QCOMPARE(r.out, QByteArray());

        r = Cli({QStringLiteral("set"), QStringLiteral("engine"), QString::number(engine), QStringLiteral("name"),
                 QStringLiteral("RENAMED"), QStringLiteral("--host"), sim.host()});
        QVERIFY2(r.code == 0, r.err.constData());
        // After the rename the status must be 1. Every line must begin with this engine's prefix
        // and its old name, so no other record may be reported.
        r = Cli({QStringLiteral("diff"), backup, QStringLiteral("base"), QStringLiteral("--host"), sim.host()});
        QVERIFY2(r.code == 1, r.err.constData());
        const QString prefix = QStringLiteral("engine %1 \"%2\": ").arg(engine).arg(original);
        const QStringList lines = Lines(r.out);
        QVERIFY(!lines.isEmpty());
        QVERIFY2(lines.contains(prefix + QStringLiteral("name \"%1\" -> \"RENAMED\"").arg(original)), r.out.constData());
        for (const QString &line : lines)
            QVERIFY2(line.startsWith(prefix), qPrintable(line));

        // Reading the base twice and comparing the two reads must give 0, which shows that two
        // reads with no change between them agree.
        r = Cli({QStringLiteral("diff"), QStringLiteral("base"), QStringLiteral("base"), QStringLiteral("--host"),
                 sim.host()});
        QCOMPARE(r.code, 0);
    }
};

// The test class is declared in this .cpp, so the moc output is included here.
QTEST_GUILESS_MAIN(tst_clidiff)
#include "tst_clidiff.moc"
