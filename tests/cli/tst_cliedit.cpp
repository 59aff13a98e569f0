// SPDX-License-Identifier: GPL-3.0-or-later
// dorvik-cli set end to end: the real program against dorvik-basesim, over
// its pseudo-terminal and through its network module on 127.0.0.1. What
// the base holds afterwards is checked against byte layouts written out
// here by hand, not against the program's own encoders.

#include "SampleDatabase.h"
#include "SimProgram.h"
#include "TestEnv.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <set>

namespace {


constexpr int EngineArea = 0x11E00;
constexpr int TrainArea = 0x0B600;
constexpr int AccArea = 0x01A00;
constexpr int Stride = 256;
constexpr int Head = 100;
constexpr int Tail = 101;

using SimProgram::Bin;

// dorvik-basesim serving one base on a pseudo-terminal (through `link`) and
// on a free port of 127.0.0.1; its database memory is dumped when it ends.
struct Sim : SimProgram::Sim {
    Sim(const QString &link, const QString &dump, const QStringList &extra)
        : SimProgram::Sim(QStringList{QStringLiteral("--link"), link, QStringLiteral("--dump-db"), dump} + extra)
    {
    }
};
using SimProgram::Cli;
using SimProgram::Run;

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

uint8_t At(const QByteArray &db, int address)
{
    return uint8_t(db[address]);
}

// Length byte and characters; unused character bytes 0xFF.
void PutText(QByteArray &db, int at, const QByteArray &text, int room)
{
    db[at] = char(text.size());
    for (int i = 0; i < room; ++i)
        db[at + 1 + i] = i < text.size() ? text[i] : char(0xFF);
}

// The road number as a save stores it: four digits, or length 0 and 0xFF.
void PutRoad(QByteArray &db, int at, const QByteArray &typed)
{
    if (typed.isEmpty()) {
        db[at] = 0;
        for (int i = 1; i <= 4; ++i)
            db[at + i] = char(0xFF);
        return;
    }
    PutText(db, at, (QByteArray("0000") + typed).right(4), 4);
}

void PutIconCheck(QByteArray &db, int record)
{
    int sum = 0;
    for (int i = 75; i <= 103; ++i)
        sum += At(db, record + i);
    db[record + 104] = char((255 - sum) & 0xFF);
}

QByteArray StoredName(const QByteArray &db, int record)
{
    const int length = At(db, record + 30);
    return length >= 1 && length <= 32 ? db.mid(record + 31, length) : QByteArray();
}

// The engine list of `db`, checked against the rules of the base: every
// named engine 0 to 99 is a member, in ascending byte order of name (ties
// by record number), doubly linked between the sentinels. Records outside
// the list keep the link bytes they had in `before`. Empty when it holds.
QString EngineListFault(const QByteArray &db, const QByteArray &before)
{
    auto prev = [&db](int n) { return At(db, EngineArea + Stride * n); };
    auto next = [&db](int n) { return At(db, EngineArea + Stride * n + 1); };
    std::vector<int> expected;
    for (int n = 0; n < 100; ++n) {
        if (!StoredName(db, n * Stride + EngineArea).isEmpty())
            expected.push_back(n);
    }
    std::stable_sort(expected.begin(), expected.end(), [&db](int a, int b) {
        return StoredName(db, EngineArea + Stride * a) < StoredName(db, EngineArea + Stride * b);
    });
    std::vector<int> walked;
    int last = Head;
    for (int c = next(Head); c != Tail; c = next(c)) {
        if (c >= 100 || walked.size() > 100)
            return QStringLiteral("the walk meets %1 after %2 members").arg(c).arg(walked.size());
        if (prev(c) != last)
            return QStringLiteral("record %1 links back to %2, not %3").arg(c).arg(prev(c)).arg(last);
        walked.push_back(c);
        last = c;
    }
    if (prev(Tail) != last || next(Tail) != Head || prev(Head) != Tail)
        return QStringLiteral("the sentinels are not linked");
    if (walked != expected) {
        QStringList w, e;
        for (int n : walked)
            w << QString::number(n);
        for (int n : expected)
            e << QString::number(n);
        return QStringLiteral("list %1, expected %2").arg(w.join(' '), e.join(' '));
    }
    const std::set<int> members(walked.begin(), walked.end());
    for (int n = 0; n < 100; ++n) {
        const int a = EngineArea + Stride * n;
        if (!members.count(n) && db.mid(a, 2) != before.mid(a, 2))
            return QStringLiteral("record %1 is not a member, but its links changed").arg(n);
    }
    return QString();
}

// The engine records' link bytes (offsets 0 and 1) of `db` taken from `from`.
QByteArray WithLinksOf(QByteArray db, const QByteArray &from)
{
    for (int n = 0; n < 104; ++n) {
        const int a = EngineArea + Stride * n;
        db[a] = from[a];
        db[a + 1] = from[a + 1];
    }
    return db;
}

// The first differing address, for a readable failure.
QString FirstDifference(const QByteArray &got, const QByteArray &expected)
{
    if (got.size() != expected.size())
        return QStringLiteral("sizes %1 and %2").arg(got.size()).arg(expected.size());
    for (int i = 0; i < got.size(); ++i) {
        if (got[i] != expected[i])
            return QStringLiteral("address 0x%1 holds %2, expected %3")
                .arg(i, 5, 16, QLatin1Char('0'))
                .arg(At(got, i))
                .arg(At(expected, i));
    }
    return QString();
}

} // namespace

