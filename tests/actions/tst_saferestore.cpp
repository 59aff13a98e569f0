// SPDX-License-Identifier: GPL-3.0-or-later
// A restore with its safety backup and read-back, and the whole-database
// read into a buffer of its own, over both links against one simulated
// base: what the base and the backup library hold afterwards, what was
// (not) written when the safety read fails or is cancelled, and a write the
// base silently drops caught by the read-back with its range named.

#include "BackupLibrary.h"
#include "BothLinksRig.h"
#include "DatabaseRead.h"
#include "IntelHex.h"
#include "MaintenanceCommands.h"
#include "SafeRestore.h"
#include "SerialActionEngine.h"
#include "SharedConst.h"

#include <cerrno>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {

// Views a whole image as a QByteArray of its full size, so it compares directly with what the
// simulated base, the rig's image and the read buffer report; no file extent is applied.
QByteArray Bytes(const ImageBytes &image)
{
    return QByteArray(reinterpret_cast<const char *>(image.data()), int(image.size()));
}

// A whole database that differs from the sample in every 64-byte block.
std::unique_ptr<ImageBytes> OtherDatabase(const QByteArray &sample)
{
    auto image = std::make_unique<ImageBytes>();
    // Each byte is XORed with a mask taken from its 64-byte block index, e.g. byte 0x1A05 lies in
    // block 0x68 and is XORed with 0x21 + 0x68 = 0x89; the sample must hold at least
    // AppConst::ImageSize bytes, as every index below that is read.
    for (int i = 0; i < AppConst::ImageSize; ++i)
        (*image)[i] = uint8_t(sample[i]) ^ uint8_t(0x21 + (i >> 6));
    return image;
}

// Decodes an Intel HEX file into a full-size image; a file that cannot be opened or read gives an
// empty array and leaves *length as it was, so a comparison with a real database then fails. On
// success the result has the image's full size whatever the file's extent, and the extent goes
// back through length only when asked for.
QByteArray ReadHex(const QString &path, int32_t *length = nullptr)
{
    auto image = std::make_unique<ImageBytes>();
    int32_t n = 0;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !IntelHex::Read(f, *image, n).ok)
        return {};
    if (length)
        *length = n;
    return Bytes(*image);
}

// One restore: a rig on the chosen link with a library of its own, the base's database as found
// (Y), and a hex file holding a different whole database (X) for the restore to write.
struct Restore {
    BothLinksRig rig;
    QString file;
    QByteArray before; // the base's database before the restore (Y)
    QByteArray wanted; // the file's (X)

    explicit Restore(bool serial)
    {
        // The library folder lies inside the rig's temporary directory, so each fixture starts
        // with an empty library and the entry counts in the tests see only this run's backups.
        rig.stack->library().setFolder(rig.dir.filePath(QStringLiteral("library")));
        serial ? rig.useSerial() : rig.useNetwork();
        // Taken before anything runs, so later comparisons show whether the base was written at
        // all.
        before = rig.base.database();
        auto image = OtherDatabase(before);
        wanted = Bytes(*image);
        file = rig.dir.filePath(QStringLiteral("x.hex"));
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        // The file's extent is the whole image, so the safety backup and the file cover the same
        // range and compare byte for byte.
        f.write(IntelHex::EncodeImage(*image, AppConst::ImageSize));
    }
    void click()
    {
        // The next file dialog the restore opens is answered with this path, then the restore
        // button is clicked as a user would.
        rig.host.fileAnswers = {file};
        rig.stack->commands().cmdDatabaseRestore_Click();
    }
    std::vector<BackupLibrary::Entry> library() { return rig.stack->library().Entries(); }
    // Position in the panel history where the status text was first shown, or -1 if it never was;
    // comparing positions checks the order of the steps.
    int panelIndex(const QString &text) const
    {
        return int(rig.host.panelHistory.indexOf(QStringLiteral("Status=") + text));
    }
};

// The first status of a module write (the links word it differently).
int WritingModuleAt(const QStringList &panels)
{
    // Returns the first index at which either wording appears, or -1 if none does, so callers can
    // check that the safety step came first or that no module write started.
    for (int i = 0; i < panels.size(); ++i) {
        if (panels[i].startsWith(QLatin1String("Status=Status: Making "))
            || panels[i] == QLatin1String("Status=Status: Writing memory module"))
            return i;
    }
    return -1;
}

