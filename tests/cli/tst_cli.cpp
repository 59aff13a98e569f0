// SPDX-License-Identifier: GPL-3.0-or-later
// dorvik-cli run as a process on backups made with the core's own writer.

#include "../records/ImageBuilder.h"
#include "BackupLibrary.h"
#include "EngineData.h"
#include "IntelHex.h"
#include "ScriptedHost.h"
#include "TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

using namespace ImageBuilder;
using namespace RecordMap;

namespace {

// Outcome of one CLI process: its exit code and both captured streams. The code stays -1 when the
// process hung or crashed, so every QCOMPARE on the code also catches those cases without a
// separate check.
struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the CLI binary from the test build's binary folder with `args` and waits up to 60 s for it.
// A default (empty) `env` leaves the child with the environment it inherits. Tests that need a
// private library or settings pass a copy of the system environment with the XDG folders pointed
// at a temporary home. Output is read only once the process has ended, so stdout and stderr come
// back as separate byte arrays.
Run Cli(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment())
{
    QProcess p;
    p.setProgram(QDir(TestEnv::binDir()).filePath(QStringLiteral("dorvik-cli")));
    // Only set when the caller gave one; otherwise the child keeps the test process's environment.
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.setArguments(args);
    p.start();
    Run r;
    // waitForFinished fails on the timeout, and a crash ends with CrashExit. Both return the
    // default Run, so its code stays -1 and its streams stay empty.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r; // a crash or hang leaves code -1
    r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Fills engine record `n` of the image. The name and road number go in as length-prefixed fields,
// followed by the loco, control and sound type bytes and a class code that RecordCodes derives
// from the loco type. The icon block bytes depend on both position and engine number, so each
// engine's icons differ: engine 3's first icon is 0x10 + 0 + 3 = 0x13, which showJson checks.
void PutEngine(ImageBytes &image, int n, const QByteArray &name, const QByteArray &road, uint8_t loco,
               uint8_t control, uint8_t sound)
{
    const int a = EngineAddress(n);
    PutField(image, a + EngineOffset::NameLength, name);
    PutField(image, a + EngineOffset::RoadLength, road);
    image[a + EngineOffset::LocoType] = loco;
    image[a + EngineOffset::ControlType] = control;
    image[a + EngineOffset::SoundType] = sound;
    image[a + EngineOffset::ClassCode] = RecordCodes::GetClassType(loco);
    for (int i = 0; i < EngineOffset::IconBlockLength; ++i)
        image[a + EngineOffset::IconBlock + i] = static_cast<uint8_t>(0x10 + i + n);
    // The check byte is computed after the icon block is filled. showJson expects `iconCheckValid`
    // to be true for engine 3.
    image[a + EngineOffset::IconCheck] = IconCheckByte(image, a);
    image[a + 106] = 0x42;
    image[a + 107] = static_cast<uint8_t>(n);
}

// Engines 3 and 7 in the list (7 sorts after 3), engine 9 named but not
// listed, engine 12 with an escape character in its name; one train, one
// accessory, one switch, one route and the base record.
std::unique_ptr<ImageBytes> SampleImage()
{
    // Starts from the builder's erased image, so every record not written below stays in its
    // erased state.
    auto image = Erased();
    ImageBytes &im = *image;
    PutEngine(im, 3, "BIG BOY", "4014", 1, 2, 3);
    PutEngine(im, 7, "DASH 9", "0765", 10, 0, 1);
    // Engine 9 gets a name but is left out of the linked list below. It is shown as an unlisted
    // record: "no" in the table, `listed` false in the JSON.
    PutEngine(im, 9, "LOST ONE", "", 7, 9, 255);
    // The name holds a raw escape character. The text table must print it escaped as "\x1B", while
    // the JSON keeps it raw.
    PutEngine(im, 12, QByteArray("BAD\x1B[2JNAME"), "0001", 0, 0, 0);
    // Links only engines 3 and 7 between the head and tail markers. showJson reads this back as
    // engineList [3, 7], with engine 3's previous and next being 100 and 7.
    LinkList(im, RecordKind::Engine, EngineHead, {3, 7}, EngineTail);

    // The train's name, road number and type bytes are written through the engine offsets, as the
    // code does here.
    const int t = RecordAddress(RecordKind::Train, 2);
    PutField(im, t + EngineOffset::NameLength, "COAL DRAG");
    PutField(im, t + EngineOffset::RoadLength, "0100");
    im[t + EngineOffset::LocoType] = 0;
    im[t + EngineOffset::ControlType] = 1;
    im[t + EngineOffset::SoundType] = 1;
    // showJson expects unit 1 of this train to name engine 7 with flags 0x11, and unit 2 to be
    // unused.
    PutBytes(im, t + TrainOffset::Units, QByteArray::fromHex("0103110707FF"));
    LinkList(im, RecordKind::Train, TrainHead, {2}, 255);

    const int acc = RecordAddress(RecordKind::Acc, 4);
    PutField(im, acc + AccOffset::NameLength, "CRANE");
    PutField(im, acc + AccOffset::RoadLength, "0042");

    PutField(im, RecordAddress(RecordKind::Switch, 6) + SwitchOffset::NameLength, "YARD LEAD");

    const int r = RecordAddress(RecordKind::Route, 1);
    PutField(im, r + RouteOffset::NameLength, "MAIN");
    // showTable expects these slots to read "Through 6, Out right 9, Another route 2, Out left 5".
    // showJson expects component 4 to read "Not Used".
    PutBytes(im, r + RouteOffset::Slots, QByteArray::fromHex("0006020903020105"));

    const int b = RecordAddress(RecordKind::Base, 0);
    // Revision 1 and 5 are shown as "V1.5" (" V1.5" in JSON). A throw rate byte of 3 is shown as
    // "0.50 s".
    im[b + BaseOffset::RevisionMajor] = 1;
    im[b + BaseOffset::RevisionMinor] = 5;
    im[b + BaseOffset::ThrowRate] = 3;
    PutField(im, b + BaseOffset::NameLength, "CORVANE");
    return image;
}

// Returns the written path, or an empty string when the file could not be opened or fewer bytes
// than given were written. Callers test the result with isEmpty.
QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    // An unreadable or missing file yields an empty array, so a size comparison against the
    // expected module length fails rather than aborts.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Linear search by the "number" field. When nothing matches it returns an empty object, whose
// values read as 0, false or empty, so later comparisons fail instead of crashing.
QJsonObject FindRecord(const QJsonArray &records, int number)
{
    for (const QJsonValue &v : records) {
        if (v.toObject().value(QStringLiteral("number")).toInt() == number)
            return v.toObject();
    }
    return QJsonObject();
}

} // namespace

// The fixture's members are set once in initTestCase and shared by every slot. m_dir holds all
// files the tests write, m_backup is the path of the sample backup, and m_image is the image it
// was encoded from.
class tst_cli : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_backup;
    std::unique_ptr<ImageBytes> m_image;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFileInfo::exists(QDir(TestEnv::binDir()).filePath(QStringLiteral("dorvik-cli"))),
                 "dorvik-cli is not built");
        m_image = SampleImage();
        // Encodes the whole 0x20000 (131072) byte image, which is the extent every "show" run on
        // m_backup reports.
        m_backup = WriteFile(m_dir, QStringLiteral("backup.hex"), IntelHex::EncodeImage(*m_image, 0x20000));
        QVERIFY(!m_backup.isEmpty());
    }

    // Each entry of `lines` must match the start of some trimmed output row. Each entry of
    // `absent` must not occur anywhere in stdout.
    void showTable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("lines");   // each must appear as a row
        QTest::addColumn<QStringList>("absent");  // text that must not appear

        // Four engines are shown though only two are in the list, because the named but unlisted
        // engines 9 and 12 appear too. The raw escape character and the headers of other kinds
        // must be absent.
        QTest::newRow("engines") << "engines"
            << QStringList{"Engines: 2 in the engine list, 4 shown",
                           "3   BIG BOY                          4014  STEAM                   CORVANE  CORVANE VOXTRAK  0      yes   100/7",
                           "7   DASH 9                           0765  DIESEL SWITCHER         HX1      VOXTRAK          1      yes   3/101",
                           "9   LOST ONE                               #7                      #9       -                -      no",
                           "12  BAD\\x1B[2JNAME"}
            << QStringList{"\x1B", "Trains:", "Base:"};
        // "7/FF" must not appear, so the train's unused units are left out of the unit column.
        QTest::newRow("trains") << "trains"
            << QStringList{"Trains: 1 in the train list, 1 shown",
                           "2   COAL DRAG                        0100  Diesel           VRAX       VOXTRAK          yes   3/01 7/11"}
            << QStringList{"Engines:", "7/FF"};
        QTest::newRow("accessories") << "accessories"
            << QStringList{"Accessories: 1 shown", "4   CRANE                            0042"} << QStringList{"Routes:"};
        QTest::newRow("switches") << "switches"
            << QStringList{"Switches: 1 shown", "6   YARD LEAD"} << QStringList{"Routes:"};
        QTest::newRow("routes") << "routes"
            << QStringList{"Routes: 1 shown",
                           "1   MAIN                             yes     Through 6, Out right 9, Another route 2, Out left 5"}
            << QStringList{"Switches:"};
        QTest::newRow("base") << "base"
            << QStringList{"Name        CORVANE", "Revision    V1.5", "Throw rate  0.50 s"} << QStringList{"Engines:"};
        // An empty kind adds no argument, and every kind's section is printed.
        QTest::newRow("every kind") << ""
            << QStringList{"Engines: 2 in the engine list, 4 shown", "Trains: 1 in the train list, 1 shown",
                           "Accessories: 1 shown", "Switches: 1 shown", "Routes: 1 shown", "Base:"}
            << QStringList{"\x1B"};
    }

    void showTable()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, absent);
        QStringList args{QStringLiteral("show"), m_backup};
        // The kind is appended only when given, so the "every kind" row runs `show FILE` with no
        // kind.
        if (!kind.isEmpty())
            args << kind;
        const Run r = Cli(args);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.err.isEmpty(), r.err.constData());
        const QString out = QString::fromUtf8(r.out);
        // The first line names the file and its extent, so this also checks that the whole image
        // was read.
        QVERIFY(out.startsWith(m_backup + QStringLiteral(": extent 0x00000 to 0x1FFFF (131072 bytes)")));
        const QStringList rows = out.split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            const bool found = std::any_of(rows.begin(), rows.end(),
                                           [&](const QString &row) { return row.trimmed().startsWith(line); });
            QVERIFY2(found, qPrintable(QStringLiteral("missing row: ") + line + QStringLiteral("\n") + out));
        }
        for (const QString &a : absent)
            QVERIFY2(!out.contains(a), qPrintable(QStringLiteral("unexpected: ") + a));
    }

    // A file that does not cover the whole database decodes all the same,
    // but stderr says what it is; a whole backup gets no such word.
    void showSaysWhenNotABackup_data()
    {
        // `warning` is the text expected on stderr after the path; an empty one means stderr must
        // stay empty.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("warning"); // empty: none
        const QByteArray eof = ":00000001FF\r\n";
        QTest::newRow("whole backup") << IntelHex::EncodeImage(*SampleImage(), 0x20000) << QStringList{"base"} << "";
        // One data record of four bytes at address 0 plus the end record: the extent is 0x00000 to
        // 0x00003.
        QTest::newRow("first 4 bytes") << QByteArray(":0400000001020304F2\r\n") + eof << QStringList{"engines"}
                                       << "is not a database backup: it holds extent 0x00000 to 0x00003 (4 bytes), "
                                          "not the whole 131072-byte database";
        QTest::newRow("end record only, as JSON") << eof << QStringList{"--json"}
                                                  << "is not a database backup: it holds no data bytes";
    }

    // Every row must still exit 0 and print output. Only stderr differs between a whole backup and
    // a partial file.
    void showSaysWhenNotABackup()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, args);
        QFETCH(QString, warning);
        const QString path = WriteFile(m_dir, QStringLiteral("partial.hex"), content);
        QVERIFY(!path.isEmpty());
        const Run r = Cli(QStringList{QStringLiteral("show"), path} + args);
        QCOMPARE(r.code, 0);
        QVERIFY(!r.out.isEmpty());
        if (warning.isEmpty()) {
            QVERIFY2(r.err.isEmpty(), r.err.constData());
        } else {
            // The warning is one prefix: the command, "warning:", the path, a space, then the
            // reason from the data row.
            QVERIFY2(QString::fromUtf8(r.err).startsWith(QStringLiteral("dorvik-cli show: warning: ") + path + ' '
                                                         + warning),
                     r.err.constData());
        }
        if (args.contains(QStringLiteral("--json")))
            QCOMPARE(QJsonDocument::fromJson(r.out).object().value("imageLength").toInt(), 0);
    }

    // Checks field by field what the JSON form decodes from the sample image. The expected values
    // follow from SampleImage and PutEngine.
    void showJson()
    {
        const Run r = Cli({QStringLiteral("show"), m_backup, QStringLiteral("--json")});
        QCOMPARE(r.code, 0);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonObject o = doc.object();
        QCOMPARE(o.value("file").toString(), m_backup);
        QCOMPARE(o.value("imageLength").toInt(), 0x20000);
        QCOMPARE(o.value("engineList").toArray(), QJsonArray({3, 7}));
        QCOMPARE(o.value("trainList").toArray(), QJsonArray({2}));

        const QJsonArray engines = o.value("engines").toArray();
        QCOMPARE(engines.size(), 4);
        const QJsonObject e3 = FindRecord(engines, 3);
        // Engine records start at 0x11E00 and are 256 bytes apart, so engine 3 sits at 0x11E00 +
        // 768 = 0x12100.
        QCOMPARE(e3.value("address").toInt(), 0x11E00 + 3 * 256);
        QCOMPARE(e3.value("name").toString(), QStringLiteral("BIG BOY"));
        QCOMPARE(e3.value("nameLength").toInt(), 7);
        QCOMPARE(e3.value("roadNumber").toString(), QStringLiteral("4014"));
        QCOMPARE(e3.value("locoType").toInt(), 1);
        QCOMPARE(e3.value("locoTypeText").toString(), QStringLiteral("STEAM"));
        QCOMPARE(e3.value("locoTypeInfo").toString(), QStringLiteral("Steam"));
        QCOMPARE(e3.value("controlTypeText").toString(), QStringLiteral("CORVANE"));
        QCOMPARE(e3.value("soundTypeText").toString(), QStringLiteral("CORVANE VOXTRAK"));
        QCOMPARE(e3.value("classCode").toInt(), 0);
        QCOMPARE(e3.value("listed").toBool(), true);
        QCOMPARE(e3.value("previous").toInt(), 100);
        QCOMPARE(e3.value("next").toInt(), 7);
        QCOMPARE(e3.value("icons").toArray().size(), EngineOffset::IconBlockLength);
        QCOMPARE(e3.value("icons").toArray().at(0).toInt(), 0x13);
        // The icon for control key 9 is taken from index 14 of the icon block: 0x10 + 14 + 3 =
        // 0x21 for engine 3.
        QCOMPARE(e3.value("controlKeyIcons").toObject().value("9").toInt(), 0x10 + 14 + 3);
        QCOMPARE(e3.value("iconCheckValid").toBool(), true);

        const QJsonObject e9 = FindRecord(engines, 9);
        QCOMPARE(e9.value("listed").toBool(), false);
        // Loco type 7 has no table text but an info text of "Undefined". The empty road number
        // reports length 0.
        QCOMPARE(e9.value("locoTypeText").toString(), QString());
        QCOMPARE(e9.value("locoTypeInfo").toString(), QStringLiteral("Undefined"));
        QCOMPARE(e9.value("roadNumberLength").toInt(), 0);
        // The JSON string carries the raw escape character; only the text table escapes it.
        QCOMPARE(FindRecord(engines, 12).value("name").toString(), QStringLiteral("BAD\x1B[2JNAME"));

        const QJsonObject train = FindRecord(o.value("trains").toArray(), 2);
        const QJsonArray units = train.value("units").toArray();
        QCOMPARE(units.size(), TrainOffset::UnitCount);
        QCOMPARE(units.at(1).toObject().value("engine").toInt(), 7);
        QCOMPARE(units.at(1).toObject().value("flags").toInt(), 0x11);
        QCOMPARE(units.at(2).toObject().value("used").toBool(), false);
        QCOMPARE(train.value("controlTypeInfo").toString(), QStringLiteral("VRAX"));

        const QJsonObject route = FindRecord(o.value("routes").toArray(), 1);
        QCOMPARE(route.value("active").toBool(), true);
        const QJsonArray parts = route.value("components").toArray();
        QCOMPARE(parts.at(1).toObject().value("typeText").toString(), QStringLiteral("Out right"));
        QCOMPARE(parts.at(1).toObject().value("number").toInt(), 9);
        QCOMPARE(parts.at(4).toObject().value("typeText").toString(), QStringLiteral("Not Used"));

        QCOMPARE(FindRecord(o.value("accessories").toArray(), 4).value("roadNumber").toString(), QStringLiteral("0042"));
        QCOMPARE(FindRecord(o.value("switches").toArray(), 6).value("name").toString(), QStringLiteral("YARD LEAD"));
        const QJsonObject base = o.value("base").toObject();
        QCOMPARE(base.value("revisionText").toString(), QStringLiteral(" V1.5"));
        QCOMPARE(base.value("throwRateText").toString(), QStringLiteral("0.50"));
        QCOMPARE(base.value("name").toString(), QStringLiteral("CORVANE"));
    }

    // With --all-records, every switch slot is listed (EditorRecords of them), not just the named
    // one. The slots are in number order, so index 99 is switch 99 and index 6 is the named one.
    void showJsonOneKindEveryRecord()
    {
        const Run r = Cli({QStringLiteral("show"), m_backup, QStringLiteral("switches"), QStringLiteral("--json"),
                           QStringLiteral("--all-records")});
        QCOMPARE(r.code, 0);
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        // QJsonObject::keys returns the keys sorted, so this compares the exact key set: no other
        // kind and no list fields appear when one kind is asked for.
        QCOMPARE(o.keys(), (QStringList{"file", "imageLength", "switches"}));
        const QJsonArray switches = o.value("switches").toArray();
        QCOMPARE(switches.size(), EditorRecords);
        QCOMPARE(switches.at(99).toObject().value("number").toInt(), 99);
        QCOMPARE(switches.at(6).toObject().value("name").toString(), QStringLiteral("YARD LEAD"));
    }

    // `engine` and `count` are the arguments handed to EngineData for the same selection. `size`
    // is the expected module length in bytes. `warning` is the whole trimmed stderr, and an empty
    // one means stderr must be empty.
    void engineModule_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("engine"); // EngineData argument
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("warning"); // on stderr; empty = stderr stays empty

        QTest::newRow("listed engine") << QStringList{"--engine", "7"} << 1 << 7 << 353 << "";
        QTest::newRow("engine outside the list") << QStringList{"--engine", "9"} << 1 << 9 << 353 << "";
        // Engine 20 has neither a list entry nor a name. The module is still written at the
        // single-engine size, but stderr carries the warning.
        QTest::newRow("engine not in use") << QStringList{"--engine", "20"} << 1 << 20 << 353
            << "dorvik-cli engine-module: warning: engine 20 is not in use (not in the engine list, no name); "
               "the module holds an empty engine";
        // --all takes the engines of the list, 3 and 7, so the count is 2 and EngineData gets its
        // AllSelected marker.
        QTest::newRow("all engines of the list") << QStringList{"--all"} << 2 << int(EngineData::AllSelected) << 578
                                                 << "";
    }

    // The CLI's module file must equal, byte for byte, the module that EngineData compiles
    // in-process from a copy of the same image.
    void engineModule()
    {
        QFETCH(QStringList, selection);
        QFETCH(int, count);
        QFETCH(int, engine);
        QFETCH(int, size);
        QFETCH(QString, warning);

        // The data tag goes into the file name so each row writes its own module and no row reads
        // another row's output.
        const QString output = m_dir.filePath(QStringLiteral("module-%1.bin").arg(QTest::currentDataTag()));
        const Run r = Cli(QStringList{"engine-module", "--from", m_backup} + selection + QStringList{"--output", output});
        QCOMPARE(r.code, 0);
        if (warning.isEmpty())
            QVERIFY2(r.err.isEmpty(), r.err.constData());
        else
            QCOMPARE(QString::fromUtf8(r.err).trimmed(), warning);
        const QByteArray written = ReadFile(output);
        QCOMPARE(written.size(), size);

        auto state = std::make_unique<AppState>();
        state->image = *m_image;
        ScriptedHost host;
        EngineData compiler(*state, host);
        // The test counts the selected modules over the image's valid-engine walk before it
        // compiles the module, then compares moduleBuffer with the file.
        compiler.CalcNumOfEngineModulesSelected(ValidEngineWalk(state->image));
        QVERIFY(compiler.CompileEngineModule(static_cast<int16_t>(count), static_cast<int16_t>(engine)));
        QCOMPARE(written, state->moduleBuffer);
        // Stdout starts with the output path followed by ": N bytes", where N is the module size.
        QVERIFY(r.out.startsWith(output.toUtf8() + ": " + QByteArray::number(size) + " bytes"));
    }

    // Engine 3 is written but no list is linked, so --all selects nothing. The run must exit 1 and
    // leave the existing output file exactly as it was, not truncated or replaced.
    void engineModuleWithoutEngines()
    {
        auto image = Erased();
        PutEngine(*image, 3, "NOT LISTED", "0003", 0, 0, 0);
        const QString backup = WriteFile(m_dir, QStringLiteral("unlisted.hex"), IntelHex::EncodeImage(*image, 0x20000));
        const QString output = m_dir.filePath(QStringLiteral("kept.bin"));
        QVERIFY(!WriteFile(m_dir, QStringLiteral("kept.bin"), "old module").isEmpty());

        const Run r = Cli({"engine-module", "--from", backup, "--all", "--output", output});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains("no records selected"));
        QCOMPARE(ReadFile(output), QByteArray("old module"));
    }

    void check_data()
    {
        // `expected` is a substring. It is looked for in stdout when `code` is 0 and in stderr
        // when it is 1.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("expected"); // on stdout for 0, stderr for 1

        const QByteArray eof = ":00000001FF\r\n";
        // 8192 data records cover 131072 bytes, 16 bytes each.
        QTest::newRow("full image") << IntelHex::EncodeImage(*SampleImage(), 0x20000) << 0
                                    << "OK, 8195 lines, 8192 data records, extent 0x00000 to 0x1FFFF (131072 bytes)";
        QTest::newRow("end record only") << eof << 0 << "OK, 1 line, 0 data records, no data bytes";
        // A type 02 record sets a segment base of 0x1000, and segment addresses are multiplied by
        // 16. The four data bytes therefore land at 0x10000 to 0x10003, and the extent from 0
        // counts 0x10004 = 65540 bytes.
        QTest::newRow("segment 1000") << QByteArray(":020000021000EC\n:0400000001020304F2\n") + eof << 0
                                      << "extent 0x00000 to 0x10003 (65540 bytes)";
        // Without an end record the file counts as incomplete. The line reported is the last one
        // read.
        QTest::newRow("no end record") << QByteArray(":0400000001020304F2\r\n") << 1 << ", line 1: Aborted - file incomplete";
        // An empty file reports no line number, only the path and the reason.
        QTest::newRow("empty file") << QByteArray() << 1 << "check.hex: Aborted - file incomplete";
        // A blank line between records is rejected as invalid, with the blank line's number.
        QTest::newRow("empty line") << QByteArray(":0400000001020304F2\r\n\r\n") + eof << 1
                                    << ", line 2: Aborted - invalid hex file";
        QTest::newRow("binary garbage") << QByteArray("\x7F" "ELF\x02\x01\x00\xFF", 8) << 1
                                        << ", line 1: Aborted - invalid hex file";
        QTest::newRow("bad checksum") << QByteArray(":1001F000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\r\n") + eof << 1
                                      << ", line 1: Aborted - bad checksum at address 1F0";
        QTest::newRow("record type 5") << QByteArray(":0400000500000000F7\r\n") + eof << 1
                                       << ", line 1: Aborted - invalid record type (5)";
        // A type 04 record sets the upper 16 address bits to 0x0002, so the following data starts
        // at 0x20000, just past the image. The reason text comes from IntelHex itself, so this row
        // follows any change to that wording.
        QTest::newRow("data past the image") << QByteArray(":020000040002F8\r\n:0400000001020304F2\r\n") + eof << 1
                                             << ", line 2: " + IntelHex::OutsideImageText(0x20000);
        QTest::newRow("stopped at line") << QByteArray(":020000020000FC\n:0400000001020304F2\nxx\n") << 1
                                         << ", line 3: Aborted - invalid hex file";
        // Gaps below the extent are listed as information (a restore refuses
        // a backup with any; an update file may have them).
        QTest::newRow("data starts late")
            << QByteArray(":020000021000EC\n:0400000001020304F2\n") + eof << 0
            << "extent 0x00000 to 0x10003 (65540 bytes)\n  gap: no data at 0x00000 to 0x0FFFF\n";
        // Two four-byte records at 0 and 8 leave 0x4 to 0x7 empty. The extent still runs from 0 to
        // 0xB (12 bytes), and the gap is listed under it.
        QTest::newRow("a line missing")
            << QByteArray(":0400000001020304F2\n:0400080001020304EA\n") + eof << 0
            << "2 data records, extent 0x00000 to 0x0000B (12 bytes)\n  gap: no data at 0x00004 to 0x00007\n";
    }

    void check()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, code);
        QFETCH(QString, expected);
        const QString path = WriteFile(m_dir, QStringLiteral("check.hex"), content);
        QVERIFY(!path.isEmpty());
        const Run r = Cli({QStringLiteral("check"), path});
        QCOMPARE(r.code, code);
        const QString shown = QString::fromUtf8(code == 0 ? r.out : r.err);
        QVERIFY2(shown.contains(expected), qPrintable(shown));
        // On failure, stdout stays empty and stderr is a single line starting with the command
        // name and the path.
        if (code != 0) {
            QVERIFY(r.out.isEmpty());
            // One line: the command, the file, the reader's reason.
            QVERIFY2(shown.startsWith(QStringLiteral("dorvik-cli check: ") + path), qPrintable(shown));
            QCOMPARE(shown.count(QLatin1Char('\n')), 1);
        }
    }

    void aFileThatIsNotHexIsOneLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("show") << QStringList{"show", "FILE"};
        QTest::newRow("show engines") << QStringList{"show", "FILE", "engines"};
        QTest::newRow("check") << QStringList{"check", "FILE"};
        QTest::newRow("engine module from it")
            << QStringList{"engine-module", "--from", "FILE", "--all", "--output", "OUT"};
    }

    // Every command that reads a hex file reports a non-hex file with the same single line. The
    // command name comes from the first argument and the reason from the reader.
    void aFileThatIsNotHexIsOneLine()
    {
        QFETCH(QStringList, args);
        // The placeholders in the data rows are replaced here with the real paths, so the rows
        // stay independent of the temporary folder.
        const QString path = WriteFile(m_dir, QStringLiteral("nothex.hex"), "this is not hex\nat all\n");
        args.replaceInStrings(QStringLiteral("FILE"), path);
        args.replaceInStrings(QStringLiteral("OUT"), m_dir.filePath(QStringLiteral("never.bin")));
        const Run r = Cli(args);
        QCOMPARE(r.code, 1);
        QCOMPARE(QString::fromUtf8(r.err), QStringLiteral("dorvik-cli %1: %2, line 1: Aborted - invalid hex file\n")
                                               .arg(args.first(), path));
        QVERIFY(r.out.isEmpty());
    }

    void unreadableFiles_data()
    {
        // `named` holds placeholders that the test replaces the same way as in the arguments, so
        // the expected message contains the real paths.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("named"); // the path and the system's reason
        const QString missing = QStringLiteral("cannot open MISSING: No such file or directory");
        QTest::newRow("check missing") << QStringList{"check", "MISSING"} << missing;
        // "." is turned into the temporary folder's path, and "DIR" in the message becomes the
        // same path.
        QTest::newRow("check folder") << QStringList{"check", "."} << "cannot open DIR: Is a folder";
        QTest::newRow("show missing") << QStringList{"show", "MISSING"} << missing;
        QTest::newRow("module from missing") << QStringList{"engine-module", "--from", "MISSING", "--all", "--output", "OUT"}
                                             << missing;
        QTest::newRow("module into a missing folder")
            << QStringList{"engine-module", "--from", "BACKUP", "--all", "--output", "DIR/none/m.bin"}
            << "cannot write DIR/none/m.bin: No such file or directory";
    }

    void unreadableFiles()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, named);
        // Replaces MISSING, OUT, BACKUP and DIR, and turns a lone "." into the temporary folder.
        // The same mapping is applied to arguments and message so the two agree.
        const auto place = [this](QString text) {
            text.replace(QStringLiteral("MISSING"), m_dir.filePath(QStringLiteral("no-such.hex")));
            text.replace(QStringLiteral("OUT"), m_dir.filePath(QStringLiteral("never.bin")));
            text.replace(QStringLiteral("BACKUP"), m_backup);
            text.replace(QStringLiteral("DIR"), m_dir.path());
            return text == QLatin1String(".") ? m_dir.path() : text;
        };
        for (QString &a : args)
            a = place(a);
        const Run r = Cli(args);
        QCOMPARE(r.code, 1);
        const QString err = QString::fromUtf8(r.err);
        // One line, in the command line's one form.
        QVERIFY2(err.startsWith(QStringLiteral("dorvik-cli ") + args.first() + QStringLiteral(": ")), r.err.constData());
        QCOMPARE(err.count(QLatin1Char('\n')), 1);
        QVERIFY2(err.contains(place(named)), r.err.constData());
        QVERIFY(r.out.isEmpty());
        // No failing run may leave behind the output file it was given.
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("never.bin"))));
    }

    // Every row must exit with 2, print nothing on stdout, and name `reason` somewhere in stderr.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no command") << QStringList{} << "Usage: dorvik-cli COMMAND";
        QTest::newRow("unknown command") << QStringList{"dump"} << "unknown command 'dump'";
        QTest::newRow("show without file") << QStringList{"show"} << "missing argument";
        QTest::newRow("show unknown kind") << QStringList{"show", "BACKUP", "locos"} << "unknown record kind 'locos'";
        QTest::newRow("show extra argument") << QStringList{"show", "BACKUP", "base", "more"} << "unexpected argument 'more'";
        QTest::newRow("show unknown option") << QStringList{"show", "BACKUP", "--xml"} << "xml";
        QTest::newRow("check two files") << QStringList{"check", "BACKUP", "BACKUP"} << "unexpected argument";
        QTest::newRow("module without --from") << QStringList{"engine-module", "--all", "--output", "x.bin"} << "--from";
        QTest::newRow("module without output") << QStringList{"engine-module", "--from", "BACKUP", "--all"} << "--output";
        QTest::newRow("module without selection") << QStringList{"engine-module", "--from", "BACKUP", "--output", "x.bin"}
                                                  << "either --engine N or --all";
        QTest::newRow("module with both") << QStringList{"engine-module", "--from", "BACKUP", "--all", "--engine", "1",
                                                         "--output", "x.bin"}
                                          << "either --engine N or --all";
        QTest::newRow("engine 100") << QStringList{"engine-module", "--from", "BACKUP", "--engine", "100", "--output", "x.bin"}
                                    << "from 0 to 99";
        QTest::newRow("engine not a number") << QStringList{"engine-module", "--from", "BACKUP", "--engine", "7x",
                                                            "--output", "x.bin"}
                                             << "from 0 to 99";
        QTest::newRow("option missing its value") << QStringList{"engine-module", "--all", "--output"} << "output";
        // The link commands check their command line before touching a port.
        QTest::newRow("link without a line") << QStringList{"ping"} << "--device PATH, --port N or --host ADDR[:PORT]";
        QTest::newRow("device and port") << QStringList{"backup", "x.hex", "--device", "/dev/null", "--port", "1"}
                                         << "give one of --device PATH, --port N or --host";
        QTest::newRow("port 100") << QStringList{"ping", "--port", "100"} << "from 1 to 99";
        QTest::newRow("backup without file") << QStringList{"backup", "--port", "1"} << "give a FILE, or --library";
        QTest::newRow("backup into file and library only")
            << QStringList{"backup", "x.hex", "--library", "--port", "1"} << "--library takes no FILE";
        QTest::newRow("update of a third kind") << QStringList{"update-module", "tape", "BACKUP", "--port", "1"}
                                                << "'hx' or 'base'";
        QTest::newRow("load unknown kind") << QStringList{"load", "locos", "--port", "1"} << "unknown record kind 'locos'";
        QTest::newRow("module to the base with both") << QStringList{"engine-module", "--all", "--engine", "1", "--port", "1"}
                                                      << "either --engine N or --all";
        QTest::newRow("module to the base, engine 100") << QStringList{"engine-module", "--engine", "100", "--port", "1"}
                                                        << "from 0 to 99";
        // A module goes to a file or to the base, never both.
        QTest::newRow("module to a file and --device")
            << QStringList{"engine-module", "--from", "BACKUP", "--all", "--output", "x.bin", "--device", "/dev/null"}
            << "--device does not go with --output";
        QTest::newRow("module to a file and --port")
            << QStringList{"engine-module", "--from", "BACKUP", "--engine", "3", "--output", "x.bin", "--port", "1"}
            << "--port does not go with --output";
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        args.replaceInStrings(QStringLiteral("BACKUP"), m_backup);
        const Run r = Cli(args);
        QCOMPARE(r.code, 2);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(QString::fromUtf8(r.err).contains(reason), r.err.constData());
        // "x.bin" is relative to the test's working folder. A usage error must never create it.
        QVERIFY(!QFileInfo::exists(QStringLiteral("x.bin")));
    }

    void help_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QStringList>("mentions");
        // `first` must start stdout. Each entry of `mentions` is looked for after whitespace is
        // simplified, so line wrapping in the help text does not matter.
        QTest::newRow("program") << QStringList{"--help"} << "Usage: dorvik-cli COMMAND"
                                 << QStringList{"Exit status: 0 done, 1 the work failed", "2 wrong usage",
                                                "Ctrl-C", "exit status 1, \"Cancelled\"", "second Ctrl-C", "130"};
        QTest::newRow("help command") << QStringList{"help", "check"} << "Usage: dorvik-cli check FILE" << QStringList{};
        QTest::newRow("show") << QStringList{"show", "--help"} << "Usage: dorvik-cli show BACKUP.hex" << QStringList{};
        QTest::newRow("engine-module") << QStringList{"engine-module", "--help"}
                                       << "Usage: dorvik-cli engine-module --from BACKUP.hex (--engine N | --all) --output MODULE.bin"
                                       << QStringList{};
        QTest::newRow("check") << QStringList{"check", "-h"} << "Usage: dorvik-cli check FILE" << QStringList{};
        QTest::newRow("backup") << QStringList{"backup", "--help"}
                                << "Usage: dorvik-cli backup FILE | --library (--device PATH | --port N | --host ADDR[:PORT]) [--low-speed]"
                                << QStringList{"Ctrl-C", "exit status 1", "second Ctrl-C"};
    }

    // With its index deleted or garbled, `backups` lists every library file
    // in the folder again, marked found, in the table and in the JSON.
    void lostIndexListsEveryFile_data()
    {
        // A null array means the index file is deleted; a non-null one is written over the index
        // as its content.
        QTest::addColumn<QByteArray>("index"); // null: deleted
        QTest::newRow("deleted") << QByteArray();
        QTest::newRow("garbled") << QByteArray("\x13\x37 garbage\n\tmore\tof\tit\n");
    }
    void lostIndexListsEveryFile()
    {
        QFETCH(QByteArray, index);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString folder = home.filePath(QStringLiteral("data/Dorvik/backups"));
        BackupLibrary library(nullptr, folder);
        // A fixed clock that moves one day per Keep gives each library file a distinct, ordered
        // time.
        QDateTime now(QDate(2026, 12, 15), QTime(14, 30, 5), QTimeZone::utc());
        library.setNow([&now] { return now; });
        auto image = Erased();
        QStringList paths;
        for (int i = 0; i < 3; ++i) {
            (*image)[0] = uint8_t(i);
            const auto kept = library.Keep(*image, AppConst::ImageSize,
                                           i == 1 ? BackupLibrary::Kind::BeforeRestore : BackupLibrary::Kind::Backup);
            QVERIFY(kept.ok);
            // Prepending keeps `paths` newest first, the order the JSON list is compared in below.
            paths.prepend(kept.path);
            now = now.addDays(1);
        }
        const QString indexPath = QDir(folder).filePath(BackupLibrary::IndexName());
        if (index.isNull()) {
            QVERIFY(QFile::remove(indexPath));
        } else {
            QFile f(indexPath);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(index);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // XDG_DATA_HOME points the CLI at data/Dorvik/backups under the temporary home, the folder
        // the library above wrote to.
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        Run r = Cli({QStringLiteral("backups"), QStringLiteral("--json")}, env);
        QCOMPARE(r.code, 0);
        const QJsonArray list = QJsonDocument::fromJson(r.out).object().value(QStringLiteral("backups")).toArray();
        QCOMPARE(list.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(list[i].toObject().value(QStringLiteral("file")).toString(), paths[i]);
            QCOMPARE(list[i].toObject().value(QStringLiteral("found")).toBool(), true);
        }
        r = Cli({QStringLiteral("backups")}, env);
        QCOMPARE(r.code, 0);
        QVERIFY2(!r.out.contains("holds no backups"), r.out.constData());
        for (const QString &path : paths)
            QVERIFY2(r.out.contains((path + QStringLiteral("  [found]\n")).toUtf8()), r.out.constData());
    }

    // Pins, labels and pruning from the command line, with "KeepBackups"
    // from the user's own settings file: a dry run lists exactly what the
    // prune then deletes, and never a pinned file.
    void pinAndPrune()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString folder = home.filePath(QStringLiteral("data/Dorvik/backups"));
        // The settings file is written under config/Dorvik before the CLI runs. KeepBackups=2 is
        // the cap the prune uses.
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("config/Dorvik"))));
        QFile conf(home.filePath(QStringLiteral("config/Dorvik/Dorvik.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[Files]\nKeepBackups=2\n");
        conf.close();
        // Four changed states an hour apart, made with no cap.
        BackupLibrary library(nullptr, folder);
        // The states are dated from a day back, one hour apart, so all four lie in the past and
        // sort oldest to newest as names[0] to names[3].
        QDateTime now = QDateTime::currentDateTimeUtc().addDays(-1);
        library.setNow([&now] { return now; });
        auto image = Erased();
        QStringList names;
        for (int i = 0; i < 4; ++i) {
            (*image)[0] = uint8_t(i);
            const auto kept = library.Keep(*image, AppConst::ImageSize, BackupLibrary::Kind::Backup);
            QVERIFY(kept.ok);
            names << QFileInfo(kept.path).fileName();
            now = now.addSecs(3600);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // DORVIK_SETTINGS is dropped from the child's environment, and XDG_CONFIG_HOME points at
        // the file written above.
        env.remove(QStringLiteral("DORVIK_SETTINGS"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));

        Run r = Cli({QStringLiteral("backups"), QStringLiteral("pin"), names[0], QStringLiteral("--label"),
                     QStringLiteral("before the new yard")},
                    env);
        QVERIFY2(r.code == 0, r.err.constData());
        // With a cap of 2, the two newest (names[2], names[3]) stay and the pinned oldest
        // (names[0]) stays too. Only names[1] is listed, and the dry run deletes nothing, so four
        // files remain.
        r = Cli({QStringLiteral("backups"), QStringLiteral("--prune"), QStringLiteral("--dry-run")}, env);
        QCOMPARE(r.code, 0);
        const QString dry = QString::fromUtf8(r.out);
        QVERIFY2(dry.startsWith(QStringLiteral("Pruning would delete 1 file")), qPrintable(dry));
        QVERIFY2(dry.contains(names[1]) && !dry.contains(names[0]) && !dry.contains(names[2]), qPrintable(dry));
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.hex")}).size(), 4);
        r = Cli({QStringLiteral("backups"), QStringLiteral("--prune")}, env);
        QCOMPARE(r.code, 0);
        // The real prune deletes exactly the file the dry run named, leaving names[0], names[2]
        // and names[3].
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.hex")}, QDir::Files, QDir::Name),
                 QStringList({names[0], names[2], names[3]}));

        r = Cli({QStringLiteral("backups"), QStringLiteral("--json")}, env);
        const QJsonArray list = QJsonDocument::fromJson(r.out).object().value(QStringLiteral("backups")).toArray();
        QCOMPARE(list.size(), 3);
        // The list is newest first, so index 2 is the pinned oldest file with its label.
        QVERIFY(list[2].toObject().value(QStringLiteral("pinned")).toBool());
        QCOMPARE(list[2].toObject().value(QStringLiteral("label")).toString(), QStringLiteral("before the new yard"));
        QVERIFY(!list[0].toObject().value(QStringLiteral("pinned")).toBool());
        r = Cli({QStringLiteral("backups")}, env);
        QVERIFY2(r.out.contains("[pinned]  \"before the new yard\""), r.out.constData());

        // Unpin is given the full path, while pin was given the bare file name. Once unpinned, the
        // oldest file becomes a prune candidate.
        r = Cli({QStringLiteral("backups"), QStringLiteral("unpin"), QDir(folder).filePath(names[0])}, env);
        QCOMPARE(r.code, 0);
        r = Cli({QStringLiteral("backups"), QStringLiteral("--prune"), QStringLiteral("--dry-run")}, env);
        QVERIFY2(r.out.contains(names[0].toUtf8()), r.out.constData());
        // A name that is not in the library folder makes the command fail with exit 1.
        r = Cli({QStringLiteral("backups"), QStringLiteral("pin"), QStringLiteral("elsewhere.hex")}, env);
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains("is not in the backup library"));
    }

    // A record's history over four library states: engine 3's road number
    // changes in the third, its name in the fourth; engine 7's name in the
    // second; the route never. Each lists the oldest state, then exactly
    // the states where it changed, with those fields and no others.
    void recordHistory_data()
    {
        QTest::addColumn<QString>("record");
        // Each expected entry is the state's index in `files`, a colon, then its changes as "field
        // from->to" joined by ", ". The oldest state comes first with no changes.
        QTest::addColumn<QStringList>("expected"); // "state: field from -> to", fields joined by ", "
        QTest::newRow("engine 3") << "engine:3"
                                  << QStringList{"0:", "2:road number 4014->4015", "3:name BIG BOY->BIG BOY 2"};
        QTest::newRow("engine 7") << "engine:7" << QStringList{"0:", "1:name DASH 9->DASH 8"};
        QTest::newRow("a record never changed") << "route:1" << QStringList{"0:"};
        QTest::newRow("base") << "base" << QStringList{"0:"};
    }
    void recordHistory()
    {
        QFETCH(QString, record);
        QFETCH(QStringList, expected);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        BackupLibrary library(nullptr, home.filePath(QStringLiteral("data/Dorvik/backups")));
        QDateTime now(QDate(2026, 12, 1), QTime(2, 0, 0), QTimeZone::utc());
        library.setNow([&now] { return now; });
        auto image = SampleImage();
        QStringList files;
        // Keeps the current image, records its path, and moves the clock a day. It returns false
        // if the library reports the image unchanged, so each step below must really alter the
        // image.
        auto keep = [&] {
            const auto kept = library.Keep(*image, AppConst::ImageSize, BackupLibrary::Kind::Backup);
            files << kept.path;
            now = now.addDays(1);
            return kept.ok && !kept.unchanged;
        };
        QVERIFY(keep());
        PutField(*image, EngineAddress(7) + EngineOffset::NameLength, "DASH 8");
        QVERIFY(keep());
        PutField(*image, EngineAddress(3) + EngineOffset::RoadLength, "4015");
        QVERIFY(keep());
        PutField(*image, EngineAddress(3) + EngineOffset::NameLength, "BIG BOY 2");
        QVERIFY(keep());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        const Run r = Cli({QStringLiteral("history"), record, QStringLiteral("--json")}, env);
        QVERIFY2(r.code == 0, r.err.constData());
        const QJsonArray states = QJsonDocument::fromJson(r.out).object().value(QStringLiteral("states")).toArray();
        QStringList got;
        for (const QJsonValue &v : states) {
            const QJsonObject o = v.toObject();
            QStringList fields;
            for (const QJsonValue &c : o.value(QStringLiteral("changes")).toArray())
                fields << c.toObject().value(QStringLiteral("field")).toString() + QLatin1Char(' ')
                              + c.toObject().value(QStringLiteral("from")).toString() + QStringLiteral("->")
                              + c.toObject().value(QStringLiteral("to")).toString();
            // A state's index is its file's position in `files`. A file the CLI names that was not
            // kept here gives -1 and fails the comparison.
            got << QString::number(files.indexOf(o.value(QStringLiteral("file")).toString())) + QLatin1Char(':')
                       + fields.join(QStringLiteral(", "));
        }
        QCOMPARE(got, expected);
        const Run text = Cli({QStringLiteral("history"), record}, env);
        QCOMPARE(text.code, 0);
        // The text form says it lists oldest first and names the oldest file.
        QVERIFY2(text.out.contains("oldest first") && text.out.contains(files[0].toUtf8()), text.out.constData());
        // Engine 100 is out of range, which is a usage error with exit code 2.
        QCOMPARE(Cli({QStringLiteral("history"), QStringLiteral("engine:100")}, env).code, 2);
    }

    // Help exits 0 with nothing on stderr, starts with the expected usage line and mentions --help
    // itself.
    void help()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, first);
        QFETCH(QStringList, mentions);
        const Run r = Cli(args);
        QCOMPARE(r.code, 0);
        QVERIFY(r.err.isEmpty());
        QVERIFY2(QString::fromUtf8(r.out).startsWith(first), r.out.constData());
        QVERIFY(r.out.contains("--help"));
        const QString text = QString::fromUtf8(r.out).simplified();
        for (const QString &m : mentions)
            QVERIFY2(text.contains(m), qPrintable(m));
    }
};

// The tests only start processes and read files, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(tst_cli)
#include "tst_cli.moc"
