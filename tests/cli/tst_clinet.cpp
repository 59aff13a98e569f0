// SPDX-License-Identifier: GPL-3.0-or-later
// dorvik-cli's link commands through the network module, end to end: the
// real program over 127.0.0.1 against the dorvik-basesim program's module.

#include "IntelHex.h"
#include "RecordMap.h"
#include "SampleDatabase.h"
#include "SimProgram.h"
#include "TestEnv.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

using SimProgram::Bin;

// End-to-end tests that run the dorvik-cli program against a dorvik-basesim process over loopback
// and check its exit code, its stderr and stdout texts, and the database or module image the
// simulator dumps afterwards. Each test starts a NetSim, waits for it to be ready, runs Cli with
// --host sim.host() (or --device for the serial row), and compares what comes back. HexImageOf and
// WriteHex convert between raw image bytes and Intel HEX files, filling any bytes the file does
// not cover with AppConst::Erased. Tests that touch the backup library point XDG_DATA_HOME and
// XDG_CONFIG_HOME at a fresh temporary folder so the tester's own files are never read or changed.
// Dump files are read only after sim.stop() returns.
QByteArray HexImageOf(const QString &path, int32_t &length)
{
    QFile f(path);
    // Set before the open, so a file that cannot be opened reports -1 as its length.
    length = -1;
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    auto image = std::make_unique<ImageBytes>();
    // Addresses the HEX file does not cover keep the erased value, so the result is always a whole
    // image whatever length the file had.
    image->fill(AppConst::Erased);
    // On a read failure the result is an empty array, which compares unequal to any sample image
    // and so fails the caller's check.
    if (!IntelHex::Read(f, *image, length).ok)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(image->data()), int(image->size()));
}

// Copies bytes into an erased image and encodes it with the given length; false if the file cannot
// be opened or nothing was written.
bool WriteHex(const QString &path, const QByteArray &bytes, int32_t length)
{
    auto image = std::make_unique<ImageBytes>();
    image->fill(AppConst::Erased);
    // The min keeps a longer input from running past the image; a shorter input leaves the rest
    // erased, e.g. 0x2000 bytes leave everything from 0x2000 on erased.
    std::copy(bytes.begin(), bytes.begin() + std::min<qsizetype>(bytes.size(), image->size()), image->begin());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(IntelHex::EncodeImage(*image, length)) > 0;
}

using NetSim = SimProgram::Sim;
using SimProgram::Cli;
using SimProgram::Run;

} // namespace