// A base update module file with data up to 0x0E000, and the rig's base.
struct Module {
    BothLinksRig rig;
    QString file;
    QByteArray database; // what the base held before
    // Snapshot of the module memory, so moduleTouched can tell the moment the first module write
    // lands.
    QByteArray moduleBefore;

    explicit Module(bool serial)
    {
        rig.stack->library().setFolder(rig.dir.filePath(QStringLiteral("library")));
        serial ? rig.useSerial() : rig.useNetwork();
        database = rig.base.database();
        moduleBefore = rig.base.moduleMemory();
        auto image = std::make_unique<ImageBytes>();
        image->fill(AppConst::Erased);
        // Bytes from 0x0E000 on stay erased; each byte below is i * 7 + (i >> 9) cut to 8 bits,
        // e.g. at 0x200 that is 0xE00 + 1, stored as 0x01.
        for (int i = 0; i < 0x0E000; ++i)
            (*image)[i] = uint8_t(i * 7 + (i >> 9));
        file = rig.dir.filePath(QStringLiteral("update.bas2"));
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        // Encoded with an extent of 0x0E000, the length the checks later expect in imageLength.
        f.write(IntelHex::EncodeImage(*image, 0x0E000));
    }
    void click(bool hx = false)
    {
        rig.host.fileAnswers = {file};
        // With hx set the handheld module command runs instead of the base one; the file dialog
        // answer is queued first either way.
        hx ? rig.stack->commands().cmdMakeHxModule_Click() : rig.stack->commands().cmdMakeBaseModule_Click();
    }
    // Whole-memory comparison with the snapshot, true from the first changed byte on.
    bool moduleTouched() const { return rig.base.moduleMemory() != moduleBefore; }
};

} // namespace

class TestSafeRestore : public QObject {
    Q_OBJECT
    // The library, settings and logs of these runs live here, never in the
    // user's own folders.
    QTemporaryDir m_home;
private slots:
    // Points the XDG data, config and state folders into the temporary home before any test builds
    // its rig, so locations found through them land there; if the temporary home could not be made
    // the run stops before any variable is set.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_STATE_HOME", m_home.filePath(QStringLiteral("state")).toLocal8Bit());
    }
    void restoreKeepsWhatTheBaseHeld_data();
    void restoreKeepsWhatTheBaseHeld();
    void safetyReadThatDoesNotCompleteWritesNothing_data();
    void safetyReadThatDoesNotCompleteWritesNothing();
    void droppedWriteFailsTheReadBack_data();
    void droppedWriteFailsTheReadBack();
    void settingsLeaveTheStepsOut_data();
    void settingsLeaveTheStepsOut();
    void libraryThatCannotTakeTheSafetyBackupStopsTheRestore_data();
    void libraryThatCannotTakeTheSafetyBackupStopsTheRestore();
    void backupAlsoLandsInTheLibrary_data();
    void backupAlsoLandsInTheLibrary();
    void databaseReadLeavesTheImageAlone_data();
    void databaseReadLeavesTheImageAlone();
    void firstDifference_data();
    void firstDifference();
    void baseModuleIsPrecededByASafetyBackup_data();
    void baseModuleIsPrecededByASafetyBackup();
    void baseModuleSafetyReadThatDoesNotCompleteWritesNothing_data();
    void baseModuleSafetyReadThatDoesNotCompleteWritesNothing();
};

// Each restore check runs once over the serial link and once over the network link.
void TestSafeRestore::restoreKeepsWhatTheBaseHeld_data()
{
    QTest::addColumn<bool>("serial");
    QTest::newRow("serial") << true;
    QTest::newRow("network") << false;
}

