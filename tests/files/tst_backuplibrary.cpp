// SPDX-License-Identifier: GPL-3.0-or-later
// The backup library: names by UTC time and kind with a counter on a
// clash, keeping the newest "KeepBackups" files and always the newest
// safety backup, and never touching a file it did not write (one put in
// the folder by hand, one of its own replaced since). A wrong "KeepBackups"
// deletes nothing, a lost or damaged index hides no backup, and a failure
// names the file and the system's reason.

#include "BackupLibrary.h"
#include "IntelHex.h"
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <cerrno>
#include <memory>
#include <unistd.h>

using Kind = BackupLibrary::Kind;
Q_DECLARE_METATYPE(BackupLibrary::Kind)

namespace {

QDateTime Utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

struct Rig {
    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("dorvik.conf"))};
    BackupLibrary library{&settings, dir.filePath(QStringLiteral("backups"))};
    QDateTime now = Utc(2026, 12, 15, 14, 30, 5);
    std::unique_ptr<ImageBytes> image = std::make_unique<ImageBytes>();

    Rig()
    {
        image->fill(0xFF);
        library.setNow([this] { return now; });
    }
    // Keeps a file whose first byte tells it apart; one second later each time.
    QString keep(Kind kind, uint8_t mark, bool tick = true)
    {
        (*image)[0] = mark;
        const BackupLibrary::Kept k = library.Keep(*image, AppConst::ImageSize, kind);
        if (tick)
            now = now.addSecs(1);
        return k.ok ? QFileInfo(k.path).fileName() : QStringLiteral("FAILED: ") + k.error;
    }
    QStringList names() const
    {
        QStringList n;
        for (const auto &e : library.Entries())
            n << e.name;
        return n;
    }
    QStringList onDisk() const
    {
        return QDir(library.folder()).entryList({QStringLiteral("*.hex")}, QDir::Files, QDir::Name);
    }
    QStringList found() const
    {
        QStringList n;
        for (const auto &e : library.Entries()) {
            if (e.found)
                n << e.name;
        }
        return n;
    }
    QByteArray index() const
    {
        QFile f(QDir(library.folder()).filePath(BackupLibrary::IndexName()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeIndex(const QByteArray &text) const
    {
        QFile f(QDir(library.folder()).filePath(BackupLibrary::IndexName()));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
};

} // namespace

class TestBackupLibrary : public QObject {
    Q_OBJECT
private slots:
    void names_data();
    void names();
    void foreignNamesAreNotLibraryNames_data();
    void foreignNamesAreNotLibraryNames();
    void keptFileIsTheImageAsHex();
    void counterOnAClash();
    void keepsTheNewest_data();
    void keepsTheNewest();
    void newestSafetyBackupIsAlwaysKept();
    void neverTouchesFilesItDidNotWrite();
    void folderThatCannotBeMadeFails();
    void wrongKeepValueDeletesNothing_data();
    void wrongKeepValueDeletesNothing();
    void lostIndexHidesNoBackup_data();
    void lostIndexHidesNoBackup();
    void firstIndexFormatIsReadAndUpgraded();
    void failuresNameThePathAndTheReason_data();
    void failuresNameThePathAndTheReason();
    void readOnlyFolderSaysPermissionDenied();
    void unchangedBaseIsKeptOnce();
    void generations_data();
    void generations();
    void pinnedStatesStayAndDoNotCount();
    void dryRunListsWhatPruningDeletes();
};

void TestBackupLibrary::names_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("counter");
    QTest::addColumn<QString>("name");
    QTest::newRow("backup") << Utc(2026, 12, 15, 14, 30, 5) << Kind::Backup << 1 << "2026-12-15T143005Z-backup.hex";
    QTest::newRow("before restore") << Utc(2026, 12, 15, 14, 30, 5) << Kind::BeforeRestore << 1
                                    << "2026-12-15T143005Z-before-restore.hex";
    QTest::newRow("counter") << Utc(2027, 1, 2, 3, 4, 5) << Kind::Backup << 2 << "2027-01-02T030405Z-backup-2.hex";
    QTest::newRow("local time is told in UTC")
        << QDateTime(QDate(2026, 6, 1), QTime(12, 0, 0), QTimeZone(3600 * 2)) << Kind::Backup << 1
        << "2026-06-01T100000Z-backup.hex";
}

void TestBackupLibrary::names()
{
    QFETCH(QDateTime, time);
    QFETCH(Kind, kind);
    QFETCH(int, counter);
    QFETCH(QString, name);
    QCOMPARE(BackupLibrary::FileName(time, kind, counter), name);
    QDateTime parsed;
    Kind parsedKind = kind == Kind::Backup ? Kind::BeforeRestore : Kind::Backup;
    QVERIFY(BackupLibrary::ParseName(name, &parsed, &parsedKind));
    QCOMPARE(parsed, time.toUTC());
    QCOMPARE(parsedKind, kind);
}

void TestBackupLibrary::foreignNamesAreNotLibraryNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("user's backup") << "mybase.hex";
    QTest::newRow("other kind") << "2026-12-15T143005Z-update.hex";
    QTest::newRow("counter 1 written out") << "2026-12-15T143005Z-backup-1.hex";
    QTest::newRow("no zone") << "2026-12-15T143005-backup.hex";
    QTest::newRow("path") << "../2026-12-15T143005Z-backup.hex";
    QTest::newRow("impossible date") << "2026-13-45T143005Z-backup.hex";
}

