// SPDX-License-Identifier: GPL-3.0-or-later
// One simulated base over both links: a record shows the same texts and
// values whichever link loaded it, a network load saved unchanged leaves
// the base as it was, a change saved over the network reaches the base, and
// the network operations come through the module's faults as the rules say.

#include "BothLinksRig.h"
#include "IntelHex.h"
#include "MaintenanceCommands.h"
#include "RecordDecoder.h"
#include "RecordEncoder.h"
#include "RecordMap.h"

#include <QFile>
#include <QJsonObject>
#include <QTest>
#include <functional>

Q_DECLARE_METATYPE(RecordKind)

namespace {

// Decodes record n of the given kind from an image into JSON, so two images can be compared field
// by field. Engines and trains are decoded with the valid walk of that same image, so each side
// reads its link bytes from its own list. The base kind has one record and ignores n.
QJsonObject Decoded(const ImageBytes &image, RecordKind kind, int n)
{
    using namespace RecordDecoder;
    switch (kind) {
    case RecordKind::Engine: return ToJson(DecodeEngine(image, n, RecordMap::ValidEngineWalk(image)));
    case RecordKind::Train: return ToJson(DecodeTrain(image, n, RecordMap::ValidTrainWalk(image)));
    case RecordKind::Acc: return ToJson(DecodeAcc(image, n));
    case RecordKind::Switch: return ToJson(DecodeSwitch(image, n));
    case RecordKind::Route: return ToJson(DecodeRoute(image, n));
    case RecordKind::Base: return ToJson(DecodeBase(image));
    }
    // Reached only for a value outside the listed kinds; gives an empty object.
    return {};
}

} // namespace

// Each slot builds its own BothLinksRig, so no base, image or fault setting carries over from one
// test to the next.
class TestBothLinks : public QObject {
    Q_OBJECT
private slots:
    void sameRecordsOverBothLinks_data();
    void sameRecordsOverBothLinks();
    void unchangedSaveChangesNothing_data();
    void unchangedSaveChangesNothing();
    void changeSavedOverTheNetworkReachesTheBase();
    void engineRenamedOverTheNetworkKeepsTheLinks();
    void backupAndRestore();
    void backupThroughModuleFaults_data();
    void backupThroughModuleFaults();
    void cutConnectionIsMadeAgain();
};

void TestBothLinks::sameRecordsOverBothLinks_data()
{
    QTest::addColumn<RecordKind>("kind");
    QTest::addColumn<QStringList>("notCarried"); // fields the network packet has no room for
    // Engines lack more fields on the network than trains; accessories, switches, routes and the
    // base lose none.
    const QStringList engineOnly{"hardStatus", "modified", "partNumber", "icons", "iconCheck", "iconCheckValid"};
    QTest::newRow("engines") << RecordKind::Engine << engineOnly;
    QTest::newRow("trains") << RecordKind::Train << QStringList{"icons", "iconCheck", "iconCheckValid"};
    QTest::newRow("accessories") << RecordKind::Acc << QStringList{};
    QTest::newRow("switches") << RecordKind::Switch << QStringList{};
    QTest::newRow("routes") << RecordKind::Route << QStringList{};
    QTest::newRow("base") << RecordKind::Base << QStringList{};
}

