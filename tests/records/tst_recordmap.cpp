// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageBuilder.h"
#include "RecordMap.h"

#include <QtTest>

using namespace RecordMap;
using namespace ImageBuilder;

// Registers RecordKind with Qt's metatype system so QTest::addColumn and QFETCH can carry it as a
// data column.
Q_DECLARE_METATYPE(RecordKind)

class TestRecordMap : public QObject {
    Q_OBJECT
private slots:
    // Records are packed with no gaps. An "ends the area" row puts the last record flush against
    // the area's final byte, so its start is that byte minus the record length plus one: 0x019FF -
    // 63 = 0x019C0 for 64-byte switches, and 0x081FF - 255 = 0x08100 for 256-byte accessories.
    // Switches start at 0x00000, accessories at 0x01A00, 128-byte routes at 0x08200, trains at
    // 0x0B600, engines at 0x11E00, and the single base record at 0x18600.
    void recordAddresses_data()
    {
        QTest::addColumn<RecordKind>("kind");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("address");
        QTest::newRow("switch 0") << RecordKind::Switch << 0 << 0x00000;
        QTest::newRow("switch 103 ends the area") << RecordKind::Switch << 103 << 0x019FF - 63;
        QTest::newRow("acc 1") << RecordKind::Acc << 1 << 0x01B00;
        QTest::newRow("acc 103 ends the area") << RecordKind::Acc << 103 << 0x081FF - 255;
        QTest::newRow("route 2") << RecordKind::Route << 2 << 0x08300;
        QTest::newRow("route 103 ends the area") << RecordKind::Route << 103 << 0x0B5FF - 127;
        QTest::newRow("train head sentinel") << RecordKind::Train << 100 << 0x11A00;
        QTest::newRow("train 103 ends the area") << RecordKind::Train << 103 << 0x11DFF - 255;
        QTest::newRow("engine head sentinel") << RecordKind::Engine << 100 << 0x18200;
        QTest::newRow("engine tail sentinel") << RecordKind::Engine << 101 << 0x18300;
        QTest::newRow("engine 103 ends the area") << RecordKind::Engine << 103 << 0x185FF - 255;
        QTest::newRow("base") << RecordKind::Base << 0 << 0x18600;
        // Engine 104, any negative number and any base number other than 0 all map to -1.
        QTest::newRow("engine 104 is no record") << RecordKind::Engine << 104 << -1;
        QTest::newRow("negative number") << RecordKind::Switch << -1 << -1;
        QTest::newRow("base has one record") << RecordKind::Base << 1 << -1;
    }
    void recordAddresses()
    {
        QFETCH(RecordKind, kind);
        QFETCH(int, number);
        QFETCH(int, address);
        QCOMPARE(RecordAddress(kind, number), address);
    }

    void engineDataLiesInOneBlock()
    {
        // Each engine's transfer span, from its start to start plus transferLength minus one, must
        // fall in one 128-byte block, so a block-flagged transfer never splits an engine.
        for (int n = 0; n < RecordsPerKind; ++n) {
            const int a = EngineAddress(n);
            QCOMPARE(BlockIndex(a), BlockIndex(a + Area(RecordKind::Engine).transferLength - 1));
        }
        // BlockIndex is division by 128: the first engine byte 0x11E00 is block 572, and the
        // image's last byte 0x1FFFF is block 1023.
        QCOMPARE(BlockIndex(0x11E00), 0x11E00 / 128);
        QCOMPARE(BlockIndex(0x1FFFF), 1023);
    }