void TestBackupLibrary::foreignNamesAreNotLibraryNames()
{
    QFETCH(QString, name);
    QVERIFY(!BackupLibrary::ParseName(name, nullptr, nullptr));
}

void TestBackupLibrary::keptFileIsTheImageAsHex()
{
    Rig rig;
    for (int i = 0; i < AppConst::ImageSize; ++i)
        (*rig.image)[i] = uint8_t(i * 7);
    const BackupLibrary::Kept k = rig.library.Keep(*rig.image, AppConst::ImageSize, Kind::Backup);
    QVERIFY2(k.ok, qPrintable(k.error));
    QCOMPARE(k.path, QDir(rig.library.folder()).filePath(QStringLiteral("2026-12-15T143005Z-backup.hex")));
    QFile f(k.path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), IntelHex::EncodeImage(*rig.image, AppConst::ImageSize));
    // Nothing half-written or temporary is left beside it.
    QCOMPARE(QDir(rig.library.folder()).entryList(QDir::Files, QDir::Name),
             QStringList({QStringLiteral("2026-12-15T143005Z-backup.hex"), BackupLibrary::IndexName()}));
}

void TestBackupLibrary::counterOnAClash()
{
    Rig rig;
    QVERIFY(QDir().mkpath(rig.library.folder()));
    // A file of the same name that is not ours is neither replaced nor counted.
    QFile foreign(QDir(rig.library.folder()).filePath(QStringLiteral("2026-12-15T143005Z-backup.hex")));
    QVERIFY(foreign.open(QIODevice::WriteOnly));
    foreign.write("mine");
    foreign.close();
    QCOMPARE(rig.keep(Kind::Backup, 1, false), QStringLiteral("2026-12-15T143005Z-backup-2.hex"));
    QCOMPARE(rig.keep(Kind::Backup, 2, false), QStringLiteral("2026-12-15T143005Z-backup-3.hex"));
    QCOMPARE(rig.keep(Kind::BeforeRestore, 3, false), QStringLiteral("2026-12-15T143005Z-before-restore.hex"));
    QCOMPARE(rig.names(), QStringList({QStringLiteral("2026-12-15T143005Z-before-restore.hex"),
                                       QStringLiteral("2026-12-15T143005Z-backup-3.hex"),
                                       QStringLiteral("2026-12-15T143005Z-backup-2.hex")}));
    QVERIFY(foreign.open(QIODevice::ReadOnly));
    QCOMPARE(foreign.readAll(), QByteArray("mine"));
}

void TestBackupLibrary::keepsTheNewest_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("kept");
    QTest::newRow("default") << QString() << BackupLibrary::DefaultKeep;
    QTest::newRow("three") << "3" << 3;
    QTest::newRow("one") << " 1 " << 1;
}

void TestBackupLibrary::keepsTheNewest()
{
    QFETCH(QString, setting);
    QFETCH(int, kept);
    Rig rig;
    if (!setting.isEmpty())
        rig.settings.saveText(QStringLiteral("Files"), BackupLibrary::KeepKey(), setting);
    QCOMPARE(rig.library.keepCount(), kept);
    const int made = kept + 3;
    QStringList all;
    for (int i = 0; i < made; ++i)
        all.prepend(rig.keep(Kind::Backup, uint8_t(i)));
    QCOMPARE(rig.names(), all.mid(0, kept));
    QCOMPARE(rig.onDisk().size(), kept);
}