void TestBothLinks::sameRecordsOverBothLinks()
{
    QFETCH(RecordKind, kind);
    QFETCH(QStringList, notCarried);
    // Added to every row's list, so the row data names only what the network packet cannot carry.
    notCarried << QStringLiteral("kindCode"); // offset 2: written by saves, read by nobody
    BothLinksRig rig;
    rig.useSerial();
    rig.stack->sequencer().LoadData(kind);
    QVERIFY(rig.runUntilIdle());
    QVERIFY(rig.state.isLoaded(kind));
    // The serial result is copied out before the shared image is wiped for the network load.
    auto serial = std::make_unique<ImageBytes>(rig.state.image);

    // Filling with 0xFF and clearing the loaded flag means every byte compared later must have
    // come from the network load, not from what the serial load left behind.
    rig.state.image.fill(0xFF);
    rig.state.setLoaded(kind, false);
    rig.useNetwork();
    rig.stack->sequencer().LoadData(kind);
    QVERIFY(rig.runUntilIdle());
    QVERIFY(rig.state.isLoaded(kind));
    QCOMPARE(rig.ends.back().status, QStringLiteral("Download done"));

    // The base kind has a single record, 0; every other kind is walked over records 0 to 99.
    const int last = kind == RecordKind::Base ? 0 : 99;
    int named = 0;
    for (int n = 0; n <= last; ++n) {
        QJsonObject s = Decoded(*serial, kind, n);
        QJsonObject w = Decoded(rig.state.image, kind, n);
        for (const QString &key : notCarried) {
            s.remove(key);
            w.remove(key);
        }
        // An empty text loads as erased: the same text, another length byte.
        for (QJsonObject *o : {&s, &w}) {
            for (const QString &text : {QStringLiteral("name"), QStringLiteral("roadNumber"),
                                        QStringLiteral("secondString")}) {
                // The length key is dropped on both sides only when the text itself is empty, so a
                // non-empty text still has its length checked.
                if (o->contains(text) && o->value(text).toString().isEmpty())
                    o->remove(text + QStringLiteral("Length"));
            }
        }
        // On a mismatch each differing key of the serial record is logged before the failure, so
        // the report names the fields, not just the record.
        if (s != w) {
            for (auto it = s.begin(); it != s.end(); ++it) {
                if (w.value(it.key()) != it.value())
                    qWarning() << "record" << n << it.key() << "serial" << it.value() << "network" << w.value(it.key());
            }
            QFAIL(qPrintable(QStringLiteral("record %1 differs").arg(n)));
        }
        // Counts serial records with a name; without this check two all-erased images would
        // compare equal and the test would pass on nothing.
        named += s.value("name").toString().isEmpty() ? 0 : 1;
    }
    QVERIFY(named > 0); // the sample has records of every kind
}

void TestBothLinks::unchangedSaveChangesNothing_data()
{
    QTest::addColumn<RecordKind>("kind");
    QTest::newRow("engine") << RecordKind::Engine;
    QTest::newRow("train") << RecordKind::Train;
    QTest::newRow("accessory") << RecordKind::Acc;
    QTest::newRow("switch") << RecordKind::Switch;
    QTest::newRow("route") << RecordKind::Route;
    QTest::newRow("base") << RecordKind::Base;
}

void TestBothLinks::unchangedSaveChangesNothing()
{
    QFETCH(RecordKind, kind);
    BothLinksRig rig;
    rig.useNetwork();
    rig.stack->sequencer().LoadData(kind);
    QVERIFY(rig.runUntilIdle());
    const QByteArray nvm = rig.base.database();
    const QByteArray ram = rig.base.workingMemory();
    // Record 1 becomes the current accessory, switch and route, so the save targets that record
    // for those kinds.
    rig.state.currentAcc = rig.state.currentSwitch = rig.state.currentRoute = 1;
    // All block flags are cleared first, so only the two entries set just below are marked for the
    // save.
    rig.state.blockFlags.fill(false);
    rig.state.blockFlags[572 + 2 * 1] = true;
    rig.state.blockFlags[364 + 2 * 1] = true;
    rig.stack->commands().WriteRecordToBase(kind);
    QVERIFY(rig.runUntilIdle());
    // The module found every field as it was.
    QCOMPARE(rig.ends.back().status, QStringLiteral("Error - Same data"));
    QCOMPARE(rig.host.messages.back().text, QStringLiteral("Save failed - same data"));
    // Both the stored database and the working memory must be byte for byte as before the save.
    QCOMPARE(rig.base.database(), nvm);
    QCOMPARE(rig.base.workingMemory(), ram);
}

void TestBothLinks::changeSavedOverTheNetworkReachesTheBase()
{
    BothLinksRig rig;
    rig.useNetwork();
    rig.stack->sequencer().LoadAccData();
    QVERIFY(rig.runUntilIdle());
    // Accessory 2's record address; the name sits at offset 30 and the road number at offset 62
    // within it.
    const int a = RecordMap::RecordAddress(RecordKind::Acc, 2);
    RecordMap::WriteName(rig.state.image, a + 30, QStringLiteral("NEW WATER TOWER"));
    RecordMap::WriteRoadNumber(rig.state.image, a + 62, QStringLiteral("77"));
    rig.state.currentAcc = 2;
    rig.stack->commands().WriteAccDataToBase();
    QVERIFY(rig.runUntilIdle());
    QCOMPARE(rig.ends.back().status, QStringLiteral("Update done"));
    QCOMPARE(rig.results.back(), std::make_pair(RecordKind::Acc, true));

    // Read back over the serial link.
    rig.state.image.fill(0xFF);
    rig.useSerial();
    rig.stack->sequencer().LoadAccData();
    QVERIFY(rig.runUntilIdle());
    QCOMPARE(RecordMap::ReadString(rig.state.image, a + 30), QStringLiteral("NEW WATER TOWER"));
    // Written as "77", the road number reads back as "0077": it is stored padded to four digits.
    QCOMPARE(RecordMap::ReadString(rig.state.image, a + 62), QStringLiteral("0077"));
}

