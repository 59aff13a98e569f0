// SPDX-License-Identifier: GPL-3.0-or-later
// The button rows of the train and route tabs, and the rules that follow
// the chosen loco type in the engine tab's control and sound lists.

#include "ImageBuilder.h"
#include "RouteComponents.h"
#include "TrainUnits.h"
#include "TypeListRules.h"

#include <QtTest>

using namespace RecordDecoder;

namespace {

// Builds a TrainInfo from (slot, engine) pairs. Slots left out keep the TrainInfo defaults. A pair
// naming engine 255 still writes its engine and flags bytes but leaves the unit unused.
TrainInfo TrainWith(std::initializer_list<std::pair<int, int>> used)
{
    TrainInfo t;
    for (const auto &[slot, engine] : used) {
        t.units[size_t(slot)].engine = uint8_t(engine);
        t.units[size_t(slot)].flags = uint8_t(slot);
        t.units[size_t(slot)].used = engine != 255;
    }
    return t;
}

// Builds a RouteInfo from (slot, type, number) tuples. A number of 255 marks the component unused,
// but its type is still stored.
RouteInfo RouteWith(std::initializer_list<std::tuple<int, int, int>> used)
{
    RouteInfo r;
    for (const auto &[slot, type, number] : used) {
        RouteComponent &c = r.components[size_t(slot)];
        c.type = uint8_t(type);
        c.number = uint8_t(number);
        c.used = number != 255;
    }
    return r;
}

} // namespace

class TestComponentRows : public QObject {
    Q_OBJECT
private slots:
    // With three used units, the test expects them on buttons 13, 14 and 15 in ascending slot
    // order (2, 5, 9). Slot 7 is skipped even though its flags are set.
    void unitsSitAtTheRightEndInSlotOrder()
    {
        // Slots 2, 5 and 9 used (slot 7 names 255: unused whatever its flags).
        const auto buttons = TrainUnits::Arrange(TrainWith({{2, 40}, {5, 41}, {7, 255}, {9, 42}}));
        // Every button before the three used ones must stay unused.
        for (int i = 0; i < 13; ++i)
            QVERIFY(!buttons[size_t(i)].used);
        QCOMPARE(int(buttons[13].engine), 40);
        // A flags value of 2 proves that button 13 holds slot 2's unit, because TrainWith copies
        // the slot into flags.
        QCOMPARE(int(buttons[13].flags), 2);
        QCOMPARE(int(buttons[14].engine), 41);
        QCOMPARE(int(buttons[15].engine), 42);

        // A default TrainInfo has no used unit, so no button may come out used.
        for (const auto &b : TrainUnits::Arrange(TrainInfo{}))
            QVERIFY(!b.used);
    }

    // The expected values are traced per slot. Slot 0 (type 0, number 3) should give picture 2,
    // caption "3" and tag 0. Slot 1 (type 3) should give picture 5 and tag 3. Slot 2 (type 2)
    // should give picture 4.
    void routeButtonsAndTheAddButton()
    {
        const auto buttons = RouteComponents::Arrange(RouteWith({{0, 0, 3}, {1, 3, 12}, {2, 2, 7}}));
        QCOMPARE(buttons[0].picture, 2);
        QCOMPARE(buttons[0].caption, QStringLiteral("3"));
        QCOMPARE(buttons[0].tag, 0);
        QCOMPARE(buttons[1].picture, 5);
        QCOMPARE(buttons[1].tag, 3);
        QCOMPARE(buttons[2].picture, 4);
        QVERIFY(buttons[2].visible && buttons[2].enabled && buttons[2].inUse);
        // The add button follows the last component.
        QCOMPARE(buttons[3].picture, RouteComponents::AddPicture);
        // The add button carries no caption and tag 255, but it is shown and enabled.
        QVERIFY(buttons[3].caption.isEmpty());
        QCOMPARE(buttons[3].tag, 255);
        QVERIFY(buttons[3].visible && buttons[3].enabled);
        // Buttons past the add button are hidden and show EmptyPicture.
        QVERIFY(!buttons[4].visible);
        QCOMPARE(buttons[4].picture, RouteComponents::EmptyPicture);
    }

    // Type 9 has no picture, so its button stays at index 1, hidden and captionless. The later
    // component is not moved up: slot 2 still shows on button 2, and the add button on button 3.
    void unknownTypeKeepsItsPlaceHidden()
    {
        const auto buttons = RouteComponents::Arrange(RouteWith({{0, 1, 4}, {1, 9, 5}, {2, 2, 6}}));
        QVERIFY(!buttons[1].visible);
        QVERIFY(buttons[1].caption.isEmpty());
        QCOMPARE(buttons[2].caption, QStringLiteral("6"));
        QCOMPARE(buttons[3].picture, RouteComponents::AddPicture);

        // The hidden slot no longer matches the record: the next save drops it.
        std::array<int, 16> tags;
        std::array<QString, 16> captions;
        // These loops copy the tags and captions as the row would hold them after Arrange, to feed
        // Differences with the same route.
        for (int i = 0; i < 16; ++i) {
            tags[size_t(i)] = buttons[size_t(i)].tag;
            captions[size_t(i)] = buttons[size_t(i)].caption;
        }
        const auto differs = RouteComponents::Differences(RouteWith({{0, 1, 4}, {1, 9, 5}, {2, 2, 6}}), tags, captions);
        QVERIFY(!differs[0]);
        QVERIFY(differs[1]);
        QVERIFY(!differs[2]);
        // Button 3 is the add button (tag 255, empty caption) over an unused slot, and it must not
        // count as a difference.
        QVERIFY(!differs[3]);
    }

