// SPDX-License-Identifier: GPL-3.0-or-later
// Every operation of the network link against the scripted module on the
// virtual clock: what goes out, in what order, with which pauses, and how
// each one ends.

#include "NetRig.h"
#include "NetworkConstants.h"
#include "RecordMap.h"

#include <QTest>

namespace {

uint32_t Address(const QByteArray &memoryRequest)
{
    // Bytes 5 to 8 of a memory request hold the address low byte first, so a request with 0x40
    // 0x00 0x00 0x00 there gives 64. The top byte is widened to uint32_t before its shift because
    // a uint8_t is promoted to int, and shifting a value of 0x80 or more left by 24 would overflow
    // a signed int; the three lower bytes fit in an int as they are.
    return uint8_t(memoryRequest[5]) | uint8_t(memoryRequest[6]) << 8 | uint8_t(memoryRequest[7]) << 16
           | uint32_t(uint8_t(memoryRequest[8])) << 24;
}

} // namespace

// QTest runs each private slot as one test case on a fresh NetRig. A slot ending in _data fills
// the rows that the slot of the same name reads through QFETCH.
class TestWiFiOperations : public QObject {
    Q_OBJECT
private slots:
    void backupReadsEveryBlockThenAsksForTheFile();
    void backupFileDialogCancelled();
    void loadCancelledLeavesTheKindUnloaded();
    void backupCancelled();
    void restoreWritesTheWholeImage();
    void updateModuleWritesUpToTheImageLength();
    void engineModuleInPiecesOf64();
    void moduleFirstBlockFailsAtOnce_data();
    void moduleFirstBlockFailsAtOnce();
    void laterFailuresRetriedWithGrowingPauses();
    void recordLoad_data();
    void recordLoad();
    void readFailsAfterFiveAnswers();
    void shortAnswerIsAFailedAnswer();
    void engineSaveSendsFlaggedRecordsInOrder();
    void saveEndings_data();
    void saveEndings();
    void saveOfOneRecordUsesTheCurrentNumber_data();
    void saveOfOneRecordUsesTheCurrentNumber();
    void loadThenSaveLeavesTheModuleUnchanged();
    void keyIconsWarning();
    void silentModuleTimesOut();
    void pingAnswerDoesNotCancelTheTimeout();
    void requestsWhileDisconnectedEndByTimeout();
    void oneOperationAtATime();
    void cancelDuringRetryPauseSendsNothing();
    void nothingStartsWithoutConnection();
};

void TestWiFiOperations::backupReadsEveryBlockThenAsksForTheFile()
{
    NetRig rig;
    // The module's database is filled with the rig's pattern, so the image read back can be
    // compared byte for byte.
    rig.module.database = NetRig::Pattern();
    rig.connect();
    rig.engine->WiFi_DatabaseBackup();
    QCOMPARE(rig.host.panels.value("Status").text, QStringLiteral("Status: Reading database"));
    QVERIFY(rig.host.panels.value("Status").bold);
    QVERIFY(rig.host.percentVisible);
    QVERIFY(rig.runUntilEnded());

    // Reads are picked out by 0x02 and writes in the other tests by 0x82, which matches the 0x02
    // in the third byte of the memory request sent by hand further down.
    const QList<QByteArray> reads = rig.module.requestsOf(0x26, 0x02);
    // 2048 blocks of 64 bytes make 0x20000 bytes, the whole database.
    QCOMPARE(reads.size(), 2048);
    for (int i = 0; i < reads.size(); ++i) {
        const QByteArray &r = reads[i];
        QCOMPARE(r.size(), 11);
        QCOMPARE(Address(r), uint32_t(64 * i));
        QCOMPARE(int(r[4]), 7);
        // Byte 9 is 2 for database reads and restore writes, and 3 when the HX module is written;
        // with 3 the module memory changes and the database does not.
        QCOMPARE(int(r[9]), 2);
        QCOMPARE(int(r[10]), 64);
    }
    QCOMPARE(rig.readsAtDialog, 2048); // the file is asked for only at the end
    QCOMPARE(rig.Image(), rig.module.database);
    QCOMPARE(rig.ends.size(), size_t(1));
    QCOMPARE(rig.ends[0].message, QStringLiteral("Database successfully saved!"));
    QCOMPARE(rig.ends[0].status, QStringLiteral("Download done"));
    QVERIFY(rig.ends[0].success);
    QCOMPARE(rig.host.messages.size(), size_t(1));
    QCOMPARE(rig.host.messages[0].icon, MsgIcon::None);
    QCOMPARE(rig.host.messages[0].title, QStringLiteral("Dorvik"));
    // Code 1 after the end: the last status, panels still bold, bar at 0.
    QCOMPARE(rig.engine->actionCode(), int16_t(1));
    QCOMPARE(rig.host.panels.value("Status").text, QStringLiteral("Status: Download done"));
    // The bar is set back to 0 at the end even though the panels keep the final status.
    QCOMPARE(rig.host.percentHistory.back(), 0);
    QCOMPARE(rig.restores, 1);
    // The percent went up in halves-to-even steps: 64 / 0x20000 is 0.05 %.
    QCOMPARE(rig.host.percentHistory[1024], 50);
}

