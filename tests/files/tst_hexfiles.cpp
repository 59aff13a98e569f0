// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackupLibrary.h"
#include "FileNumbers.h"
#include "HexFiles.h"
#include "HexText.h"
#include "IntelHex.h"
#include "RecordMap.h"
#include "ScriptedHost.h"
#include "Settings.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

// Registers FileKind with the meta-type system so it can be a QTest data column.
Q_DECLARE_METATYPE(HexFiles::FileKind)

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    // A marker instead of an empty array lets a comparison with expected content fail visibly when
    // the file is missing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // QVERIFY only returns from this helper; the failure is recorded, but the calling test keeps
    // running.
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), data.size());
}

// Seeded, so each seed gives the same content on every run; the whole image is filled, not just
// its used length.
void FillRandom(ImageBytes &image, quint32 seed)
{
    QRandomGenerator rng(seed);
    for (auto &b : image)
        b = static_cast<uint8_t>(rng.bounded(256));
}

struct Fixture {
    // The temporary folder is declared first so that the settings file path exists, and files
    // holds references to state, host and settings, which are constructed before it.
    QTemporaryDir dir;
    std::unique_ptr<AppState> state = std::make_unique<AppState>();
    ScriptedHost host;
    Settings settings{dir.filePath("settings.conf")};
    HexFiles files{*state, host, settings};

    QString path(const QString &name) const { return dir.filePath(name); }
    // The "<unset>" default tells a key that was never written apart from one holding an empty
    // string.
    QString key(const QString &k) const { return settings.getText("Files", k, "<unset>"); }
};

