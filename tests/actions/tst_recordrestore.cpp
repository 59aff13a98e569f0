// SPDX-License-Identifier: GPL-3.0-or-later
// Chosen records of a backup put back into the simulated base over both
// links: the base afterwards holds the chosen records as the backup has
// them (over the network: the fields the packets carry) and every other
// record as before; over the serial line the engine and train lists are
// valid chains in name order. Cancels, refused writes and "same data"
// answers end as the report says.

#include "BackupLibrary.h"
#include "BothLinksRig.h"
#include "DatabaseRead.h"
#include "IntelHex.h"
#include "PartialRestore.h"
#include "RecordDecoder.h"
#include "RecordMap.h"
#include "RecordComparer.h"
#include "RecordRestore.h"
#include "SafeRestore.h"
#include "SerialActionEngine.h"

#include <QFile>
#include <QJsonObject>
#include <QTest>
#include <algorithm>
#include <memory>

// This registration lets RecordKind be used as a QTest data column read with QFETCH.
Q_DECLARE_METATYPE(RecordKind)

using namespace RecordMap;
using PartialRestore::Selection;
using Ref = RecordRestore::RecordRef;

namespace {

// ToImage copies exactly image.size() bytes, so the array passed in must hold at least that many.
ImageBytes ToImage(const QByteArray &bytes)
{
    ImageBytes image;
    std::copy_n(reinterpret_cast<const uint8_t *>(bytes.constData()), image.size(), image.begin());
    return image;
}

QByteArray ToBytes(const ImageBytes &image)
{
    return QByteArray(reinterpret_cast<const char *>(image.data()), int(image.size()));
}

// Engines and trains are decoded against a valid-list walk of the same image; the other kinds are
// decoded directly. The result is JSON, so fields can be removed by name before a comparison. An
// unlisted kind gives an empty object.
QJsonObject Decoded(const ImageBytes &image, RecordKind kind, int n)
{
    using namespace RecordDecoder;
    switch (kind) {
    case RecordKind::Engine: return ToJson(DecodeEngine(image, n, ValidEngineWalk(image)));
    case RecordKind::Train: return ToJson(DecodeTrain(image, n, ValidTrainWalk(image)));
    case RecordKind::Acc: return ToJson(DecodeAcc(image, n));
    case RecordKind::Switch: return ToJson(DecodeSwitch(image, n));
    case RecordKind::Route: return ToJson(DecodeRoute(image, n));
    case RecordKind::Base: return ToJson(DecodeBase(image));
    }
    return {};
}

// Names a record (by hand, as a base that was edited since the backup).
void Rename(ImageBytes &image, RecordKind kind, int n, const QString &name)
{
    // Engines, trains and accessories take the engine name offset. Switches and routes share their
    // own offset, and the base has its own.
    const int a = RecordAddress(kind, n);
    int at = a + EngineOffset::NameLength;
    if (kind == RecordKind::Switch || kind == RecordKind::Route)
        at = a + SwitchOffset::NameLength;
    else if (kind == RecordKind::Base)
        at = a + BaseOffset::NameLength;
    WriteName(image, at, name);
}

// Engines (or trains) 0..99 with a name, in name order, ties by number.
std::vector<int> NameOrder(const ImageBytes &image, RecordKind kind)
{
    std::vector<int> order;
    for (int n = 0; n < EditorRecords; ++n) {
        // Records with an empty list key are left out. stable_sort keeps the ascending record
        // numbers of the push order for equal keys.
        if (!ListKey(image, kind, n).isEmpty())
            order.push_back(n);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return ListKey(image, kind, a) < ListKey(image, kind, b); });
    return order;
}