// Refusing the save dialog still lets every read finish. It ends with status "Cancelled", no
// message text, success false, and no message box.
void TestWiFiOperations::backupFileDialogCancelled()
{
    NetRig rig;
    rig.saveAnswer = false;
    rig.connect();
    rig.engine->WiFi_DatabaseBackup();
    QVERIFY(rig.runUntilEnded());
    QCOMPARE(rig.ends[0].status, QStringLiteral("Cancelled"));
    QVERIFY(rig.ends[0].message.isEmpty());
    QVERIFY(!rig.ends[0].success);
    QVERIFY(rig.host.messages.empty());
}

void TestWiFiOperations::loadCancelledLeavesTheKindUnloaded()
{
    // A kind read earlier and then partly read again holds records of two
    // reads; it must not pass for loaded, or a save would write the mix.
    NetRig rig;
    // A 30 ms answer delay keeps the load in progress after 200 ms, with several 0x20 requests
    // already sent, so the cancel below lands in the middle of it.
    rig.module.delayMs = 30;
    rig.connect();
    rig.state.setLoaded(RecordKind::Engine, true);
    rig.engine->WiFi_LoadData(RecordKind::Engine);
    rig.clock.advance(200);
    QVERIFY(rig.module.requestsOf(0x20).size() > 1);
    rig.engine->Cancel();
    QVERIFY(!rig.state.isLoaded(RecordKind::Engine));
    // The kind's records are initialised once, when the load starts, and the popup is unloaded
    // once.
    QCOMPARE(rig.inits, std::vector<RecordKind>{RecordKind::Engine});
    QCOMPARE(rig.host.popupUnloads, 1);
    // Answers still in flight arrive during these 10 s and must not mark the kind as loaded again.
    rig.clock.advance(10000);
    QVERIFY(!rig.state.isLoaded(RecordKind::Engine));
}

void TestWiFiOperations::backupCancelled()
{
    NetRig rig;
    rig.module.delayMs = 30;
    rig.connect();
    rig.engine->WiFi_DatabaseBackup();
    rig.clock.advance(100);
    const int sent = int(rig.module.requestsOf(0x26).size());
    rig.engine->WiFi_DatabaseBackupCancel();
    // A cancel returns the action code to 0. The status goes back to Idle, the panel is no longer
    // bold and the bar is hidden, unlike a normal end, which leaves code 1 and bold panels.
    QCOMPARE(rig.engine->actionCode(), int16_t(0));
    QCOMPARE(rig.host.panels.value("Status").text, QStringLiteral("Status: Idle"));
    QVERIFY(!rig.host.panels.value("Status").bold);
    QVERIFY(!rig.host.percentVisible);
    // The answer on its way is dropped; nothing more is asked; no message.
    const QByteArray before = rig.Image();
    rig.clock.advance(10000);
    QCOMPARE(int(rig.module.requestsOf(0x26).size()), sent);
    QCOMPARE(rig.Image(), before);
    QVERIFY(rig.ends.empty());
    QVERIFY(rig.host.messages.empty());
    QCOMPARE(rig.host.panels.value("Status").text, QStringLiteral("Status: Idle"));
}

void TestWiFiOperations::restoreWritesTheWholeImage()
{
    NetRig rig;
    rig.connect();
    const QByteArray file = NetRig::Pattern();
    std::copy(file.begin(), file.end(), rig.state.image.begin());
    // The restore ignores imageLength and sends all 0x20000 bytes.
    rig.state.imageLength = 0x1000; // the file covered less: the whole image goes all the same
    rig.engine->WiFi_DatabaseRestore();
    QVERIFY(rig.runUntilEnded());
    const QList<QByteArray> writes = rig.module.requestsOf(0x26, 0x82);
    QCOMPARE(writes.size(), 2048);
    // The last block starts at 0x1FFC0, which is 2047 × 64.
    QCOMPARE(Address(writes.last()), uint32_t(0x1FFC0));
    QCOMPARE(int(writes[0][9]), 2);
    // A write request is the 11-byte header followed by the 64 data bytes.
    QCOMPARE(writes[0].size(), 11 + 64);
    QCOMPARE(rig.module.database, file);
    QCOMPARE(rig.ends[0].message, QStringLiteral("Database successfully restored!\r\rYou must power cycle the "
                                                 "base before the\rnew database will be used."));
    QCOMPARE(rig.ends[0].status, QStringLiteral("Restore done"));
    QVERIFY(rig.ends[0].success);
}

