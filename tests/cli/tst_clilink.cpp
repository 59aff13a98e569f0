// SPDX-License-Identifier: GPL-3.0-or-later
// dorvik-cli's link commands end to end: the real program on a real
// pseudo-terminal against dorvik-basesim, unpaced and answering after its
// least processing delay, so a full backup takes about as long as the
// program's own turnaround of 1024 rounds.

#include "IntelHex.h"
#include "SampleBackup.h"
#include "SampleDatabase.h"
#include "TestEnv.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QtTest>
#include <memory>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int StartMs = 20000;
constexpr int CommandMs = 240000;

QString Bin(const char *name)
{
    return QDir(TestEnv::binDir()).filePath(QLatin1String(name));
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The bytes of an Intel HEX file as the core's reader sees them.
QByteArray HexImageOf(const QString &path, int32_t &length)
{
    QFile f(path);
    length = -1;
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    auto image = std::make_unique<ImageBytes>();
    image->fill(AppConst::Erased);
    const IntelHex::ReadResult r = IntelHex::Read(f, *image, length);
    if (!r.ok)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(image->data()), int(image->size()));
}

// dorvik-basesim on its own pseudo-terminal, reachable through `link`,
// answering after 1 ms unless `extra` says otherwise.
class Sim {
public:
    Sim(const QString &link, const QStringList &extra)
        : m_link(link)
    {
        m_process.setProgram(Bin("dorvik-basesim"));
        QStringList args{QStringLiteral("--link"), link, QStringLiteral("--verbose")};
        if (!extra.contains(QStringLiteral("--response-delay")))
            args << QStringLiteral("--response-delay") << QStringLiteral("1");
        m_process.setArguments(args + extra);
        // Into a file: a log longer than the pipe holds (a restore with its
        // safety backup and read-back) would otherwise stall the model on
        // its next line while nobody reads.
        m_process.setStandardErrorFile(link + QStringLiteral(".log"));
        m_process.start();
    }
    ~Sim() { stop(); }

    // Ready once its first line (the terminal's path) is out.
    bool waitReady()
    {
        QElapsedTimer t;
        t.start();
        while (!m_process.canReadLine() && t.elapsed() < StartMs) {
            if (!m_process.waitForReadyRead(200) && m_process.state() == QProcess::NotRunning)
                return false;
        }
        return m_process.canReadLine() && QFileInfo::exists(m_link);
    }

    // The model's log so far (--verbose goes to stderr).
    QString log()
    {
        QFile f(m_link + QStringLiteral(".log"));
        if (f.open(QIODevice::ReadOnly))
            m_log = QString::fromUtf8(f.readAll());
        return m_log;
    }

