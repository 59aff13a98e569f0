// SPDX-License-Identifier: GPL-3.0-or-later
// Encoders: what a save writes into the image, checked against hand-made
// bytes and against the decoders, and the engine list rebuilt after a save.

#include "ImageBuilder.h"
#include "RecordDecoder.h"
#include "RecordEncoder.h"

#include <QTest>

using namespace RecordEncoder;
using namespace RecordMap;
using ImageBuilder::EngineAddress;

namespace {

// Gives the address of the name's length byte, which ReadString and PutField both take as the
// start of the field.
int EngineNameAddress(int n)
{
    return EngineAddress(n) + EngineOffset::NameLength;
}

// Engine names as the list holds them, walked from the head; fails the
// test when a member's previous byte does not point back.
QStringList ListedNames(const ImageBytes &image)
{
    QStringList names;
    int prev = EngineHead;
    // The walk stops at the first number at or above EditorRecords, or after 200 steps, so a cycle
    // in the links cannot loop forever. The checks below then report where it ended.
    int c = image[EngineAddress(EngineHead) + EngineOffset::Next];
    for (int steps = 0; c < EditorRecords && steps < 200; ++steps) {
        if (image[EngineAddress(c) + EngineOffset::Previous] != prev)
            return {QStringLiteral("<broken back link at %1>").arg(c)};
        names << QStringLiteral("%1:%2").arg(c).arg(ReadString(image, EngineNameAddress(c)));
        prev = c;
        c = image[EngineAddress(c) + EngineOffset::Next];
    }
    if (c != EngineTail)
        names << QStringLiteral("<ends at %1>").arg(c);
    else if (image[EngineAddress(EngineTail) + EngineOffset::Previous] != prev)
        names << QStringLiteral("<tail points back to %1>").arg(image[EngineAddress(EngineTail)]);
    return names;
}

// Writes a raw name as engine n's name field, without touching its links.
void PutName(ImageBytes &image, int n, const QByteArray &name)
{
    ImageBuilder::PutField(image, EngineNameAddress(n), name);
}

} // namespace