void TestWiFiOperations::updateModuleWritesUpToTheImageLength()
{
    NetRig rig;
    rig.connect();
    const QByteArray file = NetRig::Pattern();
    std::copy(file.begin(), file.end(), rig.state.image.begin());
    rig.state.imageLength = 0x1000;
    rig.engine->WiFi_MakeHxModule();
    QCOMPARE(rig.host.panels.value("Status").text, QStringLiteral("Status: Making HX module"));
    QVERIFY(rig.runUntilEnded());
    const QList<QByteArray> writes = rig.module.requestsOf(0x26, 0x82);
    // With imageLength 0x1000, the HX module write sends 0x1000 / 64 = 64 blocks and stops there.
    QCOMPARE(writes.size(), 64);
    for (int i = 0; i < 64; ++i) {
        QCOMPARE(Address(writes[i]), uint32_t(64 * i));
        QCOMPARE(int(writes[i][9]), 3);
    }
    QCOMPARE(rig.module.module.left(0x1000), file.left(0x1000));
    // The database stays all 0xFF, so byte 9 set to 3 directed every write to the module memory.
    QCOMPARE(rig.module.database, QByteArray(0x20000, char(0xFF)));
    QCOMPARE(rig.ends[0].message, QStringLiteral("Module successfully written!"));
    QCOMPARE(rig.ends[0].status, QStringLiteral("Module creation done"));
}

void TestWiFiOperations::engineModuleInPiecesOf64()
{
    NetRig rig;
    rig.connect();
    // Every byte of the 0xA0-byte buffer holds its own index, so a misplaced piece would show up
    // in the comparison below.
    rig.state.moduleBuffer = QByteArray(0xA0, '\0');
    for (int i = 0; i < 0xA0; ++i)
        rig.state.moduleBuffer[i] = char(i);
    rig.state.moduleLength = 0xA0;
    rig.engine->WiFi_WriteEngineModule();
    QCOMPARE(rig.host.panels.value("Status").text, QStringLiteral("Status: Writing engine module"));
    QVERIFY(rig.runUntilEnded());
    const QList<QByteArray> writes = rig.module.requestsOf(0x26, 0x82);
    // 0xA0 is 160 bytes: two full pieces of 64 and a last piece of 32 at address 128.
    QCOMPARE(writes.size(), 3);
    QCOMPARE(int(uint8_t(writes[0][10])), 64);
    QCOMPARE(int(uint8_t(writes[1][10])), 64);
    QCOMPARE(int(uint8_t(writes[2][10])), 32);
    QCOMPARE(Address(writes[2]), uint32_t(128));
    QCOMPARE(writes[2].size(), 11 + 32);
    QCOMPARE(rig.module.module.left(0xA0), rig.state.moduleBuffer);
    // Each answer's mark, then its debug line.
    QCOMPARE(rig.host.debugPieces, (QStringList{"w", "m", "w", "m", "w - done\r\n", "m"}));
    QCOMPARE(rig.ends[0].message, QStringLiteral("Engine module successfully written!"));
    QCOMPARE(rig.ends[0].status, QStringLiteral("Engine module creation done"));
    // The percent runs against the length rounded up to 64: 192.
    QCOMPARE(rig.host.percentHistory[1], 33);
    // Against 192, the first piece gives 64 / 192 = 33.3, shown as 33, and the second gives 128 /
    // 192 = 66.7, shown as 67.
    QCOMPARE(rig.host.percentHistory[2], 67);
}

void TestWiFiOperations::moduleFirstBlockFailsAtOnce_data()
{
    QTest::addColumn<bool>("engineModule");
    QTest::newRow("update module") << false;
    QTest::newRow("engine module") << true;
}