    // Waits until the log holds `text` after position `from`.
    bool waitForLog(const QString &text, int from = 0, int timeoutMs = StartMs)
    {
        QElapsedTimer t;
        t.start();
        while (log().indexOf(text, from) < 0) {
            if (t.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(100);
        }
        return true;
    }

    // SIGTERM makes it write its dumps; true when it ended cleanly.
    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
        m_process.terminate();
        if (!m_process.waitForFinished(StartMs)) {
            m_process.kill();
            m_process.waitForFinished(StartMs);
            return false;
        }
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

private:
    QString m_link;
    QProcess m_process;
    QString m_log;
};

struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

Run Finish(QProcess &p)
{
    Run r;
    if (!p.waitForFinished(CommandMs) || p.exitStatus() != QProcess::NormalExit) {
        p.kill();
        p.waitForFinished(StartMs);
        return r; // a crash or hang leaves code -1
    }
    r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The terminal settings of `path` back to 9600 baud.
bool ResetLineRate(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    termios tio{};
    const bool ok = ::tcgetattr(fd, &tio) == 0 && ::cfsetispeed(&tio, B9600) == 0 && ::cfsetospeed(&tio, B9600) == 0
                    && ::tcsetattr(fd, TCSANOW, &tio) == 0;
    ::close(fd);
    return ok;
}

Run Cli(const QStringList &args)
{
    QProcess p;
    p.setProgram(Bin("dorvik-cli"));
    p.setArguments(args);
    p.start();
    return Finish(p);
}

} // namespace

class tst_clilink : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // The simulator's database as a backup file.
    QString samplePath() const
    {
        return WriteSampleBackup(path(QStringLiteral("sample.hex")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFileInfo(Bin("dorvik-cli")).isExecutable(), "dorvik-cli not built");
        QVERIFY2(QFileInfo(Bin("dorvik-basesim")).isExecutable(), "dorvik-basesim not built");
    }

    // A backup holds the simulator's database byte for byte; a restore of a
    // changed, shorter backup leaves the base holding exactly its bytes over
    // exactly its extent.
    void backupThenRestore()
    {
        const QString link = path(QStringLiteral("com1"));
        const QString dump = path(QStringLiteral("after.bin"));
        Sim sim(link, {QStringLiteral("--dump-db"), dump});
        QVERIFY(sim.waitReady());

        const QString backup = path(QStringLiteral("backup.hex"));
        Run r = Cli({QStringLiteral("backup"), backup, QStringLiteral("--device"), link});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY2(r.err.contains("Database successfully saved!"), r.err.constData());
        int32_t length = 0;
        const QByteArray sample = basesim::SampleDatabase::Build();
        const QByteArray saved = HexImageOf(backup, length);
        QCOMPARE(length, int32_t(AppConst::ImageSize));
        QVERIFY(saved == sample);

        // The first 64 blocks changed, and only those in the file.
        constexpr int Extent = 0x2000;
        auto changed = std::make_unique<ImageBytes>();
        changed->fill(AppConst::Erased);
        for (int i = 0; i < Extent; ++i)
            (*changed)[i] = static_cast<uint8_t>(~static_cast<uint8_t>(sample[i]) ^ (i & 0x7F));
        const QString restore = path(QStringLiteral("changed.hex"));
        {
            QFile f(restore);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(IntelHex::EncodeImage(*changed, Extent));
        }
        r = Cli({QStringLiteral("restore"), restore, QStringLiteral("--device"), link});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY2(r.err.contains("Database successfully restored!"), r.err.constData());

        QVERIFY(sim.stop());
        const QByteArray held = ReadFile(dump);
        QCOMPARE(held.size(), sample.size());
        QVERIFY(held.left(Extent) == QByteArray(reinterpret_cast<const char *>(changed->data()), Extent));
        QVERIFY(held.mid(Extent) == sample.mid(Extent));
    }

    // A restore keeps what the base held in the backup library and reads
    // back what it wrote: a base that drops one write fails the restore with
    // the range named, the next restore passes, and `backups` lists both
    // safety backups newest first. Left out for one run, neither happens.
    void restoreKeepsASafetyBackupAndReadsBack()
    {
        const QString data = path(QStringLiteral("xdg-data"));
        const QByteArray before = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.toLocal8Bit());
        const QString link = path(QStringLiteral("com-safe"));
        const QString dump = path(QStringLiteral("safe-after.bin"));
        Sim sim(link, {QStringLiteral("--dump-db"), dump, QStringLiteral("--drop-write"), QStringLiteral("0x2010")});
        QVERIFY(sim.waitReady());

        const QByteArray sample = basesim::SampleDatabase::Build();
        auto changed = std::make_unique<ImageBytes>();
        for (int i = 0; i < AppConst::ImageSize; ++i)
            (*changed)[i] = static_cast<uint8_t>(sample[i] ^ 0x5A);
        const QString file = path(QStringLiteral("safe.hex"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(IntelHex::EncodeImage(*changed, AppConst::ImageSize));
        }
        Run r = Cli({QStringLiteral("restore"), file, QStringLiteral("--device"), link});
        QCOMPARE(r.code, 1);
        const QString err = QString::fromUtf8(r.err);
        QVERIFY2(err.contains(QStringLiteral("The base does not hold what was written at 0x02000\u20130x0207F; "
                                             "run the restore again.")),
                 r.err.constData());
        QVERIFY2(err.contains(QStringLiteral("safety backup of the base before the restore: ") + data), r.err.constData());

        r = Cli({QStringLiteral("restore"), file, QStringLiteral("--device"), link});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY2(r.out.contains("131072 bytes restored to the base, read back and verified"), r.out.constData());

        r = Cli({QStringLiteral("backups"), QStringLiteral("--json")});
        QVERIFY2(r.code == 0, r.err.constData());
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(doc.value(QStringLiteral("library")).toString(), data + QStringLiteral("/Dorvik/backups"));
        const QJsonArray list = doc.value(QStringLiteral("backups")).toArray();
        QCOMPARE(list.size(), 2);
        for (const QJsonValue &v : list) {
            const QJsonObject o = v.toObject();
            QCOMPARE(o.value(QStringLiteral("kind")).toString(), QStringLiteral("before-restore"));
            QCOMPARE(o.value(QStringLiteral("imageLength")).toInt(), AppConst::ImageSize);
            QVERIFY(o.value(QStringLiteral("readable")).toBool());
            const QString date = o.value(QStringLiteral("date")).toString();
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")).match(date).hasMatch(),
                     qPrintable(date));
        }
        // The older one is the base before anything was written.
        int32_t length = 0;
        QVERIFY(HexImageOf(list[1].toObject().value(QStringLiteral("file")).toString(), length) == sample);
        const QString newest = list[0].toObject().value(QStringLiteral("file")).toString();
        QVERIFY(list[0].toObject().value(QStringLiteral("date")).toString()
                >= list[1].toObject().value(QStringLiteral("date")).toString());

        r = Cli({QStringLiteral("backups")});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY2(r.out.contains("before restore") && r.out.indexOf(newest.toUtf8()) >= 0, r.out.constData());

        // Both left out: nothing more in the library.
        r = Cli({QStringLiteral("restore"), file, QStringLiteral("--device"), link, QStringLiteral("--no-safety-backup"),
                 QStringLiteral("--no-verify")});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY(!r.out.contains("verified"));
        QVERIFY(!r.err.contains("safety backup"));
        r = Cli({QStringLiteral("backups"), QStringLiteral("--json")});
        QCOMPARE(QJsonDocument::fromJson(r.out).object().value(QStringLiteral("backups")).toArray().size(), 2);

        QVERIFY(sim.stop());
        QVERIFY(ReadFile(dump) == QByteArray(reinterpret_cast<const char *>(changed->data()), AppConst::ImageSize));
        qputenv("XDG_DATA_HOME", before);
    }