// A valid chain: head 100 and tail 101 linked both ways through every member.
bool ValidChain(const ImageBytes &image, RecordKind kind)
{
    // Starting from the head, each member's Previous byte must name the member before it. The last
    // member's byte 1, or the head's when the list is empty, must name the tail. The tail's byte 0
    // must name the last member, or the head when the list is empty.
    const auto order = kind == RecordKind::Engine ? EngineListOrder(image) : TrainListOrder(image);
    int previous = EngineHead;
    for (int n : order) {
        if (image[RecordAddress(kind, n) + EngineOffset::Previous] != previous)
            return false;
        previous = n;
    }
    const int tail = RecordAddress(kind, EngineTail);
    const int last = order.empty() ? -1 : order.back();
    const int lastNext = order.empty() ? image[RecordAddress(kind, EngineHead) + 1] : image[RecordAddress(kind, last) + 1];
    return lastNext == EngineTail && image[tail] == previous;
}

// Restorer gives RecordRestore a step runner. The runner calls the step's starter and then runs
// the rig until it is idle. A step counts as ended only when a new entry was added to rig.ends.
// The outcome copies that last end's success, message and status, so every step completes
// synchronously on the simulated clock.
struct Restorer {
    explicit Restorer(BothLinksRig &r)
        : rig(r),
          restore(r.state, *r.stack, [this](const std::function<void()> &starter) {
              const size_t before = rig.ends.size();
              starter();
              rig.runUntilIdle();
              RecordRestore::StepOutcome o;
              if (rig.ends.size() > before) {
                  o.ended = true;
                  o.success = rig.ends.back().success;
                  o.message = rig.ends.back().message;
                  o.status = rig.ends.back().status;
              }
              return o;
          })
    {
    }
    // By default a run verifies and makes no safety backup.
    RecordRestore::Result Run(const ImageBytes &backup, const Selection &selection, bool verify = true,
                              bool safetyBackup = false)
    {
        RecordRestore::Options options;
        options.verify = verify;
        options.safetyBackup = safetyBackup;
        return restore.Run(backup, selection, options);
    }
    BothLinksRig &rig;
    RecordRestore restore;
};

Selection Only(RecordKind kind, std::vector<int> numbers)
{
    Selection s;
    s.add(kind, numbers);
    return s;
}

// A library file as bytes (empty when it cannot be read).
QByteArray HexFileBytes(const QString &path)
{
    // The image starts as AppConst::Erased, so bytes the file does not cover read as erased. An
    // open or parse failure gives an empty array.
    auto image = std::make_unique<ImageBytes>();
    image->fill(AppConst::Erased);
    int32_t length = 0;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !IntelHex::Read(f, *image, length).ok)
        return {};
    return ToBytes(*image);
}

} // namespace

class TestRecordRestore : public QObject {
    Q_OBJECT
private slots:
    void chosenRecordBackOtherRecordsKept_data();
    void chosenRecordBackOtherRecordsKept();
    void absentEngineJoinsInactiveEngineLeaves();
    void allEnginesOverTheNetworkWithMostUnchanged();
    void cancelPartWay_data();
    void cancelPartWay();
    void refusedWriteEndsInError_data();
    void refusedWriteEndsInError();
    void writtenKindsCountAsNotLoaded();
    void safetyBackupKeptFirstAndServesAsTheBase_data();
    void safetyBackupKeptFirstAndServesAsTheBase();
    void safetyReadThatDoesNotCompleteWritesNothing_data();
    void safetyReadThatDoesNotCompleteWritesNothing();
    void restoredRecordsCompareEqualWithTheBackup_data();
    void restoredRecordsCompareEqualWithTheBackup();
};

