// SPDX-License-Identifier: GPL-3.0-or-later
// The serial action engine end to end: every action against the simulated
// base, on the virtual clock.

#include "ActionRig.h"

#include "ActionCodes.h"
#include "BackupLibrary.h"
#include "EngineData.h"
#include "IntelHex.h"
#include "MaintenanceCommands.h"
#include "RecordMap.h"
#include "SerialPackets.h"
#include "frmComPort.h"
#include "ConnectionMonitor.h"

#include <QBuffer>
#include <QFile>
#include <QTest>

namespace {

ImageBytes ToImage(const QByteArray &bytes)
{
    // Bytes past the input's end are 0xFF and anything beyond AppConst::ImageSize is dropped, so a
    // database read from the base compares as a whole image with what a hex file decodes to.
    ImageBytes image;
    image.fill(0xFF);
    for (int i = 0; i < std::min<int>(bytes.size(), AppConst::ImageSize); ++i)
        image[i] = static_cast<uint8_t>(bytes[i]);
    return image;
}

// Copies length bytes from the app state's image at from, with no bounds check: from + length must
// stay within the image.
QByteArray ImageSlice(const AppState &s, int from, int length)
{
    return QByteArray(reinterpret_cast<const char *>(s.image.data()) + from, length);
}

// Writes the image as Intel HEX with the given extent and returns the path, or an empty string if
// the file cannot be opened, which callers test or hand on as a dialog answer.
QString WriteHexFile(const QString &path, const ImageBytes &image, int32_t length)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(IntelHex::EncodeImage(image, length));
    return path;
}

int RamAddress(int imageAddress)
{
    // Expected RAM addresses come from the simulated base's own mapping, so the tests check that
    // the engine asks for the address the base uses.
    return basesim::BaseModel::RamAddress(imageAddress);
}

} // namespace

class TestSerialActionEngine : public QObject {
    Q_OBJECT
private slots:
    void loadReadsEveryRecordOfItsKind_data();
    void loadReadsEveryRecordOfItsKind();
    void backupWritesTheBaseDatabaseToTheFile();
    void backupWithCancelledSaveDialogWritesNothing();
    void restoreWritesExactlyTheFileExtent_data();
    void restoreWritesExactlyTheFileExtent();
    void recordWriteGoesToNvmThenRam_data();
    void recordWriteGoesToNvmThenRam();
    void ramFailingFourTimesLeavesTheRecordInNvm();
    void changedEngineWriteEndsInRemoteUpdate_data();
    void changedEngineWriteEndsInRemoteUpdate();
    void changedEngineWriteWithNoFlaggedBlockEndsComplete();
    void failedEngineRamWriteIsRepeatedAsRamWrite();
    void moduleWrites_data();
    void moduleWrites();
    void filesWithNothingToSendStartNothing_data();
    void filesWithNothingToSendStartNothing();
    void engineModulesNeedTheEnginesRead_data();
    void engineModulesNeedTheEnginesRead();
    void lateAnswerNeverLandsAtTheNextAddress_data();
    void lateAnswerNeverLandsAtTheNextAddress();
    void readRetriesPauseLongerEachTime_data();
    void readRetriesPauseLongerEachTime();
    void failedLoadKeepsWhatWasRead();
    void unsolicitedMessageIsShownAndTheAnswerStillAwaited_data();
    void unsolicitedMessageIsShownAndTheAnswerStillAwaited();
    void cancelEndsTheBackupAtTheNextResponse_data();
    void cancelEndsTheBackupAtTheNextResponse();
    void unknownActionCodeEnds();
    void everyRoundGoesOutWhenItsAnswerArrives_data();
    void everyRoundGoesOutWhenItsAnswerArrives();
    void arrivalWhileTheEngineWaitsDoesNotReEnter_data();
    void arrivalWhileTheEngineWaitsDoesNotReEnter();
    void lockDownIsAnsweredWhileTheEndMessageIsUp();
};

// ---------------------------------------------------------------- loads

void TestSerialActionEngine::loadReadsEveryRecordOfItsKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("stride");
    QTest::addColumn<int>("reads");
    QTest::addColumn<QString>("popup");

    // Each region holds 104 slots: (0x18600 - 0x11E00) / 256, (0x11E00 - 0x0B600) / 256, (0x08200
    // - 0x01A00) / 256, 0x01A00 / 64 and (0x0B600 - 0x08200) / 128 all come to 104.
    QTest::newRow("engine") << int(RecordKind::Engine) << 0x11E00 << 0x18600 << 128 << 256 << 104 << "Engine";
    QTest::newRow("train") << int(RecordKind::Train) << 0x0B600 << 0x11E00 << 142 << 256 << 104 << "Train";
    QTest::newRow("accessory") << int(RecordKind::Acc) << 0x01A00 << 0x08200 << 67 << 256 << 104 << "Acc";
    QTest::newRow("switch") << int(RecordKind::Switch) << 0x00000 << 0x01A00 << 42 << 64 << 104 << "Switch";
    QTest::newRow("route") << int(RecordKind::Route) << 0x08200 << 0x0B600 << 128 << 128 << 104 << "Route";
    // One 40-byte record, stepped past with the slot size: 0x18700 is past
    // the end, which must count as reaching it.
    QTest::newRow("base") << int(RecordKind::Base) << 0x18600 << 0x18628 << 40 << 256 << 1 << "Base";
}

void TestSerialActionEngine::loadReadsEveryRecordOfItsKind()
{
    QFETCH(int, kind);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, length);
    QFETCH(int, stride);
    QFETCH(int, reads);
    QFETCH(QString, popup);

    ActionRig rig;
    // The image is filled with 0xA5 so every byte the load did not write stays recognisable.
    rig.state.image.fill(0xA5);
    rig.open();
    // Bytes sent while opening are cleared, so the request counts below cover this load only.
    rig.device.clearWritten();

    rig.seq().LoadData(static_cast<RecordKind>(kind)); // returns when the popup is unloaded
    QVERIFY(rig.runUntilIdle());

    // The kind's popup was shown once and closed again, the kind is marked loaded and its
    // initialisation ran once; the status reads done, not bold, with no percent bar and no
    // message.
    QCOMPARE(rig.host.popupsShown, QStringList{popup});
    QVERIFY(!rig.host.popupOpen);
    QVERIFY(rig.state.isLoaded(static_cast<RecordKind>(kind)));
    QCOMPARE(rig.inits, std::vector<RecordKind>{static_cast<RecordKind>(kind)});
    QCOMPARE(rig.state.lastStatus, QStringLiteral("Download done"));
    QCOMPARE(rig.host.panelText(QStringLiteral("Status")), QStringLiteral("Status: Download done"));
    QVERIFY(!rig.host.panels.value(QStringLiteral("Status")).bold);
    QVERIFY(!rig.host.percentVisible);
    QVERIFY(rig.host.messages.empty());

    // Every read goes to memory type 5 at the RAM address of its slot's image address, with the
    // record's length.
    const auto readsSent = OfKind(rig.requests(), LineRequest::Read);
    QCOMPARE(int(readsSent.size()), reads);
    for (int i = 0; i < reads; ++i) {
        QCOMPARE(readsSent[i].memType, 5);
        QCOMPARE(readsSent[i].address, RamAddress(start + i * stride));
        QCOMPARE(readsSent[i].count, length);
    }

    // Read bytes land at their image address; the rest of each slot and
    // everything outside the region stay as they were.
    const QByteArray db = PatternDatabase();
    for (int a = 0; a < AppConst::ImageSize; ++a) {
        // A byte was read if it lies in one of the first reads slots and within the first length
        // bytes of its slot; e.g. for engines 0x11E80 is 128 bytes into its slot, not below 128,
        // so it must still be 0xA5.
        const bool inRead = a >= start && a < end + stride && (a - start) % stride < length
                            && (a - start) / stride < reads;
        const uint8_t want = inRead ? static_cast<uint8_t>(db[a]) : 0xA5;
        if (rig.state.image[a] != want)
            QFAIL(qPrintable(QStringLiteral("image byte 0x%1").arg(a, 5, 16, QLatin1Char('0'))));
    }

    // One unlock, the speed changes, and the base locked again at 9600 baud.
    QCOMPARE(int(OfKind(rig.requests(), LineRequest::Unlock).size()), 1);
    QCOMPARE(rig.commands(), (std::vector<int>{5, 7, 6, 0xF0}));
    QVERIFY(!rig.base.isUnlocked());
    QCOMPARE(rig.base.baud(), 9600);
    QCOMPARE(rig.device.baud(), 9600);
}