void TestSafeRestore::restoreKeepsWhatTheBaseHeld()
{
    QFETCH(bool, serial);
    Restore r(serial);
    r.click();
    // QVERIFY fails the row if the rig never gets back to idle.
    QVERIFY(r.rig.runUntilIdle());

    // The base holds the file, the library what the base held.
    QCOMPARE(r.rig.base.database(), r.wanted);
    // Exactly one library entry, of the before-restore kind, whose file decodes to the database
    // the base held before, with the whole image as extent.
    const auto entries = r.library();
    QCOMPARE(entries.size(), size_t(1));
    QCOMPARE(entries[0].kind, BackupLibrary::Kind::BeforeRestore);
    QVERIFY(entries[0].name.endsWith(QLatin1String("-before-restore.hex")));
    int32_t length = 0;
    QCOMPARE(ReadHex(entries[0].path, &length), r.before);
    QCOMPARE(length, AppConst::ImageSize);
    // The path the restore reports as its safety backup is that very entry, and the read-back
    // found the base holding the file.
    QCOMPARE(r.rig.stack->safeRestore().safetyBackupPath(), entries[0].path);
    QVERIFY(r.rig.stack->safeRestore().verified());

    // The image still holds the file: the two reads went elsewhere.
    QCOMPARE(r.rig.Image(), r.wanted);
    QCOMPARE(r.rig.state.imageLength, AppConst::ImageSize);

    // One end only, a success, and its done text also appears as the last message box.
    QCOMPARE(r.rig.ends.size(), size_t(1));
    QVERIFY(r.rig.ends[0].success);
    QCOMPARE(r.rig.ends[0].status, QStringLiteral("Restore done"));
    QCOMPARE(r.rig.ends[0].message, EngineText::DatabaseRestored);
    QCOMPARE(r.rig.host.messages.back().text, EngineText::DatabaseRestored);

    // Each step's status must have been shown, in this order: safety backup, then the write, then
    // the read-back; on failure the whole panel history is printed.
    const int safety = r.panelIndex(ActionCode::SafetyBackupStatus);
    const int writing = r.panelIndex(QStringLiteral("Status: Restoring database"));
    const int verifying = r.panelIndex(ActionCode::ReadBackStatus);
    QVERIFY2(safety >= 0 && safety < writing && writing < verifying, qPrintable(r.rig.host.panelHistory.join('\n')));
    // The button caption is back to its idle text after the run.
    QCOMPARE(r.rig.host.captions.value(MaintenanceText::RestoreButton), QStringLiteral("Restore Database"));
}

void TestSafeRestore::safetyReadThatDoesNotCompleteWritesNothing_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("note");
    // Four rows: each link with the safety read either failing or cancelled, and the closing words
    // its last message must end with.
    QTest::newRow("serial, read fails") << true << false << SafeRestoreText::NothingWrittenRead;
    QTest::newRow("serial, cancelled") << true << true << SafeRestoreText::NothingWrittenCancel;
    QTest::newRow("network, read fails") << false << false << SafeRestoreText::NothingWrittenRead;
    QTest::newRow("network, cancelled") << false << true << SafeRestoreText::NothingWrittenCancel;
}

void TestSafeRestore::safetyReadThatDoesNotCompleteWritesNothing()
{
    QFETCH(bool, serial);
    QFETCH(bool, cancel);
    QFETCH(QString, note);
    Restore r(serial);
    r.click();
    // Half-way through the safety read.
    QVERIFY(r.rig.clock.runUntil(
        [&] {
            return serial ? r.rig.state.serialStep == BufferReadStep::SafetyBackup
                                && r.rig.stack->engine().currentAddress() >= 0x10000
                          : r.rig.stack->wifiEngine().actionCode() == WiFiCode::SafetyBackup
                                && r.rig.stack->wifiEngine().currentAddress() >= 0x10000;
        },
        600000));
    // Clicking the restore button again while it runs is the cancel; otherwise the serial base
    // damages as many answers in a row as the engine makes read attempts, so the next read fails
    // outright, and the network link is given a fault of its own.
    if (cancel) {
        r.rig.stack->commands().cmdDatabaseRestore_Click();
    } else if (serial) {
        r.rig.base.faults().corruptNext = SerialActionEngine::ReadAttempts;
    } else {
        r.rig.net.faults().failStatus = -1;
    }
    QVERIFY(r.rig.runUntilIdle());

    // Nothing reached the base and no partial backup went into the library; no restoring status
    // was shown, the image still holds X and the button is idle again.
    QCOMPARE(r.rig.base.database(), r.before);
    QVERIFY(r.library().empty());
    QVERIFY(!r.rig.host.messages.empty());
    QVERIFY2(r.rig.host.messages.back().text.endsWith(note), qPrintable(r.rig.host.messages.back().text));
    QVERIFY(r.panelIndex(QStringLiteral("Status: Restoring database")) < 0);
    QCOMPARE(r.rig.Image(), r.wanted);
    QCOMPARE(r.rig.host.captions.value(MaintenanceText::RestoreButton), QStringLiteral("Restore Database"));
}