void TestWiFiOperations::moduleFirstBlockFailsAtOnce()
{
    // Each row picks either the base module write or the engine module write; both must behave the
    // same on a failed first block.
    QFETCH(bool, engineModule);
    NetRig rig;
    rig.connect();
    // Status 4 on the very first block ends the write without any retry pause, which is why the
    // list of delays stays empty.
    rig.module.statuses = {4};
    rig.state.imageLength = 0x1000;
    // Both imageLength and the module buffer are filled in, so either operation has data to send.
    rig.state.moduleBuffer = QByteArray(353, '\x01');
    rig.state.moduleLength = 353;
    engineModule ? rig.engine->WiFi_WriteEngineModule() : rig.engine->WiFi_MakeBaseModule();
    QVERIFY(rig.runUntilEnded());
    QCOMPARE(rig.module.requestsOf(0x26).size(), 1);
    QVERIFY(rig.delays.empty());
    QCOMPARE(rig.ends[0].message, QStringLiteral("Module write failed!\r\rMake sure there is a memory module "
                                                 "plugged\rinto the base."));
    QCOMPARE(rig.ends[0].status, QStringLiteral("Error - Write failed"));
    QCOMPARE(rig.host.messages[0].icon, MsgIcon::Critical);
}

void TestWiFiOperations::laterFailuresRetriedWithGrowingPauses()
{
    NetRig rig;
    rig.connect();
    rig.state.imageLength = 0x1000;
    // Blocks 0 and 1 succeed. Every answer after that carries status 9, so block 2 fails on each
    // of its five tries.
    rig.module.statuses = {0, 0, 9, 9, 9, 9, 9};
    rig.engine->WiFi_MakeHxModule();
    QVERIFY(rig.runUntilEnded());
    const QList<QByteArray> writes = rig.module.requestsOf(0x26, 0x82);
    // Blocks 0 and 1, then block 2 five times: four retries.
    QCOMPARE(writes.size(), 7);
    // Entries 2 to 6 are all block 2 at address 128; the loop checks the four resends.
    for (int i = 3; i < 7; ++i)
        QCOMPARE(Address(writes[i]), uint32_t(128));
    // Each pause is 500 ms longer than the one before, so the four pauses add up to 5000 ms.
    QCOMPARE(rig.delays, (std::vector<int>{500, 1000, 1500, 2000}));
    // One "R" debug piece is logged for each retry.
    QCOMPARE(rig.host.debugPieces.count("R"), 4);
    // A failure after the first block has its own message, which differs from the one for a failed
    // first block.
    QCOMPARE(rig.ends[0].message, QStringLiteral("Module write failed!\r\rMake sure the memory module is plugged "
                                                 "firmly\rinto the base."));
}

void TestWiFiOperations::recordLoad_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("last");
    QTest::addColumn<QString>("status");
    // Engines and trains are read from index 0 to 100, which is 101 records. Accessories, switches
    // and routes go from 0 to 99, and base is a single record 0. Routes use 0x24 and switches
    // 0x25.
    QTest::newRow("engines") << int(RecordKind::Engine) << 0x20 << 100 << "Status: Reading engine data";
    QTest::newRow("trains") << int(RecordKind::Train) << 0x21 << 100 << "Status: Reading train data";
    QTest::newRow("accessories") << int(RecordKind::Acc) << 0x22 << 99 << "Status: Reading accessory data";
    QTest::newRow("switches") << int(RecordKind::Switch) << 0x25 << 99 << "Status: Reading switch data";
    QTest::newRow("routes") << int(RecordKind::Route) << 0x24 << 99 << "Status: Reading route data";
    QTest::newRow("base") << int(RecordKind::Base) << 0x23 << 0 << "Status: Reading base data";
}

void TestWiFiOperations::recordLoad()
{
    QFETCH(int, kind);
    QFETCH(int, command);
    QFETCH(int, last);
    QFETCH(QString, status);
    NetRig rig;
    rig.connect();
    rig.engine->WiFi_LoadData(RecordKind(kind));
    QCOMPARE(rig.host.panels.value("Status").text, status);
    QVERIFY(rig.runUntilEnded());
    const QList<QByteArray> gets = rig.module.requestsOf(command);
    QCOMPARE(gets.size(), last + 1);
    for (int i = 0; i <= last; ++i)
        QCOMPARE(gets[i], (QByteArray(1, char(command)) + char(i) + char(0x02)));
    // The bar shows the next record index itself, up to last + 1.
    QCOMPARE(rig.host.percentHistory[size_t(last + 1)], last + 1);
    QCOMPARE(rig.ends[0].status, QStringLiteral("Download done"));
    QVERIFY(rig.ends[0].message.isEmpty());
    QVERIFY(rig.host.messages.empty());
    // A complete load marks the kind as loaded, initialises it once, and unloads the popup once.
    QVERIFY(rig.state.isLoaded(RecordKind(kind)));
    QCOMPARE(rig.inits, std::vector<RecordKind>{RecordKind(kind)});
    QCOMPARE(rig.host.popupUnloads, 1);
    QCOMPARE(rig.host.panels.value("Status").text, QStringLiteral("Status: Download done"));
}