// ---------------------------------------------------------------- backup, restore

void TestSerialActionEngine::backupWritesTheBaseDatabaseToTheFile()
{
    ActionRig rig;
    // A library of its own: one left by an earlier run would hold this very
    // state, and the message would say the base is unchanged.
    rig.stack->library().setFolder(rig.dir.filePath(QStringLiteral("library")));
    rig.open();
    const QString path = rig.dir.filePath(QStringLiteral("backup.hex"));
    rig.host.fileAnswers.push_back(path);

    rig.stack->commands().cmdDatabaseBackup_Click();
    // The click returns with the action running: the backup button becomes a pink, still enabled
    // cancel button, while restore and the port menu stay disabled until the end.
    QCOMPARE(rig.host.caption(QStringLiteral("cmdDatabaseBackup")), QStringLiteral("Cancel Backup"));
    QCOMPARE(rig.host.backColor(QStringLiteral("cmdDatabaseBackup")), QColor(255, 192, 192));
    QVERIFY(rig.host.isEnabled(QStringLiteral("cmdDatabaseBackup")));
    QVERIFY(!rig.host.isEnabled(QStringLiteral("cmdDatabaseRestore")));
    QVERIFY(!rig.host.isEnabled(QStringLiteral("mnuConComPort")));
    QVERIFY(rig.runUntilIdle());

    // One plain message box and a done status.
    QCOMPARE(rig.host.messages.size(), size_t(1));
    QCOMPARE(rig.host.messages[0].text, QStringLiteral("Database successfully saved!"));
    QCOMPARE(rig.host.messages[0].icon, MsgIcon::None);
    QCOMPARE(rig.state.lastStatus, QStringLiteral("Download done"));

    const auto reads = OfKind(rig.requests(), LineRequest::Read);
    // 1024 reads of memory type 2, one per 128-byte block at i * 128, cover 0x20000 bytes.
    QCOMPARE(int(reads.size()), 1024);
    for (int i = 0; i < 1024; ++i) {
        QCOMPARE(reads[i].memType, 2);
        QCOMPARE(reads[i].address, i * 128);
    }

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // The file is exactly the encoding of the base's database over 0x20000 bytes, and decoding it
    // gives back that extent and those bytes.
    QCOMPARE(text, IntelHex::EncodeImage(ToImage(rig.base.database()), 0x20000));
    QBuffer buffer;
    buffer.setData(text);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    ImageBytes back;
    int32_t length = 0;
    QVERIFY(IntelHex::Read(buffer, back, length).ok);
    QCOMPARE(length, 0x20000);
    QVERIFY(back == ToImage(rig.base.database()));

    // Caption, colour (invalid meaning none set) and the restore button are back as before.
    QCOMPARE(rig.host.caption(QStringLiteral("cmdDatabaseBackup")), QStringLiteral("Backup Database"));
    QVERIFY(!rig.host.backColor(QStringLiteral("cmdDatabaseBackup")).isValid());
    QVERIFY(rig.host.isEnabled(QStringLiteral("cmdDatabaseRestore")));
}

void TestSerialActionEngine::backupWithCancelledSaveDialogWritesNothing()
{
    ActionRig rig;
    rig.open();
    rig.stack->commands().cmdDatabaseBackup_Click(); // no file answer: the dialog is cancelled
    QVERIFY(rig.runUntilIdle());
    // The save dialog was asked for once; with no message, a Cancelled status and no
    // DatabaseFilename setting stored, nothing of the backup was kept, and the base ends locked.
    QCOMPARE(rig.host.fileRequests.size(), size_t(1));
    QVERIFY(rig.host.messages.empty());
    QCOMPARE(rig.state.lastStatus, QStringLiteral("Cancelled"));
    QVERIFY(!rig.settings->contains(QStringLiteral("Files"), QStringLiteral("DatabaseFilename")));
    QVERIFY(!rig.base.isUnlocked());
}

void TestSerialActionEngine::restoreWritesExactlyTheFileExtent_data()
{
    QTest::addColumn<int>("extent"); // end of the file's highest data record
    QTest::addColumn<int>("blocks");

    // 0xE010 ends 16 bytes into block 448 (0xE000 to 0xE07F), so 449 blocks go out, the last one
    // in full; the whole image takes 0x20000 / 128 = 1024.
    QTest::newRow("ends 16 bytes into block 448") << 0xE010 << 449;
    QTest::newRow("whole image") << 0x20000 << 1024;
}

void TestSerialActionEngine::restoreWritesExactlyTheFileExtent()
{
    QFETCH(int, extent);
    QFETCH(int, blocks);

    ActionRig rig;
    rig.open();
    const QByteArray before = rig.base.database();

    ImageBytes fileImage;
    fileImage.fill(0xFF);
    // Bytes up to the extent follow a pattern; the rest of the file's image stays 0xFF.
    for (int a = 0; a < extent; ++a)
        fileImage[a] = static_cast<uint8_t>(a * 31 + 5);
    const QString path = WriteHexFile(rig.dir.filePath(QStringLiteral("restore.hex")), fileImage, extent);
    QVERIFY(!path.isEmpty());
    rig.host.fileAnswers.push_back(path);
    // Engines count as loaded first, so the check after the click shows the restore clears that
    // mark at once.
    rig.state.setLoaded(RecordKind::Engine, true);

    rig.stack->commands().cmdDatabaseRestore_Click();
    QCOMPARE(rig.host.caption(QStringLiteral("cmdDatabaseRestore")), QStringLiteral("Cancel Restore"));
    QVERIFY(!rig.state.isLoaded(RecordKind::Engine));
    QVERIFY(rig.runUntilIdle());

    // Every write goes to memory type 2, one full 128-byte block at a time from address 0 up.
    const auto writes = OfKind(rig.requests(), LineRequest::Write);
    QCOMPARE(int(writes.size()), blocks);
    for (int i = 0; i < blocks; ++i) {
        QCOMPARE(writes[i].memType, 2);
        QCOMPARE(writes[i].address, i * 128);
        QCOMPARE(writes[i].count, 128);
    }
    const QByteArray after = rig.base.database();
    // The written range equals the file's image including the 0xFF padding of the last block
    // (0xE010 to 0xE07F in the first row); everything after it stays as the base had it.
    const int written = blocks * 128;
    QCOMPARE(after.left(written), QByteArray(reinterpret_cast<const char *>(fileImage.data()), written));
    QCOMPARE(after.mid(written), before.mid(written));

    // One message box, the restored text with the power-cycle note, and the restore done status.
    QCOMPARE(rig.host.messages.size(), size_t(1));
    QCOMPARE(rig.host.messages[0].text,
             QStringLiteral("Database successfully restored!\r\rYou must power cycle the base before the\r"
                            "new database will be used."));
    QCOMPARE(rig.state.lastStatus, QStringLiteral("Restore done"));
}