void TestBackupLibrary::newestSafetyBackupIsAlwaysKept()
{
    Rig rig;
    rig.settings.saveInt(QStringLiteral("Files"), BackupLibrary::KeepKey(), 2);
    rig.keep(Kind::BeforeRestore, 1);
    const QString safety = rig.keep(Kind::BeforeRestore, 2);
    QStringList backups;
    for (int i = 0; i < 4; ++i)
        backups.prepend(rig.keep(Kind::Backup, uint8_t(10 + i)));
    // Two files in all: the newest backup and the newest safety backup,
    // each the newest of its series.
    QCOMPARE(rig.names(), QStringList({backups[0], safety}));
    // A newer safety backup takes its place.
    const QString newer = rig.keep(Kind::BeforeRestore, 3);
    QCOMPARE(rig.names(), QStringList({newer, backups[0]}));
}

void TestBackupLibrary::neverTouchesFilesItDidNotWrite()
{
    Rig rig;
    rig.settings.saveInt(QStringLiteral("Files"), BackupLibrary::KeepKey(), 1);
    const QString first = rig.keep(Kind::Backup, 1);
    const QDir folder(rig.library.folder());
    // Put there by hand, named like a library file and older than all.
    QFile byHand(folder.filePath(QStringLiteral("2020-01-01T000000Z-backup.hex")));
    QVERIFY(byHand.open(QIODevice::WriteOnly));
    byHand.write(":00000001FF\r\n");
    byHand.close();
    // One of ours, replaced since by the user's own file of the same size.
    QFile replaced(folder.filePath(first));
    QVERIFY(replaced.open(QIODevice::ReadWrite));
    QByteArray text = replaced.readAll();
    text[text.size() - 5] = 'E';
    replaced.seek(0);
    replaced.write(text);
    replaced.close();

    const QString second = rig.keep(Kind::Backup, 2);
    const QString third = rig.keep(Kind::Backup, 3);
    QCOMPARE(rig.names(), QStringList({third}));
    QCOMPARE(rig.onDisk(), QStringList({QStringLiteral("2020-01-01T000000Z-backup.hex"), first, third}));
    QVERIFY(replaced.open(QIODevice::ReadOnly));
    QCOMPARE(replaced.readAll(), text);
    Q_UNUSED(second);
}

void TestBackupLibrary::folderThatCannotBeMadeFails()
{
    Rig rig;
    QFile blocker(rig.dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    rig.library.setFolder(blocker.fileName() + QStringLiteral("/backups"));
    const BackupLibrary::Kept k = rig.library.Keep(*rig.image, AppConst::ImageSize, Kind::Backup);
    QVERIFY(!k.ok);
    QVERIFY2(k.error.contains(rig.library.folder() + QStringLiteral(": Not a directory.")), qPrintable(k.error));
}

void TestBackupLibrary::wrongKeepValueDeletesNothing_data()
{
    QTest::addColumn<QString>("setting");
    QTest::newRow("negative") << "-5";
    QTest::newRow("zero") << "0";
    QTest::newRow("not a number") << "abc";
    QTest::newRow("above the limit") << "1000000";
    QTest::newRow("fraction") << "2.5";
}

void TestBackupLibrary::wrongKeepValueDeletesNothing()
{
    QFETCH(QString, setting);
    Rig rig;
    rig.settings.saveText(QStringLiteral("Files"), BackupLibrary::KeepKey(), setting);
    QStringList warnings;
    rig.library.setWarning([&warnings](const QString &text) { warnings << text; });
    QCOMPARE(rig.library.keepCount(), 0);
    QStringList all;
    for (int i = 0; i < 5; ++i)
        all.prepend(rig.keep(i % 2 ? Kind::BeforeRestore : Kind::Backup, uint8_t(i)));
    QCOMPARE(rig.names(), all);
    QCOMPARE(rig.onDisk().size(), 5);
    // Once, naming the value, the key and the file.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].contains(QStringLiteral("\"%1\"").arg(setting)) && warnings[0].contains("KeepBackups")
                 && warnings[0].contains(rig.settings.fileName()),
             qPrintable(warnings[0]));
}