// m_dir is shared by every test, so file names carry the test or data row (changed-%1,
// stray-<tag>) to keep rows from reading each other's files.
class tst_clinet : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    // Checks that both programs are built, so a later failure is not mistaken for a missing
    // binary.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFileInfo(Bin("dorvik-cli")).isExecutable(), "dorvik-cli not built");
        QVERIFY2(QFileInfo(Bin("dorvik-basesim")).isExecutable(), "dorvik-basesim not built");
    }

    // A backup is the module's database byte for byte; a restore writes the
    // whole image, whatever the file covered.
    void backupThenRestore()
    {
        const QString dump = path(QStringLiteral("after.bin"));
        // The simulator writes its database to the dump file, read back after stop.
        NetSim sim({QStringLiteral("--dump-db"), dump});
        QVERIFY(sim.waitReady());
        const QString backup = path(QStringLiteral("net-backup.hex"));
        Run r = Cli({QStringLiteral("backup"), backup, QStringLiteral("--host"), sim.host()});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY2(r.err.contains("Database successfully saved!"), r.err.constData());
        // 131072 is 0x20000 bytes, the full database.
        QCOMPARE(r.out, QByteArray(backup.toUtf8() + ": 131072 bytes of the base's database\n"));
        int32_t length = 0;
        const QByteArray sample = basesim::SampleDatabase::Build();
        QVERIFY(HexImageOf(backup, length) == sample);

        // A shorter file with changes: the rest of the image goes out erased.
        QByteArray changed = sample.left(0x2000);
        for (int i = 0x40; i < 0x60; ++i)
            changed[i] = char(i);
        const QString file = path(QStringLiteral("changed.hex"));
        // The length 0x2000 makes the HEX file cover just those first 8 KiB.
        QVERIFY(WriteHex(file, changed, 0x2000));
        r = Cli({QStringLiteral("restore"), file, QStringLiteral("--host"), sim.host()});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY2(r.err.contains("You must power cycle the base"), r.err.constData());
        // Stopped before the dump is read, as the dump is checked only after the simulator has
        // finished.
        QVERIFY(sim.stop());
        QFile f(dump);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Expected image: the 0x2000 changed bytes followed by 0x1E000 bytes of 0xFF, 0x20000 in
        // all.
        QCOMPARE(f.readAll(), changed + QByteArray(0x20000 - 0x2000, char(0xFF)));
    }

    // Without --settings the library follows the user's own settings file
    // (the window's, or DORVIK_SETTINGS), which the command line never
    // writes; --settings still goes over it. A wrong value deletes nothing
    // and says so once.
    void librarySettingsAreTheUsers_data()
    {
        // Which file carries the tested settings: the window's own file, the file named by
        // DORVIK_SETTINGS, or the one given with --settings.
        QTest::addColumn<QString>("where"); // "default", "env", "option"
        QTest::addColumn<QString>("keep");
        // With KeepBackups=2 three distinct backups leave 2 files; an invalid value deletes
        // nothing, so all 3 remain.
        QTest::addColumn<int>("left");      // library files after three backups
        QTest::addColumn<bool>("warned");
        QTest::newRow("window's file") << "default" << "2" << 2 << false;
        QTest::newRow("DORVIK_SETTINGS") << "env" << "2" << 2 << false;
        QTest::newRow("--settings") << "option" << "2" << 2 << false;
        QTest::newRow("below 1") << "default" << "-5" << 3 << true;
        QTest::newRow("not a number") << "default" << "abc" << 3 << true;
    }
    void librarySettingsAreTheUsers()
    {
        QFETCH(QString, where);
        QFETCH(QString, keep);
        QFETCH(int, left);
        QFETCH(bool, warned);
        // A fresh home per row, so library files from one row never count in another.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An inherited DORVIK_SETTINGS would override the "default" and "option" rows, so it is
        // removed first.
        env.remove(QStringLiteral("DORVIK_SETTINGS"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        // DatabaseFilename is included so that any rewrite of the window's file would change its
        // bytes, which the check near the end catches.
        const QString confText = QStringLiteral("[Files]\nKeepBackups=%1\nDatabaseFilename=/kept/as/it/was.hex\n").arg(keep);
        // The window's file says 1 where another file rules, so that
        // following the wrong one shows.
        const QString windowFile = home.filePath(QStringLiteral("config/Dorvik/Dorvik.conf"));
        const QString otherFile = home.filePath(QStringLiteral("other.conf"));
        QVERIFY(QDir().mkpath(QFileInfo(windowFile).path()));
        auto put = [](const QString &file, const QString &text) {
            QFile f(file);
            return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) > 0;
        };
        // For rows other than "default" the window's file says KeepBackups=1, which would leave 1
        // file instead of the expected 2.
        QVERIFY(put(windowFile, where == QLatin1String("default") ? confText : QStringLiteral("[Files]\nKeepBackups=1\n")));
        QVERIFY(put(otherFile, confText));
        QStringList extra;
        if (where == QLatin1String("env"))
            env.insert(QStringLiteral("DORVIK_SETTINGS"), otherFile);
        if (where == QLatin1String("option"))
            extra << QStringLiteral("--settings") << otherFile;
        // Snapshot of the window's file, compared after the three runs to prove the command line
        // never wrote it.
        const QByteArray windowBefore = [&] { QFile f(windowFile); f.open(QIODevice::ReadOnly); return f.readAll(); }();

        int warnings = 0;
        for (int i = 0; i < 3; ++i) {
            // A base that changed since: each backup is a file of its own.
            QByteArray db = basesim::SampleDatabase::Build();
            // Each run changes one byte (0x1F000 = 0, 1, 2), so each backup differs from the
            // newest library file and adds a file of its own.
            db[0x1F000] = char(i);
            const QString dbFile = home.filePath(QStringLiteral("db%1.hex").arg(i));
            QVERIFY(WriteHex(dbFile, db, 0x20000));
            // A new simulator per run, loaded from that run's changed database file.
            NetSim sim({QStringLiteral("--db"), dbFile});
            QVERIFY(sim.waitReady());
            const Run r = Cli(QStringList{QStringLiteral("backup"), home.filePath(QStringLiteral("b%1.hex").arg(i)),
                                          QStringLiteral("--host"), sim.host()}
                                  + extra,
                              env);
            QVERIFY2(r.code == 0, r.err.constData());
            // Counted over all three runs; a run may also print it in a longer message, so
            // contains-style counting is used.
            warnings += int(r.err.count("not a whole number from 1 to 100000"));
        }
        const QDir library(home.filePath(QStringLiteral("data/Dorvik/backups")));
        QCOMPARE(library.entryList({QStringLiteral("*.hex")}, QDir::Files).size(), left);
        // Once per run that would have deleted.
        QCOMPARE(warnings, warned ? 3 : 0);
        QFile f(windowFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), windowBefore);
        // The command line must not create an .ini settings file beside the window's .conf.
        QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("config/Dorvik/Dorvik.ini"))));
    }

    // A backup of a base unchanged since the newest library file adds no
    // file; it says since when, and the FILE named is written all the same.
    void unchangedBaseIsKeptOnce()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        // No --db, so the simulator serves its default database, the same for both runs.
        NetSim sim({});
        QVERIFY(sim.waitReady());
        QStringList files;
        for (int i = 0; i < 2; ++i) {
            files << home.filePath(QStringLiteral("b%1.hex").arg(i));
            const Run r = Cli({QStringLiteral("backup"), files.last(), QStringLiteral("--host"), sim.host()}, env);
            QVERIFY2(r.code == 0, r.err.constData());
            // Only the second backup reports the base as unchanged.
            QCOMPARE(r.err.contains("The base is unchanged since "), i == 1);
            int32_t length = 0;
            // The named file is written on both runs, even when the library adds nothing.
            QVERIFY(HexImageOf(files.last(), length) == basesim::SampleDatabase::Build());
        }
        const Run list = Cli({QStringLiteral("backups"), QStringLiteral("--json")}, env);
        // Any missing member yields an empty array, which fails the size check below.
        const QJsonArray backups = QJsonDocument::fromJson(list.out).object().value(QStringLiteral("backups")).toArray();
        QCOMPARE(backups.size(), 1);
        const QJsonObject o = backups[0].toObject();
        QCOMPARE(o.value(QStringLiteral("sightings")).toInt(), 2);
        // The two times are compared as text.
        QVERIFY(o.value(QStringLiteral("lastSeen")).toString() >= o.value(QStringLiteral("firstSeen")).toString());
        QFile kept(o.value(QStringLiteral("file")).toString());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QFile first(files[0]);
        QVERIFY(first.open(QIODevice::ReadOnly));
        // The one library file holds the same bytes as the first backup the user named.
        QCOMPARE(kept.readAll(), first.readAll());
    }

    // A restore whose safety backup cannot be kept says so in lines of their
    // own: what happened, then the path and the system's reason.
    void safetyBackupFailureSaysWhy_data()
    {
        QTest::addColumn<bool>("chosenRecords");
        QTest::newRow("whole database") << false;
        QTest::newRow("chosen records") << true;
    }
    void safetyBackupFailureSaysWhy()
    {
        QFETCH(bool, chosenRecords);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // A file where the data folder should be: the library cannot be made.
        const QString blocker = home.filePath(QStringLiteral("data"));
        QFile(blocker).open(QIODevice::WriteOnly);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), blocker);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        const QString backup = home.filePath(QStringLiteral("backup.hex"));
        // A valid full backup to restore from, so the only failure is the safety backup.
        QVERIFY(WriteHex(backup, basesim::SampleDatabase::Build(), 0x20000));
        NetSim sim({});
        QVERIFY(sim.waitReady());
        QStringList args{QStringLiteral("restore"), backup, QStringLiteral("--host"), sim.host()};
        if (chosenRecords)
            args << QStringLiteral("--only") << QStringLiteral("engine:1");
        const Run r = Cli(args, env);
        // Exit code 1: the restore stops because the safety backup cannot be kept.
        QCOMPARE(r.code, 1);
        const QString err = QString::fromUtf8(r.err);
        QVERIFY2(!err.contains(QLatin1Char('\r')), qPrintable(err));
        // (A window message is one line on the command line, its lines told
        // apart as sentences.)
        const QString reason = QStringLiteral("Could not create the backup library folder %1/Dorvik/backups: Not a directory.\n")
                                   .arg(blocker);
        // With --only the reason follows on its own line; for a whole-database restore it follows
        // the same line after a space, e.g. "...to the base. Could not create...".
        QVERIFY2(err.contains(QStringLiteral("nothing was written to the base.") + (chosenRecords ? "\n" : " ") + reason),
                 qPrintable(err));
        // The system's reason appears once, not repeated by each layer that reports the failure.
        QCOMPARE(err.count(QStringLiteral("Not a directory")), 1);
    }

    // An engine cleared, an accessory, a switch and a route renamed since
    // the backup are put back from it over either link (after the safety
    // backup), and nothing else moves: the base then holds the backup byte
    // for byte, and a comparison of the two finds no difference.
    void partialRestore_data()
    {
        QTest::addColumn<bool>("network");
        QTest::newRow("serial line") << false;
        QTest::newRow("network module") << true;
    }
    void partialRestore()
    {
        QFETCH(bool, network);
        const QByteArray sample = basesim::SampleDatabase::Build();
        auto image = std::make_unique<ImageBytes>();
        // A copy of the sample in an ImageBytes, the form RecordMap reads.
        std::copy(sample.begin(), sample.end(), image->begin());
        const auto listed = RecordMap::EngineListOrder(*image);
        QVERIFY(listed.size() > 2);
        // The second engine in list order is used, which needs more than two listed engines.
        const int engine = listed[1];
        // The engine's name is read at offset 30 of its record, before the change, for the
        // expected "written:" line.
        const QString engineName =
            RecordMap::ReadString(*image, RecordMap::RecordAddress(RecordKind::Engine, engine) + 30);
        const int acc = 1;
        const QString accName = RecordMap::ReadString(*image, RecordMap::RecordAddress(RecordKind::Acc, acc) + 30);
        QVERIFY(!accName.isEmpty());

        QByteArray changed = sample;
        const int e = RecordMap::RecordAddress(RecordKind::Engine, engine);
        for (int i = 30; i <= 70; ++i) // name, road number, types: what a clear empties
            changed[e + i] = char(0xFF);
        // After the 0xFF fill, zero bytes at 30 and 62 make the strings starting there read as
        // empty.
        changed[e + 30] = 0;
        changed[e + 62] = 0;
        const int a = RecordMap::RecordAddress(RecordKind::Acc, acc);
        // Offset 30 starts the accessory's name (as read above), so this replaces its second
        // character with 'X'.
        changed[a + 31] = 'X';
        const int sw = 3, route = 2;
        changed[RecordMap::RecordAddress(RecordKind::Switch, sw) + 5] = 'X';
        changed[RecordMap::RecordAddress(RecordKind::Route, route) + 5] = 'X';
        const QString db = path(QStringLiteral("changed-%1.hex").arg(network));
        // The changed database is what the simulator starts from; the backup file below holds the
        // untouched sample.
        QVERIFY(WriteHex(db, changed, 0x20000));
        const QString backup = path(QStringLiteral("backup-%1.hex").arg(network));
        QVERIFY(WriteHex(backup, sample, 0x20000));

        const QString dump = path(QStringLiteral("partial-%1.bin").arg(network));
        NetSim sim({QStringLiteral("--db"), db, QStringLiteral("--dump-db"), dump, QStringLiteral("--response-delay"),
                    QStringLiteral("1")});
        QVERIFY(sim.waitReady());
        // The same restore runs over the network module or over the simulator's serial device,
        // chosen by the row.
        const QStringList link = network ? QStringList{QStringLiteral("--host"), sim.host()}
                                         : QStringList{QStringLiteral("--device"), sim.device()};
        // Four --only selectors, one per changed record; nothing outside them may be written.
        const Run r = Cli(QStringList{QStringLiteral("restore"), backup, QStringLiteral("--only"),
                                      QStringLiteral("engine:%1").arg(engine), QStringLiteral("--only"),
                                      QStringLiteral("accessories:%1").arg(acc), QStringLiteral("--only"),
                                      QStringLiteral("switch:%1").arg(sw), QStringLiteral("--only"),
                                      QStringLiteral("route:%1").arg(route)}
                          + link);
        QVERIFY2(r.code == 0, r.err.constData());
        // The safety backup is taken before anything is written, even for a partial restore.
        QVERIFY2(r.err.contains("safety backup of the base before the restore: "), r.err.constData());
        const QString out = QString::fromUtf8(r.out);
        QVERIFY2(out.contains(QStringLiteral("written: engine %1 \"%2\"\n").arg(engine).arg(engineName)),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("written: accessory %1 \"%2\"\n").arg(acc).arg(accName)),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("restored from %1, read back and checked.").arg(backup)), qPrintable(out));
        // Comparing the backup with the base over the same link: empty output means they hold the
        // same bytes.
        const Run diff = Cli(QStringList{QStringLiteral("diff"), backup, QStringLiteral("base")} + link);
        QVERIFY2(diff.code == 0, diff.out + diff.err);
        QCOMPARE(diff.out, QByteArray());
        QVERIFY(sim.stop());
        QFile f(dump);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The dump equals the sample exactly, so all four records came back and no other byte
        // moved.
        QVERIFY(f.readAll() == sample);
    }

    // A load lists the same texts a backup of the same base shows.
    void loadShowsWhatTheBackupHolds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("engines") << "engines";
        QTest::newRow("trains") << "trains";
        QTest::newRow("accessories") << "accessories";
        QTest::newRow("switches") << "switches";
        QTest::newRow("routes") << "routes";
        QTest::newRow("base") << "base";
    }
    void loadShowsWhatTheBackupHolds()
    {
        QFETCH(QString, kind);
        NetSim sim({});
        QVERIFY(sim.waitReady());
        const Run r = Cli({QStringLiteral("load"), kind, QStringLiteral("--json"), QStringLiteral("--host"), sim.host()});
        QVERIFY2(r.code == 0, r.err.constData());
        const QString sample = path(QStringLiteral("sample.hex"));
        // Written with the full image length, giving the same database as a file for "show" to
        // read.
        QVERIFY(WriteHex(sample, basesim::SampleDatabase::Build(), AppConst::ImageSize));
        const Run shown = Cli({QStringLiteral("show"), sample, kind, QStringLiteral("--json")});
        QVERIFY2(shown.code == 0, shown.err.constData());
        // The load reports the host it used as its "device".
        QCOMPARE(QJsonDocument::fromJson(r.out).object().value("device").toString(), sim.host());

        // The JSON member is named after the kind, e.g. "engines" or "base".
        const QByteArray key = kind == QLatin1String("base") ? QByteArray("base") : kind.toLatin1();
        auto texts = [&key](const QByteArray &json) {
            QStringList out;
            const QJsonObject doc = QJsonDocument::fromJson(json).object();
            QJsonArray list = doc.value(QLatin1String(key)).toArray();
            // "base" is a single object rather than an array, so it is wrapped as a one-element
            // list to compare the same way.
            if (list.isEmpty() && doc.value(QLatin1String(key)).isObject())
                list.append(doc.value(QLatin1String(key)));
            for (const QJsonValue &v : list) {
                const QJsonObject o = v.toObject();
                // Each entry becomes "number|name|roadNumber|secondString"; a missing member gives
                // 0 or an empty string in its place.
                out << QStringLiteral("%1|%2|%3|%4")
                           .arg(o.value("number").toInt())
                           .arg(o.value("name").toString(), o.value("roadNumber").toString(),
                                o.value("secondString").toString());
            }
            return out;
        };
        const QStringList got = texts(r.out);
        // Without this, two empty lists would compare equal and pass.
        QVERIFY(!got.isEmpty());
        QCOMPARE(got, texts(shown.out));
    }

    // Writes a module update and then an engine module over the network, and checks the module
    // image the simulator dumps.
    void moduleWrites()
    {
        const QString dump = path(QStringLiteral("module.bin"));
        NetSim sim({QStringLiteral("--dump-module"), dump});
        QVERIFY(sim.waitReady());
        QByteArray update(0x1000, '\0');
        // A known pattern: byte i is i*7 truncated to a char, e.g. i = 40 gives 280, stored as
        // 0x18.
        for (int i = 0; i < update.size(); ++i)
            update[i] = char(i * 7);
        const QString file = path(QStringLiteral("update.hx2"));
        // The update is 0x1000 bytes and the HEX file covers exactly that length.
        QVERIFY(WriteHex(file, update, 0x1000));
        Run r = Cli({QStringLiteral("update-module"), QStringLiteral("hx"), file, QStringLiteral("--host"), sim.host()});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY2(r.err.contains("Module successfully written!"), r.err.constData());
        r = Cli({QStringLiteral("engine-module"), QStringLiteral("--engine"), QStringLiteral("1"),
                 QStringLiteral("--host"), sim.host()});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY2(r.err.contains("Engine module successfully written!"), r.err.constData());
        // stdout names the host and the engine module's size of 353 bytes.
        QVERIFY2(r.out.startsWith(sim.host().toUtf8() + ": engine module of 353 bytes"), r.out.constData());
        QVERIFY(sim.stop());
        QFile f(dump);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray module = f.readAll();
        // The engine module went over the first 353 bytes of the update.
        QCOMPARE(module.mid(384, 0x1000 - 384), update.mid(384));
        // The first 16 bytes must hold a zero byte, and the 11 bytes at 16 must read "DVK
        // created".
        QVERIFY(module.left(16).contains('\0'));
        QCOMPARE(module.mid(16, 11), QByteArray("DVK created"));
    }

    // A module that puts a lone hex digit of noise in front of every
    // answer, in the answer's own segment (and, split, in a segment of its
    // own with the start of the answer): every answer is still taken, and
    // the backup holds the base's database byte for byte.
    void strayDigitBeforeEveryAnswer_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::newRow("in the answer's segment") << QStringList{"--net-fault", "stray-digit"};
        QTest::newRow("split across segments")
            << QStringList{"--net-fault", "stray-digit", "--net-fault", "split"};
    }
    void strayDigitBeforeEveryAnswer()
    {
        QFETCH(QStringList, simArgs);
        NetSim sim(simArgs);
        QVERIFY(sim.waitReady());
        // A load first, then a full backup, both through the same noisy simulator.
        Run r = Cli({QStringLiteral("load"), QStringLiteral("engines"), QStringLiteral("--host"), sim.host()});
        QVERIFY2(r.code == 0, r.err.constData());
        // The data tag names the file, with spaces replaced by dashes, e.g.
        // stray-split-across-segments.hex.
        const QString backup = path(QStringLiteral("stray-%1.hex").arg(QTest::currentDataTag()).replace(' ', '-'));
        r = Cli({QStringLiteral("backup"), backup, QStringLiteral("--host"), sim.host()});
        QVERIFY2(r.code == 0, r.err.constData());
        int32_t length = 0;
        QVERIFY(HexImageOf(backup, length) == basesim::SampleDatabase::Build());
        // The HEX file also covers the whole image, not just a leading part.
        QCOMPARE(length, int32_t(AppConst::ImageSize));
    }

    // Each row gives the simulator's fault options, the command, the expected exit code and a text
    // stderr must contain; --host is appended in the test.
    void failures_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QStringList>("cliArgs");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("err");
        QTest::newRow("module always refusing")
            << QStringList{"--net-fault", "fail-status"} << QStringList{"load", "base"} << 1
            << "dorvik-cli load: Error - Read failed";
        QTest::newRow("silent module")
            << QStringList{"--net-fault", "silent"} << QStringList{"load", "base"} << 1
            << "dorvik-cli load: Error - No response from base";
        QTest::newRow("connection cut")
            << QStringList{"--net-fault", "cut:3"} << QStringList{"load", "switches"} << 1
            << "dorvik-cli load: Error - No response from base";
        QTest::newRow("mute module: no sign of life")
            << QStringList{"--net-fault", "mute"} << QStringList{"ping"} << 1 << "dorvik-cli ping: Base: Not detected";
        // A healthy ping must succeed, print nothing matching on stderr (the empty text always
        // matches), and print "Base: Connected".
        QTest::newRow("ping") << QStringList{} << QStringList{"ping"} << 0 << "";
        QTest::newRow("low speed is serial")
            << QStringList{} << QStringList{"ping", "--low-speed"} << 2 << "--low-speed is for the serial line";
    }
    void failures()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(QStringList, cliArgs);
        QFETCH(int, code);
        QFETCH(QString, err);
        NetSim sim(simArgs);
        QVERIFY(sim.waitReady());
        // Every row goes over the network, so --host is always added here.
        const Run r = Cli(cliArgs + QStringList{QStringLiteral("--host"), sim.host()});
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(err.toUtf8()), r.err.constData());
        // Only the successful ping row checks stdout.
        if (code == 0)
            QCOMPARE(r.out, QByteArray("Base: Connected\n"));
    }

    void nobodyListening()
    {
        // A port of 127.0.0.1 we know to be free: one a server just gave back.
        QTcpServer server;
        // Port 0 lets the system pick a free port; closing the server right after leaves that port
        // with nobody listening.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const QString host = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
        server.close();
        const Run r = Cli({QStringLiteral("backup"), path(QStringLiteral("none.hex")), QStringLiteral("--host"), host});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("dorvik-cli backup: cannot connect to %1 (Connection refused)").arg(host).toUtf8()),
                 r.err.constData());
        // A backup that cannot connect must not leave a file behind.
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("none.hex"))));
    }

    void moduleTakenBackByAnotherProgram()
    {
        // The module serves one client and drops every connection this
        // program makes right after accepting it, as when a Dorvik window
        // keeps taking it back: the command gives up at the first drop
        // rather than cutting into the window's work with every retry.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const QString host = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
        int accepted = 0;
        connect(&server, &QTcpServer::newConnection, this, [&server, &accepted] {
            // Every pending connection is counted, then closed at once, so the client sees each
            // connection dropped right after it was accepted.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                ++accepted;
                s->close();
                s->deleteLater();
            }
        });
        QProcess p;
        p.setProgram(Bin("dorvik-cli"));
        p.setArguments({QStringLiteral("load"), QStringLiteral("engines"), QStringLiteral("--host"), host});
        QEventLoop loop;
        // The loop ends when the program finishes or when the CommandMs timer fires, whichever
        // comes first.
        connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(SimProgram::CommandMs, &loop, &QEventLoop::quit);
        p.start();
        loop.exec();
        // If the timer ended the loop, the program is still running and this check fails: it must
        // give up by itself.
        QCOMPARE(p.state(), QProcess::NotRunning);
        const QByteArray err = p.readAllStandardError();
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(err.contains(QStringLiteral("dorvik-cli load: the module at %1 dropped this connection right after "
                                             "accepting it; it serves one client, and another program (a Dorvik "
                                             "window?) keeps taking it back.")
                                  .arg(host)
                                  .toUtf8()),
                 err.constData());
        // One connection; a reconnect tick that fell between the drop and
        // its notice may have made a second.
        QVERIFY2(accepted >= 1 && accepted <= 2, qPrintable(QString::number(accepted)));
    }

    // Usage errors found from the arguments alone, so no simulator is started.
    void hostTextChecked_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("err");
        // Port 0 is outside 1..65535 and is rejected before any connection is tried.
        QTest::newRow("port out of range") << QStringList{"ping", "--host", "127.0.0.1:0"}
                                           << "--host takes ADDR or ADDR:PORT with a port from 1 to 65535, not '127.0.0.1:0'";
        // --host and --device together name two links, and only one may be given.
        QTest::newRow("two lines") << QStringList{"ping", "--host", "127.0.0.1", "--device", "/dev/null"}
                                   << "give one of --device PATH, --port N or --host ADDR[:PORT]";
    }
    void hostTextChecked()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, err);
        const Run r = Cli(args);
        // Exit code 2 marks a usage error, as distinct from the 1 of a failed command.
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(err.toUtf8()), r.err.constData());
    }
};

// A test main with a core application and no GUI; its event loop delivers the QProcess and
// QTcpServer signals used above.
QTEST_GUILESS_MAIN(tst_clinet)
#include "tst_clinet.moc"