// ---------------------------------------------------------------- record writes

void TestSerialActionEngine::recordWriteGoesToNvmThenRam_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("length");

    // Each address is the region's start plus number times the slot size, e.g. train 7 at 0x0B600
    // + 7 * 256 = 0x0BD00 and switch 3 at 3 * 64 = 0xC0; the base record is the single one at
    // 0x18600.
    QTest::newRow("train 7") << int(RecordKind::Train) << 7 << 0x0B600 + 7 * 256 << 142;
    QTest::newRow("accessory 99") << int(RecordKind::Acc) << 99 << 0x01A00 + 99 * 256 << 67;
    QTest::newRow("switch 3") << int(RecordKind::Switch) << 3 << 3 * 64 << 42;
    QTest::newRow("route 12") << int(RecordKind::Route) << 12 << 0x08200 + 12 * 128 << 128;
    QTest::newRow("base") << int(RecordKind::Base) << 0 << 0x18600 << 40;
}

void TestSerialActionEngine::recordWriteGoesToNvmThenRam()
{
    QFETCH(int, kind);
    QFETCH(int, number);
    QFETCH(int, address);
    QFETCH(int, length);

    ActionRig rig;
    rig.open();
    // Every current-record number is set, so whichever kind the row names writes record number.
    rig.state.currentTrain = rig.state.currentAcc = rig.state.currentSwitch = rig.state.currentRoute = number;
    // Eight bytes past the record are filled as well, so the check below can show they were not
    // sent.
    for (int i = 0; i < length + 8; ++i)
        rig.state.image[address + i] = static_cast<uint8_t>(0x40 + i);
    rig.device.clearWritten();

    rig.stack->commands().WriteRecordToBase(static_cast<RecordKind>(kind));
    QVERIFY(rig.runUntilIdle());

    // Two writes: the record to memory type 2 at its image address, then the same length to memory
    // type 5 at its RAM address.
    const auto writes = OfKind(rig.requests(), LineRequest::Write);
    QCOMPARE(int(writes.size()), 2);
    QCOMPARE(writes[0].memType, 2);
    QCOMPARE(writes[0].address, address);
    QCOMPARE(writes[0].count, length);
    QCOMPARE(writes[1].memType, 5);
    QCOMPARE(writes[1].address, RamAddress(address));
    QCOMPARE(writes[1].count, length);

    const QByteArray record = ImageSlice(rig.state, address, length);
    // Both the database and the working memory now hold the record.
    QCOMPARE(rig.base.database().mid(address, length), record);
    QCOMPARE(rig.base.workingMemory().mid(RamAddress(address), length), record);
    // Only the record's transfer length is written.
    QCOMPARE(rig.base.database().mid(address + length, 8), PatternDatabase().mid(address + length, 8));

    // Done status, no message, and one result reporting this kind as written.
    QCOMPARE(rig.state.lastStatus, QStringLiteral("Update done"));
    QVERIFY(rig.host.messages.empty());
    QCOMPARE(rig.results.size(), size_t(1));
    QCOMPARE(int(rig.results[0].first), kind);
    QVERIFY(rig.results[0].second);
}

void TestSerialActionEngine::ramFailingFourTimesLeavesTheRecordInNvm()
{
    ActionRig rig;
    rig.open();
    rig.state.currentTrain = 4;
    // Train 4 lies at 0x0B600 + 4 * 256 = 0x0BA00 and is 142 bytes long.
    const int address = 0x0B600 + 4 * 256;
    for (int i = 0; i < 142; ++i)
        rig.state.image[address + i] = static_cast<uint8_t>(0x80 + i);
    rig.device.clearWritten();

    // The base refuses every write after the first (the NVM write).
    int writesHeard = 0;
    // The log line of the first write, the NVM write, arms the refusal, so that write succeeds and
    // every RAM write after it is refused.
    rig.base.log = [&rig, &writesHeard](const QString &text) {
        if (text.startsWith(QLatin1String("write type")) && ++writesHeard == 1)
            rig.base.faults().writeNack = true;
    };

    rig.stack->commands().WriteTrainDataToBase();
    QVERIFY(rig.runUntilIdle());

    const auto writes = OfKind(rig.requests(), LineRequest::Write);
    // One NVM write and four RAM attempts with identical bytes, after which the action gives up.
    QCOMPARE(int(writes.size()), 5);
    QCOMPARE(writes[0].memType, 2);
    for (int i = 1; i < 5; ++i) {
        QCOMPARE(writes[i].memType, 5);
        QCOMPARE(writes[i].bytes, writes[1].bytes);
    }
    // A single critical message, the error status, the failure flags in the debug text and three W
    // marks on the engine display.
    QCOMPARE(rig.host.messages.size(), size_t(1));
    QCOMPARE(rig.host.messages[0].text, QStringLiteral("Communications error - Base RAM update failed"));
    QCOMPARE(rig.host.messages[0].icon, MsgIcon::Critical);
    QCOMPARE(rig.state.lastStatus, QStringLiteral("Error - Base RAM update failed"));
    QVERIFY(rig.host.debugText.contains(QStringLiteral("Write error: Flags indicate write failed: flags = 0x00")));
    QCOMPARE(rig.host.engineMarks.count(QStringLiteral("W")), 3);

    // The record is in the database but not in the working memory, and the one result reports
    // failure.
    const QByteArray record = ImageSlice(rig.state, address, 142);
    QCOMPARE(rig.base.database().mid(address, 142), record);
    QVERIFY(rig.base.workingMemory().mid(RamAddress(address), 142) != record);
    QCOMPARE(rig.results.size(), size_t(1));
    QVERIFY(!rig.results[0].second);
}

void TestSerialActionEngine::changedEngineWriteEndsInRemoteUpdate_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QList<int>>("blocks");

    // Block addresses are 128-byte blocks in the engine region; 0x11E00 and 0x11E80 are the two
    // halves of engine 0's 256-byte slot.
    QTest::newRow("engine 0, both halves") << 0 << QList<int>{0x11E00, 0x11E80};
    QTest::newRow("engine 7 and list neighbours") << 7 << QList<int>{0x11E00, 0x12500, 0x12600};
}