void TestRecordRestore::chosenRecordBackOtherRecordsKept_data()
{
    QTest::addColumn<bool>("network");
    QTest::addColumn<RecordKind>("kind");
    QTest::addColumn<QStringList>("notCarried"); // fields the network packet has no room for
    const QStringList engineOnly{"hardStatus", "modified", "partNumber", "icons", "iconCheck", "iconCheckValid"};
    const QStringList trainOnly{"icons", "iconCheck", "iconCheckValid"};
    // There are six kinds on each of the two links, twelve rows in all. The network rows leave out
    // the fields their packets cannot carry.
    for (bool network : {false, true}) {
        const char *link = network ? "network" : "serial";
        QTest::addRow("%s engines", link) << network << RecordKind::Engine << engineOnly;
        QTest::addRow("%s trains", link) << network << RecordKind::Train << trainOnly;
        QTest::addRow("%s accessories", link) << network << RecordKind::Acc << QStringList{};
        QTest::addRow("%s switches", link) << network << RecordKind::Switch << QStringList{};
        QTest::addRow("%s routes", link) << network << RecordKind::Route << QStringList{};
        QTest::addRow("%s base", link) << network << RecordKind::Base << QStringList{};
    }
}

void TestRecordRestore::chosenRecordBackOtherRecordsKept()
{
    QFETCH(bool, network);
    QFETCH(RecordKind, kind);
    QFETCH(QStringList, notCarried);
    // These five fields are added in every row. The network branch removes them from both sides
    // before comparing.
    notCarried << QStringLiteral("kindCode") << QStringLiteral("links") << QStringLiteral("previous")
               << QStringLiteral("next") << QStringLiteral("listed");

    BothLinksRig rig;
    auto backup = std::make_unique<ImageBytes>(ToImage(rig.base.database()));
    // Since the backup: the chosen record and its neighbour were renamed
    // in the base, and the chosen one lost its hard status (which only the
    // serial line carries).
    // A record the backup holds with a name.
    int chosen = 0;
    // This loop finds the first record the backup holds with a name; for the base, chosen stays 0.
    // The check below requires chosen + 1 to exist as the renamed neighbour.
    while (kind != RecordKind::Base && Decoded(*backup, kind, chosen).value(QStringLiteral("name")).toString().isEmpty())
        ++chosen;
    QVERIFY(chosen < EditorRecords - 1);
    auto now = std::make_unique<ImageBytes>(*backup);
    Rename(*now, kind, chosen, QStringLiteral("ZZ RENAMED SINCE"));
    if (kind != RecordKind::Base)
        Rename(*now, kind, chosen + 1, QStringLiteral("AA ALSO RENAMED"));
    // XOR with 0x5A changes one hard-status byte of the chosen engine. The serial byte comparison
    // must then find the backup value restored.
    if (kind == RecordKind::Engine)
        (*now)[RecordAddress(kind, chosen) + EngineOffset::HardStatus + 1] ^= 0x5A;
    rig.base.setDatabase(ToBytes(*now));
    // The link is chosen only after the base holds the edited image.
    network ? rig.useNetwork() : rig.useSerial();

    Restorer r(rig);
    const auto result = r.Run(*backup, Only(kind, {chosen}));
    QVERIFY2(result.success, qPrintable(result.error));
    // The chosen record must be listed as written, and no write may be left unconfirmed.
    QVERIFY(std::find(result.written.begin(), result.written.end(), Ref{kind, chosen}) != result.written.end());
    QVERIFY(result.unconfirmed.empty());

    auto after = std::make_unique<ImageBytes>(ToImage(rig.base.database()));
    const auto range = PartialRestore::RestoredRange(kind, chosen);
    const bool listKind = kind == RecordKind::Engine || kind == RecordKind::Train;
    // Every byte outside the chosen record is as the base held it, but the
    // list links the serial line puts in order again.
    for (int a = 0; a < AppConst::ImageSize; ++a) {
        if (a >= range.address && a < range.address + range.length)
            continue;
        // On the serial line, bytes 0 and 1 of every engine or train record in the area are
        // skipped, since those list links are rewritten. For example, address start + 3 * stride +
        // 1 has offset 1 and is skipped.
        if (listKind && !network) {
            const int first = Area(kind).start;
            const int offset = (a - first) % Area(kind).stride;
            if (a >= first && a < first + RecordsPerKind * Area(kind).stride && offset < 2)
                continue;
        }
        if ((*after)[a] != (*now)[a])
            QFAIL(qPrintable(QStringLiteral("byte 0x%1 changed").arg(a, 5, 16, QLatin1Char('0'))));
    }
    // Over the network, the decoded fields are compared once the fields the packet leaves out are
    // removed. Over the serial line, the raw bytes are compared, skipping bytes 0 and 1 except for
    // the base.
    if (network) {
        QJsonObject want = Decoded(*backup, kind, chosen);
        QJsonObject got = Decoded(*after, kind, chosen);
        for (const QString &field : notCarried) {
            want.remove(field);
            got.remove(field);
        }
        QCOMPARE(got, want);
    } else {
        for (int i = 0; i < range.length; ++i) {
            if (kind != RecordKind::Base && i < 2)
                continue;
            QCOMPARE(int((*after)[range.address + i]), int((*backup)[range.address + i]));
        }
    }
    // The chosen record takes back its backup name while its neighbour keeps "AA ALSO RENAMED".
    // The serial chain must therefore be rebuilt to match the name order.
    if (listKind && !network) {
        QVERIFY(ValidChain(*after, kind));
        const auto order = kind == RecordKind::Engine ? EngineListOrder(*after) : TrainListOrder(*after);
        QCOMPARE(order, NameOrder(*after, kind));
    }
    // The base runs with what it stores.
    const QByteArray ram = rig.base.liveRecord(range.address, range.length);
    QCOMPARE(ram, ToBytes(*after).mid(range.address, range.length));
}