void TestWiFiOperations::readFailsAfterFiveAnswers()
{
    NetRig rig;
    rig.connect();
    // Records 0 and 1 are read. Status 3 then fails record 2 on all five tries, which gives 7
    // requests in all.
    rig.module.statuses = {0, 0, 3, 3, 3, 3, 3};
    rig.state.setLoaded(RecordKind::Train, true);
    rig.engine->WiFi_LoadTrainData();
    QVERIFY(rig.runUntilEnded());
    QCOMPARE(rig.module.requestsOf(0x21).size(), 7);
    // The last request is train command 0x21 for index 2, followed by 0x02.
    QCOMPARE(rig.module.requestsOf(0x21).last(), QByteArray("\x21\x02\x02", 3));
    QCOMPARE(rig.ends[0].message, QStringLiteral("Read failed!"));
    QCOMPARE(rig.ends[0].status, QStringLiteral("Error - Read failed"));
    // A flag set to loaded before the read is cleared when the read fails.
    QVERIFY(!rig.state.isLoaded(RecordKind::Train));
    QCOMPARE(rig.inits, std::vector<RecordKind>{RecordKind::Train});
}

void TestWiFiOperations::shortAnswerIsAFailedAnswer()
{
    // A memory answer without its 64 bytes is not copied (the stale bytes
    // of the buffer would be): it is retried like a failure.
    NetRig rig;
    rig.connect();
    rig.module.database = NetRig::Pattern();
    // The hook swallows the answer to the first memory request; it is removed once that request
    // has gone out, so later answers flow normally.
    rig.module.pieces = [](const QByteArray &) { return QList<QByteArray>{}; }; // swallow the real answer
    rig.engine->WiFi_DatabaseBackup();
    rig.module.pieces = nullptr;
    // This is an answer header that gives 0x40 as its length but carries no data bytes.
    rig.module.Send(QByteArray("\x26\x00\x02\x00\x07\x00\x00\x00\x00\x02\x40", 11));
    QVERIFY(rig.runUntilEnded());
    // Exactly one 500 ms pause shows that the short answer was treated as one failure and then
    // retried.
    QCOMPARE(rig.delays, std::vector<int>{500});
    const QList<QByteArray> reads = rig.module.requestsOf(0x26);
    QCOMPARE(Address(reads[0]), 0u);
    QCOMPARE(Address(reads[1]), 0u); // the same block again
    QCOMPARE(rig.Image(), rig.module.database);
}

void TestWiFiOperations::engineSaveSendsFlaggedRecordsInOrder()
{
    NetRig rig;
    rig.connect();
    for (int n : {40, 3, 17})
        rig.state.blockFlags[572 + 2 * n] = true;
    rig.state.blockFlags[572 + 2 * 17 + 1] = true; // an odd flag names no record
    rig.engine->WiFi_WriteEngineData();
    QCOMPARE(rig.host.panels.value("Status").text, QStringLiteral("Status: Writing engine data"));
    QVERIFY(rig.runUntilEnded());
    const QList<QByteArray> sets = rig.module.requestsOf(0x20, 0xCA);
    QCOMPARE(sets.size(), 3);
    QCOMPARE(int(sets[0][1]), 3);
    QCOMPARE(int(sets[1][1]), 17);
    QCOMPARE(int(sets[2][1]), 40);
    // An engine set packet is 69 bytes long.
    QCOMPARE(sets[0].size(), 69);
    QCOMPARE(rig.ends[0].status, QStringLiteral("Update done"));
    QVERIFY(rig.host.messages.empty());
    QCOMPARE(rig.results, (std::vector<std::pair<RecordKind, bool>>{{RecordKind::Engine, true}}));
    // After the end (code 1) the bar stays up, at 0.
    QCOMPARE(rig.host.percentHistory, (std::vector<int>{0, 33, 67, 100, 0}));
}

void TestWiFiOperations::saveEndings_data()
{
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<int>("sets");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");
    // Status 1 stops the save at once with "same data", even after an earlier failure. Status 2 is
    // retried up to five sends in all. Any later status 0 ends the save as "Update done".
    QTest::newRow("same data at once") << QList<int>{1} << 1 << "Save failed - same data" << "Error - Same data";
    QTest::newRow("same data after a retry") << QList<int>{7, 1} << 2 << "Save failed - same data" << "Error - Same data";
    QTest::newRow("fifth failure") << QList<int>{2, 2, 2, 2, 2} << 5 << "Save failed!" << "Error - Save failed";
    QTest::newRow("retried to success") << QList<int>{2, 2, 0} << 3 << "" << "Update done";
}