void TestSerialActionEngine::changedEngineWriteEndsInRemoteUpdate()
{
    QFETCH(int, engine);
    QFETCH(QList<int>, blocks);

    ActionRig rig;
    rig.open();
    rig.state.currentEngine = engine;
    for (int b : blocks) {
        // A block is flagged by its index, e.g. 0x11E00 / 128 = 572, and filled with that index
        // plus the offset, cut to 8 bits.
        rig.state.blockFlags[b / 128] = true;
        for (int i = 0; i < 128; ++i)
            rig.state.image[b + i] = static_cast<uint8_t>(b / 128 + i);
    }
    rig.device.clearWritten();

    rig.stack->commands().WriteDataToBase();
    QVERIFY(rig.runUntilIdle());

    std::vector<LineRequest> sent;
    for (const LineRequest &r : rig.requests())
        if (r.kind == LineRequest::Write || r.kind == LineRequest::RemoteUpdate)
            sent.push_back(r);
    // Each flagged block goes out twice, to memory type 2 and then to its RAM address in type 5,
    // in the order listed, and one remote update for the current engine ends the list.
    QCOMPARE(int(sent.size()), 2 * blocks.size() + 1);
    for (int i = 0; i < blocks.size(); ++i) {
        QCOMPARE(sent[2 * i].memType, 2);
        QCOMPARE(sent[2 * i].address, blocks[i]);
        QCOMPARE(sent[2 * i + 1].memType, 5);
        QCOMPARE(sent[2 * i + 1].address, RamAddress(blocks[i]));
        QCOMPARE(rig.base.database().mid(blocks[i], 128), ImageSlice(rig.state, blocks[i], 128));
    }
    QCOMPARE(sent.back().kind, LineRequest::RemoteUpdate);
    QCOMPARE(sent.back().value, engine);
    QCOMPARE(rig.base.lastRemoteUpdate(), engine);
    QCOMPARE(rig.state.lastStatus, QStringLiteral("Update done"));
    QCOMPARE(rig.results.size(), size_t(1));
    QCOMPARE(rig.results[0].first, RecordKind::Engine);
    QVERIFY(rig.results[0].second);
    // Half of the blocks done shows as half way (steps 9 rule).
    if (blocks.size() == 2)
        QVERIFY(std::find(rig.host.percentHistory.begin(), rig.host.percentHistory.end(), 50)
                != rig.host.percentHistory.end());
}

void TestSerialActionEngine::changedEngineWriteWithNoFlaggedBlockEndsComplete()
{
    ActionRig rig;
    rig.open();
    rig.state.currentEngine = 2;
    rig.device.clearWritten();
    rig.stack->commands().WriteDataToBase();
    QVERIFY(rig.runUntilIdle());
    // No block flagged: no write at all, yet the remote update for engine 2 still goes out, the
    // action ends done and the database is unchanged.
    QVERIFY(OfKind(rig.requests(), LineRequest::Write).empty());
    QCOMPARE(rig.base.lastRemoteUpdate(), 2);
    QCOMPARE(rig.state.lastStatus, QStringLiteral("Update done"));
    QCOMPARE(rig.base.database(), PatternDatabase());
}

void TestSerialActionEngine::failedEngineRamWriteIsRepeatedAsRamWrite()
{
    ActionRig rig;
    rig.open();
    // Only block 0x11E00 is flagged.
    rig.state.blockFlags[0x11E00 / 128] = true;
    rig.device.clearWritten();
    int writesHeard = 0;
    rig.base.log = [&rig, &writesHeard](const QString &text) {
        // Logged before the answer is framed: the first RAM write's answer
        // and that of its first repeat go out damaged.
        if (text.startsWith(QLatin1String("write type")) && ++writesHeard == 2)
            rig.base.faults().corruptNext = 2;
    };
    rig.stack->commands().WriteDataToBase();
    QVERIFY(rig.runUntilIdle());

    const auto writes = OfKind(rig.requests(), LineRequest::Write);
    // One NVM write and three RAM writes at the same RAM address: each damaged answer costs one
    // repeat, and the repeats stay RAM writes rather than starting over with NVM.
    QCOMPARE(int(writes.size()), 4);
    QCOMPARE(writes[0].memType, 2);
    for (int i = 1; i < 4; ++i) {
        QCOMPARE(writes[i].memType, 5);
        QCOMPARE(writes[i].address, RamAddress(0x11E00));
    }
    QVERIFY(rig.host.debugText.contains(QStringLiteral("Write error: Bad CRC in response")));
    QCOMPARE(rig.state.lastStatus, QStringLiteral("Update done"));
}

// ---------------------------------------------------------------- modules

void TestSerialActionEngine::moduleWrites_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("moduleMissing");
    QTest::addColumn<QList<int>>("blockLengths");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");

    const QString engineOk = QStringLiteral("Engine module successfully written!");
    const QString moduleFail =
        QStringLiteral("Module write failed!\r\rMake sure there is a memory module plugged\rinto the base.");
    // Block lengths follow the module size in 128-byte blocks: 300 bytes give 128, 128 and 44; the
    // single-engine module's 353 bytes give 128, 128 and 97; the 0x0E000-byte update gives 448
    // full blocks.
    QTest::newRow("engine module of 300 bytes") << "buffer300" << false << QList<int>{128, 128, 44}
                                                << engineOk << "Engine module creation done";
    QTest::newRow("single-engine module") << "single" << false << QList<int>{128, 128, 97} << engineOk
                                          << "Engine module creation done";
    QList<int> update(448, 128);
    QTest::newRow("hx update module") << "hx" << false << update << "Module successfully written!"
                                      << "Module creation done";
    QTest::newRow("no module plugged") << "buffer300" << true << QList<int>{128, 128, 128, 128} << moduleFail
                                       << "Error - Write failed";
}

void TestSerialActionEngine::moduleWrites()
{
    QFETCH(QString, how);
    QFETCH(bool, moduleMissing);
    QFETCH(QList<int>, blockLengths);
    QFETCH(QString, message);
    QFETCH(QString, status);

    ActionRig rig;
    rig.open();
    rig.base.faults().noModule = moduleMissing;
    QByteArray expected;
    // The module is started three ways: a buffer set directly, the single-engine button, or the Hx
    // button with a file.
    if (how == QLatin1String("buffer300")) {
        for (int i = 0; i < 300; ++i)
            expected += static_cast<char>(i * 3 + 1);
        rig.state.moduleBuffer = expected;
        rig.state.moduleLength = 300;
        rig.stack->commands().WriteEngineModule();
    } else if (how == QLatin1String("single")) {
        // The image holds the pattern database and engines count as read, so the button builds a
        // module for engine 3 from it.
        rig.state.image = ToImage(PatternDatabase());
        rig.state.setLoaded(RecordKind::Engine, true); // as after the Engine Data tab
        rig.state.currentEngine = 3;
        rig.stack->commands().cmdMemModule_Click();
        expected = rig.state.moduleBuffer;
        QCOMPARE(expected.size(), 353);
    } else {
        ImageBytes update;
        update.fill(0xFF);
        for (int a = 0; a < 0x0E000; ++a)
            update[a] = static_cast<uint8_t>(a ^ (a >> 9));
        rig.host.fileAnswers.push_back(
            WriteHexFile(rig.dir.filePath(QStringLiteral("update.hx2")), update, 0x0E000));
        rig.stack->commands().cmdMakeHxModule_Click();
        // Checked straight after the click, the caption shows the action is already running.
        QCOMPARE(rig.host.caption(QStringLiteral("cmdMakeHxModule")), QStringLiteral("Cancel Hx Module"));
        expected = QByteArray(reinterpret_cast<const char *>(update.data()), 0x0E000);
    }
    QVERIFY(rig.runUntilIdle());

    // Every write goes to memory type 3; with a module present the addresses run on from 0 by each
    // block's length, e.g. 0, 128 and 256 for the 300-byte module.
    const auto writes = OfKind(rig.requests(), LineRequest::Write);
    QCOMPARE(int(writes.size()), blockLengths.size());
    int address = 0;
    for (int i = 0; i < blockLengths.size(); ++i) {
        QCOMPARE(writes[i].memType, 3);
        QCOMPARE(writes[i].count, blockLengths[i]);
        if (!moduleMissing) {
            QCOMPARE(writes[i].address, address);
            address += blockLengths[i];
        }
    }
    if (!moduleMissing)
        QCOMPARE(rig.base.moduleMemory().left(expected.size()), expected);
    QCOMPARE(rig.host.messages.size(), size_t(1));
    QCOMPARE(rig.host.messages[0].text, message);
    // The message is critical only when no module is plugged.
    QCOMPARE(rig.host.messages[0].icon, moduleMissing ? MsgIcon::Critical : MsgIcon::None);
    QCOMPARE(rig.state.lastStatus, status);
}