void TestRecordRestore::absentEngineJoinsInactiveEngineLeaves()
{
    BothLinksRig rig;
    auto now = std::make_unique<ImageBytes>(ToImage(rig.base.database()));
    const auto listed = EngineListOrder(*now);
    QVERIFY(listed.size() >= 3);
    // The second listed engine will leave, and the lowest-numbered engine missing from the list
    // will join.
    const int leaving = listed[1];
    int joining = 0;
    while (std::find(listed.begin(), listed.end(), joining) != listed.end())
        ++joining;
    auto backup = std::make_unique<ImageBytes>(*now);
    Rename(*backup, RecordKind::Engine, joining, QStringLiteral("MIDDLE OF THE ROSTER"));
    Rename(*backup, RecordKind::Engine, leaving, QString()); // no name: not in the list
    // A train of the backup names the engine that leaves.
    const int train = TrainListOrder(*now).front();
    (*backup)[RecordAddress(RecordKind::Train, train) + TrainOffset::Units + 1] = uint8_t(leaving);

    rig.useSerial();
    Restorer r(rig);
    Selection s = Only(RecordKind::Engine, {joining, leaving});
    s.add(RecordKind::Train, {train});
    const auto result = r.Run(*backup, s);
    QVERIFY2(result.success, qPrintable(result.error));

    auto after = std::make_unique<ImageBytes>(ToImage(rig.base.database()));
    const auto order = EngineListOrder(*after);
    QVERIFY(std::find(order.begin(), order.end(), joining) != order.end());
    QVERIFY(std::find(order.begin(), order.end(), leaving) == order.end());
    QCOMPARE(order, NameOrder(*after, RecordKind::Engine));
    QVERIFY(ValidChain(*after, RecordKind::Engine));
    QVERIFY(ValidChain(*after, RecordKind::Train));
    // The restore still succeeds, with exactly one warning about the unit that names the missing
    // engine.
    QCOMPARE(result.warnings,
             QStringList{QStringLiteral("train %1 unit 1 names engine %2, which is not in the base").arg(train).arg(leaving)});
}

