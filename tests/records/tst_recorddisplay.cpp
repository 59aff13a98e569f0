// SPDX-License-Identifier: GPL-3.0-or-later
// The widget-free rules of the record tabs: reading a typed record number,
// the active-only searches, the engine count, texts and unit pictures.

#include "ImageBuilder.h"
#include "RecordDisplay.h"

#include <QtTest>

using namespace RecordDisplay;

class TestRecordDisplay : public QObject {
    Q_OBJECT
private slots:
    // These rows expect leading digits to be read, surrounding blanks and a sign to be taken, and
    // text with no number to give 0. A fraction rounds to nearest with halves going to the even
    // neighbour (2.5 gives 2, 3.5 gives 4), values above the record range pass through, and huge
    // values stop at 32767.
    void recordNumberValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "42" << 42;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("leading number") << "12x" << 12;
        QTest::newRow("blanks and sign") << "  -7" << -7;
        QTest::newRow("half down to even") << "2.5" << 2;
        QTest::newRow("half up to even") << "3.5" << 4;
        QTest::newRow("fraction") << "9.7" << 10;
        QTest::newRow("out of range stays") << "150" << 150;
        QTest::newRow("huge is clamped") << "99999999" << 32767;
    }
    void recordNumberValue()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(RecordNumberValue(text), value);
    }

    // Search starts at the given index and includes it, moving up or down until it finds an active
    // index. It returns nullopt when it runs off an end. A forward search from 100 finds nothing,
    // while a backward search from 100 still finds 97.
    void searchesStopAtTheEnds()
    {
        RecordMap::ValidTable valid{};
        valid[3] = valid[40] = valid[97] = true;
        auto active = [&valid](int i) { return valid[size_t(i)]; };
        QCOMPARE(Search(active, 4, true), std::optional<int>(40));
        QCOMPARE(Search(active, 40, true), std::optional<int>(40));
        QCOMPARE(Search(active, 98, true), std::nullopt);
        QCOMPARE(Search(active, 100, true), std::nullopt); // the engine bar ends at 100
        QCOMPARE(Search(active, 39, false), std::optional<int>(3));
        QCOMPARE(Search(active, 2, false), std::nullopt);
        QCOMPARE(Search(active, 100, false), std::optional<int>(97));
        // FirstValid gives the lowest set entry, and nullopt for an all-false table.
        QCOMPARE(FirstValid(valid), std::optional<int>(3));
        QCOMPARE(FirstValid(RecordMap::ValidTable{}), std::nullopt);
    }

    void engineCountUsesTheBytesNotTheList()
    {
        auto image = ImageBuilder::Erased();
        using namespace RecordMap::EngineOffset;
        // 2: a loco type, no links -> counted. 5: no type but both links ->
        // counted. 8: no type, one link 255 -> not counted.
        (*image)[ImageBuilder::EngineAddress(2) + LocoType] = 0;
        (*image)[ImageBuilder::EngineAddress(5) + Previous] = 100;
        (*image)[ImageBuilder::EngineAddress(5) + Next] = 101;
        (*image)[ImageBuilder::EngineAddress(8) + Next] = 101;
        const EngineStats stats = GetStats(*image);
        // The text is the count with a trailing space. The tool tip lists the valid numbers
        // separated by commas between leading and trailing spaces, so an empty list leaves two
        // spaces.
        QCOMPARE(stats.count, 2);
        QCOMPARE(stats.text, QStringLiteral("2 "));
        QCOMPARE(stats.toolTip, QStringLiteral(" Valid engine #'s: 2,5 "));

        const EngineStats none = GetStats(*ImageBuilder::Erased());
        QCOMPARE(none.text, QStringLiteral("0 "));
        QCOMPARE(none.toolTip, QStringLiteral(" Valid engine #'s:  "));
    }

    void textsOfTheTabs()
    {
        QCOMPARE(FrameCaption(RecordKind::Engine, 5), QStringLiteral("Engine #5 Data:"));
        QCOMPARE(FrameCaption(RecordKind::Acc, 0), QStringLiteral("Accessory #0 Data:"));
        // The base has a single record, so its caption carries no number.
        QCOMPARE(FrameCaption(RecordKind::Base, 0), QStringLiteral("Base Data:"));
        // This message says "Acc" where the caption says "Accessory", and it breaks lines with \r.
        QCOMPARE(UnsavedChangesText(RecordKind::Acc, 12),
                 QStringLiteral("Acc #12 data has been modified, but has not been\rsaved to the base.  "
                                "Do you want to continue, which\rwill result in losing these changes?"));

        auto image = ImageBuilder::Erased();
        ImageBuilder::PutBytes(*image, 0x100, QByteArray::fromHex("0a1cff"));
        QCOMPARE(HexTriple(*image, 0x100), QStringLiteral("0A1CFF"));
        // Fewer than three bytes remain before the end of the image, so the result is an empty
        // string rather than a partial one.
        QCOMPARE(HexTriple(*image, AppConst::ImageSize - 2), QString());
    }

    void pictureIndex_data()
    {
        QTest::addColumn<int>("locoType");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("index");
        // f = flags ^ 4; 2 + 4 * ((f/16) % 4) + ((f % 8) / 2) + 16 for steam.
        QTest::newRow("diesel, flags 0") << 0 << 0x00 << 4;
        QTest::newRow("diesel, bit 2") << 0 << 0x04 << 2;
        QTest::newRow("diesel, bit 1") << 0 << 0x02 << 5;
        QTest::newRow("diesel, bit 0 ignored") << 0 << 0x01 << 4;
        QTest::newRow("diesel, bits 4-5") << 0 << 0x30 << 16;
        QTest::newRow("diesel, highest") << 10 << 0x32 << 17;
        QTest::newRow("diesel, bit 3 and 6-7 ignored") << 0 << 0xC8 << 4;
        // Loco types 1, 11 and 14 add the steam offset of 16, while 0, 7, 10 and 255 do not.
        QTest::newRow("steam") << 1 << 0x04 << 18;
        QTest::newRow("steam switcher") << 11 << 0x00 << 20;
        QTest::newRow("drevlin steamer, highest") << 14 << 0x32 << 33;
        QTest::newRow("code 7 is not steam") << 7 << 0x04 << 2;
        // With the erased type, 0x10 gives f = 0x14 = 20. That yields 2 + 4·1 + 4/2 = 8, with no
        // steam offset.
        QTest::newRow("erased type") << 255 << 0x10 << 8;
    }
    void pictureIndex()
    {
        QFETCH(int, locoType);
        QFETCH(int, flags);
        QFETCH(int, index);
        auto image = ImageBuilder::Erased();
        (*image)[ImageBuilder::EngineAddress(9) + RecordMap::EngineOffset::LocoType] = uint8_t(locoType);
        QCOMPARE(GetPictureIndex(*image, 9, uint8_t(flags)), index);
    }

    void pictureOfAnEngineThatIsNoRecord()
    {
        // A damaged unit slot may name engine 200: read nothing outside the image.
        auto image = ImageBuilder::Erased();
        // Engines outside the records are treated as not steam, so flags 0x04 give 2 and flags
        // 0x00 give 4.
        QCOMPARE(GetPictureIndex(*image, 200, 0x04), 2);
        QCOMPARE(GetPictureIndex(*image, -1, 0x00), 4);
    }
};

QTEST_GUILESS_MAIN(TestRecordDisplay)
#include "tst_recorddisplay.moc"