void TestSafeRestore::droppedWriteFailsTheReadBack_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<int>("dropAt");
    QTest::addColumn<QString>("message");
    // A dropped write at 0x1A00 is reported as the whole block around it: 128 bytes on serial
    // (0x01A00 to 0x01A7F), 64 bytes on network (0x01A00 to 0x01A3F); on serial 0x1FFFF falls in
    // the last block, 0x1FF80 to 0x1FFFF.
    QTest::newRow("serial") << true << 0x1A00
                            << "The base does not hold what was written at 0x01A00\u20130x01A7F; run the restore again.";
    QTest::newRow("network") << false << 0x1A00
                             << "The base does not hold what was written at 0x01A00\u20130x01A3F; run the restore again.";
    QTest::newRow("serial, last block") << true << 0x1FFFF
                                        << "The base does not hold what was written at 0x1FF80\u20130x1FFFF; run the restore again.";
}

void TestSafeRestore::droppedWriteFailsTheReadBack()
{
    QFETCH(bool, serial);
    QFETCH(int, dropAt);
    QFETCH(QString, message);
    Restore r(serial);
    // Set before the click, so the simulated base takes every write except the one covering
    // dropAt, without reporting it.
    r.rig.base.faults().dropWriteAt = dropAt;
    r.click();
    QVERIFY(r.rig.runUntilIdle());

    // The run ends once, as a failure with the not-verified status, and its message starts with
    // the range found.
    QCOMPARE(r.rig.ends.size(), size_t(1));
    QVERIFY(!r.rig.ends[0].success);
    QCOMPARE(r.rig.ends[0].status, SafeRestoreText::NotVerifiedStatus);
    QVERIFY2(r.rig.ends[0].message.startsWith(message), qPrintable(r.rig.ends[0].message));
    // The safety backup is named so the user can go back.
    QVERIFY(r.rig.ends[0].message.contains(r.library().at(0).path));
    // The last message box is critical and the restore no longer reports itself verified.
    QCOMPARE(r.rig.host.messages.back().icon, MsgIcon::Critical);
    QVERIFY(!r.rig.stack->safeRestore().verified());
    // Everything but the dropped block arrived.
    QVERIFY(r.rig.base.database() != r.wanted);
}

void TestSafeRestore::settingsLeaveTheStepsOut_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<bool>("safety");
    QTest::addColumn<bool>("verify");
    for (bool serial : {true, false}) {
        const char *link = serial ? "serial" : "network";
        // Rows leave out the safety backup, the read-back or both, on each link; both on is
        // covered by the other tests.
        QTest::addRow("%s, neither", link) << serial << false << false;
        QTest::addRow("%s, safety only", link) << serial << true << false;
        QTest::addRow("%s, verify only", link) << serial << false << true;
    }
}

void TestSafeRestore::settingsLeaveTheStepsOut()
{
    QFETCH(bool, serial);
    QFETCH(bool, safety);
    QFETCH(bool, verify);
    Restore r(serial);
    // Both settings are saved before the click, since they are what the restore started by it goes
    // by.
    r.rig.settings->saveBool(SharedConst::SectionFiles, SharedConst::KeySafetyBackup, safety);
    r.rig.settings->saveBool(SharedConst::SectionFiles, SharedConst::KeyVerifyRestore, verify);
    // A dropped write shows whether the read-back ran.
    r.rig.base.faults().dropWriteAt = 0x100;
    r.click();
    QVERIFY(r.rig.runUntilIdle());

    // The library entry and the safety status appear only with the safety setting on, the
    // read-back status only with verify on.
    QCOMPARE(r.library().size(), size_t(safety ? 1 : 0));
    QCOMPARE(r.panelIndex(ActionCode::SafetyBackupStatus) >= 0, safety);
    QCOMPARE(r.panelIndex(ActionCode::ReadBackStatus) >= 0, verify);
    // Without the read-back the dropped block goes unnoticed and the run ends as a successful
    // "Restore done"; with it the run fails as not verified.
    QCOMPARE(r.rig.ends.back().success, !verify);
    QCOMPARE(r.rig.ends.back().status, verify ? SafeRestoreText::NotVerifiedStatus : QStringLiteral("Restore done"));
}

void TestSafeRestore::libraryThatCannotTakeTheSafetyBackupStopsTheRestore_data()
{
    QTest::addColumn<bool>("diskFull");
    // Two ways the library cannot keep the safety backup: a folder that cannot be made, and a disk
    // that reports itself full.
    QTest::newRow("folder cannot be made") << false;
    QTest::newRow("disk full") << true;
}