void TestBothLinks::engineRenamedOverTheNetworkKeepsTheLinks()
{
    BothLinksRig rig;
    rig.useNetwork();
    rig.stack->sequencer().LoadEngineData();
    QVERIFY(rig.runUntilIdle());
    const QByteArray nvm = rig.base.database();
    // Takes the first engine in list order, so the rename moves it within the list the module
    // keeps.
    const int n = RecordMap::EngineListOrder(rig.state.image).front();
    const int a = RecordMap::RecordAddress(RecordKind::Engine, n);

    // The tab's save over the network: the module keeps its own list, so
    // the encoder leaves every link byte alone.
    RecordEncoder::EngineValues v = RecordEncoder::EngineValuesOf(rig.state.image, n);
    v.name = QStringLiteral("ZZ LAST");
    v.roadNumber = QStringLiteral("9");
    const ImageBytes before = rig.state.image;
    QVERIFY(RecordEncoder::EncodeEngine(rig.state.image, rig.state.blockFlags, n, v, false));
    // Checks the first two bytes of every engine record, not only record n, against the copy taken
    // before encoding.
    for (int e = 0; e < RecordMap::RecordsPerKind; ++e) {
        const int r = RecordMap::RecordAddress(RecordKind::Engine, e);
        QCOMPARE(rig.state.image[r], before[r]);
        QCOMPARE(rig.state.image[r + 1], before[r + 1]);
    }
    rig.state.currentEngine = n;
    rig.stack->commands().WriteDataToBase();
    QVERIFY(rig.runUntilIdle());
    QCOMPARE(rig.ends.back().status, QStringLiteral("Update done"));

    // In the base: the name and road number of that record, nothing outside it.
    const QByteArray after = rig.base.database();
    // Length byte 7 followed by the seven characters of "ZZ LAST" gives 8 bytes; road number "9"
    // is stored as length 4 and "0009", 5 bytes.
    QCOMPARE(after.mid(a + 30, 8), QByteArray("\x07ZZ LAST", 8));
    QCOMPARE(after.mid(a + 62, 5), QByteArray("\x04" "0009", 5));
    // Every byte that changed must fall inside record n's 256 bytes; a failure prints the
    // offending offset in hex.
    for (int i = 0; i < after.size(); ++i) {
        if (after[i] != nvm[i])
            QVERIFY2(i >= a && i < a + 256, qPrintable(QString::number(i, 16)));
    }
}

void TestBothLinks::backupAndRestore()
{
    BothLinksRig rig;
    rig.useNetwork();
    const QString file = rig.dir.filePath("net.hex");
    // The host's file dialog answers with this path, so the backup writes there without asking.
    rig.host.fileAnswers = {file};
    rig.stack->commands().cmdDatabaseBackup_Click();
    QVERIFY(rig.runUntilIdle());
    QCOMPARE(rig.ends.back().status, QStringLiteral("Download done"));
    QCOMPARE(rig.Image(), rig.base.database());
    // The whole backup went through the module as 2048 requests of that code.
    QCOMPARE(rig.net.requestsOf(0x26), 2048);

    // Restore a changed copy; the base takes it into use at its next power-up.
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    auto image = std::make_unique<ImageBytes>();
    int32_t length = 0;
    QVERIFY(IntelHex::Read(f, *image, length).ok);
    f.close();
    (*image)[0x18609] = 'Z';
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(IntelHex::EncodeImage(*image, length));
    out.close();
    rig.host.fileAnswers = {file};
    rig.stack->commands().cmdDatabaseRestore_Click();
    QVERIFY(rig.runUntilIdle());
    QCOMPARE(rig.ends.back().status, QStringLiteral("Restore done"));
    // The base's whole stored database must now equal the edited copy over its first 0x20000
    // bytes.
    QCOMPARE(rig.base.database(), QByteArray(reinterpret_cast<const char *>(image->data()), 0x20000));
}

