// SPDX-License-Identifier: GPL-3.0-or-later
// Putting chosen records of a backup into the base's records: what is taken
// from the backup, what stays the base's, the lists built anew and the
// warnings for references to records that are not there afterwards.

#include "ImageBuilder.h"
#include "PartialRestore.h"
#include "RecordEncoder.h"

#include <QTest>

using namespace RecordMap;
using namespace ImageBuilder;
using PartialRestore::Selection;

namespace {

// Wraps one kind and its record numbers into a Selection.
Selection Only(RecordKind kind, std::vector<int> numbers)
{
    Selection s;
    s.add(kind, numbers);
    return s;
}

void Name(ImageBytes &image, RecordKind kind, int n, const char *name)
{
    const int offset = kind == RecordKind::Switch || kind == RecordKind::Route ? 4 : 30;
    WriteName(image, RecordAddress(kind, n) + offset, QString::fromLatin1(name));
}

// A base with engines 1 "B", 2 "D" listed, and a backup where engine 3 is
// "C" and engine 2 has no name.
struct Fixture {
    Fixture()
    {
        // Both images start with the same engine list, so any difference after the merge comes
        // from the backup alone.
        for (auto *image : {base.get(), backup.get()}) {
            Name(*image, RecordKind::Engine, 1, "B");
            Name(*image, RecordKind::Engine, 2, "D");
            // This links the engines head → 1 → 2 → tail; each member's first byte is set to point
            // back at its predecessor.
            LinkList(*image, RecordKind::Engine, EngineHead, {1, 2}, EngineTail);
            (*image)[RecordAddress(RecordKind::Engine, EngineTail)] = 2;
            (*image)[RecordAddress(RecordKind::Engine, EngineHead)] = EngineTail;
            (*image)[RecordAddress(RecordKind::Engine, EngineTail) + 1] = EngineHead;
        }
        // Engine 3 exists only in the backup, so the base cannot list it until the merge.
        Name(*backup, RecordKind::Engine, 3, "C");
        // Clearing the name here is how the backup's engine 2 becomes nameless.
        WriteName(*backup, RecordAddress(RecordKind::Engine, 2) + 30, QString());
        // The backup's links of engine 3 point somewhere stale.
        (*backup)[RecordAddress(RecordKind::Engine, 3)] = 77;
        (*backup)[RecordAddress(RecordKind::Engine, 3) + 1] = 78;
    }
    // Both images start erased (every byte 0xFF) before the fixture writes into them.
    std::unique_ptr<ImageBytes> base = Erased();
    std::unique_ptr<ImageBytes> backup = Erased();
};

} // namespace

class TestPartialRestore : public QObject {
    Q_OBJECT
private slots:
    void serialListsBuiltAnew();
    void networkKeepsTheBaseLinks();
    void onlyTheTransferredBytesAreTaken_data();
    void onlyTheTransferredBytesAreTaken();
    void trainListInNameOrder();
    void danglingReferences();
    void kindsToRead();
};

// Restoring engines 2 and 3 with lists rebuilt should give the list 1, 3. Engine 2, nameless in
// the backup, leaves the list, and engine 3 joins it.
void TestPartialRestore::serialListsBuiltAnew()
{
    Fixture f;
    // The last argument is true here, so the lists are built anew. networkKeepsTheBaseLinks passes
    // false.
    const auto plan = PartialRestore::Merge(*f.backup, *f.base, Only(RecordKind::Engine, {2, 3}), true);
    QCOMPARE(EngineListOrder(plan.image), (std::vector<int>{1, 3}));
    // The records whose links changed go to the base too: 2 and 3 chosen,
    // 1 and the tail relinked.
    const auto &written = plan.write.of(RecordKind::Engine);
    QCOMPARE(written, (std::vector<int>{1, 2, 3, EngineTail}));
    // Every written engine's block must be marked in engineBlocks. Engine 0, untouched, must not
    // be.
    for (int n : written)
        QVERIFY(plan.engineBlocks[size_t(BlockIndex(RecordAddress(RecordKind::Engine, n)))]);
    QVERIFY(!plan.engineBlocks[size_t(BlockIndex(RecordAddress(RecordKind::Engine, 0)))]);
    QCOMPARE(ReadString(plan.image, RecordAddress(RecordKind::Engine, 3) + 30), QStringLiteral("C"));
    // Every engine reference resolves, so no warning is expected.
    QVERIFY(plan.warnings.isEmpty());
}

// With false, engine 3's two link bytes stay as in the base (erased 0xFF) rather than the backup's
// 77/78. Only engine 3 is written, and the list stays 1, 2.
void TestPartialRestore::networkKeepsTheBaseLinks()
{
    Fixture f;
    const auto plan = PartialRestore::Merge(*f.backup, *f.base, Only(RecordKind::Engine, {3}), false);
    const int a = RecordAddress(RecordKind::Engine, 3);
    QCOMPARE(int(plan.image[a]), 0xFF);
    QCOMPARE(int(plan.image[a + 1]), 0xFF);
    QCOMPARE(plan.write.of(RecordKind::Engine), (std::vector<int>{3}));
    QCOMPARE(EngineListOrder(plan.image), (std::vector<int>{1, 2}));
}