class TestRecordEncoder : public QObject {
    Q_OBJECT

private slots:
    // The values are encoded with false, so the link bytes 0 and 1 are left as they were.
    void engineBytes()
    {
        auto image = ImageBuilder::Erased();
        BlockFlags flags{};
        flags[3] = true; // a leftover flag of another save goes
        EngineValues v;
        v.name = QStringLiteral("BIG BOY");
        v.roadNumber = QStringLiteral("42");
        v.locoType = 13; // Drevlin diesel: class 10
        v.controlType = 2;
        v.soundType = 1;
        v.iconBlock.fill(0);
        v.iconBlock[0] = 7;
        v.controlKeys = {21, 22, 23, 24};
        const int a = EngineAddress(5);
        (*image)[a + EngineOffset::HardStatus] = 0x8D;

        QVERIFY(EncodeEngine(*image, flags, 5, v, false));

        // The checks below fix the layout the encoder writes. The name starts with its length byte
        // at offset 30, the road number's length is at 62 and its text at 63 ("42" is stored as
        // "0042"), and the types are at 67 to 69 and the class at 70. The first icon byte is at 75
        // and the control keys at 89, 91, 92 and 94.
        QCOMPARE((*image)[a + 2], uint8_t(4));
        QCOMPARE(ReadString(*image, a + 30), QStringLiteral("BIG BOY"));
        QCOMPARE((*image)[a + 31 + 7], uint8_t(0xFF)); // the rest of the field stays erased
        QCOMPARE((*image)[a + 62], uint8_t(4));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(image->data() + a + 63), 4), QByteArray("0042"));
        QCOMPARE((*image)[a + 67], uint8_t(13));
        QCOMPARE((*image)[a + 68], uint8_t(2));
        QCOMPARE((*image)[a + 69], uint8_t(1));
        QCOMPARE((*image)[a + 70], uint8_t(10));
        QCOMPARE((*image)[a + 75], uint8_t(7));
        QCOMPARE((*image)[a + 89], uint8_t(21));
        QCOMPARE((*image)[a + 91], uint8_t(22));
        QCOMPARE((*image)[a + 92], uint8_t(23));
        QCOMPARE((*image)[a + 94], uint8_t(24));
        // (255 - (7 + 21 + 22 + 23 + 24)) mod 256
        QCOMPARE((*image)[a + 104], uint8_t((255 - 97) & 0xFF));
        // The encoder clears the lowest bit of the hard status byte: 0x8D becomes 0x8C.
        QCOMPARE((*image)[a + EngineOffset::HardStatus], uint8_t(0x8C));
        // Over the network the link bytes stay as they were.
        QCOMPARE((*image)[a + 0], uint8_t(0xFF));
        QCOMPARE((*image)[a + 1], uint8_t(0xFF));
        // After the save, only the flag of the block holding this record is set, and the leftover
        // flag 3 is cleared unless it is that block.
        for (int i = 0; i < BlockCount; ++i)
            QCOMPARE(flags[i], i == BlockIndex(a));
    }

    void listsWithoutSelectionKeepTheirBytes()
    {
        auto image = ImageBuilder::Erased();
        const int a = EngineAddress(0);
        (*image)[a + 67] = 7; // no list entry
        (*image)[a + 68] = 9;
        (*image)[a + 70] = 0x33;
        BlockFlags flags{};
        EngineValues v = EngineValuesOf(*image, 0);
        // None of the stored codes has a list entry, so all three values read back as empty.
        // Encoding them writes nothing to those bytes, and class byte 70 keeps its 0x33.
        QVERIFY(!v.locoType && !v.controlType && !v.soundType);
        QVERIFY(EncodeEngine(*image, flags, 0, v, false));
        QCOMPARE((*image)[a + 67], uint8_t(7));
        QCOMPARE((*image)[a + 68], uint8_t(9));
        QCOMPARE((*image)[a + 70], uint8_t(0x33));
        // An erased icon block is saved with its check byte 28.
        QCOMPARE((*image)[a + 104], uint8_t(28));
    }

    void roundTripThroughTheDecoders()
    {
        auto image = ImageBuilder::Erased();
        BlockFlags flags{};

        EngineValues e;
        e.name = QStringLiteral("ZEPHYR");
        e.roadNumber = QStringLiteral("7");
        e.locoType = 1;
        e.controlType = 3;
        e.soundType = 0;
        e.iconBlock.fill(4);
        e.controlKeys = {1, 2, 3, 4};
        QVERIFY(EncodeEngine(*image, flags, 12, e, true));
        const auto ed = RecordDecoder::DecodeEngine(*image, 12, ValidEngineWalk(*image));
        QCOMPARE(ed.name.text, e.name);
        // A road number of "7" comes back padded as "0007", and loco type 1 is given class code 0.
        QCOMPARE(ed.roadNumber.text, QStringLiteral("0007"));
        QCOMPARE(ed.locoType, uint8_t(1));
        QCOMPARE(ed.classCode, uint8_t(0));
        QCOMPARE(ed.controlType, uint8_t(3));
        QCOMPARE(ed.soundType, uint8_t(0));
        QCOMPARE(ed.controlKeyIcons, (std::array<uint8_t, 4>{1, 2, 3, 4}));
        QVERIFY(ed.iconCheckValid);
        QVERIFY(ed.listed);
        QVERIFY(!ed.modified);
        // Values read back from the image encode to the same bytes.
        const ImageBytes before = *image;
        // Encoding the values just decoded must give the very same image, so one save followed by
        // another leaves nothing to change.
        QVERIFY(EncodeEngine(*image, flags, 12, EngineValuesOf(*image, 12), true));
        QVERIFY(before == *image);

        TrainValues t;
        t.name = QStringLiteral("SUNSET LTD");
        t.roadNumber = QStringLiteral("1234");
        t.iconBlock.fill(0);
        t.controlKeys = {5, 6, 7, 8};
        const int ta = RecordAddress(RecordKind::Train, 3);
        (*image)[ta + 110] = 0x11; // units and types are the base's business
        (*image)[ta + 111] = 12;
        (*image)[ta + 67] = 2;
        QVERIFY(EncodeTrain(*image, flags, 3, t));
        const auto td = RecordDecoder::DecodeTrain(*image, 3, ValidTrainWalk(*image));
        QCOMPARE(td.name.text, t.name);
        QCOMPARE(td.roadNumber.text, t.roadNumber);
        QCOMPARE(td.controlKeyIcons, (std::array<uint8_t, 4>{5, 6, 7, 8}));
        QVERIFY(td.iconCheckValid);
        // Kind 3, unit 0's engine of 12 and loco type 2 come from bytes set before the save, so
        // the train encoder leaves those bytes alone.
        QCOMPARE(td.kindCode, uint8_t(3));
        QCOMPARE(td.units[0].engine, uint8_t(12));
        QCOMPARE(td.locoType, uint8_t(2));
        QCOMPARE(flags[BlockIndex(ta)], true);

        // The accessory and switch encoders take no block flags. An empty road number is stored
        // with length 0.
        QVERIFY(EncodeAcc(*image, 99, {QStringLiteral("WATER TOWER"), QString()}));
        const auto ad = RecordDecoder::DecodeAcc(*image, 99);
        QCOMPARE(ad.name.text, QStringLiteral("WATER TOWER"));
        QCOMPARE(ad.roadNumber.length, uint8_t(0));
        QCOMPARE(ad.kindCode, uint8_t(1));

        const int sa = RecordAddress(RecordKind::Switch, 4);
        // The second string is written before the save and must survive it, because only the name
        // is encoded.
        ImageBuilder::PutField(*image, sa + SwitchOffset::SecondString, "AB12C");
        QVERIFY(EncodeSwitch(*image, 4, QStringLiteral("YARD 1")));
        const auto sd = RecordDecoder::DecodeSwitch(*image, 4);
        QCOMPARE(sd.name.text, QStringLiteral("YARD 1"));
        QCOMPARE(sd.secondString.text, QStringLiteral("AB12C"));
        QCOMPARE(sd.kindCode, uint8_t(0));

        RouteValues r;
        r.name = QStringLiteral("MAIN");
        r.components[0] = {1, 12};
        r.components[1] = {0, 3};
        r.components[2] = {3, 7};
        QVERIFY(EncodeRoute(*image, 8, r));
        const auto rd = RecordDecoder::DecodeRoute(*image, 8);
        QCOMPARE(rd.name.text, QStringLiteral("MAIN"));
        QVERIFY(rd.active);
        // The components are stored in order of number, 3, 7, 12, whatever the order they were
        // entered in, and the unused fourth slot stays unused.
        QCOMPARE(rd.components[0].number, uint8_t(3));
        QCOMPARE(rd.components[1].number, uint8_t(7));
        QCOMPARE(rd.components[1].type, uint8_t(3));
        QCOMPARE(rd.components[2].number, uint8_t(12));
        QVERIFY(!rd.components[3].used);

        EncodeBase(*image, {QStringLiteral("MY LAYOUT"), 5});
        const auto bd = RecordDecoder::DecodeBase(*image);
        QCOMPARE(bd.name.text, QStringLiteral("MY LAYOUT"));
        // Throw rate 5 is read back as "1.00", and 0 is stored as the raw byte 0.
        QCOMPARE(bd.throwRateText, QStringLiteral("1.00"));
        EncodeBase(*image, {QStringLiteral("MY LAYOUT"), 0});
        QCOMPARE((*image)[RecordAddress(RecordKind::Base, 0) + BaseOffset::ThrowRate], uint8_t(0));
    }

    void outOfRangeRecordsAreRefused()
    {
        auto image = ImageBuilder::Erased();
        const ImageBytes before = *image;
        BlockFlags flags{};
        // Numbers past the record range, including 100 for engines and 104 for routes, and
        // negative numbers are refused. The image must stay byte for byte the same.
        QVERIFY(!EncodeEngine(*image, flags, 100, {}, true));
        QVERIFY(!EncodeEngine(*image, flags, -1, {}, true));
        QVERIFY(!EncodeTrain(*image, flags, 100, {}));
        QVERIFY(!EncodeRoute(*image, 104, {}));
        QVERIFY(!EncodeEngineClear(*image, flags, 100));
        QVERIFY(before == *image);
    }

    void engineListRebuild_data()
    {
        QTest::addColumn<QList<QByteArray>>("names"); // record i's name, "" for none
        QTest::addColumn<int>("renamed");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QStringList>("order");

        QTest::newRow("into the middle")
            << QList<QByteArray>{"ALPHA", "CHARLIE", ""} << 2 << "BRAVO"
            << QStringList{"0:ALPHA", "2:BRAVO", "1:CHARLIE"};
        QTest::newRow("first place")
            << QList<QByteArray>{"MIKE", "NOVEMBER", ""} << 2 << "ALPHA"
            << QStringList{"2:ALPHA", "0:MIKE", "1:NOVEMBER"};
        QTest::newRow("last place")
            << QList<QByteArray>{"MIKE", "NOVEMBER", ""} << 2 << "ZULU"
            << QStringList{"0:MIKE", "1:NOVEMBER", "2:ZULU"};
        // The renamed record 0 joins two others called "SAME" and is placed by record number among
        // them, so 0, 1, 3 follow OTHER.
        QTest::newRow("equal names keep record order")
            << QList<QByteArray>{"", "SAME", "OTHER", "SAME"} << 0 << "SAME"
            << QStringList{"2:OTHER", "0:SAME", "1:SAME", "3:SAME"};
        // A record whose name becomes empty is taken out of the list.
        QTest::newRow("emptied name leaves the list")
            << QList<QByteArray>{"A", "B", "C"} << 1 << ""
            << QStringList{"0:A", "2:C"};
        QTest::newRow("only member")
            << QList<QByteArray>{""} << 0 << "SOLO" << QStringList{"0:SOLO"};
        // Names at or above DEL compare above the tail's key; the walk still
        // ends at the tail instead of running past it into the head.
        QTest::newRow("names at and above DEL")
            << QList<QByteArray>{"\x7f", "\xe9t\xe9", "A"} << 3 << QString::fromLatin1("\xff\xff")
            << QStringList{"2:A", QStringLiteral("0:") + QChar(0x7f), QStringLiteral("1:") + QString::fromLatin1("\xe9t\xe9"),
                           QStringLiteral("3:") + QString::fromLatin1("\xff\xff")};
    }

    void engineListRebuild()
    {
        QFETCH(QList<QByteArray>, names);
        QFETCH(int, renamed);
        QFETCH(QString, newName);
        QFETCH(QStringList, order);

        auto image = ImageBuilder::Erased();
        for (int i = 0; i < names.size(); ++i)
            if (!names[i].isEmpty())
                PutName(*image, i, names[i]);
        // Start from a well-linked list of the records as they are.
        BlockFlags flags{};
        // Rebuilding first gives every row the same well-formed starting list. Only after that
        // does EncodeEngine with true relink the one record being renamed.
        RebuildEngineList(*image, flags);

        EngineValues v = EngineValuesOf(*image, renamed);
        v.name = newName;
        QVERIFY(EncodeEngine(*image, flags, renamed, v, true));
        QCOMPARE(ListedNames(*image), order);
        // The renamed record's block must be flagged, since its name and links were written.
        QCOMPARE(flags[BlockIndex(EngineAddress(renamed))], true);
    }

    void rebuildMarksExactlyTheRelinkedRecords()
    {
        auto image = ImageBuilder::Erased();
        PutName(*image, 0, "ALPHA");
        PutName(*image, 1, "CHARLIE");
        PutName(*image, 7, "ECHO");
        BlockFlags flags{};
        RebuildEngineList(*image, flags);

        PutName(*image, 4, "BRAVO");
        EngineValues v = EngineValuesOf(*image, 4);
        QVERIFY(EncodeEngine(*image, flags, 4, v, true));
        // BRAVO goes between ALPHA (0) and CHARLIE (1): those two and the
        // new member change links; ECHO and the sentinels do not.
        QList<int> marked;
        for (int n = 0; n < RecordsPerKind; ++n)
            if (flags[BlockIndex(EngineAddress(n))])
                marked << n;
        // Only the records whose links changed are flagged: BRAVO goes in between ALPHA and
        // CHARLIE. ECHO's links stay the same, so it is not flagged, and neither are the
        // sentinels.
        QCOMPARE(marked, (QList<int>{0, 1, 4}));
    }

    void rebuildSurvivesDamagedLinks()
    {
        auto image = ImageBuilder::Erased();
        PutName(*image, 0, "B");
        PutName(*image, 1, "A");
        // A cycle and wild values in the old links.
        (*image)[EngineAddress(EngineHead) + 1] = 0;
        (*image)[EngineAddress(0) + 1] = 1;
        (*image)[EngineAddress(1) + 1] = 0;
        (*image)[EngineAddress(1) + 0] = 250;
        BlockFlags flags{};
        RebuildEngineList(*image, flags);
        QCOMPARE(ListedNames(*image), (QStringList{"1:A", "0:B"}));
    }

    void routeComponentsSorted_data()
    {
        // Each row's pairs are (type, number). 255 marks an unused slot in both columns, and the
        // stored list ends at the first (255, 255).
        QTest::addColumn<QList<int>>("typesAndNumbers"); // pairs in button order
        QTest::addColumn<QList<int>>("stored");          // pairs in slot order, until 255,255

        QTest::newRow("entered 12, 3, 7") << QList<int>{1, 12, 0, 3, 3, 7} << QList<int>{0, 3, 3, 7, 1, 12};
        // Type 255 is "Not Used", so those pairs are dropped and the gaps they leave do not reach
        // the stored slots.
        QTest::newRow("gaps left by Not Used") << QList<int>{255, 0, 2, 9, 255, 4, 0, 1}
                                               << QList<int>{0, 1, 2, 9};
        QTest::newRow("equal numbers keep button order") << QList<int>{2, 5, 0, 5} << QList<int>{2, 5, 0, 5};
        // Numbers of 256 or more do not fit a byte, so they are dropped, not cut down to a smaller
        // number.
        QTest::newRow("256 and more never stored") << QList<int>{0, 300, 1, 256, 2, 8} << QList<int>{2, 8};
        QTest::newRow("negative never stored") << QList<int>{0, -1, 1, 2} << QList<int>{1, 2};
        // A used component with number 255 is kept and sorts last, as (0, 255).
        QTest::newRow("255 stored as an unused slot") << QList<int>{0, 255, 1, 2} << QList<int>{1, 2, 0, 255};
    }

    void routeComponentsSorted()
    {
        QFETCH(QList<int>, typesAndNumbers);
        QFETCH(QList<int>, stored);
        std::array<RouteComponentValue, RouteOffset::SlotCount> components{};
        // A trailing odd entry has no partner and is ignored.
        for (int i = 0; i + 1 < typesAndNumbers.size(); i += 2)
            components[i / 2] = {typesAndNumbers[i], typesAndNumbers[i + 1]};
        const auto sorted = SortRouteComponents(components);
        QList<int> got;
        for (const auto &s : sorted) {
            if (s.first == 255 && s.second == 255)
                break;
            got << s.first << s.second;
        }
        QCOMPARE(got, stored);
        // Every slot after the stored pairs must hold the unused pair (255, 255).
        for (int i = got.size() / 2; i < RouteOffset::SlotCount; ++i)
            QCOMPARE(sorted[i], (std::pair<uint8_t, uint8_t>{255, 255}));
    }

    void clearEngine()
    {
        auto image = ImageBuilder::Erased();
        const int a = EngineAddress(9);
        // Filling the record with 0x42 shows which bytes the clear writes and which it leaves
        // alone.
        for (int i = 0; i < 128; ++i)
            (*image)[a + i] = 0x42;
        BlockFlags flags{};
        flags[0] = true;
        QVERIFY(EncodeEngineClear(*image, flags, 9));
        // The clear keeps bytes 0, 1, 26, 74 and 105. It writes 4 at offset 2, 0 into the name and
        // road number lengths at 30 and 62, and 0xFF at the other listed offsets.
        QCOMPARE((*image)[a + 0], uint8_t(0x42)); // links untouched
        QCOMPARE((*image)[a + 1], uint8_t(0x42));
        QCOMPARE((*image)[a + 2], uint8_t(4));
        QCOMPARE((*image)[a + 25], uint8_t(0xFF));
        QCOMPARE((*image)[a + 26], uint8_t(0x42));
        QCOMPARE((*image)[a + 30], uint8_t(0));
        QCOMPARE((*image)[a + 62], uint8_t(0));
        for (int off : {31, 61, 63, 66, 67, 68, 69, 70, 75, 103, 104})
            QCOMPARE((*image)[a + off], uint8_t(0xFF));
        QCOMPARE((*image)[a + 74], uint8_t(0x42));
        QCOMPARE((*image)[a + 105], uint8_t(0x42));
        // Flag 0 was set before the clear and is cleared by it, and the flag of this record's
        // block is set.
        QVERIFY(!flags[0]);
        QVERIFY(flags[BlockIndex(a)]);
    }
};

QTEST_GUILESS_MAIN(TestRecordEncoder)
#include "tst_recordencoder.moc"