void TestSafeRestore::libraryThatCannotTakeTheSafetyBackupStopsTheRestore()
{
    QFETCH(bool, diskFull);
    // Runs on the serial link only.
    Restore r(true);
    QString reason;
    if (diskFull) {
        const QString folder = r.rig.dir.filePath(QStringLiteral("library"));
        r.rig.stack->library().setFolder(folder);
        // The fault callback is given a path and returns an errno: ENOSPC for any .hex file and 0
        // for anything else, so only the backup file fails; the expected reason is the system text
        // for ENOSPC after the file name.
        r.rig.stack->library().setFault([](const QString &path) { return path.endsWith(QLatin1String(".hex")) ? ENOSPC : 0; });
        reason = QStringLiteral("-before-restore.hex: No space left on device.");
    } else {
        // A file where the library's folder should be.
        const QString blocked = r.rig.dir.filePath(QStringLiteral("blocked"));
        // A plain file named blocked makes blocked/backups impossible as a folder, so the expected
        // reason is the system text for ENOTDIR; the temporary QFile creates the file empty and
        // closes it at the end of the statement.
        QFile(blocked).open(QIODevice::WriteOnly);
        r.rig.stack->library().setFolder(blocked + QStringLiteral("/backups"));
        reason = blocked + QStringLiteral("/backups: Not a directory.");
    }
    r.click();
    QVERIFY(r.rig.runUntilIdle());
    // The base keeps Y and the run ends with the safety-not-kept status.
    QCOMPARE(r.rig.base.database(), r.before);
    QCOMPARE(r.rig.ends.back().status, SafeRestoreText::SafetyNotKeptStatus);
    // What happened, then on a line of its own the path and the reason.
    const QStringList lines = r.rig.ends.back().message.split(QLatin1Char('\r'));
    QCOMPARE(lines.size(), 2);
    // The first line says nothing was written; the second ends with the path and the system's
    // reason.
    QVERIFY(lines[0].endsWith(QLatin1String("nothing was written to the base.")));
    QVERIFY2(lines[1].endsWith(reason), qPrintable(lines[1]));
    // The restoring status was never shown.
    QVERIFY(r.panelIndex(QStringLiteral("Status: Restoring database")) < 0);
}

void TestSafeRestore::backupAlsoLandsInTheLibrary_data()
{
    QTest::addColumn<bool>("serial");
    // Once per link.
    QTest::newRow("serial") << true;
    QTest::newRow("network") << false;
}

void TestSafeRestore::backupAlsoLandsInTheLibrary()
{
    QFETCH(bool, serial);
    BothLinksRig rig;
    rig.stack->library().setFolder(rig.dir.filePath(QStringLiteral("library")));
    serial ? rig.useSerial() : rig.useNetwork();
    const QString file = rig.dir.filePath(QStringLiteral("mine.hex"));
    rig.host.fileAnswers = {file};
    rig.stack->commands().cmdDatabaseBackup_Click();
    QVERIFY(rig.runUntilIdle());
    QCOMPARE(rig.ends.back().status, QStringLiteral("Download done"));

    // A backup to a chosen file also leaves one library entry of the backup kind, which decodes to
    // the base's database and is byte for byte the chosen file.
    const auto entries = rig.stack->library().Entries();
    QCOMPARE(entries.size(), size_t(1));
    QCOMPARE(entries[0].kind, BackupLibrary::Kind::Backup);
    QCOMPARE(ReadHex(entries[0].path), rig.base.database());
    QFile mine(file), kept(entries[0].path);
    QVERIFY(mine.open(QIODevice::ReadOnly) && kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), mine.readAll());

    // A backup whose save dialog is cancelled did not complete.
    rig.host.fileAnswers = {QString()};
    rig.stack->commands().cmdDatabaseBackup_Click();
    QVERIFY(rig.runUntilIdle());
    // The cancelled run ends as Cancelled and the library still holds just the one entry.
    QCOMPARE(rig.ends.back().status, QStringLiteral("Cancelled"));
    QCOMPARE(rig.stack->library().Entries().size(), size_t(1));

    // The same base again: the file chosen is written, the library adds
    // none, and the end says since when the base is unchanged (once).
    const QString again = rig.dir.filePath(QStringLiteral("again.hex"));
    rig.host.fileAnswers = {again};
    rig.stack->commands().cmdDatabaseBackup_Click();
    QVERIFY(rig.runUntilIdle());
    QCOMPARE(rig.ends.back().status, QStringLiteral("Download done"));
    QCOMPARE(ReadHex(again), rig.base.database());
    // The end message says the base is unchanged and names the earlier entry, which now has two
    // sightings instead of a second entry.
    QVERIFY2(rig.ends.back().message.contains(QStringLiteral("The base is unchanged since ")),
             qPrintable(rig.ends.back().message));
    QVERIFY(rig.ends.back().message.contains(entries[0].path));
    QCOMPARE(rig.stack->library().Entries().size(), size_t(1));
    QCOMPARE(rig.stack->library().Entries()[0].sightings, 2);
    // A further backup cancelled at its dialog must not carry the unchanged note into its end
    // message.
    rig.host.fileAnswers = {QString()};
    rig.stack->commands().cmdDatabaseBackup_Click();
    QVERIFY(rig.runUntilIdle());
    QVERIFY(!rig.ends.back().message.contains(QStringLiteral("unchanged")));
}