void TestWiFiOperations::saveEndings()
{
    QFETCH(QList<int>, statuses);
    QFETCH(int, sets);
    QFETCH(QString, message);
    QFETCH(QString, status);
    NetRig rig;
    rig.connect();
    rig.module.statuses.assign(statuses.begin(), statuses.end());
    rig.state.currentAcc = 12;
    rig.engine->WiFi_WriteAccData();
    QVERIFY(rig.runUntilEnded());
    const QList<QByteArray> sent = rig.module.requestsOf(0x22, 0xCA);
    QCOMPARE(sent.size(), sets);
    for (const QByteArray &s : sent)
        QCOMPARE(s, sent.first()); // a retry resends the same record
    QCOMPARE(rig.ends[0].message, message);
    QCOMPARE(rig.ends[0].status, status);
    // The result reported for the kind is true exactly when the end carries no message.
    QCOMPARE(rig.results.back().second, message.isEmpty());
}

void TestWiFiOperations::saveOfOneRecordUsesTheCurrentNumber_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("length");
    QTest::newRow("accessory") << int(RecordKind::Acc) << 0x22 << 21 << 47;
    QTest::newRow("switch") << int(RecordKind::Switch) << 0x25 << 22 << 47;
    QTest::newRow("route") << int(RecordKind::Route) << 0x24 << 23 << 79;
    // Accessory and switch packets are 47 bytes and route packets 79. Base ignores any current
    // number and always sends record 0 in 43 bytes.
    QTest::newRow("base") << int(RecordKind::Base) << 0x23 << 0 << 43;
}

void TestWiFiOperations::saveOfOneRecordUsesTheCurrentNumber()
{
    QFETCH(int, kind);
    QFETCH(int, command);
    QFETCH(int, number);
    QFETCH(int, length);
    NetRig rig;
    rig.connect();
    rig.state.currentAcc = 21;
    rig.state.currentSwitch = 22;
    rig.state.currentRoute = 23;
    rig.engine->WiFi_WriteData(RecordKind(kind));
    QVERIFY(rig.runUntilEnded());
    const QList<QByteArray> sets = rig.module.requestsOf(command, 0xCA);
    QCOMPARE(sets.size(), 1);
    QCOMPARE(int(sets[0][1]), number);
    QCOMPARE(sets[0].size(), length);
    QCOMPARE(rig.ends[0].status, QStringLiteral("Update done"));
    // A save of a single record moves the bar straight from 0 to 100 and then back to 0.
    QCOMPARE(rig.host.percentHistory, (std::vector<int>{0, 100, 0}));
}