void TestRecordRestore::allEnginesOverTheNetworkWithMostUnchanged()
{
    BothLinksRig rig;
    auto backup = std::make_unique<ImageBytes>(ToImage(rig.base.database()));
    auto now = std::make_unique<ImageBytes>(*backup);
    Rename(*now, RecordKind::Engine, 7, QStringLiteral("CHANGED SINCE"));
    rig.base.setDatabase(ToBytes(*now));
    rig.useNetwork();

    Restorer r(rig);
    // Engines 0..EditorRecords-1 are all chosen, although only engine 7 differs from the backup.
    std::vector<int> all(EditorRecords);
    for (int n = 0; n < EditorRecords; ++n)
        all[size_t(n)] = n;
    const auto result = r.Run(*backup, Only(RecordKind::Engine, all));
    QVERIFY2(result.success, qPrintable(result.error));
    // Every chosen engine is reported as written, and the network engine is no longer in restoring
    // mode afterwards.
    QCOMPARE(int(result.written.size()), EditorRecords);
    QVERIFY(!rig.stack->wifiEngine().restoring());
    auto after = std::make_unique<ImageBytes>(ToImage(rig.base.database()));
    QCOMPARE(ReadString(*after, RecordAddress(RecordKind::Engine, 7) + EngineOffset::NameLength),
             ReadString(*backup, RecordAddress(RecordKind::Engine, 7) + EngineOffset::NameLength));
    // Same data everywhere else: nothing else moved.
    QCOMPARE(ToBytes(*after), ToBytes(*backup));
}

void TestRecordRestore::cancelPartWay_data()
{
    QTest::addColumn<bool>("network");
    QTest::newRow("serial") << false;
    QTest::newRow("network") << true;
}

void TestRecordRestore::cancelPartWay()
{
    QFETCH(bool, network);
    BothLinksRig rig;
    auto backup = std::make_unique<ImageBytes>(ToImage(rig.base.database()));
    auto now = std::make_unique<ImageBytes>(*backup);
    for (int n = 10; n < 16; ++n)
        Rename(*now, RecordKind::Acc, n, QStringLiteral("CHANGED %1").arg(n));
    rig.base.setDatabase(ToBytes(*now));
    network ? rig.useNetwork() : rig.useSerial();

    Restorer r(rig);
    // After two records, the third one's save is under way when the user cancels.
    auto cancel = rig.clock.createTimer(QStringLiteral("userCancels"));
    // The handler disables its timer before calling Cancel, so Cancel runs once.
    cancel->setHandler([&] {
        cancel->setEnabled(false);
        r.restore.Cancel();
    });
    // After the second record is done, the timer is armed: 1 ms on the network, 30 ms on the
    // serial line. The cancel then lands during the third record's save.
    r.restore.RecordDone = [&](const Ref &, bool, int done, int) {
        if (done == 2)
            cancel->restart(network ? 1 : 30);
    };
    const auto result = r.Run(*backup, Only(RecordKind::Acc, {10, 11, 12, 13, 14, 15}));
    QVERIFY(!result.success);
    QVERIFY(result.cancelled);
    QCOMPARE(result.written, (std::vector<Ref>{{RecordKind::Acc, 10}, {RecordKind::Acc, 11}}));
    QCOMPARE(result.unconfirmed, (std::vector<Ref>{{RecordKind::Acc, 12}}));
    QCOMPARE(result.notSent, (std::vector<Ref>{{RecordKind::Acc, 13}, {RecordKind::Acc, 14}, {RecordKind::Acc, 15}}));
    // A cancelled restore still marks accessories as not loaded.
    QVERIFY(!rig.state.isLoaded(RecordKind::Acc));

    // The rig runs until idle so the interrupted save can settle. Record 12 is not checked because
    // its outcome is unconfirmed.
    rig.runUntilIdle();
    auto after = std::make_unique<ImageBytes>(ToImage(rig.base.database()));
    const auto name = [](const ImageBytes &image, int n) {
        return ReadString(image, RecordAddress(RecordKind::Acc, n) + AccOffset::NameLength);
    };
    for (int n : {10, 11})
        QCOMPARE(name(*after, n), name(*backup, n));
    for (int n : {13, 14, 15})
        QCOMPARE(name(*after, n), name(*now, n));
}

void TestRecordRestore::refusedWriteEndsInError_data()
{
    QTest::addColumn<bool>("network");
    QTest::newRow("serial write-nack") << false;
    QTest::newRow("network fail-status") << true;
}