void TestSafeRestore::databaseReadLeavesTheImageAlone_data()
{
    QTest::addColumn<bool>("serial");
    // Once per link.
    QTest::newRow("serial") << true;
    QTest::newRow("network") << false;
}

void TestSafeRestore::databaseReadLeavesTheImageAlone()
{
    QFETCH(bool, serial);
    BothLinksRig rig;
    rig.stack->library().setFolder(rig.dir.filePath(QStringLiteral("library")));
    serial ? rig.useSerial() : rig.useNetwork();
    // A marker fill and a marker length in the rig's image; both must survive the read.
    rig.state.image.fill(0x5A);
    rig.state.imageLength = 0x1234;
    const QByteArray image = rig.Image();
    int finished = 0;
    DatabaseRead &read = rig.stack->databaseRead();
    // finished adds 1 for a complete read and 100 for an incomplete one, so a total of 101 later
    // means exactly one of each.
    read.finished = [&](bool complete) { finished += complete ? 1 : 100; };
    // Nothing read yet: an erased database, never stale or zeroed bytes.
    QVERIFY(!read.complete());
    QCOMPARE(Bytes(read.buffer()), QByteArray(AppConst::ImageSize, char(AppConst::Erased)));
    // The first Start begins a read and returns true; a second Start while it runs returns false
    // and starts nothing.
    QVERIFY(read.Start());
    QVERIFY(!read.Start());
    QVERIFY(rig.runUntilIdle());

    // One complete finish, a buffer equal to the base's database, image and length untouched, a
    // done status with no message, the reading status shown, and no library entry.
    QCOMPARE(finished, 1);
    QVERIFY(read.complete());
    QCOMPARE(Bytes(read.buffer()), rig.base.database());
    QCOMPARE(rig.Image(), image);
    QCOMPARE(rig.state.imageLength, 0x1234);
    QCOMPARE(rig.ends.back().status, QStringLiteral("Download done"));
    QVERIFY(rig.ends.back().message.isEmpty());
    QVERIFY(rig.host.panelHistory.contains(QStringLiteral("Status=Status: Reading database")));
    QVERIFY(rig.stack->library().Entries().empty());

    // Cancelled half-way: not complete, the last complete read kept.
    const QByteArray first = rig.base.database();
    // The base now holds all 0x11, so a buffer overwritten by the cancelled read would no longer
    // equal first.
    rig.base.setDatabase(QByteArray(AppConst::ImageSize, char(0x11)));
    QVERIFY(read.Start());
    // The cancel comes once the read address has passed 0x8000.
    QVERIFY(rig.clock.runUntil(
        [&] {
            return serial ? rig.stack->engine().currentAddress() >= 0x8000
                          : rig.stack->wifiEngine().currentAddress() >= 0x8000;
        },
        600000));
    read.Cancel();
    QVERIFY(rig.runUntilIdle());
    // 101 is the earlier complete finish plus this incomplete one; the read is not complete and
    // the buffer still holds the first read.
    QCOMPARE(finished, 101);
    QVERIFY(!read.complete());
    QCOMPARE(Bytes(read.buffer()), first);
}