    void sixteenComponentsLeaveNoAddButton()
    {
        RouteInfo r;
        // All 16 slots are used, with numbers 0 to 15, so every button holds a component and the
        // test expects no add picture anywhere.
        for (int i = 0; i < 16; ++i)
            r.components[size_t(i)] = RouteComponent{0, QString(), uint8_t(i), true};
        for (const auto &b : RouteComponents::Arrange(r))
            QVERIFY(b.picture != RouteComponents::AddPicture);
    }

    void differencesFollowTheShownOrder()
    {
        // Used slots 3 and 8: they show on buttons 0 and 1 and must compare there.
        const RouteInfo route = RouteWith({{3, 0, 10}, {8, 1, 20}});
        std::array<int, 16> tags;
        // Unused buttons carry tag 255 and empty captions, the same state Arrange gives the add
        // button and the hidden ones.
        tags.fill(255);
        std::array<QString, 16> captions;
        tags[0] = 0;
        captions[0] = QStringLiteral("10");
        tags[1] = 1;
        captions[1] = QStringLiteral("20");
        // Buttons 0 and 1 match slots 3 and 8 exactly, and the rest are blank, so no entry may
        // differ.
        auto differs = RouteComponents::Differences(route, tags, captions);
        for (bool d : differs)
            QVERIFY(!d);

        tags[1] = 2; // changed to "Out right"
        captions[4] = QStringLiteral("33"); // a new component after the add button
        differs = RouteComponents::Differences(route, tags, captions);
        // Button 0 is unchanged. Button 1 differs by its tag alone, and button 4 differs because
        // it gained a caption past the shown components.
        QVERIFY(!differs[0]);
        QVERIFY(differs[1]);
        QVERIFY(differs[4]);
    }

    // Each row gives a loco type code, whether the control and sound lists are enabled, the
    // expected texts of their four entries, and whether the Acela name is used. An entry that is
    // not allowed comes back wrapped as "(NAME not supported)".
    void listRules_data()
    {
        QTest::addColumn<int>("loco");
        QTest::addColumn<bool>("controlEnabled");
        QTest::addColumn<bool>("soundEnabled");
        QTest::addColumn<QStringList>("control");
        QTest::addColumn<QStringList>("sound");
        QTest::addColumn<bool>("acela");
        const QStringList plainSound{"NO SOUNDS", "VOXTRAK", "VOXTRAK 5", "CORVANE VOXTRAK"};
        // In this list only Q450 is marked unsupported, and most rows share it.
        const QStringList noQ450{"HX1", "VRAX", "CORVANE", "(Q450 not supported)"};
        // In this list only NO SOUNDS is marked unsupported.
        const QStringList quiet{"(NO SOUNDS not supported)", "VOXTRAK", "VOXTRAK 5", "CORVANE VOXTRAK"};
        // In this list both NO SOUNDS and VOXTRAK are marked unsupported.
        const QStringList loud{"(NO SOUNDS not supported)", "(VOXTRAK not supported)", "VOXTRAK 5",
                               "CORVANE VOXTRAK"};
        QTest::newRow("diesel") << 0 << true << true << QStringList{"HX1", "VRAX", "CORVANE", "Q450"} << plainSound << false;
        QTest::newRow("steam") << 1 << true << true << QStringList{"HX1", "VRAX", "CORVANE", "Q450"} << plainSound << false;
        QTest::newRow("electric") << 2 << true << true << noQ450 << plainSound << false;
        QTest::newRow("passenger car") << 5 << true << true << noQ450 << quiet << false;
        QTest::newRow("breakdown unit") << 6 << true << true << noQ450 << quiet << false;
        QTest::newRow("acela") << 8 << true << true
                               << QStringList{"(HX1 not supported)", "VRAX", "CORVANE", "(Q450 not supported)"}
                               << loud << true;
        // The crane's control list is disabled, yet its texts still carry the Q450 marking.
        QTest::newRow("crane") << 9 << false << true << noQ450 << loud << false;
        QTest::newRow("freight sounds") << 12 << false << false << noQ450 << plainSound << false;
        QTest::newRow("drevlin diesel") << 13 << true << false << noQ450 << plainSound << false;
        QTest::newRow("transformer") << 15 << true << false << noQ450 << plainSound << false;
        // Code -1 stands for no chosen type. Both lists stay enabled, with the same texts as
        // electric.
        QTest::newRow("no type") << -1 << true << true << noQ450 << plainSound << false;
    }
    void listRules()
    {
        QFETCH(int, loco);
        QFETCH(bool, controlEnabled);
        QFETCH(bool, soundEnabled);
        QFETCH(QStringList, control);
        QFETCH(QStringList, sound);
        QFETCH(bool, acela);
        const TypeListRules::Lists lists = TypeListRules::ForLocoType(loco);
        QCOMPARE(lists.controlEnabled, controlEnabled);
        QCOMPARE(lists.soundEnabled, soundEnabled);
        // Both text containers are turned into QStringList through begin and end so they compare
        // with the expected rows.
        QCOMPARE(QStringList(lists.controlTexts.begin(), lists.controlTexts.end()), control);
        QCOMPARE(QStringList(lists.soundTexts.begin(), lists.soundTexts.end()), sound);
        QCOMPARE(lists.acelaName, acela);
    }
};

QTEST_GUILESS_MAIN(TestComponentRows)
#include "tst_componentrows.moc"
