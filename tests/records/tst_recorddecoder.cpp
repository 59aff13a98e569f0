// SPDX-License-Identifier: GPL-3.0-or-later
#include "IntelHex.h"
#include "RecordDecoder.h"
#include "TestEnv.h"

#include <QFile>
#include <QJsonArray>
#include <QtTest>

using namespace RecordDecoder;

// Decodes the sample backup in tests/files/data: engines 0 and 5 listed
// (5 first by name), engine 12 with a road number but no name, train 2 with
// two units, accessory 3, switch 7, route 1 with two components, the base.
class TestRecordDecoder : public QObject {
    Q_OBJECT
    std::unique_ptr<ImageBytes> m_image = std::make_unique<ImageBytes>();

private slots:
    // Loads the fixture once into m_image, which every later test reads. A failed read stops the
    // test with the reader's message.
    void initTestCase()
    {
        QFile f(TestEnv::fixture("files/data/sample-backup.hex"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The read length is filled in by IntelHex::Read but not checked here.
        int32_t length = 0;
        const IntelHex::ReadResult r = IntelHex::Read(f, *m_image, length);
        QVERIFY2(r.ok, qPrintable(r.message));
    }

    void engines()
    {
        // The valid table from walking the engine list decides each engine's listed flag, which is
        // why engine 12 comes out unlisted.
        const auto valid = RecordMap::ValidEngineWalk(*m_image);
        const EngineInfo e = DecodeEngine(*m_image, 0, valid);
        QCOMPARE(e.address, 0x11E00);
        QCOMPARE(e.name.text, QStringLiteral("BIG BOY"));
        QCOMPARE(e.roadNumber.text, QStringLiteral("4014"));
        // Engine 5 sorts ahead of engine 0 by name, so it is engine 0's previous.
        QCOMPARE(e.previous, uint8_t(5));
        QCOMPARE(e.next, uint8_t(101));
        QVERIFY(e.listed);
        QCOMPARE(e.locoTypeText, QStringLiteral("STEAM"));
        QCOMPARE(e.controlTypeText, QStringLiteral("CORVANE"));
        QCOMPARE(e.soundTypeText, QStringLiteral("CORVANE VOXTRAK"));
        QCOMPARE(e.hardStatus, 0x001234u);
        QVERIFY(!e.modified);
        QCOMPARE(e.partNumber, 0x010203u);
        QCOMPARE(e.icons[0], uint8_t(10));
        // The expected value evaluates to 24, the same value the JSON check expects under
        // controlKeyIcons key "9".
        QCOMPARE(e.controlKeyIcons[0], uint8_t(10 + 80 + 9 - 75));
        QVERIFY(e.iconCheckValid);

        // Engine 5 has the Acela info text, and its icon check is not valid.
        const EngineInfo acela = DecodeEngine(*m_image, 5, valid);
        QCOMPARE(acela.locoTypeInfo, QStringLiteral("ACELA"));
        QVERIFY(!acela.iconCheckValid);

        // Engine 12 has a road number but a zero-length name, and it is not listed.
        const EngineInfo noName = DecodeEngine(*m_image, 12, valid);
        QVERIFY(!noName.listed);
        QCOMPARE(noName.name.length, uint8_t(0));
        QCOMPARE(noName.roadNumber.text, QStringLiteral("0007"));

        // Engine 40 is erased: its info text is "Undefined", its list text is empty, and it is
        // flagged as modified, while engine 0 is not.
        const EngineInfo erased = DecodeEngine(*m_image, 40, valid);
        QCOMPARE(erased.locoTypeInfo, QStringLiteral("Undefined"));
        QVERIFY(erased.locoTypeText.isEmpty());
        QVERIFY(erased.modified);

        QCOMPARE(RecordMap::EngineListOrder(*m_image), (std::vector<int>{5, 0}));
    }

    void trainUnits()
    {
        const TrainInfo t = DecodeTrain(*m_image, 2, RecordMap::ValidTrainWalk(*m_image));
        QVERIFY(t.listed);
        QCOMPARE(t.name.text, QStringLiteral("COAL DRAG"));
        QCOMPARE(t.soundTypeText, QStringLiteral("VOXTRAK"));
        QVERIFY(t.units[0].used);
        // Unit 1 has flags 0x11 and names engine 5; unit 2 is unused.
        QCOMPARE(t.units[1].flags, uint8_t(0x11));
        QCOMPARE(t.units[1].engine, uint8_t(5));
        QVERIFY(!t.units[2].used);
    }

    void otherKinds()
    {
        const AccInfo a = DecodeAcc(*m_image, 3);
        QCOMPARE(a.name.text, QStringLiteral("CRANE"));
        QCOMPARE(a.roadNumber.text, QStringLiteral("0042"));
        const SwitchInfo s = DecodeSwitch(*m_image, 7);
        QCOMPARE(s.name.text, QStringLiteral("YARD LEAD"));
        QCOMPARE(s.secondString.text, QStringLiteral("AB"));
        const RouteInfo r = DecodeRoute(*m_image, 1);
        QVERIFY(r.active);
        QCOMPARE(r.components[0].typeText, QStringLiteral("Through"));
        QCOMPARE(r.components[1].typeText, QStringLiteral("Another route"));
        QCOMPARE(r.components[1].number, uint8_t(4));
        QCOMPARE(r.components[2].typeText, QStringLiteral("Not Used"));
        // Route 1 is active; route 2 must not be.
        QVERIFY(!DecodeRoute(*m_image, 2).active);
        const BaseInfo b = DecodeBase(*m_image);
        // The leading space of the revision text is part of the expected string.
        QCOMPARE(b.revisionText, QStringLiteral(" V1.5"));
        QCOMPARE(b.throwRateText, QStringLiteral("0.50"));
        QCOMPARE(b.name.text, QStringLiteral("CORVANE"));
    }

    // Numbers outside each kind's range are expected to decode to empty defaults: address 0, an
    // empty name, or not listed.
    void numbersOutsideTheKindDecodeToNothing()
    {
        // An empty valid table is enough here, since engine 104 is expected to decode to nothing.
        const RecordMap::ValidTable valid{};
        QCOMPARE(DecodeEngine(*m_image, 104, valid).address, 0);
        QCOMPARE(DecodeRoute(*m_image, -3).name.text, QString());
        QVERIFY(!DecodeTrain(*m_image, 100, RecordMap::ValidTrainWalk(*m_image)).listed);
    }

    void jsonCarriesFieldsAndTexts()
    {
        const auto valid = RecordMap::ValidEngineWalk(*m_image);
        const QJsonObject e = ToJson(DecodeEngine(*m_image, 0, valid));
        QCOMPARE(e["name"].toString(), QStringLiteral("BIG BOY"));
        QCOMPARE(e["roadNumber"].toString(), QStringLiteral("4014"));
        QCOMPARE(e["locoType"].toInt(), 1);
        QCOMPARE(e["locoTypeText"].toString(), QStringLiteral("STEAM"));
        QCOMPARE(e["listed"].toBool(), true);
        QCOMPARE(e["previous"].toInt(), 5);
        // hardStatus 0x001234 is written as a six-digit hex string, keeping its leading zeros.
        QCOMPARE(e["hardStatus"].toString(), QStringLiteral("001234"));
        QCOMPARE(e["icons"].toArray().size(), 29);
        QCOMPARE(e["controlKeyIcons"].toObject()["9"].toInt(), 24);
        const QJsonObject t = ToJson(DecodeTrain(*m_image, 2, RecordMap::ValidTrainWalk(*m_image)));
        QCOMPARE(t["units"].toArray().size(), 16);
        QCOMPARE(t["units"].toArray()[1].toObject()["engine"].toInt(), 5);
        const QJsonObject r = ToJson(DecodeRoute(*m_image, 1));
        QCOMPARE(r["components"].toArray()[1].toObject()["typeText"].toString(), QStringLiteral("Another route"));
        QCOMPARE(ToJson(DecodeBase(*m_image))["throwRateText"].toString(), QStringLiteral("0.50"));
    }
};

QTEST_GUILESS_MAIN(TestRecordDecoder)
#include "tst_recorddecoder.moc"