void TestRecordRestore::refusedWriteEndsInError()
{
    QFETCH(bool, network);
    BothLinksRig rig;
    auto backup = std::make_unique<ImageBytes>(ToImage(rig.base.database()));
    auto now = std::make_unique<ImageBytes>(*backup);
    Rename(*now, RecordKind::Switch, 2, QStringLiteral("CHANGED"));
    rig.base.setDatabase(ToBytes(*now));
    network ? rig.useNetwork() : rig.useSerial();

    Restorer r(rig);
    // The reads go through; the first write is refused.
    r.restore.RecordDone = nullptr;
    const auto ended = rig.stack->hooks().ActionEnded;
    // The wrapper arms the fault after each action end. The reads before the first write therefore
    // complete, and the first write meets a fail status (network) or a write NACK (serial).
    rig.stack->hooks().ActionEnded = [&rig, network, ended](const QString &m, const QString &s, bool ok) {
        ended(m, s, ok);
        if (network)
            rig.net.faults().failStatus = -1;
        else
            rig.base.faults().writeNack = true;
    };
    const auto result = r.Run(*backup, Only(RecordKind::Switch, {2, 3}));
    QVERIFY(!result.success);
    QVERIFY(!result.cancelled);
    QVERIFY(result.written.empty());
    QCOMPARE(result.unconfirmed, (std::vector<Ref>{{RecordKind::Switch, 2}}));
    QCOMPARE(result.notSent, (std::vector<Ref>{{RecordKind::Switch, 3}}));
    QVERIFY2(result.error.startsWith(QStringLiteral("Writing switch 2 failed (Error - ")), qPrintable(result.error));
    // The refused write leaves the base exactly as it was before the restore.
    QCOMPARE(rig.base.database(), ToBytes(*now));
    for (const auto &end : rig.ends)
        QVERIFY(!end.message.contains(QStringLiteral("successfully")));
}

void TestRecordRestore::writtenKindsCountAsNotLoaded()
{
    BothLinksRig rig;
    auto backup = std::make_unique<ImageBytes>(ToImage(rig.base.database()));
    rig.useSerial();
    // The base's loaded flag is set beforehand so the check can show the restore leaves it alone.
    rig.state.setLoaded(RecordKind::Base, true);
    Restorer r(rig);
    const auto result = r.Run(*backup, Only(RecordKind::Route, {1}));
    QVERIFY2(result.success, qPrintable(result.error));
    QVERIFY(!rig.state.isLoaded(RecordKind::Route));
    QVERIFY(rig.state.isLoaded(RecordKind::Switch)); // read for the warnings, not written
    QVERIFY(rig.state.isLoaded(RecordKind::Base));
}

void TestRecordRestore::safetyBackupKeptFirstAndServesAsTheBase_data()
{
    QTest::addColumn<bool>("network");
    QTest::newRow("serial") << false;
    QTest::newRow("network") << true;
}