void TestSafeRestore::firstDifference_data()
{
    // Columns: offsets changed in the second image, the end of the compared range, the block size,
    // block flags cleared, and the first and last address of the first run of differing blocks (-1
    // for none).
    QTest::addColumn<QList<int>>("changed");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("block");
    QTest::addColumn<QList<int>>("unflagged");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("none") << QList<int>{} << 0x20000 << 128 << QList<int>{} << -1 << -1;
    QTest::newRow("one byte") << QList<int>{0x1A05} << 0x20000 << 128 << QList<int>{} << 0x1A00 << 0x1A7F;
    // 0x100, 0x180 and 0x200 lie in the adjacent 128-byte blocks 2, 3 and 4, giving 0x100 to
    // 0x27F; 0x400 (block 8) starts a separate run and is not reported.
    QTest::newRow("a run of blocks, the first run only")
        << QList<int>{0x100, 0x180, 0x200, 0x400} << 0x20000 << 128 << QList<int>{} << 0x100 << 0x27F;
    QTest::newRow("network blocks") << QList<int>{0x1A05} << 0x20000 << 64 << QList<int>{} << 0x1A00 << 0x1A3F;
    // With the end at 0x300 the change at 0x300 lies just past the compared range, so no
    // difference is found.
    QTest::newRow("past the end not compared") << QList<int>{0x300} << 0x300 << 128 << QList<int>{} << -1 << -1;
    // Block flag 1 covers 0x80 to 0xFF at 128 bytes a block, so the change at 0x80 is skipped and
    // the first run reported is 0x200 to 0x27F.
    QTest::newRow("unwritten block skipped") << QList<int>{0x80, 0x200} << 0x20000 << 128 << QList<int>{1} << 0x200
                                             << 0x27F;
}

void TestSafeRestore::firstDifference()
{
    QFETCH(QList<int>, changed);
    QFETCH(int, end);
    QFETCH(int, block);
    QFETCH(QList<int>, unflagged);
    QFETCH(int, first);
    QFETCH(int, last);
    auto a = std::make_unique<ImageBytes>();
    auto b = std::make_unique<ImageBytes>();
    // Both images start as 0x33; each changed offset becomes 0x34 in b only.
    a->fill(0x33);
    b->fill(0x33);
    for (int at : changed)
        (*b)[at] = 0x34;
    // Every block flag starts true and the listed indexes are cleared; FirstDifference gets the
    // flags as a raw array of BlockFlagCount entries.
    std::array<bool, AppConst::BlockFlagCount> flags{};
    flags.fill(true);
    for (int i : unflagged)
        flags[i] = false;
    const SafeRestore::Range r = SafeRestore::FirstDifference(*a, *b, end, block, flags.data());
    QCOMPARE(r.first, first);
    QCOMPARE(r.last, last);
}

// Builds a main that runs the private slots in declaration order without a GUI; the two slots
// defined below are declared in the class, so defining them after the moc include is enough.
QTEST_GUILESS_MAIN(TestSafeRestore)
#include "tst_saferestore.moc"

void TestSafeRestore::baseModuleIsPrecededByASafetyBackup_data()
{
    // Per link: a base update with the safety backup on, the same with it off, and a handheld
    // update, which expects no safety backup although the setting is on.
    QTest::addColumn<bool>("serial");
    QTest::addColumn<bool>("hx");
    QTest::addColumn<bool>("safety"); // the setting
    for (bool serial : {true, false}) {
        const char *link = serial ? "serial" : "network";
        QTest::addRow("%s, base update", link) << serial << false << true;
        QTest::addRow("%s, base update, safety backup off", link) << serial << false << false;
        QTest::addRow("%s, handheld update", link) << serial << true << true;
    }
}