// Each row gives the number of bytes of one record of that kind that a restore takes.
void TestPartialRestore::onlyTheTransferredBytesAreTaken_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("length");
    QTest::newRow("engine") << int(RecordKind::Engine) << 128;
    QTest::newRow("train") << int(RecordKind::Train) << 142;
    QTest::newRow("accessory") << int(RecordKind::Acc) << 67;
    QTest::newRow("switch") << int(RecordKind::Switch) << 42;
    QTest::newRow("route") << int(RecordKind::Route) << 128;
    QTest::newRow("base") << int(RecordKind::Base) << 40;
}

// The backup is filled with 0x11 and the base with 0x22, so every byte shows where it came from.
// The base record is number 0; the other kinds use record 5.
void TestPartialRestore::onlyTheTransferredBytesAreTaken()
{
    QFETCH(int, kind);
    QFETCH(int, length);
    const RecordKind k = RecordKind(kind);
    auto base = Erased();
    auto backup = Erased();
    backup->fill(0x11);
    base->fill(0x22);
    const int n = k == RecordKind::Base ? 0 : 5;
    const auto plan = PartialRestore::Merge(*backup, *base, Only(k, {n}), false);
    const int a = RecordAddress(k, n);
    // Records other than the base keep their first two bytes, the links, from the base.
    const int keptLinks = k == RecordKind::Base ? 0 : 2;
    // The check runs from one byte before the record to one byte past its length. For an engine,
    // bytes a+2 to a+127 must be 0x11, while a-1, a, a+1 and a+128 stay 0x22.
    for (int i = -1; i <= length; ++i) {
        const bool taken = i >= keptLinks && i < length;
        QCOMPARE(int(plan.image[a + i]), taken ? 0x11 : 0x22);
    }
}

void TestPartialRestore::trainListInNameOrder()
{
    auto base = Erased();
    auto backup = Erased();
    for (auto *image : {base.get(), backup.get()}) {
        Name(*image, RecordKind::Train, 4, "ZEPHYR");
        Name(*image, RecordKind::Train, 9, "ALPHA");
        // Both images list ALPHA (9) then ZEPHYR (4).
        LinkList(*image, RecordKind::Train, TrainHead, {9, 4}, EngineTail);
    }
    Name(*backup, RecordKind::Train, 0, "MIDNIGHT");
    const auto plan = PartialRestore::Merge(*backup, *base, Only(RecordKind::Train, {0}), true);
    // Rebuilt in name order, ALPHA, MIDNIGHT, ZEPHYR gives 9, 0, 4.
    QCOMPARE(TrainListOrder(plan.image), (std::vector<int>{9, 0, 4}));
    QCOMPARE(int(plan.image[RecordAddress(RecordKind::Train, 0)]), 9);   // previous
    QCOMPARE(int(plan.image[RecordAddress(RecordKind::Train, 4)]), 0);   // previous of ZEPHYR
    // Either write set is accepted; they differ only in whether EngineHead is included.
    QVERIFY(plan.write.of(RecordKind::Train) == (std::vector<int>{0, 4, 9, EngineTail})
            || plan.write.of(RecordKind::Train) == (std::vector<int>{0, 4, 9, EngineHead, EngineTail}));
}

void TestPartialRestore::danglingReferences()
{
    auto image = Erased();
    Name(*image, RecordKind::Engine, 12, "THERE");
    Name(*image, RecordKind::Switch, 3, "SW3");
    // Each unit takes two bytes, flags then engine. Unit 1 names engine 12. Unit 2 sets only flags
    // and keeps the erased 0xFF engine, so it is unused. Unit 3 names the absent engine 40.
    const int t = RecordAddress(RecordKind::Train, 2);
    // Units 1..3: engine 12 (there), unused (flags only), engine 40 (not there).
    (*image)[t + TrainOffset::Units + 1] = 12;
    (*image)[t + TrainOffset::Units + 2] = 0x05;
    (*image)[t + TrainOffset::Units + 4] = 0x01;
    (*image)[t + TrainOffset::Units + 5] = 40;
    const int r = RecordAddress(RecordKind::Route, 5);
    // The components are (type, number) pairs: (0,3) switch 3, present; (1,14) switch 14, absent;
    // (3,7) route 7, absent. The expected messages show that types 0 and 1 name switches and type
    // 3 names a route.
    const uint8_t components[] = {0, 3, 1, 14, 3, 7};
    for (int i = 0; i < 6; ++i)
        (*image)[r + RouteOffset::Slots + i] = components[i];
    Selection s = Only(RecordKind::Train, {2});
    s.add(RecordKind::Route, {5});
    // The warnings must come out in this order: the train first, then the route components by
    // number.
    QCOMPARE(PartialRestore::DanglingReferences(*image, s),
             (QStringList{QStringLiteral("train 2 unit 3 names engine 40, which is not in the base"),
                          QStringLiteral("route 5 component 2 names switch 14, which is not in the base"),
                          QStringLiteral("route 5 component 3 names route 7, which is not in the base")}));
}

void TestPartialRestore::kindsToRead()
{
    Selection s = Only(RecordKind::Train, {1});
    s.add(RecordKind::Route, {2});
    // Restoring a train also needs the engines, and restoring a route needs the switches. The
    // kinds come back in the order engine, train, switch, route.
    QCOMPARE(PartialRestore::KindsToRead(s),
             (std::vector<RecordKind>{RecordKind::Engine, RecordKind::Train, RecordKind::Switch, RecordKind::Route}));
    // A base selection alone needs only the base.
    QCOMPARE(PartialRestore::KindsToRead(Only(RecordKind::Base, {0})), std::vector<RecordKind>{RecordKind::Base});
}

QTEST_GUILESS_MAIN(TestPartialRestore)
#include "tst_partialrestore.moc"