void TestRecordRestore::safetyBackupKeptFirstAndServesAsTheBase()
{
    QFETCH(bool, network);
    BothLinksRig rig;
    // Safety backups go into a library folder inside the rig's directory.
    rig.stack->library().setFolder(rig.dir.filePath(QStringLiteral("library")));
    auto backup = std::make_unique<ImageBytes>(ToImage(rig.base.database()));
    auto now = std::make_unique<ImageBytes>(*backup);
    Rename(*now, RecordKind::Engine, 3, QStringLiteral("ZZ RENAMED SINCE"));
    Rename(*now, RecordKind::Engine, 4, QStringLiteral("AA ALSO RENAMED"));
    rig.base.setDatabase(ToBytes(*now));
    network ? rig.useNetwork() : rig.useSerial();

    Restorer r(rig);
    // The whole-database read is the only read before the first write.
    size_t endsBeforeFirstWrite = 0;
    // At the first record done, the end list also holds that write's own end, so one is
    // subtracted. With two ends at that point, one end came before the write: the whole-database
    // read.
    r.restore.RecordDone = [&](const Ref &, bool, int done, int) {
        if (done == 1)
            endsBeforeFirstWrite = rig.ends.size() - 1;
    };
    // Only engine 3 is chosen, with verify on and a safety backup.
    const auto result = r.Run(*backup, Only(RecordKind::Engine, {3}), true, true);
    QVERIFY2(result.success, qPrintable(result.error));
    QCOMPARE(endsBeforeFirstWrite, size_t(1));

    // The library holds one BeforeRestore entry at the path the result reports. Its contents are
    // the base as it was before the restore.
    const auto entries = rig.stack->library().Entries();
    QCOMPARE(entries.size(), size_t(1));
    QCOMPARE(entries[0].kind, BackupLibrary::Kind::BeforeRestore);
    QCOMPARE(entries[0].path, result.safetyBackupPath);
    QCOMPARE(HexFileBytes(entries[0].path), ToBytes(*now));

    auto after = std::make_unique<ImageBytes>(ToImage(rig.base.database()));
    const auto name = [](const ImageBytes &image, int n) {
        return ReadString(image, RecordAddress(RecordKind::Engine, n) + EngineOffset::NameLength);
    };
    QCOMPARE(name(*after, 3), name(*backup, 3));
    // Engine 4 keeps its newer name. Only the engine area may differ, so bytes before and after it
    // must match the pre-restore base.
    QCOMPARE(name(*after, 4), name(*now, 4));
    // Outside the engines nothing moved.
    const int first = Area(RecordKind::Engine).start;
    const int last = first + RecordsPerKind * Area(RecordKind::Engine).stride;
    QCOMPARE(ToBytes(*after).left(first), ToBytes(*now).left(first));
    QCOMPARE(ToBytes(*after).mid(last), ToBytes(*now).mid(last));
}

void TestRecordRestore::safetyReadThatDoesNotCompleteWritesNothing_data()
{
    QTest::addColumn<bool>("network");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("error");
    QTest::newRow("serial, read fails") << false << false << SafeRestoreText::NothingWrittenRead;
    QTest::newRow("serial, cancelled") << false << true << SafeRestoreText::NothingWrittenCancel;
    QTest::newRow("network, read fails") << true << false << SafeRestoreText::NothingWrittenRead;
    QTest::newRow("network, cancelled") << true << true << SafeRestoreText::NothingWrittenCancel;
}

void TestRecordRestore::safetyReadThatDoesNotCompleteWritesNothing()
{
    QFETCH(bool, network);
    QFETCH(bool, cancel);
    QFETCH(QString, error);
    BothLinksRig rig;
    rig.stack->library().setFolder(rig.dir.filePath(QStringLiteral("library")));
    auto backup = std::make_unique<ImageBytes>(ToImage(rig.base.database()));
    auto now = std::make_unique<ImageBytes>(*backup);
    Rename(*now, RecordKind::Route, 1, QStringLiteral("CHANGED"));
    rig.base.setDatabase(ToBytes(*now));
    network ? rig.useNetwork() : rig.useSerial();

    Restorer r(rig);
    // Half-way through the whole-database read.
    bool struck = false;
    auto halfWay = rig.clock.createTimer(QStringLiteral("halfWay"));
    halfWay->setHandler([&] {
        // The timer fires every 5 ms and acts only once the whole-database read is past 0x10000,
        // half of the 0x20000 image.
        const int at = network ? rig.stack->wifiEngine().currentAddress() : rig.stack->engine().currentAddress();
        if (!rig.stack->databaseRead().Running() || at < 0x10000)
            return;
        halfWay->setEnabled(false);
        struck = true;
        if (cancel)
            r.restore.Cancel();
        else if (network)
            rig.net.faults().failStatus = -1;
        else
            rig.base.faults().corruptNext = SerialActionEngine::ReadAttempts;
    });
    halfWay->restart(5);
    const auto result = r.Run(*backup, Only(RecordKind::Route, {1}), true, true);
    QVERIFY(struck);
    QVERIFY(!result.success);
    QCOMPARE(result.cancelled, cancel);
    // chopped(1) drops the last character of the expected text, and the error must start with what
    // remains.
    QVERIFY2(result.error.startsWith(error.chopped(1)), qPrintable(result.error));
    QVERIFY(result.written.empty());
    QVERIFY(result.unconfirmed.empty());
    // When the safety read does not complete, no file is made, no library entry is added, and the
    // base is unchanged once idle.
    QVERIFY(result.safetyBackupPath.isEmpty());
    QVERIFY(rig.stack->library().Entries().empty());
    rig.runUntilIdle();
    QCOMPARE(rig.base.database(), ToBytes(*now));
}

