// SPDX-License-Identifier: GPL-3.0-or-later
// The backup library: names by UTC time and kind with a counter on a
// clash, keeping the newest "KeepBackups" files and always the newest
// safety backup, and never touching a file it did not write (one put in
// the folder by hand, one of its own replaced since).

#include "BackupLibrary.h"
#include "IntelHex.h"
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <memory>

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
    QTest::newRow("zero keeps the newest") << "0" << 1;
    QTest::newRow("not a number") << "many" << BackupLibrary::DefaultKeep;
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
    // Two newest backups, and the newest safety backup beyond them.
    QCOMPARE(rig.names(), QStringList({backups[0], backups[1], safety}));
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
    QVERIFY(k.error.startsWith(rig.library.folder()));
}

QTEST_GUILESS_MAIN(TestBackupLibrary)
#include "tst_backuplibrary.moc"