    void readString_data()
    {
        // A length of 255 (the erased value) or 0 reads as empty. A smaller length stops early,
        // and each byte becomes the Latin-1 character with the same code.
        QTest::addColumn<QByteArray>("stored"); // length byte first
        QTest::addColumn<QString>("text");
        QTest::newRow("length 255 is no string") << QByteArray("\xFF" "ABC") << QString();
        QTest::newRow("length 0 is empty") << QByteArray("\x00" "ABC", 4) << QString();
        QTest::newRow("length limits") << QByteArray("\x02" "ABC") << QStringLiteral("AB");
        QTest::newRow("every byte is one character")
            << QByteArray("\x03" "\xC9\x7F\x80") << QString::fromLatin1("\xC9\x7F\x80");
    }
    void readString()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, text);
        auto image = Erased();
        PutBytes(*image, 0x1A00 + 30, stored);
        QCOMPARE(ReadString(*image, 0x1A00 + 30), text);
    }

    void readStringStopsAtImageEnd()
    {
        // A length of 200 in the next-to-last byte leaves one byte after it, so the read is cut to
        // that byte instead of running past 0x1FFFF.
        auto image = Erased();
        (*image)[0x1FFFE] = 200;
        QCOMPARE(ReadStringBytes(*image, 0x1FFFE).size(), 1);
        QVERIFY(ReadString(*image, 0x20000).isEmpty());
        QVERIFY(ReadString(*image, -5).isEmpty());
    }

    void writeName_data()
    {
        // The name field is 32 bytes: a length byte, then 31 character bytes padded with 0xFF.
        // Longer text is cut to 31 characters, and only the low byte of each character code is
        // kept, so U+20AC is stored as 0xAC.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("field"); // length byte + 31 character bytes
        QTest::newRow("empty") << QString() << QByteArray(1, '\0') + QByteArray(31, '\xFF');
        QTest::newRow("short") << QStringLiteral("GP9") << QByteArray("\x03GP9") + QByteArray(28, '\xFF');
        QTest::newRow("31 characters") << QString(31, QLatin1Char('X')) << QByteArray("\x1F") + QByteArray(31, 'X');
        QTest::newRow("longer is cut, road number untouched")
            << QString(40, QLatin1Char('Y')) << QByteArray("\x1F") + QByteArray(31, 'Y');
        QTest::newRow("low byte of the character code")
            << QString(QChar(0x20AC)) << QByteArray("\x01\xAC") + QByteArray(30, '\xFF');
    }
    void writeName()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, field);
        auto image = Erased();
        const int a = EngineAddress(5);
        // 33 bytes of 'Q' show that the whole 32-byte field, padding included, is rewritten, while
        // the road-number length byte just after it keeps its old value.
        PutBytes(*image, a + 30, QByteArray(33, 'Q')); // old content, up to the road length byte
        QVERIFY(WriteName(*image, a + EngineOffset::NameLength, text));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(image->data()) + a + 30, 32), field);
        QCOMPARE((*image)[a + EngineOffset::RoadLength], uint8_t('Q'));
    }

    void writeRoadNumber_data()
    {
        // Road numbers are right-aligned in four digits: "7" becomes "0007", "12345" keeps its
        // rightmost four as "2345", and empty text writes length 0 plus four 0xFF bytes, which
        // ReadString returns as empty.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("7 is stored as 0007") << "7" << QByteArray("\x04" "0007") << "0007";
        QTest::newRow("42") << "42" << QByteArray("\x04" "0042") << "0042";
        QTest::newRow("four digits") << "8765" << QByteArray("\x04" "8765") << "8765";
        QTest::newRow("rightmost four of longer text") << "12345" << QByteArray("\x04" "2345") << "2345";
        QTest::newRow("empty is length 0 and four 0xFF")
            << "" << QByteArray("\x00\xFF\xFF\xFF\xFF", 5) << "";
    }
    void writeRoadNumber()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, field);
        QFETCH(QString, readBack);
        auto image = Erased();
        const int a = EngineAddress(9) + EngineOffset::RoadLength;
        PutBytes(*image, a, QByteArray("\x04" "9999" "\x07"));
        QVERIFY(WriteRoadNumber(*image, a, typed));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(image->data()) + a, 5), field);
        QCOMPARE(ReadString(*image, a), readBack);
        QCOMPARE((*image)[a + 5], uint8_t(7)); // loco type byte next to it untouched
    }

    void writersRefuseFieldsOutsideTheImage()
    {
        auto image = Erased();
        // A name needs 32 bytes, so a field at 0x1FFF0 would run 16 bytes past the 0x20000-byte
        // image; a road number needs 5, so 0x1FFFC runs one byte past.
        QVERIFY(!WriteName(*image, 0x1FFF0, QStringLiteral("A")));
        QVERIFY(!WriteRoadNumber(*image, 0x1FFFC, QStringLiteral("1")));
        QVERIFY(!WriteName(*image, -1, QStringLiteral("A")));
        // Refused writes leave no partial bytes behind: the erased image is still entirely 0xFF.
        QVERIFY(std::all_of(image->begin(), image->end(), [](uint8_t b) { return b == 0xFF; }));
    }

    void getName_data()
    {
        // The key is the name at byte 31, with its length at byte 30. Lengths 0, 255 and 33 give
        // an empty key. Length 32 reads through byte 62, so the road-number length byte (4) ends
        // the key. Sentinels and numbers past the records give one DEL character (127).
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("key");
        QTest::newRow("name") << 3 << 4 << "BIGB";
        QTest::newRow("length 0") << 3 << 0 << "";
        QTest::newRow("length 255") << 3 << 255 << "";
        QTest::newRow("length 32 takes the byte at 62") << 0 << 32 << "BIGB" + QString(27, QLatin1Char('N')) + "\x04";
        QTest::newRow("length 33 is empty") << 99 << 33 << "";
        QTest::newRow("head sentinel is DEL") << 100 << 4 << QString(QChar(127));
        QTest::newRow("tail sentinel is DEL") << 101 << 4 << QString(QChar(127));
        QTest::newRow("beyond the records") << 250 << 4 << QString(QChar(127));
        QTest::newRow("negative number") << -1 << 4 << "";
    }
    void getName()
    {
        QFETCH(int, number);
        QFETCH(int, length);
        QFETCH(QString, key);
        auto image = Erased();
        if (number >= 0 && number < RecordsPerKind) {
            const int a = EngineAddress(number);
            PutBytes(*image, a + 31, QByteArray("BIGB") + QByteArray(27, 'N'));
            (*image)[a + 30] = static_cast<uint8_t>(length);
            (*image)[a + 62] = 4;
        }
        QCOMPARE(GetName(*image, number), key);
    }

    void delSortsAfterPrintableNames()
    {
        auto image = Erased();
        // '~' is 126, one below DEL, so even a name of tildes sorts before the head sentinel's
        // key.
        PutField(*image, EngineAddress(1) + 30, "~~~~");
        QVERIFY(GetName(*image, 1) < GetName(*image, 100));
    }

    void iconCheckByte_data()
    {
        // The check byte is 255 minus the low byte of the sum of the 29 bytes at offsets 75 to
        // 103. For example, 29 × 0xFF = 7395, whose low byte is 227, which gives 28.
        QTest::addColumn<QByteArray>("icons");
        QTest::addColumn<int>("check");
        QTest::newRow("all 0xFF") << QByteArray(29, '\xFF') << 28;
        QTest::newRow("all zero") << QByteArray(29, '\0') << 255;
        QTest::newRow("sum wraps") << QByteArray(1, '\x10') + QByteArray(28, '\0') << 0xEF;
        QTest::newRow("byte 104 not counted") << QByteArray(29, '\x01') << (255 - 29);
    }
    void iconCheckByte()
    {
        QFETCH(QByteArray, icons);
        QFETCH(int, check);
        auto image = Erased();
        const int a = EngineAddress(12);
        PutBytes(*image, a + 75, icons);
        (*image)[a + 74] = 0x55;
        (*image)[a + 104] = 0x77;
        QCOMPARE(int(IconCheckByte(*image, a)), check);
    }

    void routeActivity_data()
    {
        // The 32 bytes at offset 96 of a route record are two-byte slots. The route is active when
        // some slot's second byte is not 0xFF, as in FF 00; a set first byte alone, as in 01 FF,
        // does not count.
        QTest::addColumn<QByteArray>("slotBytes"); // 32 bytes
        QTest::addColumn<bool>("active");
        QTest::newRow("erased") << QByteArray(32, '\xFF') << false;
        QTest::newRow("type byte alone does not count")
            << QByteArray("\x01\xFF\x02\xFF") + QByteArray(28, '\xFF') << false;
        QTest::newRow("last slot") << QByteArray(30, '\xFF') + QByteArray("\xFF\x00", 2) << true;
        QTest::newRow("first slot switch 7") << QByteArray("\x00\x07", 2) + QByteArray(30, '\xFF') << true;
    }
    void routeActivity()
    {
        QFETCH(QByteArray, slotBytes);
        QFETCH(bool, active);
        auto image = Erased();
        const int a = RecordAddress(RecordKind::Route, 40);
        PutBytes(*image, a + 96, slotBytes);
        QCOMPARE(CheckIfRouteActive(*image, a), active);
    }

    // links: pairs (record, next byte); record 100 is the head.
    void walks_data()
    {
        // The walk starts at the head's next byte and stops at an erased link (0xFF), at any link
        // of 100 or more such as the tail 101, or at a record it has already taken. The record
        // holding the final link still counts, as 9 does in "ends at an erased link".
        QTest::addColumn<QList<int>>("links");
        QTest::addColumn<QList<int>>("members");
        QTest::newRow("erased memory") << QList<int>{} << QList<int>{};
        QTest::newRow("empty list") << QList<int>{100, 101} << QList<int>{};
        QTest::newRow("ends at the tail sentinel")
            << QList<int>{100, 3, 3, 77, 77, 0, 0, 101} << QList<int>{3, 77, 0};
        QTest::newRow("ends at an erased link") << QList<int>{100, 5, 5, 9} << QList<int>{5, 9};
        QTest::newRow("ends at a link of 100 or more")
            << QList<int>{100, 5, 5, 102, 102, 6} << QList<int>{5};
        QTest::newRow("cycle") << QList<int>{100, 1, 1, 2, 2, 3, 3, 1} << QList<int>{1, 2, 3};
        QTest::newRow("self loop") << QList<int>{100, 42, 42, 42} << QList<int>{42};
        QTest::newRow("cycle back to the first member")
            << QList<int>{100, 8, 8, 99, 99, 8} << QList<int>{8, 99};
    }
    void walks()
    {
        QFETCH(QList<int>, links);
        QFETCH(QList<int>, members);
        // Both kinds keep their next link in byte 1 of each record, so every row must hold for
        // engines and trains alike.
        for (RecordKind kind : {RecordKind::Engine, RecordKind::Train}) {
            auto image = Erased();
            for (int i = 0; i + 1 < links.size(); i += 2)
                (*image)[RecordAddress(kind, links[i]) + 1] = static_cast<uint8_t>(links[i + 1]);
            const std::vector<int> order =
                kind == RecordKind::Engine ? EngineListOrder(*image) : TrainListOrder(*image);
            QCOMPARE(QList<int>(order.begin(), order.end()), members);
            const ValidTable valid = kind == RecordKind::Engine ? ValidEngineWalk(*image) : ValidTrainWalk(*image);
            for (int n = 0; n < EditorRecords; ++n)
                QCOMPARE(valid[n], members.contains(n));
        }
    }

    void walkOverEveryRecordInACircle()
    {
        auto image = Erased();
        (*image)[EngineAddress(100) + 1] = 0;
        for (int n = 0; n < 100; ++n)
            (*image)[EngineAddress(n) + 1] = static_cast<uint8_t>((n + 1) % 100);
        const ValidTable valid = ValidEngineWalk(*image);
        QVERIFY(std::all_of(valid.begin(), valid.end(), [](bool v) { return v; }));
        QCOMPARE(EngineListOrder(*image).size(), size_t(100));
    }

    void trainListIsNotTheEngineList()
    {
        auto image = Erased();
        // A train list through 4 and 6 must leave record 4 invalid in the engine walk, which
        // follows engine records only.
        LinkList(*image, RecordKind::Train, 100, {4, 6}, 255);
        QCOMPARE(ValidTrainWalk(*image)[4], true);
        QCOMPARE(ValidEngineWalk(*image)[4], false);
    }
};

QTEST_GUILESS_MAIN(TestRecordMap)
#include "tst_recordmap.moc"