void TestBothLinks::backupThroughModuleFaults_data()
{
    // Each row carries a lambda that sets one or more of the module's faults before the backup
    // starts.
    QTest::addColumn<std::function<void(basesim::NetFaults &)>>("fault");
    QTest::addColumn<QString>("status");
    using F = std::function<void(basesim::NetFaults &)>;
    // A set number of failed statuses is retried through to success; -1 makes every status fail.
    QTest::newRow("two failures, retried") << F([](basesim::NetFaults &f) { f.failStatus = 2; }) << "Download done";
    QTest::newRow("always failing") << F([](basesim::NetFaults &f) { f.failStatus = -1; }) << "Error - Read failed";
    QTest::newRow("one answer silent") << F([](basesim::NetFaults &f) { f.silent = 1; }) << "Error - No response from base";
    QTest::newRow("bad checksum") << F([](basesim::NetFaults &f) { f.badChecksum = 1; }) << "Error - No response from base";
    QTest::newRow("lost end byte") << F([](basesim::NetFaults &f) { f.lostEnd = 1; }) << "Error - No response from base";
    QTest::newRow("split in pieces") << F([](basesim::NetFaults &f) { f.splitFrames = true; }) << "Download done";
    QTest::newRow("joined with keep-alives") << F([](basesim::NetFaults &f) { f.joinFrames = true; }) << "Download done";
    QTest::newRow("stray escape before answers") << F([](basesim::NetFaults &f) { f.strayEscape = true; }) << "Download done";
    // Line noise: a lone digit in the segment of every answer, and cut in
    // pieces so the digit and the start byte come in separate reads.
    QTest::newRow("stray digit before answers") << F([](basesim::NetFaults &f) { f.strayDigit = true; }) << "Download done";
    // The stray digit and split frames together make the digit and the start byte arrive in
    // separate reads.
    QTest::newRow("stray digit, split in pieces")
        << F([](basesim::NetFaults &f) {
               f.strayDigit = true;
               f.splitFrames = true;
           })
        << "Download done";
}

void TestBothLinks::backupThroughModuleFaults()
{
    QFETCH(std::function<void(basesim::NetFaults &)>, fault);
    QFETCH(QString, status);
    BothLinksRig rig;
    rig.useNetwork();
    fault(rig.net.faults());
    rig.host.fileAnswers = {rig.dir.filePath("b.hex")};
    rig.stack->commands().cmdDatabaseBackup_Click();
    QVERIFY(rig.runUntilIdle());
    // Retries included, a backup ends exactly once.
    QCOMPARE(rig.ends.size(), size_t(1));
    QCOMPARE(rig.ends.back().status, status);
    // The saved image is compared only when the backup succeeded.
    if (status == QLatin1String("Download done"))
        QCOMPARE(rig.Image(), rig.base.database());
    // Whatever the outcome, the backup button gets its caption back.
    QCOMPARE(rig.host.captions.value("cmdDatabaseBackup"), QStringLiteral("Backup Database"));
}

void TestBothLinks::cutConnectionIsMadeAgain()
{
    BothLinksRig rig;
    rig.useNetwork();
    rig.net.faults().cutAfter = 100;
    rig.stack->sequencer().LoadEngineData();
    QVERIFY(rig.runUntilIdle());
    // The cut ends the engine load with no answer, and the records are left not loaded.
    QCOMPARE(rig.ends.back().status, QStringLiteral("Error - No response from base"));
    QVERIFY(!rig.state.isLoaded(RecordKind::Engine));
    // The state timer has connected again meanwhile; the next load works.
    QCOMPARE(rig.host.panels.value("Port").text, QStringLiteral("Wi-Fi: Connected"));
    // At least two connects: the first one and the one made again after the cut.
    QVERIFY(rig.tcp.connects() >= 2);
    rig.stack->sequencer().LoadEngineData();
    QVERIFY(rig.runUntilIdle());
    QCOMPARE(rig.ends.back().status, QStringLiteral("Download done"));
}

QTEST_GUILESS_MAIN(TestBothLinks)
#include "tst_bothlinks.moc"
