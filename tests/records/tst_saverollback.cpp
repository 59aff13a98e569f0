// SPDX-License-Identifier: GPL-3.0-or-later
// What a failed write puts back: every byte a save changed outside the
// pieces the base acknowledged, and nothing else; which pieces a write
// sends, in the order the links send them.

#include "RecordEncoder.h"
#include "RecordMap.h"
#include "SaveRollback.h"

#include <QTest>

using namespace RecordMap;

class TestSaveRollback : public QObject {
    Q_OBJECT
private slots:
    // Over serial, an engine save sends every flagged 128-byte block in ascending address order,
    // whatever order the flags were set in. Over the network, it sends the record of the flagged
    // block rather than the clicked record 7. An accessory save ignores the flags and sends record
    // 7 with its transfer length.
    void unitsFollowTheLink_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("serial");
        QTest::addColumn<QList<int>>("flagged");   // 128-byte blocks flagged
        QTest::addColumn<QList<int>>("addresses"); // pieces, in sending order
        QTest::addColumn<int>("length");
        const int e0 = RecordAddress(RecordKind::Engine, 0);
        const int e5 = RecordAddress(RecordKind::Engine, 5);
        const int head = RecordAddress(RecordKind::Engine, EngineHead);
        QTest::newRow("serial engine: flagged blocks by address")
            << int(RecordKind::Engine) << true << QList<int>{head / 128, e5 / 128, e0 / 128}
            << QList<int>{e0, e5, head} << 128;
        QTest::newRow("network engine: flagged records by number")
            << int(RecordKind::Engine) << false << QList<int>{e5 / 128} << QList<int>{e5} << 128;
        QTest::newRow("accessory: the record of the click, its transfer length")
            << int(RecordKind::Acc) << true << QList<int>{} << QList<int>{RecordAddress(RecordKind::Acc, 7)}
            << Area(RecordKind::Acc).transferLength;
    }
    void unitsFollowTheLink()
    {
        QFETCH(int, kind);
        QFETCH(bool, serial);
        QFETCH(QList<int>, flagged);
        QFETCH(QList<int>, addresses);
        QFETCH(int, length);
        SaveRollback::BlockFlags flags{};
        for (int b : flagged)
            flags[size_t(b)] = true;
        const auto units = SaveRollback::UnitsOf(RecordKind(kind), 7, flags, serial);
        QCOMPARE(int(units.size()), addresses.size());
        for (size_t i = 0; i < units.size(); ++i) {
            QCOMPARE(units[i].address, addresses[int(i)]);
            QCOMPARE(units[i].length, length);
        }
    }

    void failurePutsBackAllButWhatReachedTheBase_data()
    {
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("confirmed");
        QTest::newRow("success keeps everything") << true << 0;
        QTest::newRow("nothing reached the base") << false << 0;
        QTest::newRow("the first block reached it") << false << 1;
        QTest::newRow("all but the last") << false << 2;
    }
    void failurePutsBackAllButWhatReachedTheBase()
    {
        QFETCH(bool, success);
        QFETCH(int, confirmed);
        // Engines B (1) and D (3) in a list; C (0) is saved between them:
        // the blocks of 0, 1 and 3 change.
        ImageBytes image;
        image.fill(0xFF);
        SaveRollback::BlockFlags flags{};
        RecordEncoder::EngineValues d;
        d.name = QStringLiteral("D");
        RecordEncoder::EncodeEngine(image, flags, 3, d, true);
        RecordEncoder::EngineValues b;
        b.name = QStringLiteral("B");
        RecordEncoder::EncodeEngine(image, flags, 1, b, true);
        const ImageBytes before = image;

        SaveRollback write;
        write.Begin(image, RecordKind::Engine, 0);
        RecordEncoder::EngineValues c;
        c.name = QStringLiteral("C");
        RecordEncoder::EncodeEngine(image, flags, 0, c, true);
        write.SetUnits(SaveRollback::UnitsOf(RecordKind::Engine, 0, flags, true));
        // In serial address order the units are the blocks of records 0, 1 and 3, so one confirmed
        // unit keeps only record 0's block.
        QCOMPARE(write.unitCount(), 3);
        const ImageBytes encoded = image;
        const auto units = write.units();
        // End restores from the snapshot every byte outside the first confirmed units and returns
        // those units; on success it restores nothing and returns an empty list.
        const auto reached = write.End(image, success, confirmed);
        QVERIFY(!write.pending());

        QCOMPARE(int(reached.size()), success ? 0 : confirmed);
        for (size_t i = 0; i < image.size(); ++i) {
            bool kept = success;
            for (int u = 0; u < (success ? 0 : confirmed); ++u)
                kept |= int(i) >= units[size_t(u)].address && int(i) < units[size_t(u)].address + units[size_t(u)].length;
            QCOMPARE(image[i], kept ? encoded[i] : before[i]);
        }
        // Engine 0's block is the first unit sent, so its name appears in the note once anything
        // was confirmed; an empty list gives an empty note.
        if (!success && confirmed > 0)
            QVERIFY(SaveRollback::ReachedNote(reached).contains(QStringLiteral("Engine #0")));
        QVERIFY(SaveRollback::ReachedNote({}).isEmpty());
    }
};

QTEST_MAIN(TestSaveRollback)
#include "tst_saverollback.moc"