    // backup --library, as a timer runs it: silent on success (a second
    // run of an unchanged base adds no file and says nothing either); one
    // line and exit 1 when no base answers or another program holds the port.
    void libraryBackupIsQuietUnlessItFails()
    {
        const QString data = path(QStringLiteral("xdg-data-timer"));
        const QByteArray before = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.toLocal8Bit());
        const QString folder = data + QStringLiteral("/Dorvik/backups");
        {
            const QString link = path(QStringLiteral("com-timer"));
            Sim sim(link, {});
            QVERIFY(sim.waitReady());
            for (int run = 0; run < 2; ++run) {
                Run r = Cli({QStringLiteral("backup"), QStringLiteral("--library"), QStringLiteral("--device"), link});
                QVERIFY2(r.code == 0, r.err.constData());
                QVERIFY2(r.out.isEmpty() && r.err.isEmpty(), (r.out + r.err).constData());
            }
            // The timer's way: the line from the settings file's [Backup];
            // none there is one line and exit 1, not a usage error.
            const QString conf = path(QStringLiteral("timer.conf"));
            qputenv("DORVIK_SETTINGS", conf.toLocal8Bit());
            for (const QString &section : {QStringLiteral("[Backup]\nDevice=") + link + QLatin1Char('\n'),
                                           QStringLiteral("[Backup]\n"),
                                           QStringLiteral("[Backup]\nPort=2\nDevice=") + link + QLatin1Char('\n')}) {
                QFile f(conf);
                QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(section.toUtf8());
                f.close();
                const bool named = !section.contains(QLatin1String("Port")) && section.contains(QLatin1String("Device"));
                Run r = Cli({QStringLiteral("backup"), QStringLiteral("--library")});
                QCOMPARE(r.code, named ? 0 : 1);
                QVERIFY2(r.out.isEmpty() && r.err.count('\n') == (named ? 0 : 1), r.err.constData());
                if (!named)
                    QVERIFY2(r.err.contains("[Backup]"), r.err.constData());
            }
            qunsetenv("DORVIK_SETTINGS");
            const QStringList files = QDir(folder).entryList({QStringLiteral("*-backup.hex")}, QDir::Files);
            QCOMPARE(files.size(), 1);
            int32_t length = 0;
            QVERIFY(HexImageOf(folder + QLatin1Char('/') + files[0], length) == basesim::SampleDatabase::Build());

            // The port held by another program, as the window holds it: a
            // backup of its own, which tells (--verbose) once it has the port.
            QProcess holder;
            holder.setProgram(Bin("dorvik-cli"));
            holder.setArguments({QStringLiteral("backup"), QStringLiteral("--library"), QStringLiteral("--device"), link,
                                 QStringLiteral("--verbose")});
            holder.setReadChannel(QProcess::StandardError);
            holder.start();
            QVERIFY(holder.waitForReadyRead(10000));
            Run r = Cli({QStringLiteral("backup"), QStringLiteral("--library"), QStringLiteral("--device"), link});
            QVERIFY(holder.waitForFinished(60000));
            QCOMPARE(r.code, 1);
            QVERIFY2(r.out.isEmpty() && r.err.count('\n') == 1, r.err.constData());
            QVERIFY2(r.err.startsWith("dorvik-cli backup: ") && r.err.contains(link.toUtf8()), r.err.constData());
            QVERIFY(sim.stop());
        }
        {
            const QString link = path(QStringLiteral("com-timer-silent"));
            Sim sim(link, {QStringLiteral("--fault"), QStringLiteral("silent")});
            QVERIFY(sim.waitReady());
            Run r = Cli({QStringLiteral("backup"), QStringLiteral("--library"), QStringLiteral("--device"), link});
            QCOMPARE(r.code, 1);
            QVERIFY2(r.out.isEmpty() && r.err == "dorvik-cli backup: Error - No response from base\n",
                     r.err.constData());
            QVERIFY(sim.stop());
        }
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.hex")}, QDir::Files).size(), 1);
        qputenv("XDG_DATA_HOME", before);
    }

    // A base update module keeps the base's database in the library before
    // the module is written; --no-safety-backup leaves it out, and a handheld
    // update never takes one.
    void baseUpdateKeepsASafetyBackup()
    {
        const QString data = path(QStringLiteral("xdg-data-update"));
        const QByteArray before = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.toLocal8Bit());
        const QString link = path(QStringLiteral("com-update"));
        const QString dump = path(QStringLiteral("update-module.bin"));
        Sim sim(link, {QStringLiteral("--dump-module"), dump});
        QVERIFY(sim.waitReady());
        auto update = std::make_unique<ImageBytes>();
        update->fill(0xFF);
        for (int i = 0; i < 0x1000; ++i)
            (*update)[i] = uint8_t(i * 7);
        const QString file = path(QStringLiteral("update.bas2"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(IntelHex::EncodeImage(*update, 0x1000));
        }
        Run r = Cli({QStringLiteral("update-module"), QStringLiteral("base"), file, QStringLiteral("--device"), link});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY2(r.err.contains(("safety backup of the base before the update: " + data).toUtf8()), r.err.constData());
        r = Cli({QStringLiteral("backups"), QStringLiteral("--json")});
        QJsonArray list = QJsonDocument::fromJson(r.out).object().value(QStringLiteral("backups")).toArray();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("before-update"));
        int32_t length = 0;
        QVERIFY(HexImageOf(list[0].toObject().value(QStringLiteral("file")).toString(), length)
                == basesim::SampleDatabase::Build());

        for (const QStringList &args : {QStringList{QStringLiteral("base"), file, QStringLiteral("--no-safety-backup")},
                                        QStringList{QStringLiteral("hx"), file}}) {
            r = Cli(QStringList{QStringLiteral("update-module")} + args + QStringList{QStringLiteral("--device"), link});
            QVERIFY2(r.code == 0, r.err.constData());
            QVERIFY2(!r.err.contains("safety backup"), r.err.constData());
        }
        r = Cli({QStringLiteral("backups"), QStringLiteral("--json")});
        list = QJsonDocument::fromJson(r.out).object().value(QStringLiteral("backups")).toArray();
        QCOMPARE(list.size(), 1);

        QVERIFY(sim.stop());
        QVERIFY(ReadFile(dump).left(0x1000) == QByteArray(reinterpret_cast<const char *>(update->data()), 0x1000));
        qputenv("XDG_DATA_HOME", before);
    }

    // A backup with one data line missing, or with no data at all, is
    // refused before anything goes to the base: the gap would reach the base
    // as 0xFF. check lists the gap; the update module takes such a file.
    void restoreRefusesAFileThatWouldWriteWhatItDoesNotHold_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("a line missing") << "hole" << "Aborted - no data at addresses 01A40 to 01A4F";
        QTest::newRow("no data at all") << "empty" << "The file holds no data: nothing was restored.";
    }
    void restoreRefusesAFileThatWouldWriteWhatItDoesNotHold()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QString link = path(QStringLiteral("com-hole-") + kind);
        Sim sim(link, {});
        QVERIFY(sim.waitReady());
        const QString file = path(QStringLiteral("damaged-") + kind + QStringLiteral(".hex"));
        {
            auto image = std::make_unique<ImageBytes>();
            const QByteArray db = basesim::SampleDatabase::Build();
            std::copy(db.begin(), db.end(), image->begin());
            QByteArray text = IntelHex::EncodeImage(*image, kind == QLatin1String("hole") ? AppConst::ImageSize : 0);
            if (kind == QLatin1String("hole")) {
                const int at = int(text.indexOf("\r\n:101A4000")) + 2;
                text.remove(at, text.indexOf("\r\n", at) + 2 - at);
            }
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
        if (kind == QLatin1String("hole")) {
            const Run checked = Cli({QStringLiteral("check"), file});
            QCOMPARE(checked.code, 0);
            QVERIFY2(checked.out.contains("gap: no data at 0x01A40 to 0x01A4F"), checked.out.constData());
        }

        const int logAt = int(sim.log().size());
        const Run r = Cli({QStringLiteral("restore"), file, QStringLiteral("--device"), link});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
        QVERIFY2(r.err.contains("nothing was restored"), r.err.constData());
        QVERIFY2(!r.err.contains("successfully"), r.err.constData());
        QVERIFY2(r.err.contains("the base was not contacted"), r.err.constData());
        // Refused before the port was opened: the base heard nothing at all.
        const QString log = sim.log().mid(logAt);
        QVERIFY2(log.isEmpty(), qPrintable(log));
    }

    // load prints what show prints for a backup of the same database.
    void loadEnginesAsJson()
    {
        const QString link = path(QStringLiteral("com-load"));
        const QString dump = path(QStringLiteral("load.hex"));
        Sim sim(link, {QStringLiteral("--dump-db"), dump});
        QVERIFY(sim.waitReady());
        const Run loaded = Cli({QStringLiteral("load"), QStringLiteral("engines"), QStringLiteral("--json"),
                                QStringLiteral("--device"), link});
        QVERIFY2(loaded.code == 0, loaded.err.constData());
        QVERIFY(sim.stop());

        const Run shown = Cli({QStringLiteral("show"), dump, QStringLiteral("engines"), QStringLiteral("--json")});
        QCOMPARE(shown.code, 0);
        QJsonParseError error;
        const QJsonObject fromBase = QJsonDocument::fromJson(loaded.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonObject fromFile = QJsonDocument::fromJson(shown.out).object();
        QCOMPARE(fromBase.value(QStringLiteral("device")).toString(), link);
        const QJsonArray engines = fromBase.value(QStringLiteral("engines")).toArray();
        QVERIFY(engines.size() >= 2);
        QCOMPARE(engines, fromFile.value(QStringLiteral("engines")).toArray());
        QCOMPARE(fromBase.value(QStringLiteral("engineList")).toArray(),
                 fromFile.value(QStringLiteral("engineList")).toArray());
    }

    // --log FILE: the link's debug text (what --verbose echoes), stamped
    // line by line, and nothing else: no status lines, no messages.
    void logWritesTheLinksDebugText()
    {
        const QString link = path(QStringLiteral("com-log"));
        const QString logFile = path(QStringLiteral("load.log"));
        Sim sim(link, {});
        QVERIFY(sim.waitReady());
        const Run r = Cli({QStringLiteral("load"), QStringLiteral("base"), QStringLiteral("--device"), link,
                           QStringLiteral("--log"), logFile});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY(!r.err.contains("CORVANE BASE UNLOCKED")); // not echoed without --verbose
        QFile file(logFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        static const QRegularExpression stamp(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
        for (const QString &line : lines)
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
        QVERIFY(text.contains(QStringLiteral("CORVANE BASE UNLOCKED!")));
        QVERIFY(text.contains(QStringLiteral("r - done")));
        QVERIFY(!text.contains(QStringLiteral("Status:")));
        QVERIFY(!text.contains(QLatin1Char('\r')));
    }

    void logToAnUnwritablePlaceFailsBeforeTheBase()
    {
        const Run r = Cli({QStringLiteral("ping"), QStringLiteral("--device"), path(QStringLiteral("no-such-tty")),
                           QStringLiteral("--log"), path(QStringLiteral("no/such/folder/x.log"))});
        QCOMPARE(r.code, 1);
        QVERIFY2(QString::fromUtf8(r.err).startsWith(QStringLiteral("dorvik-cli ping: cannot write the log ")),
                 r.err.constData());
    }

    void outcomes_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("shown"); // on stdout for 0, on stderr otherwise
        QTest::addColumn<QString>("neverInLog"); // what the base must not have done
        const QStringList none;
        const QStringList silent{QStringLiteral("--fault"), QStringLiteral("silent")};
        QTest::newRow("ping answered") << none << QStringList{"ping"} << 0 << "Base: Connected" << "";
        QTest::newRow("ping silent base") << silent << QStringList{"ping"} << 1 << "Base: Not detected" << "";
        // Looked for at 57600 too, before the advice to switch it off and on.
        QTest::newRow("backup silent base") << silent << QStringList{"backup", "OUT"} << 1
                                            << "The base answered neither at 9600 nor at 57600 baud. "
                                               "Switch the base off and on, then try again."
                                            << "";
        QTest::newRow("base record at low speed") << none << QStringList{"load", "base", "--low-speed"} << 0
                                                  << "Read from the base on" << "now at 57600 baud";
        QTest::newRow("flow control refused")
            << QStringList{"--fault", "refuse-flow-control"} << QStringList{"load", "base"} << 1
            << "Communication error - Flow control failed" << "command 0x07";
        QTest::newRow("no memory module") << QStringList{"--fault", "no-module"}
                                          << QStringList{"engine-module", "--engine", "1", "--from", "SAMPLE"} << 1
                                          << "Module write failed!" << "";
    }

    void outcomes()
    {
        QFETCH(QStringList, faults);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, shown);
        QFETCH(QString, neverInLog);
        const QString link = path(QStringLiteral("com-%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')));
        const QString out = path(QStringLiteral("never.hex"));
        const QString sample = samplePath();
        QVERIFY(!sample.isEmpty());
        args.replaceInStrings(QStringLiteral("OUT"), out);
        args.replaceInStrings(QStringLiteral("SAMPLE"), sample);

        Sim sim(link, faults);
        QVERIFY(sim.waitReady());
        const Run r = Cli(args + QStringList{QStringLiteral("--device"), link});
        QCOMPARE(r.code, code);
        const QString text = QString::fromUtf8(code == 0 ? r.out : r.err);
        QVERIFY2(text.contains(shown), qPrintable(QString::fromUtf8(r.out + r.err)));
        QVERIFY(!QFileInfo::exists(out));
        if (!neverInLog.isEmpty())
            QVERIFY2(!sim.log().contains(neverInLog), qPrintable(sim.log()));
    }

    // The module that reaches the base is the one the offline command
    // compiles from the same engines, whether they come from the base (read
    // first) or from a backup.
    void engineModuleToBase_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<bool>("fromBackup");
        QTest::newRow("all, engines read from the base") << QStringList{"--all"} << false;
        QTest::newRow("one engine, from a backup") << QStringList{"--engine", "7"} << true;
    }

    void engineModuleToBase()
    {
        QFETCH(QStringList, selection);
        QFETCH(bool, fromBackup);
        const QString sample = samplePath();
        QVERIFY(!sample.isEmpty());
        const QString expected = path(QStringLiteral("expected-%1.bin").arg(fromBackup));
        const Run offline = Cli(QStringList{QStringLiteral("engine-module"), QStringLiteral("--from"), sample}
                                + selection + QStringList{QStringLiteral("--output"), expected});
        QCOMPARE(offline.code, 0);
        const QByteArray module = ReadFile(expected);
        QVERIFY(module.size() > 128);

        const QString link = path(QStringLiteral("com-module-%1").arg(fromBackup));
        const QString dump = path(QStringLiteral("module-%1.bin").arg(fromBackup));
        Sim sim(link, {QStringLiteral("--dump-module"), dump});
        QVERIFY(sim.waitReady());
        QStringList args = QStringList{QStringLiteral("engine-module")} + selection;
        if (fromBackup)
            args << QStringLiteral("--from") << sample;
        const Run r = Cli(args + QStringList{QStringLiteral("--device"), link});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY2(r.err.contains("Engine module successfully written!"), r.err.constData());
        QVERIFY(sim.stop());
        const QByteArray written = ReadFile(dump);
        QVERIFY(written.size() >= module.size());
        QVERIFY(written.left(module.size()) == module);
        // Nothing past the module's last block was touched.
        const int whole = (int(module.size()) + 127) / 128 * 128;
        QVERIFY(written.mid(whole) == QByteArray(written.size() - whole, char(0xFF)));
    }

    // What the command line checks on its own comes before the base: a
    // file that cannot be written or read, a device that does not open, a
    // wrong command line. The base's log then holds nothing but the one
    // ping of a `ping` run afterwards as a marker: the base handles bytes in
    // the order they come, so anything the first command sent (even a ping
    // alone) would be logged before it. A marker that answers within a second
    // sent exactly one ping (the monitor's next one is due a second after
    // the open).
    void localChecksComeFirst_data()
    {
        QTest::addColumn<QStringList>("args");  // DIR: a private folder, LINK: the base's line
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("words"); // on stderr
        QTest::addColumn<bool>("contacted");

        const QString notContacted = QStringLiteral("the base was not contacted");
        QTest::newRow("a command that reaches the base") << QStringList{"load", "base", "--device", "LINK"} << 0
                                                         << QStringList{} << true;
        QTest::newRow("ping, device missing")
            << QStringList{"ping", "--device", "DIR/no-such-tty"} << 1
            << QStringList{"dorvik-cli ping: Could not open DIR/no-such-tty: No such file or directory"} << false;
        QTest::newRow("backup into a missing folder")
            << QStringList{"backup", "DIR/missing/backup.hex", "--device", "LINK"} << 1
            << QStringList{"cannot create DIR/missing/backup.hex", "No such file or directory",
                           "the folder DIR/missing does not exist", notContacted}
            << false;
        QTest::newRow("backup onto a folder") << QStringList{"backup", "DIR", "--device", "LINK"} << 1
                                              << QStringList{"cannot create DIR: Is a folder", notContacted} << false;
        QTest::newRow("restore, file missing")
            << QStringList{"restore", "DIR/none.hex", "--device", "LINK"} << 1
            << QStringList{"dorvik-cli restore: cannot open DIR/none.hex: No such file or directory",
                           "dorvik-cli restore: DIR/none.hex: nothing was restored", notContacted}
            << false;
        QTest::newRow("restore, not a HEX file")
            << QStringList{"restore", "DIR/garbage.hex", "--device", "LINK"} << 1
            << QStringList{"dorvik-cli restore: DIR/garbage.hex, line 1: Aborted - invalid hex file",
                           "nothing was restored", notContacted} << false;
        QTest::newRow("partial restore, unknown kind")
            << QStringList{"restore", "SAMPLE", "--only", "locos:3", "--device", "LINK"} << 2
            << QStringList{"--only takes engine, train, accessory, switch, route or base, not 'locos'"} << false;
        QTest::newRow("partial restore, number out of range")
            << QStringList{"restore", "SAMPLE", "--only", "engines", "--only", "route:4,100", "--device", "LINK"} << 2
            << QStringList{"route numbers are 0 to 99, not '100'"} << false;
        QTest::newRow("partial restore, base record other than 0")
            << QStringList{"restore", "SAMPLE", "--only", "base:1", "--device", "LINK"} << 2
            << QStringList{"the base has one record, 0, not '1'"} << false;
        QTest::newRow("partial restore, file missing")
            << QStringList{"restore", "DIR/none.hex", "--only", "engine:1", "--device", "LINK"} << 1
            << QStringList{"DIR/none.hex: No such file or directory", "nothing was restored", notContacted} << false;
        QTest::newRow("partial restore, not a HEX file")
            << QStringList{"restore", "DIR/garbage.hex", "--only", "switch", "--device", "LINK"} << 1
            << QStringList{"dorvik-cli restore: DIR/garbage.hex, line 1: Aborted - invalid hex file",
                           "nothing was restored", notContacted} << false;
        QTest::newRow("update module, file missing")
            << QStringList{"update-module", "base", "DIR/none.bas2", "--device", "LINK"} << 1
            << QStringList{"DIR/none.bas2: No such file or directory", "no module was written", notContacted}
            << false;
        QTest::newRow("update module, one empty data record")
            << QStringList{"update-module", "hx", "DIR/empty.hx2", "--device", "LINK"} << 1
            << QStringList{"The file holds no data: nothing was written to the memory module.",
                           "no module was written", notContacted}
            << false;
        QTest::newRow("update module, linear 0001 and an empty data record")
            << QStringList{"update-module", "base", "DIR/far-empty.bas2", "--device", "LINK"} << 1
            << QStringList{"The file holds no data: nothing was written to the memory module.",
                           "no module was written", notContacted}
            << false;
        QTest::newRow("engine module from a missing backup")
            << QStringList{"engine-module", "--all", "--from", "DIR/none.hex", "--device", "LINK"} << 1
            << QStringList{"DIR/none.hex: No such file or directory", notContacted} << false;
        QTest::newRow("engine module to a file and to the base")
            << QStringList{"engine-module", "--all", "--from", "SAMPLE", "--output", "DIR/m.bin", "--device", "LINK"}
            << 2 << QStringList{"--device does not go with --output"} << false;
    }

    void localChecksComeFirst()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QStringList, words);
        QFETCH(bool, contacted);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile garbage(dir.filePath(QStringLiteral("garbage.hex")));
        QVERIFY(garbage.open(QIODevice::WriteOnly) && garbage.write("not a hex file\n") > 0);
        garbage.close();
        // A data record with no data bytes stores nothing, wherever it points.
        for (const auto &[name, text] : {std::pair{"empty.hx2", ":00010000FF\r\n:00000001FF\r\n"},
                                         std::pair{"far-empty.bas2", ":020000040001F9\r\n:0000000000\r\n:00000001FF\r\n"}}) {
            QFile f(dir.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(text) > 0);
        }
        const QString sample = samplePath();
        QVERIFY(!sample.isEmpty());
        const QString link = dir.filePath(QStringLiteral("com1"));
        Sim sim(link, {});
        QVERIFY(sim.waitReady());

        const auto place = [&](QStringList list) {
            list.replaceInStrings(QStringLiteral("DIR"), dir.path());
            list.replaceInStrings(QStringLiteral("LINK"), link);
            list.replaceInStrings(QStringLiteral("SAMPLE"), sample);
            return list;
        };
        const Run r = Cli(place(args));
        QCOMPARE(r.code, code);
        const QString err = QString::fromUtf8(r.err);
        for (const QString &w : place(words))
            QVERIFY2(err.contains(w), qPrintable(w + QStringLiteral(" missing in:\n") + err));
        if (code != 0)
            QVERIFY(r.out.isEmpty());
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("m.bin"))));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));

        QElapsedTimer markerTime;
        markerTime.start();
        const Run marker = Cli({QStringLiteral("ping"), QStringLiteral("--device"), link});
        const bool onePing = markerTime.elapsed() < 1000;
        QCOMPARE(marker.code, 0);
        // The marker's ping was answered, so everything before it was
        // handled; once the base has ended, its whole log is at hand.
        QVERIFY(sim.stop());
        const QStringList lines = sim.log().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const bool onlyPings = std::all_of(lines.begin(), lines.end(),
                                           [](const QString &l) { return l == QLatin1String("basesim: ping"); });
        // (On a machine too slow for the marker to answer within a second,
        // only traffic beyond pings is told apart.)
        const bool markerAlone = onlyPings && (!onePing || lines.size() == 1);
        QVERIFY2(markerAlone != contacted, qPrintable(sim.log()));
    }

    // Ctrl-C (or SIGTERM) half-way through a backup: nothing is written,
    // the base is locked again before the program ends, and the next
    // command finds it answering as usual.
    void interruptedBackup_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }

    void interruptedBackup()
    {
        QFETCH(int, signalNumber);
        const QString link = path(QStringLiteral("com-int-%1").arg(signalNumber));
        // The base's usual pace leaves the backup seconds to run when it is cut.
        Sim sim(link, {QStringLiteral("--response-delay"), QStringLiteral("20")});
        QVERIFY(sim.waitReady());

        const QString backup = path(QStringLiteral("cut-%1.hex").arg(signalNumber));
        QProcess cli;
        cli.setProgram(Bin("dorvik-cli"));
        cli.setArguments({QStringLiteral("backup"), backup, QStringLiteral("--device"), link});
        cli.start();
        QVERIFY(cli.waitForStarted());
        // Well into the transfer: the base has answered a few dozen reads.
        QVERIFY(sim.waitForLog(QStringLiteral("read type 2 at 0x01000"), 0, CommandMs));
        const int cutAt = int(sim.log().size());
        QCOMPARE(::kill(static_cast<pid_t>(cli.processId()), signalNumber), 0);
        const Run r = Finish(cli);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("dorvik-cli backup: Cancelled"), r.err.constData());
        QVERIFY(!QFileInfo::exists(backup));
        // The lock command went out before the program ended.
        QVERIFY2(sim.waitForLog(QStringLiteral("locked (command 0xF0)"), cutAt), qPrintable(sim.log().mid(cutAt)));
        QVERIFY(sim.log().indexOf(QStringLiteral("read type 2 at 0x1ff80"), cutAt) < 0);

        const Run next = Cli({QStringLiteral("load"), QStringLiteral("base"), QStringLiteral("--device"), link});
        QVERIFY2(next.code == 0, next.err.constData());
    }

    // A run killed with SIGKILL once the base talks 57600 (after command 7)
    // leaves it unlocked there, deaf to 9600, with a base that keeps the
    // line rate strictly and never locks itself. The next run brings it
    // back (command 6 at 57600, 0xF0 at 9600) and does its work; the base
    // is locked at 9600 afterwards.
    void baseLeftAt57600ByAKilledRun_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("backup") << QStringList{"backup", "OUT"};
        QTest::newRow("load") << QStringList{"load", "engines", "--json"};
        QTest::newRow("ping") << QStringList{"ping"};
    }

    void baseLeftAt57600ByAKilledRun()
    {
        QFETCH(QStringList, args);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const QString link = path(QStringLiteral("com-killed-%1").arg(tag));
        Sim sim(link, {QStringLiteral("--idle-relock"), QStringLiteral("0"), QStringLiteral("--response-delay"),
                       QStringLiteral("5")});
        QVERIFY(sim.waitReady());

        QProcess first;
        first.setProgram(Bin("dorvik-cli"));
        first.setArguments({QStringLiteral("backup"), path(QStringLiteral("killed-%1.hex").arg(tag)),
                            QStringLiteral("--device"), link});
        first.start();
        QVERIFY(first.waitForStarted());
        QVERIFY2(sim.waitForLog(QStringLiteral("now at 57600 baud"), 0, CommandMs), qPrintable(sim.log()));
        QCOMPARE(::kill(static_cast<pid_t>(first.processId()), SIGKILL), 0);
        QVERIFY(first.waitForFinished(StartMs));
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);
        // The killed program leaves 57600 in the pseudo-terminal's settings,
        // and the next one's port puts back what it found there when it
        // closes. A real line has sent the last command at its own rate by
        // then; the simulator judges bytes by the settings at the moment it
        // reads them, which under load can be after that. So the settings
        // go back to what a fresh line has.
        QVERIFY(ResetLineRate(link));
        const int cutAt = int(sim.log().size());

        const QString out = path(QStringLiteral("after-kill-%1.hex").arg(tag));
        args.replaceInStrings(QStringLiteral("OUT"), out);
        const Run r = Cli(args + QStringList{QStringLiteral("--device"), link});
        QVERIFY2(r.code == 0, qPrintable(QString::fromUtf8(r.err) + sim.log().mid(cutAt)));
        // The lock-down went out before the program ended; the base's log of
        // it may come a moment later.
        const int lastHigh = std::max(cutAt, int(sim.log().lastIndexOf(QStringLiteral("now at 57600 baud"))));
        QVERIFY2(sim.waitForLog(QStringLiteral("locked (command 0xF0)"), lastHigh), qPrintable(sim.log().right(2000)));
        const QString after = sim.log().mid(cutAt);
        if (tag == QLatin1String("backup")) {
            int32_t length = 0;
            QVERIFY(HexImageOf(out, length) == basesim::SampleDatabase::Build());
            QCOMPARE(length, int32_t(AppConst::ImageSize));
        } else if (tag == QLatin1String("load")) {
            const QJsonArray engines = QJsonDocument::fromJson(r.out).object().value("engines").toArray();
            QVERIFY2(!engines.isEmpty(), r.out.constData());
        } else {
            QCOMPARE(r.out, QByteArray("Base: Connected\n"));
        }
        // Back to 9600 through command 6 at 57600, and locked at the end.
        const int back = after.indexOf(QStringLiteral("command 0x06"));
        QVERIFY2(back >= 0, qPrintable(after));
        QVERIFY2(after.indexOf(QStringLiteral("now at 9600 baud"), back) > back, qPrintable(after));
        QVERIFY2(after.lastIndexOf(QStringLiteral("locked (command 0xF0)")) > after.lastIndexOf(QStringLiteral("unlocked")),
                 qPrintable(after));
        // And the next run meets a base at 9600 straight away.
        const Run again = Cli({QStringLiteral("load"), QStringLiteral("base"), QStringLiteral("--device"), link});
        QVERIFY2(again.code == 0, again.err.constData());
        QCOMPARE(sim.log().mid(cutAt + after.size()).count(QStringLiteral("command 0x06")), 1);
    }
};

QTEST_GUILESS_MAIN(tst_clilink)
#include "tst_clilink.moc"