// A file that reads as HEX but gives nothing to send (only the end record)
// or must not be sent (a backup with a line missing): no unlock, no block,
// and a message that does not claim anything was written.
void TestSerialActionEngine::filesWithNothingToSendStartNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");

    // The end-of-file record alone.
    const QByteArray eofOnly = ":00000001FF\r\n";
    QTest::newRow("empty hx update") << "hx" << eofOnly
                                     << "The file holds no data: nothing was written to the memory module.";
    QTest::newRow("empty base update") << "base" << eofOnly
                                       << "The file holds no data: nothing was written to the memory module.";
    QTest::newRow("empty database") << "restore" << eofOnly << "The file holds no data: nothing was restored.";
    // A data record with no data bytes stores nothing: such a file has
    // nothing to write either, whatever address the record names.
    const QByteArray emptyRecord = ":00010000FF\r\n" + eofOnly;
    // The type 04 record sets the upper address to 0x0001, so the empty data record names 0x10000.
    const QByteArray farEmptyRecord = ":020000040001F9\r\n:0000000000\r\n" + eofOnly;
    QTest::newRow("hx update, one empty data record") << "hx" << emptyRecord
                                                      << "The file holds no data: nothing was written to the memory module.";
    QTest::newRow("base update, linear 0001 and an empty data record")
        << "base" << farEmptyRecord
        << "The file holds no data: nothing was written to the memory module.";

    // A whole backup with the data line of 0x01A40 taken out.
    QByteArray backup = IntelHex::EncodeImage(ToImage(PatternDatabase()), 0x20000);
    // The line for 0x1A40 starts ":101A4000" (16 data bytes); cut points just past the line end
    // before it, and the removal takes that line with its own line end, leaving 0x01A40 to 0x01A4F
    // without data.
    const int cut = backup.indexOf("\r\n:101A4000") + 2;
    backup.remove(cut, backup.indexOf("\r\n", cut) + 2 - cut);
    QTest::newRow("backup with a hole")
        << "restore" << backup
        << "Aborted - no data at addresses 01A40 to 01A4F.\rA database backup holds every address up to its end, "
           "so this file is damaged; nothing was restored.";
}