void TestBackupLibrary::lostIndexHidesNoBackup_data()
{
    QTest::addColumn<QByteArray>("index"); // what replaces it; null = deleted
    QTest::addColumn<bool>("partly");      // the backups' lines are still good
    QTest::newRow("deleted") << QByteArray() << false;
    QTest::newRow("garbage") << QByteArray("\x00\x7f\xffnot\tan\tindex\n\x01\x02", 11) << false;
    QTest::newRow("empty version line") << QByteArray("#dorvik-backup-library-index\n") << false;
    // A line damaged among good ones: the good ones still prove their files.
    QTest::newRow("one line damaged") << QByteArray("KEEP-GOOD-LINES") << true;
}

void TestBackupLibrary::lostIndexHidesNoBackup()
{
    QFETCH(QByteArray, index);
    QFETCH(bool, partly);
    Rig rig;
    const QString safety = rig.keep(Kind::BeforeRestore, 1);
    const QString b1 = rig.keep(Kind::Backup, 2);
    const QString b2 = rig.keep(Kind::Backup, 3);
    const QDir folder(rig.library.folder());
    // Named like ours but no Intel HEX, and a file of the user's: neither is listed.
    QFile junk(folder.filePath(QStringLiteral("2026-12-15T143059Z-backup.hex")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not hex\n");
    junk.close();
    QFile mine(folder.filePath(QStringLiteral("mine.hex")));
    QVERIFY(mine.open(QIODevice::WriteOnly));
    mine.write(":00000001FF\r\n");
    mine.close();

    const QByteArray before = rig.index();
    QByteArray damaged = index;
    if (index.isNull()) {
        QVERIFY(QFile::remove(folder.filePath(BackupLibrary::IndexName())));
    } else {
        if (index == "KEEP-GOOD-LINES") {
            QList<QByteArray> lines = before.split('\n');
            lines[1] = "garbled\tline"; // the safety backup's
            damaged = lines.join('\n');
        }
        rig.writeIndex(damaged);
    }

    QCOMPARE(rig.names(), QStringList({b2, b1, safety}));
    const QStringList found = partly ? QStringList{safety} : QStringList{b2, b1, safety};
    QCOMPARE(rig.found(), found);
    // A new index lists them; a damaged one is kept beside it as it was.
    QVERIFY(rig.index().startsWith("#dorvik-backup-library-index 2\n"));
    QFile aside(folder.filePath(BackupLibrary::IndexName() + QStringLiteral(".damaged")));
    QCOMPARE(aside.exists(), !index.isNull());
    if (!index.isNull()) {
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), damaged);
    }

    // Found files are never pruned, and do not count toward the number kept.
    rig.settings.saveInt(QStringLiteral("Files"), BackupLibrary::KeepKey(), 1);
    rig.keep(Kind::Backup, 4);
    const QString last = rig.keep(Kind::Backup, 5);
    QCOMPARE(rig.names(), QStringList{last} + found);
    QVERIFY(rig.onDisk().contains(QStringLiteral("2026-12-15T143059Z-backup.hex")));
    QVERIFY(rig.onDisk().contains(QStringLiteral("mine.hex")));
}

void TestBackupLibrary::firstIndexFormatIsReadAndUpgraded()
{
    Rig rig;
    const QString a = rig.keep(Kind::Backup, 1);
    const QString b = rig.keep(Kind::BeforeRestore, 2);
    // The first format: the same lines, no version line.
    QByteArray old = rig.index();
    old = old.mid(old.indexOf('\n') + 1);
    rig.writeIndex(old);
    QCOMPARE(rig.names(), QStringList({b, a}));
    QVERIFY(rig.found().isEmpty());
    rig.settings.saveInt(QStringLiteral("Files"), BackupLibrary::KeepKey(), 1);
    const QString c = rig.keep(Kind::Backup, 3);
    // Its files are the library's own: pruned as before.
    QCOMPARE(rig.names(), QStringList({c, b}));
    QVERIFY(rig.index().startsWith("#dorvik-backup-library-index 2\n"));
    QVERIFY(!QFileInfo::exists(QDir(rig.library.folder()).filePath(QStringLiteral("library.index.damaged"))));
}