void TestSafeRestore::baseModuleIsPrecededByASafetyBackup()
{
    QFETCH(bool, serial);
    QFETCH(bool, hx);
    QFETCH(bool, safety);
    Module m(serial);
    m.rig.settings->saveBool(SharedConst::SectionFiles, SharedConst::KeySafetyBackup, safety);
    m.click(hx);
    // The moment the module first changes, the library already holds the
    // base's database, byte for byte.
    QVERIFY(m.rig.clock.runUntil([&] { return m.moduleTouched() || m.rig.hung; }, 600000));
    // Only a base update with the setting on is guarded by a safety backup.
    const bool guarded = !hx && safety;
    auto entries = m.rig.stack->library().Entries();
    QCOMPARE(entries.size(), size_t(guarded ? 1 : 0));
    if (guarded) {
        // The entry is of the before-update kind and decodes to the database as found, with the
        // whole image as extent.
        QCOMPARE(entries[0].kind, BackupLibrary::Kind::BeforeUpdate);
        QVERIFY(entries[0].name.endsWith(QLatin1String("-before-update.hex")));
        int32_t length = 0;
        QCOMPARE(ReadHex(entries[0].path, &length), m.database);
        QCOMPARE(length, AppConst::ImageSize);
    }
    QVERIFY(m.rig.runUntilIdle());

    // The module holds the file, the database is untouched, and the image
    // still holds the update (the safety read went elsewhere).
    QCOMPARE(m.rig.base.moduleMemory().left(0x0E000), m.rig.Image().left(0x0E000));
    QCOMPARE(m.rig.state.imageLength, 0x0E000);
    QCOMPARE(m.rig.base.database(), m.database);
    QCOMPARE(m.rig.stack->library().Entries().size(), size_t(guarded ? 1 : 0));
    QCOMPARE(m.rig.ends.size(), size_t(1));
    QVERIFY(m.rig.ends[0].success);
    QCOMPARE(m.rig.ends[0].message, EngineText::ModuleWritten);
    // The restore object reports a safety backup path exactly when the run was guarded.
    QCOMPARE(m.rig.stack->safeRestore().safetyBackupPath().isEmpty(), !guarded);
    const int safetyAt = int(m.rig.host.panelHistory.indexOf(QStringLiteral("Status=") + ActionCode::SafetyBackupStatus));
    const int writingAt = WritingModuleAt(m.rig.host.panelHistory);
    // A module write must have started; guarded runs show the safety status before it, the others
    // never show it.
    QVERIFY2(writingAt >= 0 && (guarded ? safetyAt >= 0 && safetyAt < writingAt : safetyAt < 0),
             qPrintable(m.rig.host.panelHistory.join('\n')));
    // The module button no longer shows its cancel caption.
    const QString button = hx ? MaintenanceText::HxButton : MaintenanceText::BaseButton;
    QVERIFY(m.rig.host.captions.value(button) != (hx ? MaintenanceText::CancelHxModule
                                                     : MaintenanceText::CancelBaseModule));
}

void TestSafeRestore::baseModuleSafetyReadThatDoesNotCompleteWritesNothing_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<int>("how"); // 0 read fails, 1 cancelled, 2 library cannot keep it
    QTest::addColumn<QString>("note");
    for (bool serial : {true, false}) {
        const char *link = serial ? "serial" : "network";
        // Per link: the safety read fails, is cancelled, or the library reports a full disk, whose
        // note is the system text for ENOSPC after the file name.
        QTest::addRow("%s, read fails", link) << serial << 0 << SafeRestoreText::ModuleNotWrittenRead;
        QTest::addRow("%s, cancelled", link) << serial << 1 << SafeRestoreText::ModuleNotWrittenCancel;
        QTest::addRow("%s, disk full", link) << serial << 2
                                             << QStringLiteral("-before-update.hex: No space left on device.");
    }
}

void TestSafeRestore::baseModuleSafetyReadThatDoesNotCompleteWritesNothing()
{
    QFETCH(bool, serial);
    QFETCH(int, how);
    QFETCH(QString, note);
    Module m(serial);
    // The full-disk fault is in place before the click; the safety read itself still runs, as the
    // wait below requires it to pass 0x10000.
    if (how == 2)
        m.rig.stack->library().setFault(
            [](const QString &path) { return path.endsWith(QLatin1String(".hex")) ? ENOSPC : 0; });
    m.click();
    QVERIFY(m.rig.clock.runUntil(
        [&] {
            return serial ? m.rig.state.serialStep == BufferReadStep::SafetyBackup
                                && m.rig.stack->engine().currentAddress() >= 0x10000
                          : m.rig.stack->wifiEngine().actionCode() == WiFiCode::SafetyBackup
                                && m.rig.stack->wifiEngine().currentAddress() >= 0x10000;
        },
        600000));
    // Row 1 cancels by clicking the base module button again; row 2 changes nothing in the middle
    // of the read.
    if (how == 1)
        m.rig.stack->commands().cmdMakeBaseModule_Click();
    else if (how == 0 && serial)
        m.rig.base.faults().corruptNext = SerialActionEngine::ReadAttempts;
    else if (how == 0)
        m.rig.net.faults().failStatus = -1;
    QVERIFY(m.rig.runUntilIdle());

    // The module is untouched, the database unchanged and the library empty; the last message ends
    // with the note, no module-write status was shown and the button is idle.
    QVERIFY(!m.moduleTouched());
    QCOMPARE(m.rig.base.database(), m.database);
    QVERIFY(m.rig.stack->library().Entries().empty());
    QVERIFY(!m.rig.host.messages.empty());
    QVERIFY2(m.rig.host.messages.back().text.endsWith(note), qPrintable(m.rig.host.messages.back().text));
    QVERIFY(WritingModuleAt(m.rig.host.panelHistory) < 0);
    QVERIFY(m.rig.host.captions.value(MaintenanceText::BaseButton) != MaintenanceText::CancelBaseModule);
}