void TestRecordRestore::restoredRecordsCompareEqualWithTheBackup_data()
{
    QTest::addColumn<bool>("network");
    QTest::addColumn<bool>("safetyBackup");
    // There are two links times two read modes, four rows in all.
    for (bool network : {false, true}) {
        for (bool safety : {true, false})
            QTest::addRow("%s, %s", network ? "network" : "serial", safety ? "safety backup" : "kinds read")
                << network << safety;
    }
}

// A route, a switch and an accessory renamed since the backup and put back
// from it: the base then holds the backup byte for byte, so a comparison of
// the two finds nothing. The base chains these kinds through bytes 0 and 1
// of their records; those stay as the base holds them whichever way the
// base's records were read (the module's own gets, or one whole-memory read).
void TestRecordRestore::restoredRecordsCompareEqualWithTheBackup()
{
    QFETCH(bool, network);
    QFETCH(bool, safetyBackup);
    BothLinksRig rig;
    rig.stack->library().setFolder(rig.dir.filePath(QStringLiteral("library")));
    auto backup = std::make_unique<ImageBytes>(ToImage(rig.base.database()));
    const int route = 2, sw = 3, acc = 1;
    for (auto [kind, n] : {std::pair{RecordKind::Route, route}, {RecordKind::Switch, sw}, {RecordKind::Acc, acc}}) {
        const int a = RecordAddress(kind, n);
        // Byte 0 of each chosen record is neither 0 nor NoLink, so the records do have chain bytes
        // that must survive the restore.
        QVERIFY2((*backup)[a] != 0 && (*backup)[a] != NoLink, "the sample chains the record");
    }
    auto now = std::make_unique<ImageBytes>(*backup);
    Rename(*now, RecordKind::Route, route, QStringLiteral("RENAMED ROUTE"));
    Rename(*now, RecordKind::Switch, sw, QStringLiteral("RENAMED SWITCH"));
    Rename(*now, RecordKind::Acc, acc, QStringLiteral("RENAMED ACC"));
    rig.base.setDatabase(ToBytes(*now));
    network ? rig.useNetwork() : rig.useSerial();

    Restorer r(rig);
    Selection s = Only(RecordKind::Route, {route});
    s.add(RecordKind::Switch, {sw});
    s.add(RecordKind::Acc, {acc});
    const auto result = r.Run(*backup, s, true, safetyBackup);
    QVERIFY2(result.success, qPrintable(result.error));
    QCOMPARE(int(result.written.size()), 3);

    auto after = std::make_unique<ImageBytes>(ToImage(rig.base.database()));
    // RecordComparer must report no differences, and the byte loop then confirms that the whole
    // image equals the backup.
    const QStringList differences = RecordComparer::Compare(*backup, *after).Lines();
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1Char('\n'))));
    for (int a = 0; a < AppConst::ImageSize; ++a) {
        if ((*after)[a] != (*backup)[a])
            QFAIL(qPrintable(QStringLiteral("byte 0x%1 differs").arg(a, 5, 16, QLatin1Char('0'))));
    }
}

QTEST_GUILESS_MAIN(TestRecordRestore)
#include "tst_recordrestore.moc"