void TestBackupLibrary::failuresNameThePathAndTheReason_data()
{
    QTest::addColumn<QString>("failing"); // the file name that fails to be written
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("named");   // the path the message names
    QTest::addColumn<QString>("reason");
    QTest::newRow("full disk, backup") << "2026-12-15T143006Z-backup.hex" << ENOSPC << "2026-12-15T143006Z-backup.hex"
                                       << "No space left on device";
    QTest::newRow("full disk, index") << "library.index" << ENOSPC << "library.index" << "No space left on device";
    QTest::newRow("folder not writable") << "library.lock" << EACCES << "" << "Permission denied";
    QTest::newRow("read-only file system") << "library.lock" << EROFS << "" << "Read-only file system";
}

void TestBackupLibrary::failuresNameThePathAndTheReason()
{
    QFETCH(QString, failing);
    QFETCH(int, error);
    QFETCH(QString, named);
    QFETCH(QString, reason);
    Rig rig;
    const QString first = rig.keep(Kind::Backup, 1);
    const QByteArray index = rig.index();
    const QDir folder(rig.library.folder());
    rig.library.setFault([&](const QString &path) { return QFileInfo(path).fileName() == failing ? error : 0; });
    (*rig.image)[0] = 2;
    const BackupLibrary::Kept k = rig.library.Keep(*rig.image, AppConst::ImageSize, Kind::Backup);
    QVERIFY(!k.ok);
    const QString path = named.isEmpty() ? rig.library.folder() : folder.filePath(named);
    // The path and the reason, once, in a sentence that ends.
    QVERIFY2(k.error.contains(path + QStringLiteral(": ") + reason + QStringLiteral(".")), qPrintable(k.error));
    QCOMPARE(k.error.count(reason), 1);
    QVERIFY(!k.error.contains(QStringLiteral("Unknown error")));
    QVERIFY(!k.error.contains(QStringLiteral("locked")));
    // Nothing half-written is left, and the library is as it was.
    QStringList left = folder.entryList(QDir::Files, QDir::Name);
    left.removeAll(QStringLiteral("library.lock"));
    QCOMPARE(left, QStringList({first, BackupLibrary::IndexName()}));
    QCOMPARE(rig.index(), index);
    QCOMPARE(rig.names(), QStringList({first}));
}

void TestBackupLibrary::readOnlyFolderSaysPermissionDenied()
{
    if (::geteuid() == 0)
        QSKIP("permissions do not bind root; the injected failure above stands for it");
    Rig rig;
    const QString first = rig.keep(Kind::Backup, 1);
    QFile::setPermissions(rig.library.folder(), QFile::ReadOwner | QFile::ExeOwner);
    const BackupLibrary::Kept k = rig.library.Keep(*rig.image, AppConst::ImageSize, Kind::Backup);
    QFile::setPermissions(rig.library.folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!k.ok);
    QVERIFY2(k.error.contains(rig.library.folder() + QStringLiteral(": Permission denied.")), qPrintable(k.error));
    QCOMPARE(rig.names(), QStringList({first}));
}

void TestBackupLibrary::unchangedBaseIsKeptOnce()
{
    Rig rig;
    const QDateTime start = rig.now;
    // 200 nights of a base that does not change: one file, 200 sightings.
    QString first;
    for (int day = 0; day < 200; ++day) {
        rig.now = start.addDays(day);
        (*rig.image)[0] = 1;
        const BackupLibrary::Kept k = rig.library.Keep(*rig.image, AppConst::ImageSize, Kind::Backup);
        QVERIFY2(k.ok, qPrintable(k.error));
        QCOMPARE(k.unchanged, day > 0);
        if (day == 0)
            first = k.path;
        QCOMPARE(k.path, first);
        if (day > 0)
            QCOMPARE(k.since, start);
    }
    QCOMPARE(rig.onDisk().size(), 1);
    auto entries = rig.library.Entries();
    QCOMPARE(entries.size(), size_t(1));
    QCOMPARE(entries[0].written, start);
    QCOMPARE(entries[0].lastSeen, start.addDays(199));
    QCOMPARE(entries[0].sightings, 200);

    // A change is a file of its own; going back to the first state is a
    // change too (the newest file differs), and a safety backup is always
    // a file of its own.
    rig.now = start.addDays(200);
    const QString changed = rig.keep(Kind::Backup, 2);
    rig.now = start.addDays(201);
    const QString back = rig.keep(Kind::Backup, 1);
    const QString safety = rig.keep(Kind::BeforeRestore, 1);
    QCOMPARE(rig.names(), QStringList({safety, back, changed, QFileInfo(first).fileName()}));
    // The equal bytes are what counts: a kept file changed by hand since is
    // no longer the base's state, so the next backup is a file again.
    const QString again = rig.keep(Kind::Backup, 1);
    QCOMPARE(rig.names().size(), 4);
    QVERIFY(again.startsWith(QStringLiteral("FAILED")) == false);
    QFile tampered(QDir(rig.library.folder()).filePath(safety));
    QVERIFY(tampered.open(QIODevice::Append));
    tampered.write("\r\n");
    tampered.close();
    rig.keep(Kind::Backup, 1);
    QCOMPARE(rig.onDisk().size(), 5);
}