void TestWiFiOperations::loadThenSaveLeavesTheModuleUnchanged()
{
    // Every kind: load all, then save every record unchanged; the module's
    // records after the saves are the ones it had.
    NetRig rig;
    rig.connect();
    for (int cmd = 0x20; cmd <= 0x25; ++cmd) {
        const int length = ScriptedModule::PacketLength(cmd);
        for (int n = 0; n <= 100; ++n) {
            QByteArray p(length, '\0');
            // Every byte from 7 on gets a different value for each command and index, masked to 7
            // bits.
            for (int i = 7; i < length; ++i)
                p[i] = char((i * 13 + n * 7 + cmd) & 0x7F);
            // The name field starts at offset 10 for base, 11 for engines and trains, and 9 for
            // the others. Of its 33 bytes, the first 10 are letters and the rest are NUL.
            const int nameAt = cmd == 0x23 ? 10 : (cmd == 0x20 || cmd == 0x21) ? 11 : 9;
            for (int i = 0; i < 33; ++i)
                p[nameAt + i] = i < 10 ? char('A' + (n + i) % 26) : '\0';
            if (cmd != 0x23) {
                const int roadAt = (cmd == 0x20 || cmd == 0x21) ? 44 : 42;
                // Switches and routes, 0x24 and up, carry "X1" in the road field. Engines and
                // trains carry the last four digits of 1000 + n, so n = 5 gives "1005".
                const QByteArray road = cmd >= 0x24 ? QByteArray("X1") : QByteArray::number(1000 + n).right(4);
                for (int i = 0; i < 5; ++i)
                    p[roadAt + i] = i < road.size() ? road[i] : '\0';
            }
            if (cmd == 0x20 || cmd == 0x21) {
                // For engines and trains, byte 7 is 3 on odd indexes and 0 on even ones, byte 8 is
                // 0, and bytes 57 and 58 are cut to 3 and 5 bits, so they come back unchanged
                // after a load and a save.
                p[7] = (n % 2) ? 3 : 0;
                p[8] = 0;
                p[58] = char(p[58] & 31);
                p[57] = char(p[57] & 7);
            }
            rig.module.records[{cmd, n}] = p;
        }
    }
    const auto before = rig.module.records;
    for (RecordKind kind : {RecordKind::Engine, RecordKind::Train, RecordKind::Acc, RecordKind::Switch,
                            RecordKind::Route, RecordKind::Base}) {
        rig.engine->WiFi_LoadData(kind);
        QVERIFY(rig.runUntilEnded());
    }
    // Records 0 to 99 of engines and trains are flagged, at 572 + 2n and at 364 + 2n. Index 100 is
    // loaded but never saved.
    for (int n = 0; n < 100; ++n) {
        rig.state.blockFlags[572 + 2 * n] = true;
        rig.state.blockFlags[364 + 2 * n] = true;
    }
    rig.engine->WiFi_WriteEngineData();
    QVERIFY(rig.runUntilEnded());
    rig.engine->WiFi_WriteTrainData();
    QVERIFY(rig.runUntilEnded());
    for (int n = 0; n < 100; ++n) {
        // Accessories, switches and routes are saved one record at a time through their current
        // numbers.
        rig.state.currentAcc = rig.state.currentSwitch = rig.state.currentRoute = n;
        for (RecordKind kind : {RecordKind::Acc, RecordKind::Switch, RecordKind::Route}) {
            rig.engine->WiFi_WriteData(kind);
            QVERIFY(rig.runUntilEnded());
        }
    }
    rig.engine->WiFi_WriteBaseData();
    QVERIFY(rig.runUntilEnded());
    for (const NetRig::End &e : rig.ends)
        QVERIFY2(e.success, qPrintable(e.status));
    int compared = 0;
    for (auto it = before.begin(); it != before.end(); ++it) {
        const int cmd = it.key().first;
        const int n = it.key().second;
        // Base has only record 0. The other kinds were saved from 0 to 99, so their index 100 is
        // skipped.
        const bool saved = cmd == 0x23 ? n == 0 : n < 100;
        if (!saved)
            continue;
        const QByteArray now = rig.module.records.value(it.key());
        QVERIFY2(now.size() == it.value().size(), qPrintable(QStringLiteral("%1/%2 not saved").arg(cmd).arg(n)));
        // The first seven bytes are not compared; only the record body from byte 7 on must match.
        QCOMPARE(now.mid(7), it.value().mid(7));
        ++compared;
    }
    // Five kinds of 100 records each, plus the one base record, make 501 comparisons.
    QCOMPARE(compared, 100 * 5 + 1);
}

void TestWiFiOperations::keyIconsWarning()
{
    NetRig rig;
    rig.connect();
    const int a = RecordMap::RecordAddress(RecordKind::Engine, 5);
    // Record 5 of the engines is set up in the image. Its flag is at 572 + 2 × 5 = 582.
    rig.state.image[a + 89] = 0x10;
    rig.state.image[a + 92] = 0x30; // the module would show 0x11 on key 12
    rig.state.blockFlags[572 + 10] = true;
    rig.engine->WiFi_WriteEngineData();
    QVERIFY(rig.runUntilEnded());
    // The warning does not fail the save: it still ends as "Update done" and raises one message
    // box with no icon.
    QVERIFY(rig.ends[0].success);
    QCOMPARE(rig.ends[0].status, QStringLiteral("Update done"));
    QCOMPARE(rig.host.messages.size(), size_t(1));
    QCOMPARE(rig.host.messages[0].icon, MsgIcon::None);
    QVERIFY(rig.host.messages[0].text.contains(QStringLiteral("control keys 12 and 14")));
    // The packet is as ever: keys 9 and 11 only.
    QCOMPARE(int(rig.module.requestsOf(0x20, 0xCA)[0][53]), 0x10);
}

void TestWiFiOperations::silentModuleTimesOut()
{
    NetRig rig;
    rig.connect();
    // The module answers only the first three requests, so the fourth request gets no reply.
    rig.module.answerLimit = 3;
    rig.engine->WiFi_LoadAccData();
    QVERIFY(rig.clock.runUntil([&rig] { return rig.module.requestsOf(0x22).size() == 4; }));
    const int64_t lastRequest = rig.clock.nowMs();
    QVERIFY(rig.runUntilEnded());
    // The time-out runs 4000 ms from the last request that went unanswered.
    QCOMPARE(rig.clock.nowMs() - lastRequest, int64_t(4000));
    QCOMPARE(rig.ends[0].message, QStringLiteral("Communication error - No response from base"));
    QCOMPARE(rig.ends[0].status, QStringLiteral("Error - No response from base"));
    QCOMPARE(rig.host.messages[0].icon, MsgIcon::Critical);
    QVERIFY(!rig.state.isLoaded(RecordKind::Acc));
    // With the operation ended, the time-out no longer acts.
    rig.clock.advance(10000);
    QCOMPARE(rig.ends.size(), size_t(1));
}