void TestSerialActionEngine::filesWithNothingToSendStartNothing()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);

    ActionRig rig;
    rig.open();
    const QByteArray database = rig.base.database();
    const QByteArray module = rig.base.moduleMemory();
    const QString path = rig.dir.filePath(QStringLiteral("file"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    rig.host.fileAnswers.push_back(path);
    rig.device.clearWritten();

    if (command == QLatin1String("hx"))
        rig.stack->commands().cmdMakeHxModule_Click();
    else if (command == QLatin1String("base"))
        rig.stack->commands().cmdMakeBaseModule_Click();
    else
        rig.stack->commands().cmdDatabaseRestore_Click();
    QVERIFY(rig.runUntilIdle());
    // Virtual time runs on a further 3000 ms after idle, so anything sent late would still show in
    // the checks below.
    rig.clock.advance(3000);

    // A single critical message, not one unlock or write, database and module unchanged, and no
    // button left in its cancel state.
    QCOMPARE(rig.host.messages.size(), size_t(1));
    QCOMPARE(rig.host.messages[0].text, message);
    QCOMPARE(rig.host.messages[0].icon, MsgIcon::Critical);
    QVERIFY(OfKind(rig.requests(), LineRequest::Unlock).empty());
    QVERIFY(OfKind(rig.requests(), LineRequest::Write).empty());
    QCOMPARE(rig.base.database(), database);
    QCOMPARE(rig.base.moduleMemory(), module);
    for (const char *button : {"cmdMakeHxModule", "cmdMakeBaseModule", "cmdDatabaseRestore"})
        QVERIFY(!rig.host.caption(QLatin1String(button)).startsWith(QLatin1String("Cancel")));
}

// The engine modules are compiled from the image: before the engines have
// been read (or after a restore or update file replaced the image) it holds
// no engines of the base, and an erased record would be written over a
// plugged module.
void TestSerialActionEngine::engineModulesNeedTheEnginesRead_data()
{
    QTest::addColumn<bool>("multi");
    QTest::newRow("single") << false;
    QTest::newRow("multi") << true;
}

void TestSerialActionEngine::engineModulesNeedTheEnginesRead()
{
    QFETCH(bool, multi);

    ActionRig rig;
    rig.base.loadSample(); // a database with engines in its list
    rig.open();
    const QByteArray module = rig.base.moduleMemory();
    // A marker buffer that a refused click must leave as it is.
    rig.state.moduleBuffer = QByteArrayLiteral("last module");
    rig.state.moduleLength = 11;
    rig.device.clearWritten();

    if (multi)
        rig.stack->commands().cmdMemModuleMulti_Click();
    else
        rig.stack->commands().cmdMemModule_Click();
    QVERIFY(rig.runUntilIdle());

    // The message points to the Engine Data tab; no unlock was sent, and the module and the marker
    // buffer are unchanged.
    QCOMPARE(rig.host.messages.size(), size_t(1));
    QCOMPARE(rig.host.messages[0].text,
             QStringLiteral("No engine data has been read from the base yet.\r\r"
                            "Open the \"Engine Data\" tab to read the engines, then make the engine module."));
    QVERIFY(OfKind(rig.requests(), LineRequest::Unlock).empty());
    QCOMPARE(rig.base.moduleMemory(), module);
    QCOMPARE(rig.state.moduleBuffer, QByteArrayLiteral("last module"));

    // Once the engines are read, the same click makes the module.
    rig.seq().LoadEngineData();
    QVERIFY(rig.runUntilIdle());
    // The selection is counted from a walk of the valid engines in the image and checked non-zero
    // first, so a failure below does not come from an empty selection.
    rig.stack->engineData().CalcNumOfEngineModulesSelected(RecordMap::ValidEngineWalk(rig.state.image));
    QVERIFY(rig.stack->engineData().selectedCount() > 0);
    rig.device.clearWritten();
    if (multi)
        rig.stack->commands().cmdMemModuleMulti_Click();
    else
        rig.stack->commands().cmdMemModule_Click();
    QVERIFY(rig.runUntilIdle());
    // The same click now writes, and the module memory starts with the buffer it built.
    QVERIFY(!OfKind(rig.requests(), LineRequest::Write).empty());
    QCOMPARE(rig.base.moduleMemory().left(rig.state.moduleLength), rig.state.moduleBuffer);
}

// A base that answers a read late: the late answer is taken for the repeated
// request's (same address, no harm), and the answer to the repeat comes
// after it. That one must be thrown away, not taken for the next request's.
void TestSerialActionEngine::lateAnswerNeverLandsAtTheNextAddress_data()
{
    QTest::addColumn<bool>("highSpeed");
    QTest::addColumn<int>("secondDelay"); // how late the repeat's own answer comes
    QTest::newRow("high speed") << true << 100;
    QTest::newRow("low speed") << false << 300;
}

void TestSerialActionEngine::lateAnswerNeverLandsAtTheNextAddress()
{
    QFETCH(bool, highSpeed);
    QFETCH(int, secondDelay);

    // The rig is built for high or low speed per row.
    ActionRig rig(highSpeed);
    rig.open();
    rig.state.image.fill(0xA5);
    // The third read's answer comes after its time-out (1000 ms), the pause
    // (500 ms) and the repeated read; the repeat's answer follows it.
    int reads = 0;
    int delayNext = 0;
    // Counts read requests as the base logs them; the third gets its answer held back 1550 ms and
    // the fourth, its repeat, secondDelay ms.
    rig.base.log = [&](const QString &text) {
        if (!text.startsWith(QLatin1String("read type")))
            return;
        ++reads;
        delayNext = reads == 3 ? 1550 : reads == 4 ? secondDelay : 0;
    };
    // The rig's own transmit is kept and called at once for every answer not held back.
    auto deliver = rig.base.transmit;
    std::vector<std::unique_ptr<Timer>> held;
    rig.base.transmit = [&](const QByteArray &bytes) {
        if (delayNext == 0) {
            deliver(bytes);
            return;
        }
        // A held answer gets a one-shot timer on the virtual clock; the timers live in held for
        // the whole test because each handler uses its raw pointer, and delayNext is cleared so
        // only that one answer is held.
        held.push_back(rig.clock.createTimer(QStringLiteral("lateAnswer")));
        Timer *t = held.back().get();
        t->setHandler([t, deliver, bytes] {
            t->setEnabled(false);
            deliver(bytes);
        });
        t->restart(delayNext);
        delayNext = 0;
    };

    rig.seq().LoadRouteData();
    QVERIFY(rig.runUntilIdle());

    QVERIFY(rig.state.isLoaded(RecordKind::Route));
    // Exactly one repeated read, and every route record holds its own data: read 3 is record 2 at
    // 0x8300, so the repeat's answer taken for the next read would put record 2's bytes at 0x8380.
    QCOMPARE(rig.host.engineMarks.count(QStringLiteral("R")), 1);
    const QByteArray db = PatternDatabase();
    for (int record = 0; record < 104; ++record) {
        const int a = 0x8200 + record * 128;
        if (ImageSlice(rig.state, a, 128) != db.mid(a, 128))
            QFAIL(qPrintable(QStringLiteral("route record %1 holds the wrong data").arg(record)));
    }
}

// ---------------------------------------------------------------- retries

void TestSerialActionEngine::readRetriesPauseLongerEachTime_data()
{
    QTest::addColumn<int>("badAnswers");
    QTest::addColumn<QList<int>>("pauses");
    QTest::addColumn<bool>("loaded");

    // The 250 ms waits are the speed changes at the start and the end; the
    // 1000 ms after the good answer is the quiet a repeated read's line must
    // keep before anything else goes out.
    QTest::newRow("three bad, then good") << 3 << QList<int>{250, 500, 1000, 1500, 1000, 250} << true;
    // Between the speed changes the retry pauses grow by 500 ms each: 500, 1000, 1500, then 2000
    // before a fifth read.
    QTest::newRow("four bad, then good") << 4 << QList<int>{250, 500, 1000, 1500, 2000, 1000, 250} << true;
    // Five bad answers: four pauses between five reads, no 1000 ms quiet as no good answer came,
    // then the closing 250.
    QTest::newRow("fifth failure ends") << 5 << QList<int>{250, 500, 1000, 1500, 2000, 250} << false;
}

void TestSerialActionEngine::readRetriesPauseLongerEachTime()
{
    QFETCH(int, badAnswers);
    QFETCH(QList<int>, pauses);
    QFETCH(bool, loaded);

    ActionRig rig;
    rig.open();
    bool armed = false;
    rig.base.log = [&](const QString &text) {
        // On the first read the base is told to damage badAnswers answers in a row.
        if (!armed && text.startsWith(QLatin1String("read type"))) {
            armed = true;
            rig.base.faults().corruptNext = badAnswers;
        }
    };
    QList<int> seen;
    // The engine's Delay is wrapped: each call still waits through the original, must move the
    // virtual clock by exactly its argument, and is recorded in order.
    auto &delay = rig.engine().calls().Delay;
    auto original = delay;
    delay = [&rig, &seen, original](int ms) {
        const int64_t before = rig.clock.nowMs();
        original(ms);
        QCOMPARE(rig.clock.nowMs() - before, int64_t(ms)); // waited exactly, in virtual time
        seen << ms;
    };
    rig.device.clearWritten();

    rig.seq().LoadBaseData();
    QVERIFY(rig.runUntilIdle());

    QCOMPARE(seen, pauses);
    // Reads stop at five; the R marks count the repeats, at most four.
    QCOMPARE(int(OfKind(rig.requests(), LineRequest::Read).size()), std::min(badAnswers + 1, 5));
    QCOMPARE(rig.state.isLoaded(RecordKind::Base), loaded);
    QCOMPARE(rig.host.engineMarks.count(QStringLiteral("R")), std::min(badAnswers, 4));
    if (loaded) {
        QVERIFY(rig.host.messages.empty());
    } else {
        QCOMPARE(rig.host.messages.size(), size_t(1));
        QCOMPARE(rig.host.messages[0].text, QStringLiteral("Communications error - Base read failed"));
        QCOMPARE(rig.state.lastStatus, QStringLiteral("Error - Base read failed"));
        QVERIFY(rig.host.debugText.contains(QStringLiteral("Read error: Bad CRC in response")));
    }
    QVERIFY(!rig.base.isUnlocked());
}

void TestSerialActionEngine::failedLoadKeepsWhatWasRead()
{
    ActionRig rig;
    rig.open();
    rig.state.image.fill(0xA5);
    int reads = 0;
    // From the 11th read on, the base is set to answer with a bad CRC.
    rig.base.log = [&](const QString &text) {
        if (text.startsWith(QLatin1String("read type")) && ++reads == 11)
            rig.base.faults().badCrc = true;
    };
    rig.seq().LoadRouteData();
    QVERIFY(rig.runUntilIdle());

    // The load fails, yet the ten records read first (0x8200 up to 0x86FF) keep what was read,
    // while record 10 at 0x8700 is still 0xA5.
    QVERIFY(!rig.state.isLoaded(RecordKind::Route));
    QCOMPARE(rig.state.lastStatus, QStringLiteral("Error - Base read failed"));
    const QByteArray db = PatternDatabase();
    QCOMPARE(ImageSlice(rig.state, 0x8200, 10 * 128), db.mid(0x8200, 10 * 128));
    QCOMPARE(ImageSlice(rig.state, 0x8200 + 10 * 128, 128), QByteArray(128, char(0xA5)));
}

void TestSerialActionEngine::unsolicitedMessageIsShownAndTheAnswerStillAwaited_data()
{
    QTest::addColumn<bool>("answerLost");
    QTest::newRow("answer follows") << false;
    QTest::newRow("answer lost after it") << true;
}

void TestSerialActionEngine::unsolicitedMessageIsShownAndTheAnswerStillAwaited()
{
    QFETCH(bool, answerLost);

    ActionRig rig;
    rig.open();
    rig.state.image.fill(0xA5);
    // 00 09 | 09 00 00 00 01 AB CD | two CRC bytes (not looked at).
    const QByteArray frame = QByteArray::fromHex("0009" "09000000" "01ABCD" "0000");
    bool injected = false;
    int commandsHeard = 0;
    rig.base.log = [&](const QString &text) {
        // With the answer lost, the first read vanishes at the base (after
        // command 7): the unsolicited frame must not leave the engine
        // waiting for an answer that never comes.
        if (answerLost && text.startsWith(QLatin1String("command")) && ++commandsHeard == 2)
            rig.base.faults().dropNext = 1;
        // The frame is fed once, on the first read or on the base logging a lost request, so it
        // reaches the engine before any answer.
        if (!injected && (text.startsWith(QLatin1String("read type"))
                          || text.startsWith(QLatin1String("request lost")))) {
            injected = true;
            rig.device.feed(frame); // ahead of the base's answer
        }
    };
    rig.seq().LoadBaseData();
    QVERIFY(rig.runUntilIdle());

    // The frame's payload shows in the debug text, the base record still loads with the right 40
    // bytes, and a lost answer costs exactly one repeated read.
    QVERIFY(rig.host.debugText.contains(QStringLiteral("[01ABCD]")));
    QVERIFY(rig.state.isLoaded(RecordKind::Base));
    QCOMPARE(ImageSlice(rig.state, 0x18600, 40), PatternDatabase().mid(0x18600, 40));
    QCOMPARE(int(OfKind(rig.requests(), LineRequest::Read).size()), answerLost ? 2 : 1);
}

// ---------------------------------------------------------------- cancel

void TestSerialActionEngine::cancelEndsTheBackupAtTheNextResponse_data()
{
    QTest::addColumn<bool>("byClosing");
    QTest::newRow("second click") << false;
    QTest::newRow("window closed") << true;
}

void TestSerialActionEngine::cancelEndsTheBackupAtTheNextResponse()
{
    QFETCH(bool, byClosing);

    ActionRig rig;
    rig.open();
    rig.state.image.fill(0xA5);
    rig.host.fileAnswers.push_back(rig.dir.filePath(QStringLiteral("never.hex")));
    rig.stack->commands().cmdDatabaseBackup_Click();
    // The backup runs until the read address reaches 0x1000, then is cancelled one of two ways.
    QVERIFY(rig.clock.runUntil([&] { return rig.engine().currentAddress() >= 0x1000; }));
    const int readsBefore = int(OfKind(rig.requests(), LineRequest::Read).size());
    const int64_t cancelledAt = rig.clock.nowMs();

    if (byClosing)
        rig.state.cancelRequest = true; // what closing the window does during an action
    else
        rig.stack->commands().cmdDatabaseBackup_Click();
    // Either way the cancel flag is set before the engine acts on it.
    QVERIFY(rig.state.cancelRequest);

    // The base is locked again well inside the main window's 600 ms.
    QVERIFY(rig.clock.runUntil([&] { return rig.state.serialStep == 1 && !rig.base.isUnlocked()
                                            && rig.base.baud() == 9600; },
                               600));
    QVERIFY(rig.clock.nowMs() - cancelledAt < 600);

    // Cancelled status, the flag cleared again, no message, no save dialog asked and no file
    // written; at most one read followed the cancel, and the last two commands were 6 then 0xF0.
    QCOMPARE(rig.state.lastStatus, QStringLiteral("Cancelled"));
    QVERIFY(!rig.state.cancelRequest);
    QVERIFY(rig.host.messages.empty());
    QVERIFY(rig.host.fileRequests.empty());
    QVERIFY(!QFile::exists(rig.dir.filePath(QStringLiteral("never.hex"))));
    QVERIFY(int(OfKind(rig.requests(), LineRequest::Read).size()) <= readsBefore + 1);
    const std::vector<int> cmds = rig.commands();
    QCOMPARE(std::vector<int>(cmds.end() - 2, cmds.end()), (std::vector<int>{6, 0xF0}));
    QCOMPARE(rig.host.caption(QStringLiteral("cmdDatabaseBackup")), QStringLiteral("Backup Database"));
    // What had been read stays in the image.
    QCOMPARE(ImageSlice(rig.state, 0, 0x1000), PatternDatabase().left(0x1000));
}

void TestSerialActionEngine::unknownActionCodeEnds()
{
    ActionRig rig;
    rig.open();
    // An unknown action code: BeginSerialAction ends with a critical "Pgm not complete" message
    // and status, and the base is left locked.
    rig.state.actionCode = 42;
    rig.seq().BeginSerialAction();
    QVERIFY(rig.runUntilIdle());
    QCOMPARE(rig.host.messages.size(), size_t(1));
    QCOMPARE(rig.host.messages[0].text, QStringLiteral("Pgm not complete"));
    QCOMPARE(rig.host.messages[0].icon, MsgIcon::Critical);
    QCOMPARE(rig.state.lastStatus, QStringLiteral("Pgm not complete"));
    QVERIFY(!rig.base.isUnlocked());
}

// ---------------------------------------------------------------- arrival

void TestSerialActionEngine::everyRoundGoesOutWhenItsAnswerArrives_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("rounds"); // requests the base hears from command 5 to 0xF0
    // Each count adds the four commands 5, 7, 6 and 0xF0 to the requests between them: 1024 reads
    // for the backup.
    QTest::newRow("backup") << "backup" << 1024 + 4;
    // The safety backup reads the whole database first, the read-back the 16 blocks after.
    QTest::newRow("restore of 16 blocks") << "restore" << 1024 + 16 + 16 + 4;
    QTest::newRow("engine load") << "load" << 104 + 4;
    QTest::newRow("train record write") << "record" << 2 + 4;
    // Two flagged blocks, each written to NVM and RAM, then one remote update.
    QTest::newRow("changed engine blocks") << "engine" << 4 + 1 + 4;
    // 300 bytes go out in three module writes.
    QTest::newRow("engine module") << "module" << 3 + 4;
}