namespace {

// "3" is a backup on day 3 at 02:00 UTC, "3.5" on day 3 at 14:00, "r3" a
// safety backup; day 0 is Thursday 2026-01-01.
QDateTime DayTime(const QString &text)
{
    const double day = (text.startsWith(QLatin1Char('r')) ? text.mid(1) : text).toDouble();
    return Utc(2026, 1, 1, 2, 0, 0).addSecs(qint64(day * 86400));
}

QString NameOf(const QString &text)
{
    return BackupLibrary::FileName(DayTime(text), text.startsWith(QLatin1Char('r')) ? Kind::BeforeRestore : Kind::Backup);
}

} // namespace

void TestBackupLibrary::generations_data()
{
    QTest::addColumn<int>("keep");            // "KeepBackups"
    QTest::addColumn<QStringList>("changes"); // a changed base backed up then
    QTest::addColumn<double>("until");        // daily unchanged backups up to this day
    QTest::addColumn<QStringList>("left");

    QTest::newRow("unchanged for 200 days") << 100 << QStringList{"0"} << 199.0 << QStringList{"0"};
    QTest::newRow("every state of the last 7 days")
        << 100 << QStringList{"9", "9.5", "10", "10.5", "15"} << 15.0 << QStringList{"9", "9.5", "10", "10.5", "15"};
    // Past 7 days a day keeps its newest state.
    QTest::newRow("a day past a week") << 100 << QStringList{"0", "0.5", "1"} << 10.0 << QStringList{"0.5", "1"};
    // Past 30 days an ISO week keeps its newest: week 1 is days 0-3
    // (Thursday to Sunday), week 2 days 4-10, week 3 days 11-17.
    QTest::newRow("weeks past 30 days")
        << 100 << QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"} << 45.0
        << QStringList{"3", "10", "13"};
    // Past 26 weeks a month keeps its newest of what the weeks kept
    // (January's last week ends on February 1st, so January keeps the 25th).
    QStringList sixty;
    for (int d = 0; d < 60; ++d)
        sixty << QString::number(d);
    QTest::newRow("months past 26 weeks") << 100 << sixty << 300.0 << QStringList{"24", "52", "59"};
    // Safety backups are a series of their own on the same schedule.
    QTest::newRow("safety backups")
        << 100 << QStringList{"r0", "r0.5", "1", "r1", "2"} << 10.0 << QStringList{"r0.5", "1", "r1", "2"};
    // At the cap the busiest day loses its oldest state first, not the
    // oldest day.
    QTest::newRow("cap thins the densest period")
        << 3 << QStringList{"0", "1", "1.1", "1.2", "2"} << 2.0 << QStringList{"0", "1.2", "2"};
    QTest::newRow("cap of one") << 1 << QStringList{"0", "1", "2"} << 3.0 << QStringList{"2"};
}

void TestBackupLibrary::generations()
{
    QFETCH(int, keep);
    QFETCH(QStringList, changes);
    QFETCH(double, until);
    QFETCH(QStringList, left);
    Rig rig;
    rig.settings.saveInt(QStringLiteral("Files"), BackupLibrary::KeepKey(), keep);
    // Daily backups at 02:00 in between; a change writes a file.
    uint8_t mark = 0;
    int next = 0;
    for (int day = 0; day <= int(until) || next < changes.size(); ++day) {
        while (next < changes.size() && DayTime(changes[next]) <= Utc(2026, 1, 1, 2, 0, 0).addDays(day)) {
            rig.now = DayTime(changes[next]);
            const bool safety = changes[next].startsWith(QLatin1Char('r'));
            // A safety backup holds the base as it is; a backup a new state.
            const QString made = rig.keep(safety ? Kind::BeforeRestore : Kind::Backup, safety ? mark : ++mark, false);
            QCOMPARE(made, NameOf(changes[next]));
            ++next;
        }
        if (day <= until && next > 0 && DayTime(changes[next - 1]) < Utc(2026, 1, 1, 2, 0, 0).addDays(day)) {
            rig.now = Utc(2026, 1, 1, 2, 0, 0).addDays(day);
            (*rig.image)[0] = mark;
            const BackupLibrary::Kept k = rig.library.Keep(*rig.image, AppConst::ImageSize, Kind::Backup);
            QVERIFY2(k.ok && k.unchanged, qPrintable(k.error));
        }
    }
    QStringList expected;
    for (const QString &l : left)
        expected.prepend(NameOf(l));
    QStringList names = rig.names();
    // Newest first by time, whatever the kind.
    std::sort(names.begin(), names.end(), std::greater<QString>());
    std::sort(expected.begin(), expected.end(), std::greater<QString>());
    QCOMPARE(names, expected);
    QCOMPARE(rig.onDisk().size(), expected.size());
}