class tst_cliedit : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFileInfo(Bin("dorvik-cli")).isExecutable(), "dorvik-cli not built");
        QVERIFY2(QFileInfo(Bin("dorvik-basesim")).isExecutable(), "dorvik-basesim not built");
    }

    // One set, then the base's database memory against the sample with
    // exactly the saved bytes changed. Over the serial line a save writes
    // the whole record as encoded (kind code, modified flag, icon check)
    // and an engine save relinks the engine list; the network module takes
    // the fields of its set packet, so only the changed texts differ.
    void setLandsInTheBase_data()
    {
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("number");
        QTest::addColumn<QStringList>("fields"); // as typed
        QTest::addColumn<QByteArray>("name");    // as stored (Latin-1); unchanged when null
        QTest::addColumn<QByteArray>("road");    // as typed; unchanged when null
        const QByteArray same;

        // Sample engine list: 1 ASHFORD, 7 BLACKWATER, 2 CORRIN, 4 DUNMORE,
        // 9 ELLERBY, 12 FENWICK, 15 GRAYMOOR, 0 MILLBROOK.
        QTest::newRow("serial: engine to the first place, lower case typed")
            << false << "engine" << 15 << QStringList{"name", "aaron crane", "road", "7"}
            << QByteArray("AARON CRANE") << QByteArray("7");
        QTest::newRow("serial: first engine to the last place, a name above DEL")
            << false << "engines" << 1 << QStringList{"name", "\u00e9toile"} << QByteArray("\xc9TOILE") << same;
        QTest::newRow("serial: unused engine record joins the middle")
            << false << "engine" << 5 << QStringList{"road", "", "name", "delta"} << QByteArray("DELTA")
            << QByteArray("");
        QTest::newRow("serial: train road number only")
            << false << "train" << 3 << QStringList{"road", "42"} << same << QByteArray("42");
        QTest::newRow("network: engine, links untouched")
            << true << "engine" << 4 << QStringList{"name", "zulu", "road", "9"} << QByteArray("ZULU")
            << QByteArray("9");
        QTest::newRow("network: train name")
            << true << "train" << 0 << QStringList{"name", "night mail"} << QByteArray("NIGHT MAIL") << same;
        QTest::newRow("network: accessory road emptied")
            << true << "accessory" << 2 << QStringList{"road", ""} << same << QByteArray("");
        QTest::newRow("network: unused accessory record")
            << true << "accessories" << 7 << QStringList{"name", "signal bridge", "road", "1234"}
            << QByteArray("SIGNAL BRIDGE") << QByteArray("1234");
    }

    void setLandsInTheBase()
    {
        QFETCH(bool, network);
        QFETCH(QString, kind);
        QFETCH(int, number);
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, road);
        const QString tag = QString::number(qHash(QString::fromLatin1(QTest::currentDataTag())), 16);
        const QString link = path(QStringLiteral("com-") + tag);
        const QString dump = path(QStringLiteral("db-%1.bin").arg(tag));
        Sim sim(link, dump, {});
        QVERIFY(sim.waitReady());

        const QStringList line = network ? QStringList{QStringLiteral("--host"), sim.host()}
                                         : QStringList{QStringLiteral("--device"), link};
        const Run r = Cli(QStringList{QStringLiteral("set"), kind, QString::number(number)} + fields
                          + QStringList{QStringLiteral("--json")} + line);
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY(sim.stop());

        const int area = kind.startsWith(QLatin1String("engine")) ? EngineArea
                         : kind.startsWith(QLatin1String("train")) ? TrainArea
                                                                   : AccArea;
        const int a = area + Stride * number;
        const QByteArray sample = basesim::SampleDatabase::Build();
        QByteArray expected = sample;
        if (!name.isNull())
            PutText(expected, a + 30, name, 31);
        if (!road.isNull())
            PutRoad(expected, a + 62, road);
        if (!network) {
            expected[a + 2] = char(area == EngineArea ? 4 : area == TrainArea ? 3 : 1);
            if (area == EngineArea)
                expected[a + 25] = char(At(expected, a + 25) & 0xFE);
            if (area != AccArea)
                PutIconCheck(expected, a);
        }
        const QByteArray held = ReadFile(dump);
        QCOMPARE(held.size(), sample.size());
        if (area == EngineArea && !network) {
            const QString fault = EngineListFault(held, sample);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
            // Apart from the links, exactly the encoded record changed.
            QVERIFY2(held == WithLinksOf(expected, held), qPrintable(FirstDifference(held, WithLinksOf(expected, held))));
        } else {
            QVERIFY2(held == expected, qPrintable(FirstDifference(held, expected)));
        }

        // The record is printed as load prints it.
        QJsonParseError error;
        const QJsonObject doc = QJsonDocument::fromJson(r.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(doc.value(QStringLiteral("device")).toString(), network ? sim.host() : link);
        const QString key = area == EngineArea ? QStringLiteral("engines")
                            : area == TrainArea ? QStringLiteral("trains")
                                                : QStringLiteral("accessories");
        const QJsonArray records = doc.value(key).toArray();
        QCOMPARE(records.size(), 1);
        const QJsonObject shown = records.at(0).toObject();
        QCOMPARE(shown.value(QStringLiteral("number")).toInt(), number);
        QCOMPARE(shown.value(QStringLiteral("name")).toString().toLatin1(), StoredName(held, a));
        QCOMPARE(shown.value(QStringLiteral("roadNumber")).toString().toLatin1(),
                 At(held, a + 62) == 4 ? held.mid(a + 63, 4) : QByteArray());
        if (area == EngineArea)
            QCOMPARE(shown.value(QStringLiteral("listed")).toBool(), true);
    }

    // The table form: the one record under the kind's heading.
    void printsTheRecordAsATable()
    {
        const QString link = path(QStringLiteral("com-table"));
        Sim sim(link, path(QStringLiteral("table.bin")), {});
        QVERIFY(sim.waitReady());
        const Run r = Cli({QStringLiteral("set"), QStringLiteral("accessory"), QStringLiteral("1"),
                           QStringLiteral("name"), QStringLiteral("level crossing"), QStringLiteral("--host"),
                           sim.host()});
        QVERIFY2(r.code == 0, r.err.constData());
        const QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("Written to the base on %1:").arg(sim.host()));
        QCOMPARE(lines[1], QStringLiteral("Accessories: 1 shown"));
        QCOMPARE(lines[3].simplified(), QStringLiteral("1 LEVEL CROSSING 0002"));
    }

    // A write the base refuses: exit 1 with the reason, nothing printed,
    // the base's database as it was.
    void refusedWrite()
    {
        const QString link = path(QStringLiteral("com-nack"));
        const QString dump = path(QStringLiteral("nack.bin"));
        Sim sim(link, dump, {QStringLiteral("--fault"), QStringLiteral("write-nack")});
        QVERIFY(sim.waitReady());
        const Run r = Cli({QStringLiteral("set"), QStringLiteral("engine"), QStringLiteral("2"), QStringLiteral("name"),
                           QStringLiteral("ZED"), QStringLiteral("--device"), link});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("dorvik-cli set: Error - Base NVM update failed"), r.err.constData());
        QVERIFY(r.out.isEmpty());
        QVERIFY(sim.stop());
        QVERIFY(ReadFile(dump) == basesim::SampleDatabase::Build());
    }

    // Wrong input is a usage error before any line is opened: the device
    // does not exist and nobody listens on the port, so a command that got
    // as far as the line would end with status 1 instead.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("err");
        QTest::newRow("record number too high") << QStringList{"engine", "100", "name", "A"}
                                                << "the record number is 0 to 99, not '100'";
        QTest::newRow("record number negative") << QStringList{"train", "--", "-1", "name", "A"}
                                                << "the record number is 0 to 99, not '-1'";
        QTest::newRow("record number not a number") << QStringList{"engine", "1x", "name", "A"}
                                                    << "the record number is 0 to 99, not '1x'";
        QTest::newRow("kind without a name field") << QStringList{"switch", "1", "name", "A"}
                                                   << "set works on engine, train or accessory records, not 'switch'";
        QTest::newRow("no field") << QStringList{"engine", "1"} << "give the new name TEXT, road NUMBER, or both";
        QTest::newRow("field without a value") << QStringList{"engine", "1", "road", "7", "name"}
                                               << "'name' needs a value";
        QTest::newRow("unknown field") << QStringList{"engine", "1", "colour", "RED"}
                                       << "the fields are 'name' and 'road', not 'colour'";
        QTest::newRow("field twice") << QStringList{"engine", "1", "road", "1", "road", "2"} << "'road' is given twice";
        QTest::newRow("name of 32 characters") << QStringList{"engine", "1", "name", QString(32, QLatin1Char('A'))}
                                               << "the name has 32 characters; at most 31 fit";
        QTest::newRow("name growing past 31 in upper case")
            << QStringList{"engine", "1", "name", QString(30, QLatin1Char('a')) + QChar(0xDF)}
            << "the name has 32 characters in upper case; at most 31 fit";
        QTest::newRow("character outside Latin-1") << QStringList{"accessory", "1", "name", "CAF\u20ac"}
                                                   << "the name cannot hold '\u20ac' (U+20AC)";
        QTest::newRow("character outside the basic plane") << QStringList{"train", "1", "name", "GO \U0001F682"}
                                                           << "the name cannot hold '\U0001F682' (U+1F682)";
        QTest::newRow("upper case outside Latin-1") << QStringList{"engine", "1", "name", "\u00ff"}
                                                    << "its upper-case form is not a Latin-1 character";
        QTest::newRow("control character") << QStringList{"engine", "1", "name", "A\tB"}
                                           << "the name cannot hold U+0009";
        QTest::newRow("road number of five digits") << QStringList{"engine", "1", "road", "12345"}
                                                    << "the road number is up to 4 digits";
        QTest::newRow("road number with a letter") << QStringList{"train", "1", "road", "12A"}
                                                   << "not '12A'";
        QTest::newRow("road number with a sign") << QStringList{"engine", "1", "road", "+12"} << "not '+12'";
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, err);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const QString host = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
        server.close();
        const QList<QStringList> lines{{QStringLiteral("--device"), path(QStringLiteral("no-such-tty"))},
                                       {QStringLiteral("--host"), host}};
        for (const QStringList &line : lines) {
            const Run r = Cli(QStringList{QStringLiteral("set")} + line + args);
            QCOMPARE(r.code, 2);
            QVERIFY2(r.err.startsWith("dorvik-cli set: ") && r.err.contains(err.toUtf8()), r.err.constData());
            QVERIFY(r.out.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(tst_cliedit)
#include "tst_cliedit.moc"