// Each answer is handed on when it arrives, so every next request follows
// the base's answer at once: from command 5 to 0xF0 the requests are exactly
// the base's answer delay apart, plus the 250 ms settle after each speed
// change, whatever the 50 ms tick does.
void TestSerialActionEngine::everyRoundGoesOutWhenItsAnswerArrives()
{
    QFETCH(QString, action);
    QFETCH(int, rounds);

    ActionRig rig;
    rig.open();
    constexpr int AnswerDelayMs = 20; // the model's default
    QList<int64_t> heardAt;
    QStringList heard;
    // Records the time and text of every read, write, command and remote update the base hears.
    rig.base.log = [&](const QString &text) {
        for (const char *kind : {"read type", "write type", "command 0x", "remote update"}) {
            if (text.startsWith(QLatin1String(kind))) {
                heardAt << rig.clock.nowMs();
                heard << text;
            }
        }
    };
    if (action == QLatin1String("backup")) {
        rig.host.fileAnswers.push_back(rig.dir.filePath(QStringLiteral("backup.hex")));
        rig.stack->commands().cmdDatabaseBackup_Click();
    } else if (action == QLatin1String("restore")) {
        ImageBytes image;
        image.fill(0x5A);
        rig.host.fileAnswers.push_back(WriteHexFile(rig.dir.filePath(QStringLiteral("r.hex")), image, 16 * 128));
        rig.stack->commands().cmdDatabaseRestore_Click();
    } else if (action == QLatin1String("load")) {
        rig.seq().LoadData(RecordKind::Engine);
    } else if (action == QLatin1String("record")) {
        rig.state.currentTrain = 3;
        rig.stack->commands().WriteRecordToBase(RecordKind::Train);
    } else if (action == QLatin1String("engine")) {
        // Blocks 0x11E00 and 0x11F00, indexes 572 and 574, are flagged.
        rig.state.blockFlags[0x11E00 / 128] = rig.state.blockFlags[0x11F00 / 128] = true;
        rig.stack->commands().WriteDataToBase();
    } else {
        rig.state.moduleBuffer = QByteArray(300, 'm');
        rig.state.moduleLength = 300;
        rig.stack->commands().WriteEngineModule();
    }
    QVERIFY(rig.runUntilIdle());
    QVERIFY(rig.state.lastStatus.endsWith(QLatin1String("done")));

    QCOMPARE(heard.size(), rounds);
    QCOMPARE(heard.first(), QStringLiteral("command 0x05"));
    QCOMPARE(heard.last(), QStringLiteral("command 0xf0"));
    // Each gap must be exactly the answer delay, plus SerialConst::BaudSettleMs when the request
    // before was command 0x07 or 0x06; e.g. two reads in a row are 20 ms apart.
    for (int i = 1; i < heard.size(); ++i) {
        const bool afterSpeedChange = heard[i - 1] == QLatin1String("command 0x07")
                                      || heard[i - 1] == QLatin1String("command 0x06");
        const int64_t want = AnswerDelayMs + (afterSpeedChange ? SerialConst::BaudSettleMs : 0);
        if (heardAt[i] - heardAt[i - 1] != want)
            QFAIL(qPrintable(QStringLiteral("%1 came %2 ms after %3 (want %4)")
                                 .arg(heard[i]).arg(heardAt[i] - heardAt[i - 1]).arg(heard[i - 1]).arg(want)));
    }
}