void TestBackupLibrary::pinnedStatesStayAndDoNotCount()
{
    Rig rig;
    rig.settings.saveInt(QStringLiteral("Files"), BackupLibrary::KeepKey(), 2);
    const QString first = rig.keep(Kind::Backup, 1);
    const QString safety = rig.keep(Kind::BeforeRestore, 1);
    QString error;
    QVERIFY2(rig.library.SetPin(first, true, QStringLiteral("  layout  before the\tmove "), true, &error), qPrintable(error));
    QVERIFY(rig.library.SetPin(QDir(rig.library.folder()).filePath(safety), true, QString(), false, &error));
    QStringList backups;
    for (int i = 0; i < 6; ++i)
        backups.prepend(rig.keep(Kind::Backup, uint8_t(10 + i)));
    // Two unpinned files beside the pinned ones, even long after.
    rig.now = rig.now.addDays(400);
    const QString late = rig.keep(Kind::Backup, 99);
    QCOMPARE(rig.names(), QStringList({late, backups[0], safety, first}));
    const auto entries = rig.library.Entries();
    QVERIFY(entries[3].pinned && entries[2].pinned && !entries[0].pinned);
    QCOMPARE(entries[3].label, QStringLiteral("layout before the move"));
    // The label and the pin survive the index being read and written again.
    QVERIFY(rig.index().contains("\tpin"));
    QVERIFY(rig.index().contains("label=layout%20before%20the%20move"));

    // Unpinned, the first goes at the next prune; the label stays with it till then.
    QVERIFY(rig.library.SetPin(first, false, QString(), false, &error));
    QCOMPARE(rig.library.Entries()[3].label, QStringLiteral("layout before the move"));
    const QString later = rig.keep(Kind::Backup, 100);
    QVERIFY(!rig.names().contains(first));
    QVERIFY(rig.names().contains(safety));
    QVERIFY(rig.names().contains(later));

    // Only the library's own files can be pinned.
    QVERIFY(!rig.library.SetPin(QStringLiteral("nothing.hex"), true, QString(), false, &error));
    QVERIFY2(error.contains(QStringLiteral("is not in the backup library")), qPrintable(error));
    QVERIFY(!rig.library.SetPin(QStringLiteral("/tmp/") + later, true, QString(), false, &error));
}

void TestBackupLibrary::dryRunListsWhatPruningDeletes()
{
    Rig rig;
    rig.settings.saveInt(QStringLiteral("Files"), BackupLibrary::KeepKey(), 100);
    QStringList made;
    for (int i = 0; i < 4; ++i) {
        made << rig.keep(Kind::Backup, uint8_t(i));
        rig.now = rig.now.addSecs(3600);
    }
    // Ten days on, three of the four states of that day have gone past a
    // week: only the day's newest stays.
    rig.now = rig.now.addDays(10);
    QString error;
    const auto listed = rig.library.PruneNow(true, &error);
    QVERIFY(error.isEmpty());
    QStringList names;
    for (const auto &e : listed)
        names << e.name;
    QCOMPARE(names, made.mid(0, 3));
    QCOMPARE(rig.onDisk().size(), 4); // a dry run deletes nothing
    const auto deleted = rig.library.PruneNow(false, &error);
    QCOMPARE(int(deleted.size()), 3);
    QCOMPARE(rig.onDisk(), QStringList({made[3]}));
}

QTEST_GUILESS_MAIN(TestBackupLibrary)
#include "tst_backuplibrary.moc"