bool LoadKind(HexFiles &files, HexFiles::FileKind kind)
{
    switch (kind) {
    case HexFiles::FileKind::Database: return files.LoadDatabaseFile();
    case HexFiles::FileKind::HxUpdate: return files.LoadHxFile();
    case HexFiles::FileKind::BaseUpdate: return files.LoadBaseFile();
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

// Lowers the file size limit of this process for one scope, so that a
// write really fails part-way through.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Saves the old limit, then ignores SIGXFSZ so that a write past the limit fails with an
        // error instead of ending the process. Only the soft limit is lowered, so the old one can
        // be restored.
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = m_old;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit()
    {
        // The limit is restored before the handler, so no write can exceed the limit while the
        // signal's old action is back in place.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

class TestHexFiles : public QObject {
    Q_OBJECT
private slots:
    // The folder proposed is the stored full name up to and including its last separator, and the
    // file proposed is the stored title. The "keys disagree" row shows that the two keys are used
    // independently.
    void dialogs_data()
    {
        QTest::addColumn<HexFiles::FileKind>("kind");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("storedFull");
        QTest::addColumn<QString>("storedTitle");
        QTest::addColumn<QString>("folder");
        using K = HexFiles::FileKind;
        // "All (*)": on this system "*.*" would hide every name without a dot.
        const QString db = "Select Database File", dbf = "All (*);;Hex file (*.hex)";
        const QString hx = "Select Corvane Hx Software Update File", hxf = "All (*);;Hx file (*.hx2)";
        const QString bs = "Select Corvane Base Software Update File", bsf = "All (*);;Base file (*.bas2)";
        QTest::newRow("database, nothing stored") << K::Database << "Database" << db << dbf << "" << "" << "";
        QTest::newRow("database, last file")
            << K::Database << "Database" << db << dbf << "/home/u/backups/layout.hex" << "layout.hex"
            << "/home/u/backups/";
        QTest::newRow("hx, folder ends in the separator")
            << K::HxUpdate << "Hx" << hx << hxf << "C:\\updates\\update.hx2" << "update.hx2" << "C:\\updates\\";
        QTest::newRow("base") << K::BaseUpdate << "Base" << bs << bsf << "/srv/fw/base.bas2" << "base.bas2"
                              << "/srv/fw/";
        QTest::newRow("keys disagree") << K::BaseUpdate << "Base" << bs << bsf << "/srv/fw/base.bas2" << "x.bas2"
                                       << "/srv/fw/";
        QTest::newRow("no folder") << K::HxUpdate << "Hx" << hx << hxf << "update.hx2" << "update.hx2" << "";
    }
    // proposed is the file name the dialog offers before " YYYY-MM-DD.hex". A base name with
    // separators and dots must not lead out of the library folder, and restore or an unnamed base
    // falls back to a fixed default name.
    void databaseDialogBeforeAnyNameWasStored_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("baseName");
        QTest::addColumn<QString>("proposed"); // before the date
        QTest::newRow("backup, named base") << true << "CLUB LAYOUT" << "CLUB LAYOUT";
        QTest::newRow("backup, slashes and dots") << true << "../A/B:C*" << "_A_B_C_";
        QTest::newRow("backup, no name") << true << "" << "Corvane base";
        QTest::newRow("restore") << false << "" << "Corvane base";
    }
    void databaseDialogBeforeAnyNameWasStored()
    {
        // Before any backup or restore stored a name, the dialog opens in the
        // backup library's folder with a name of the base and the date; once
        // a file was chosen, the stored names rule again.
        QFETCH(bool, save);
        QFETCH(QString, baseName);
        QFETCH(QString, proposed);
        Fixture f;
        BackupLibrary library(&f.settings, f.path("library"));
        f.files.setLibrary(&library);
        // Gives the image a used length, as after a load.
        f.state->imageLength = 0x20000;
        // An empty baseName row leaves the base record's name as the fresh image has it.
        if (!baseName.isEmpty())
            QVERIFY(RecordMap::WriteName(f.state->image,
                                        RecordMap::RecordAddress(RecordKind::Base, 0) + RecordMap::BaseOffset::NameLength,
                                        baseName));
        // The date is read before and after the call so that a run crossing midnight still matches
        // one of them.
        const QDate before = QDate::currentDate();
        QVERIFY(!(save ? f.files.SaveDatabaseFile() : f.files.LoadDatabaseFile())); // cancelled
        const QDate after = QDate::currentDate();
        QCOMPARE(int(f.host.fileRequests.size()), 1);
        const FileDialogRequest first = f.host.fileRequests.front();
        // The dialog opens in the library folder with a trailing separator, and the call creates
        // that folder if needed.
        QCOMPARE(first.initialFolder, f.path("library") + "/");
        QVERIFY(QDir(f.path("library")).exists());
        QVERIFY2(first.initialFile == proposed + " " + before.toString(Qt::ISODate) + ".hex"
                     || first.initialFile == proposed + " " + after.toString(Qt::ISODate) + ".hex",
                 qPrintable(first.initialFile));
        // A cancelled dialog stores no name, so the library default is offered again next time.
        QCOMPARE(f.key("DatabaseFilename"), QStringLiteral("<unset>"));

        // Choosing a file stores its name even if the load then fails on a missing file; from then
        // on the stored folder and title are proposed instead of the library.
        f.host.fileAnswers.push_back(f.path("kept.hex"));
        (void)(save ? f.files.SaveDatabaseFile() : f.files.LoadDatabaseFile());
        // Clearing the requests makes the next dialog the only one inspected.
        f.host.fileRequests.clear();
        (void)(save ? f.files.SaveDatabaseFile() : f.files.LoadDatabaseFile());
        QCOMPARE(int(f.host.fileRequests.size()), 1);
        QCOMPARE(f.host.fileRequests.front().initialFolder, f.dir.path() + "/");
        QCOMPARE(f.host.fileRequests.front().initialFile, QStringLiteral("kept.hex"));
    }

    void dialogs()
    {
        QFETCH(HexFiles::FileKind, kind);
        QFETCH(QString, prefix);
        QFETCH(QString, title);
        QFETCH(QString, filter);
        QFETCH(QString, storedFull);
        QFETCH(QString, storedTitle);
        QFETCH(QString, folder);
        Fixture f;
        f.settings.saveText("Files", prefix + "Filename", storedFull);
        f.settings.saveText("Files", prefix + "Filetitle", storedTitle);
        // Marker values in the image, length and loaded flag show afterwards that a cancel leaves
        // the state untouched.
        f.state->image[5] = 0x42;
        f.state->imageLength = 0x300;
        f.state->setLoaded(RecordKind::Engine, true);

        QVERIFY(!LoadKind(f.files, kind)); // the host cancels
        QCOMPARE(int(f.host.fileRequests.size()), 1);
        const FileDialogRequest &r = f.host.fileRequests.front();
        QCOMPARE(r.title, title);
        QCOMPARE(r.filter, filter);
        QCOMPARE(r.initialFolder, folder);
        QCOMPARE(r.initialFile, storedTitle);
        // The all-files entry lists a backup saved without an extension.
        const QString all = r.filter.section(QStringLiteral(";;"), 0, 0);
        const QString patterns = all.section(QLatin1Char('('), 1).chopped(1);
        bool listed = false;
        for (const QString &p : patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            listed = listed || QRegularExpression::fromWildcard(p).match(QStringLiteral("layout-backup")).hasMatch();
        QVERIFY2(listed, qPrintable(all));
        // A cancelled dialog changes nothing at all.
        QCOMPARE(f.key(prefix + "Filename"), storedFull);
        QCOMPARE(f.key(prefix + "Filetitle"), storedTitle);
        QVERIFY(f.host.messages.empty());
        QCOMPARE(f.state->image[5], uint8_t(0x42));
        QCOMPARE(f.state->imageLength, 0x300);
        QVERIFY(f.state->isLoaded(RecordKind::Engine));
    }

    void chosenFileIsReadAndRemembered_data()
    {
        QTest::addColumn<HexFiles::FileKind>("kind");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("database") << HexFiles::FileKind::Database << "Database";
        QTest::newRow("hx") << HexFiles::FileKind::HxUpdate << "Hx";
        QTest::newRow("base") << HexFiles::FileKind::BaseUpdate << "Base";
    }
    void chosenFileIsReadAndRemembered()
    {
        QFETCH(HexFiles::FileKind, kind);
        QFETCH(QString, prefix);
        Fixture f;
        // A space in the name checks that the full path and the title are stored unchanged.
        const QString file = f.path("update 1.hx2");
        auto content = std::make_unique<ImageBytes>();
        // Only the last byte is non-zero, and the image is encoded with length 0xE000, so the
        // loaded length must come from the file's extent and not from where its non-zero data
        // ends.
        content->fill(0);
        (*content)[0xDFFF] = 7;
        WriteAll(file, IntelHex::EncodeImage(*content, 0xE000));
        f.state->setLoaded(RecordKind::Engine, true);
        f.state->setLoaded(RecordKind::Train, true);
        f.host.fileAnswers.push_back(file);

        QVERIFY(LoadKind(f.files, kind));
        QCOMPARE(f.key(prefix + "Filename"), file);
        QCOMPARE(f.key(prefix + "Filetitle"), QStringLiteral("update 1.hx2"));
        QCOMPARE(f.state->imageLength, 0xE000);
        QCOMPARE(f.state->image[0xDFFF], uint8_t(7));
        QVERIFY(!f.state->isLoaded(RecordKind::Engine));
        // Each load kind clears only the engine flag, so other loaded flags survive.
        QVERIFY(f.state->isLoaded(RecordKind::Train)); // only the engine flag is cleared
        QVERIFY(f.host.messages.empty());

        // The next dialog of the same kind proposes this file.
        QVERIFY(!LoadKind(f.files, kind));
        QCOMPARE(f.host.fileRequests.back().initialFile, QStringLiteral("update 1.hx2"));
        QCOMPARE(f.host.fileRequests.back().initialFolder, f.dir.path() + "/");
    }

    void failuresAreCriticalMessages_data()
    {
        // PATH in a message is replaced with the real file path before comparing, since the system
        // text includes it.
        QTest::addColumn<QByteArray>("content"); // "<none>": the file does not exist
        QTest::addColumn<QString>("message");
        QTest::newRow("missing file") << QByteArray("<none>")
                                      << "Could not open file\rPATH: No such file or directory";
        // The message names the hex address of the failing record, 1F0 here.
        QTest::newRow("bad checksum") << HexText::Rec(0x1F0, 0, "AB", 2) + HexText::Eof()
                                      << "Aborted - bad checksum at address 1F0";
        // Data without an end-of-file record is refused as incomplete even though every record is
        // valid.
        QTest::newRow("no end record") << HexText::Rec(0, 0, "AB") << "Aborted - file incomplete";
    }
    void failuresAreCriticalMessages()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        Fixture f;
        const QString file = f.path("db.hex");
        if (content != "<none>")
            WriteAll(file, content);
        f.host.fileAnswers.push_back(file);
        QVERIFY(!f.files.LoadDatabaseFile());
        QCOMPARE(int(f.host.messages.size()), 1);
        QCOMPARE(f.host.messages[0].text, QString(message).replace(QStringLiteral("PATH"), file));
        QCOMPARE(f.host.messages[0].title, QStringLiteral("Dorvik"));
        QCOMPARE(f.host.messages[0].icon, MsgIcon::Critical);
        // The name is saved when the dialog returns, before reading, so a failed read still
        // changes the next proposal.
        QCOMPARE(f.key("DatabaseFilename"), file); // stored as soon as it was chosen
    }

    // A backup is written line after line from address 0: a line missing
    // inside its extent is damage, and restoring it would put 0xFF into the
    // base. Update files may have gaps.
    void databaseFileWithAGapIsRefused_data()
    {
        QTest::addColumn<HexFiles::FileKind>("kind");
        QTest::addColumn<QList<int>>("missingLines"); // addresses of the data lines taken out
        QTest::addColumn<QString>("message");         // empty: accepted
        using K = HexFiles::FileKind;
        const QString damaged = QStringLiteral(".\rA database backup holds every address up to its end, so this "
                                               "file is damaged; nothing was restored.");
        QTest::newRow("database, one line missing")
            << K::Database << QList<int>{0x1A40} << "Aborted - no data at addresses 01A40 to 01A4F" + damaged;
        QTest::newRow("database, first line missing")
            << K::Database << QList<int>{0x0000} << "Aborted - no data at addresses 00000 to 0000F" + damaged;
        // Lines at 0x100 and 0x110 are adjacent and merge into one gap, 00100 to 0011F; with
        // 0x2000 and 0x3FE0 that makes three gaps, so the message names the first and counts two
        // more.
        QTest::newRow("database, three gaps")
            << K::Database << QList<int>{0x100, 0x110, 0x2000, 0x3FE0}
            << "Aborted - no data at addresses 00100 to 0011F (and 2 more gaps)" + damaged;
        // 0x3FF0 is the last 16-byte line of a 0x4000-byte image, so dropping it only shortens the
        // file and leaves no hole inside it.
        QTest::newRow("database, last line missing is a shorter file") << K::Database << QList<int>{0x3FF0} << "";
        QTest::newRow("hx update may have gaps") << K::HxUpdate << QList<int>{0x1A40} << "";
        QTest::newRow("base update may have gaps") << K::BaseUpdate << QList<int>{0x1A40} << "";
    }
    void databaseFileWithAGapIsRefused()
    {
        QFETCH(HexFiles::FileKind, kind);
        QFETCH(QList<int>, missingLines);
        QFETCH(QString, message);
        Fixture f;
        auto image = std::make_unique<ImageBytes>();
        FillRandom(*image, 9);
        QList<QByteArray> lines = IntelHex::EncodeImage(*image, 0x4000).split('\n');
        for (int address : missingLines) {
            // Builds the start of an Intel HEX data record: byte count 0x10, the 16-bit address
            // and type 00. All addresses here are below 0x4000, so each one starts exactly one
            // line.
            const QByteArray head = ":10" + QByteArray::number(address & 0xFFFF, 16).toUpper().rightJustified(4, '0') + "00";
            const auto line = std::find_if(lines.begin(), lines.end(),
                                           [&head](const QByteArray &l) { return l.startsWith(head); });
            QVERIFY(line != lines.end());
            lines.erase(line);
        }
        // The name has no extension, which the all-files filter entry has to allow.
        const QString file = f.path("backup");
        WriteAll(file, lines.join('\n'));
        f.host.fileAnswers.push_back(file);

        // The load must succeed exactly when no message is expected.
        QCOMPARE(LoadKind(f.files, kind), message.isEmpty());
        if (message.isEmpty()) {
            QVERIFY(f.host.messages.empty());
        } else {
            QCOMPARE(int(f.host.messages.size()), 1);
            QCOMPARE(f.host.messages[0].text, message);
            QCOMPARE(f.host.messages[0].icon, MsgIcon::Critical);
        }
    }

    // Backup and restore use the same Database keys, so the restore dialog proposes the file just
    // saved.
    void backupWritesTheImageAndSharesKeysWithRestore()
    {
        Fixture f;
        FillRandom(f.state->image, 5);
        f.state->imageLength = 0x20000;
        const QString file = f.path("backup.hex");
        f.host.fileAnswers.push_back(file);
        QVERIFY(f.files.SaveDatabaseFile());
        QCOMPARE(ReadAll(file), IntelHex::EncodeImage(f.state->image, 0x20000));
        QCOMPARE(f.key("DatabaseFiletitle"), QStringLiteral("backup.hex"));

        QVERIFY(!f.files.LoadDatabaseFile());
        QCOMPARE(f.host.fileRequests.back().initialFile, QStringLiteral("backup.hex"));
    }

    void cancelledBackupWritesNothing()
    {
        Fixture f;
        f.state->imageLength = 0x20000;
        QVERIFY(!f.files.SaveDatabaseFile());
        QCOMPARE(f.key("DatabaseFilename"), QStringLiteral("<unset>"));
        // Neither the target nor any other .hex file appears when the dialog is cancelled.
        QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files).filter(".hex").size(), 0);
        QVERIFY(f.host.messages.empty());
    }

    void failedSaveKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("path");   // the file the message names
        QTest::addColumn<QString>("reason"); // the system's reason after it
        // The limit is 64 KiB, while a 0x20000-byte image written as hex text is well above it, so
        // the write fails part-way.
        QTest::newRow("write fails part-way") << "limit" << "backup.hex" << "File too large";
        QTest::newRow("folder missing") << "folder" << "no/such/folder/backup.hex"
                                        << "No such file or directory (the folder DIR/no/such/folder does not exist)";
        QTest::newRow("target is a folder") << "dir" << "folder.hex" << "Is a folder";
    }
    void failedSaveKeepsTheOldFile()
    {
        QFETCH(QString, how);
        QFETCH(QString, path);
        QFETCH(QString, reason);
        Fixture f;
        FillRandom(f.state->image, 9);
        f.state->imageLength = 0x20000;
        QString target = f.path("backup.hex");
        // The old content must survive every failure, which shows that the save does not write
        // over the target in place.
        const QByteArray old = "the backup of last week\r\n";
        WriteAll(target, old);
        bool ok = true;
        if (how == "limit") {
            // The limit lives only in this block and is lifted before the checks read files.
            FileSizeLimit limit(64 * 1024);
            ok = f.files.WriteDatabaseFile(target);
        } else if (how == "folder") {
            ok = f.files.WriteDatabaseFile(f.path("no/such/folder/backup.hex"));
        } else {
            QVERIFY(QDir(f.dir.path()).mkdir("folder.hex"));
            ok = f.files.WriteDatabaseFile(f.path("folder.hex"));
            // The folder in the way must still be there after the failed save.
            QVERIFY(QFileInfo(f.path("folder.hex")).isDir());
        }
        QVERIFY(!ok);
        QCOMPARE(ReadAll(target), old);
        QCOMPARE(int(f.host.messages.size()), 1);
        // The status text stays as it is; the path and the reason follow.
        const QStringList lines = f.host.messages[0].text.split(QLatin1Char('\r'));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("Could not save file"));
        QCOMPARE(lines[1], f.path(path) + QStringLiteral(": ") + QString(reason).replace("DIR", f.dir.path()));
        QCOMPARE(f.host.messages[0].icon, MsgIcon::Critical);
        // No half-written temporary file is left behind.
        QStringList left = QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden);
        left.removeAll("settings.conf");
        QCOMPARE(left, QStringList{"backup.hex"});
    }

    void fileNumbers()
    {
        QTemporaryDir dir;
        // Zero means failure for both opens, and a valid handle is positive.
        QCOMPARE(OpenFileForInput(dir.filePath("missing")), 0);
        QCOMPARE(OpenFileForOutput(dir.filePath("no/such/dir/x")), 0);
        const int out = OpenFileForOutput(dir.filePath("a.txt"));
        QVERIFY(out > 0);
        FileDevice(out)->write("abc");
        // Output goes to another file until the close, and the named file appears only after
        // CloseFile succeeds.
        QVERIFY(!QFile::exists(dir.filePath("a.txt"))); // nothing at the target before the close
        QVERIFY(CloseFile(out));
        const int in = OpenFileForInput(dir.filePath("a.txt"));
        QVERIFY(in > 0);
        QCOMPARE(FileDevice(in)->readAll(), QByteArray("abc"));
        QVERIFY(CloseFile(in));
        // A second close of the same handle fails, and the handle then has no device.
        QVERIFY(!CloseFile(in));
        QCOMPARE(FileDevice(in), nullptr);
    }

    // Interoperability with srec_cat from the srecord package.
    void srecCatReadsOurBackup()
    {
        const QString srec = QStandardPaths::findExecutable("srec_cat");
        if (srec.isEmpty())
            QSKIP("srec_cat is not installed");
        Fixture f;
        FillRandom(f.state->image, 21);
        f.state->imageLength = 0x20000;
        QVERIFY(f.files.WriteDatabaseFile(f.path("ours.hex")));
        // srec_cat converts our backup back to binary, and every one of the 0x20000 bytes must
        // match the image.
        QCOMPARE(QProcess::execute(srec, {f.path("ours.hex"), "-Intel", "-o", f.path("out.bin"), "-Binary"}), 0);
        const QByteArray bin = ReadAll(f.path("out.bin"));
        QCOMPARE(bin.size(), 0x20000);
        QVERIFY(bin == QByteArray(reinterpret_cast<const char *>(f.state->image.data()), 0x20000));
    }

    void weReadSrecCatFiles_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("addressRecord");
        // The rows cover srec_cat's default linear address records, segment address records forced
        // by a 3-byte address length, and a shorter update size.
        QTest::newRow("linear records, 32-byte lines") << 0x20000 << QStringList{} << QByteArray(":02000004");
        QTest::newRow("segment records, 16-byte lines, LF")
            << 0x20000 << QStringList{"-address-length=3", "-Output_Block_Size=16"} << QByteArray(":02000002");
        QTest::newRow("update ending at 0xE000") << 0xE000 << QStringList{"-Output_Block_Size=16"}
                                                 << QByteArray(":02000004");
    }
    void weReadSrecCatFiles()
    {
        QFETCH(int, size);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, addressRecord);
        const QString srec = QStandardPaths::findExecutable("srec_cat");
        if (srec.isEmpty())
            QSKIP("srec_cat is not installed");
        Fixture f;
        auto source = std::make_unique<ImageBytes>();
        FillRandom(*source, 33);
        WriteAll(f.path("in.bin"), QByteArray(reinterpret_cast<const char *>(source->data()), size));
        QCOMPARE(QProcess::execute(srec, QStringList{f.path("in.bin"), "-Binary", "-o", f.path("theirs.hex"),
                                                     "-Intel"} + options),
                 0);
        // Checks that srec_cat really wrote the expected address record type, so that the row
        // tests the reader on it.
        QVERIFY(ReadAll(f.path("theirs.hex")).contains(addressRecord));
        QVERIFY(f.files.LoadHexFile(f.path("theirs.hex")));
        QCOMPARE(f.state->imageLength, size);
        QVERIFY(std::equal(source->begin(), source->begin() + size, f.state->image.begin()));
        // Bytes beyond the loaded length must read as 0xFF after the load.
        QVERIFY(std::all_of(f.state->image.begin() + size, f.state->image.end(), [](uint8_t b) { return b == 0xFF; }));
    }
};

QTEST_GUILESS_MAIN(TestHexFiles)
#include "tst_hexfiles.moc"