void TestSerialActionEngine::arrivalWhileTheEngineWaitsDoesNotReEnter_data()
{
    QTest::addColumn<QString>("wait");
    QTest::newRow("retry pause") << "retry";
    QTest::newRow("save dialog") << "dialog";
}

// While the engine waits with the loop running (the pause before a repeated
// read, the backup's save dialog), a complete answer that arrives is not
// handed on: nothing enters the engine again, no request goes out, and what
// arrived is purged by the next request.
void TestSerialActionEngine::arrivalWhileTheEngineWaitsDoesNotReEnter()
{
    QFETCH(QString, wait);
    const bool retry = wait == QLatin1String("retry");

    ActionRig rig;
    rig.open();
    frmComPort &com = rig.stack->comPort();
    int depth = 0;
    int deepest = 0;
    // processRxData is wrapped to measure its nesting depth: deepest stays 1 unless a handler
    // enters it again.
    auto process = com.processRxData;
    com.processRxData = [&, process] {
        deepest = std::max(deepest, ++depth);
        process();
        --depth;
    };
    // A sound, acknowledged read answer full of 0xEE: taken for real, it
    // would land in the image or advance the action.
    QByteArray stray = QByteArray::fromHex("00890410") + QByteArray(5, '\0') + QByteArray(128, char(0xEE));
    // The CRC is appended so the frame would pass the check; 4 + 5 + 128 + 2 bytes make 139.
    SerialPackets::AppendCrc(stray);
    QCOMPARE(stray.size(), 139);

    int readsHeard = 0;
    int readsDuringWait = 0;
    bool waiting = false;
    // Counts reads and those heard during a wait; in the retry row the first read's answer is
    // damaged, which brings on the retry pause.
    rig.base.log = [&](const QString &text) {
        if (!text.startsWith(QLatin1String("read type")))
            return;
        ++readsHeard;
        readsDuringWait += waiting ? 1 : 0;
        if (retry && readsHeard == 1)
            rig.base.faults().corruptNext = 1;
    };
    // Runs inner with waiting set and a timer feeding the stray 120 virtual ms in; afterwards the
    // stray must still be exactly what is pending, unread.
    auto feedStrayDuringWait = [&rig, &stray, &waiting](const std::function<void()> &inner) {
        auto arrive = rig.clock.createTimer(QStringLiteral("stray"));
        arrive->setHandler([&] {
            arrive->setEnabled(false);
            rig.device.feed(stray);
        });
        arrive->restart(120);
        waiting = true;
        inner();
        waiting = false;
        QCOMPARE(rig.device.pending(), stray); // never read while the engine waited
    };
    int waits = 0;
    if (retry) {
        auto &delay = rig.engine().calls().Delay;
        auto original = delay;
        delay = [&, original](int ms) {
            // Only the first retry pause gets the stray.
            if (ms == SerialActionEngine::RetryPauseMs && ++waits == 1)
                feedStrayDuringWait([&] { original(ms); });
            else
                original(ms);
        };
        rig.seq().LoadBaseData();
    } else {
        auto &save = rig.engine().calls().SaveDatabaseFile;
        auto original = save;
        // The save dialog call is wrapped the same way, 300 virtual ms passing inside it before
        // the real save runs.
        save = [&, original] {
            ++waits;
            bool saved = false;
            feedStrayDuringWait([&] {
                rig.clock.advance(300); // the user picks a file
                saved = original();
            });
            return saved;
        };
        rig.host.fileAnswers.push_back(rig.dir.filePath(QStringLiteral("backup.hex")));
        rig.stack->commands().cmdDatabaseBackup_Click();
    }
    QVERIFY(rig.runUntilIdle());

    // One wait, no nested entry and no read during it; 2 reads in the retry row (the damaged one
    // and its repeat), 1024 for the backup.
    QCOMPARE(waits, 1);
    QCOMPARE(deepest, 1);
    QCOMPARE(readsDuringWait, 0);
    QCOMPARE(readsHeard, retry ? 2 : 1024);
    QCOMPARE(rig.state.lastStatus, QStringLiteral("Download done"));
    if (retry)
        QCOMPARE(ImageSlice(rig.state, 0x18600, 40), PatternDatabase().mid(0x18600, 40));
    else
        QCOMPARE(rig.host.messages.size(), size_t(1));
    QVERIFY(rig.device.pending().isEmpty());
}

// The end of an action sends command 6 and then shows its message, which
// keeps the loop running until the user closes it. The answer to command 6
// belongs to that new request: it is handed on when it arrives, so the base
// is back at 9600 and locked, and known to be, while the message is still up
// (not only when the response time-out gives up on it).
void TestSerialActionEngine::lockDownIsAnsweredWhileTheEndMessageIsUp()
{
    ActionRig rig;
    rig.open();
    bool lockedMeanwhile = false;
    // Called when the end message shows, with the engine at step 15; the clock is run inside the
    // callback, as the open message does, until step 1 with the base locked, within 600 virtual
    // ms.
    rig.host.onMessage = [&] {
        QCOMPARE(rig.state.serialStep, int16_t(15));
        // Well inside the 1000 ms the unanswered command would be given.
        lockedMeanwhile = rig.clock.runUntil(
            [&] { return rig.state.serialStep == 1 && !rig.base.isUnlocked(); }, 600);
    };
    rig.state.moduleBuffer = QByteArray(300, 'm');
    rig.state.moduleLength = 300;
    rig.stack->commands().WriteEngineModule();
    QVERIFY(rig.runUntilIdle());

    // One message with the module text, the base locked meanwhile, both ends at 9600 baud, and
    // exactly the commands 5, 7, 6 and 0xF0.
    QCOMPARE(rig.host.messages.size(), size_t(1));
    QCOMPARE(rig.host.messages[0].text, QStringLiteral("Engine module successfully written!"));
    QVERIFY(lockedMeanwhile);
    QCOMPARE(rig.stack->comPort().BaseBaud(), int32_t(9600));
    QCOMPARE(rig.device.baud(), 9600);
    QCOMPARE(rig.commands(), (std::vector<int>{5, 7, 6, 0xF0}));
}

// Builds a main that runs the private slots in declaration order without a GUI.
QTEST_GUILESS_MAIN(TestSerialActionEngine)
#include "tst_serialactionengine.moc"