void TestWiFiOperations::pingAnswerDoesNotCancelTheTimeout()
{
    // The first read fails and is sent again after 500 ms; the module then
    // answers only pings (and sends a 0x2A), never the read. Those packets
    // must not stop the resent read's time-out.
    NetRig rig;
    rig.connect();
    // The first read fails with status 5, and answerLimit 1 means the resent read gets no answer,
    // while pings still do.
    rig.module.answerPings = true;
    rig.module.statuses = {5};
    rig.module.answerLimit = 1;
    rig.engine->WiFi_DatabaseBackup();
    QVERIFY(rig.clock.runUntil([&rig] { return rig.module.requestsOf(0x26).size() == 2; }));
    const int64_t resent = rig.clock.nowMs();
    rig.clock.advance(1500);
    rig.module.Send(QByteArray("\x2A", 1));
    // The larger limit of 20000 leaves room for the pings that go out while the timer runs.
    QVERIFY(rig.runUntilEnded(20000));
    QVERIFY(rig.module.requestsOf(0x37).size() >= 2); // pings went out and were answered
    // Even with pings answered and the 0x2A packet arriving at 1500 ms, the end still comes 4000
    // ms after the resend.
    QCOMPARE(rig.clock.nowMs() - resent, int64_t(4000));
    QCOMPARE(rig.ends[0].status, QStringLiteral("Error - No response from base"));
}

void TestWiFiOperations::requestsWhileDisconnectedEndByTimeout()
{
    NetRig rig;
    rig.connect();
    // The 100 ms delay means the base answer has not arrived yet when the connection closes.
    rig.module.delayMs = 100;
    rig.engine->WiFi_LoadBaseData();
    rig.device.remoteClose(); // the answer is lost with the connection
    rig.state.useComPort = true; // and the state timer does not reconnect here
    QVERIFY(rig.runUntilEnded(10000));
    QCOMPARE(rig.ends[0].status, QStringLiteral("Error - No response from base"));
}

void TestWiFiOperations::oneOperationAtATime()
{
    NetRig rig;
    rig.module.database = NetRig::Pattern();
    rig.module.delayMs = 1;
    rig.connect();
    rig.engine->WiFi_DatabaseBackup();
    rig.clock.advance(50);
    rig.engine->WiFi_LoadEngineData();
    rig.engine->WiFi_DatabaseRestore();
    // Code 2 still holds after both calls, so the later load and restore were ignored while the
    // backup ran.
    QCOMPARE(rig.engine->actionCode(), int16_t(2));
    QVERIFY(rig.runUntilEnded());
    // The load sent no 0x20 requests and the restore sent no writes. Only the backup ran, and it
    // read the whole database.
    QVERIFY(rig.module.requestsOf(0x20).isEmpty());
    QCOMPARE(rig.module.requestsOf(0x26, 0x82).size(), 0);
    QCOMPARE(rig.Image(), rig.module.database);
}

void TestWiFiOperations::cancelDuringRetryPauseSendsNothing()
{
    NetRig rig;
    rig.connect();
    // Block 0 succeeds and block 1 fails with status 6, which starts the 500 ms retry pause.
    rig.module.statuses = {0, 6};
    rig.state.imageLength = 0x1000;
    auto cancel = rig.clock.createTimer(QStringLiteral("testCancel"));
    // The handler turns its own timer off first, so it fires only once; then it cancels the write
    // 250 ms in, during the pause.
    cancel->setHandler([&rig, &cancel] {
        cancel->setEnabled(false);
        QCOMPARE(rig.delays, std::vector<int>{500}); // inside the pause
        rig.engine->WiFi_MakeModuleCancel();
    });
    cancel->restart(250);
    rig.engine->WiFi_MakeBaseModule();
    rig.clock.advance(5000);
    // Only the two first requests ever went out, and no end is reported after a cancel.
    QCOMPARE(rig.module.requestsOf(0x26).size(), 2);
    QVERIFY(rig.ends.empty());
}

void TestWiFiOperations::nothingStartsWithoutConnection()
{
    NetRig rig;
    // Without connect(), none of the three calls starts: the action code stays 0, nothing is
    // written to the device, and no panel is set.
    rig.engine->WiFi_DatabaseBackup();
    rig.engine->WiFi_LoadEngineData();
    rig.engine->WiFi_WriteBaseData();
    QCOMPARE(rig.engine->actionCode(), int16_t(0));
    QVERIFY(rig.device.written().isEmpty());
    QVERIFY(rig.host.panels.isEmpty());
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestWiFiOperations)
#include "tst_wifioperations.moc"
