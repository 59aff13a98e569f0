// SPDX-License-Identifier: GPL-3.0-or-later
// The touch-screen icon tables: the groups behind the "Left:"/"Right:"
// lists, the icon pair they produce, the comparison of two icons, the
// catalogue's tool tips and the loco type defaults.

#include "IconCatalogue.h"
#include "LocoDefaults.h"

#include <QSet>
#include <QtTest>

using namespace IconCatalogue;

class TestIconCatalogue : public QObject {
    Q_OBJECT
private slots:
    // Each row gives an icon number, the group GetIconGroup should return for it, and the entry
    // text of that group in Groups. Icons 0 and 255 both fall into group 255, "Blank".
    void iconGroup_data()
    {
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("entry");
        QTest::newRow("ditch") << 29 << 1 << "Ditch Lights";
        QTest::newRow("ground") << 6 << 2 << "Ground Lights";
        QTest::newRow("mars") << 8 << 3 << "MARS Lights";
        QTest::newRow("hazard") << 2 << 4 << "Hazard Lights";
        QTest::newRow("strobe") << 4 << 5 << "Strobe Lights";
        QTest::newRow("rule 17") << 32 << 8 << "RULE 17";
        QTest::newRow("engine marker") << 27 << 9 << "Engine Marker";
        QTest::newRow("tender marker") << 25 << 10 << "Tender Marker";
        QTest::newRow("0 is blank") << 0 << 255 << "Blank";
        QTest::newRow("255 is blank") << 255 << 255 << "Blank";
        // Only the upper key decides: a lower-key icon is "Other".
        QTest::newRow("ditch off") << 30 << 0 << "Other";
        QTest::newRow("catalogued horn") << 1 << 0 << "Other";
        QTest::newRow("custom") << 12 << 0 << "Other";
    }
    void iconGroup()
    {
        QFETCH(int, icon);
        QFETCH(int, group);
        QFETCH(QString, entry);
        QCOMPARE(int(GetIconGroup(uint8_t(icon))), group);
        // A negative position would mean the group has no entry in Groups. It is checked before
        // indexing the array.
        const int position = GroupListPosition(int16_t(group));
        QVERIFY(position >= 0);
        QCOMPARE(QString::fromLatin1(Groups[size_t(position)].entry), entry);
    }

    // Each row gives a group code and the icon pair GetIcons should produce. In every listed group
    // the lower icon is one above the upper, for example ditch 29/30 and tender marker 25/26.
    // Blank gives 255/255.
    void iconPair_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("upper");
        QTest::addColumn<int>("lower");
        QTest::newRow("ditch") << 1 << 29 << 30;
        QTest::newRow("ground") << 2 << 6 << 7;
        QTest::newRow("mars") << 3 << 8 << 9;
        QTest::newRow("hazard") << 4 << 2 << 3;
        QTest::newRow("strobe") << 5 << 4 << 5;
        QTest::newRow("rule 17") << 8 << 32 << 33;
        QTest::newRow("engine marker") << 9 << 27 << 28;
        QTest::newRow("tender marker") << 10 << 25 << 26;
        QTest::newRow("blank") << 255 << 255 << 255;
        // "Other" and codes no entry carries leave the previous pair.
        QTest::newRow("other keeps") << 0 << 77 << 78;
        QTest::newRow("unknown keeps") << 6 << 77 << 78;
    }
    void iconPair()
    {
        QFETCH(int, code);
        QFETCH(int, upper);
        QFETCH(int, lower);
        // The pair starts at 77/78, so rows where GetIcons leaves it untouched show up as 77/78.
        IconPair pair{77, 78};
        GetIcons(int16_t(code), pair);
        QCOMPARE(int(pair.upper), upper);
        QCOMPARE(int(pair.lower), lower);
    }

    // CompareTSDBIcons returns true only when two icons differ. 0 and 255 count as the same blank
    // in either order.
    void compareTreatsBothBlanksAlike()
    {
        QVERIFY(!CompareTSDBIcons(0, 255));
        QVERIFY(!CompareTSDBIcons(255, 0));
        QVERIFY(!CompareTSDBIcons(29, 29));
        QVERIFY(CompareTSDBIcons(0, 1));
        // A blank set against a real icon differs.
        QVERIFY(CompareTSDBIcons(255, 29));
    }

    void catalogueAndCustomToolTips()
    {
        // Putting the numbers into a set and getting 39 again shows that no icon number appears
        // twice in Icons.
        QCOMPARE(int(Icons.size()), 39);
        QSet<int> numbers;
        for (const CatalogueIcon &icon : Icons)
            numbers.insert(icon.number);
        QCOMPARE(numbers.size(), 39);
        // The expected strings fix the exact spacing, which varies between entries: 0 has no
        // leading space, 255 and 29 have one, and 46 has none at either end.
        QCOMPARE(ToolTip(0), QStringLiteral("0 - Blank icon "));
        QCOMPARE(ToolTip(255), QStringLiteral(" 255 - Blank icon "));
        QCOMPARE(ToolTip(29), QStringLiteral(" 29 - Corvane Ditch On "));
        QCOMPARE(ToolTip(46), QStringLiteral("46 - B Unit Return Pass"));
        // None of these numbers is in the catalogue, so each gets the custom tool tip with its
        // number. The list includes 12, which iconGroup_data also treats as "Other".
        for (int custom : {12, 18, 31, 34, 42, 47, 52, 57, 60, 65, 254}) {
            QVERIFY(!IsCatalogued(custom));
            QCOMPARE(ToolTip(custom), QStringLiteral(" %1 - Custom icon ").arg(custom));
        }
    }

    // Each row gives a loco type code, its control and sound list positions, its class code, and
    // the icon of each of keys 0 to 14.
    void locoDefaults_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("control");
        QTest::addColumn<int>("sound");
        QTest::addColumn<int>("classCode");
        QTest::addColumn<QList<int>>("keyIcons"); // keys 0..14
        const QList<int> none(15, 0);
        // The diesel and steam patterns share 32/33 (the rule 17 pair) at keys 11 and 14. At keys
        // 9 and 12 diesel has the ditch pair 29/30 and steam the tender marker pair 25/26.
        const QList<int> diesel{0, 0, 0, 0, 0, 0, 0, 0, 0, 29, 0, 32, 30, 0, 33};
        const QList<int> steam{0, 0, 0, 0, 0, 0, 0, 0, 0, 25, 0, 32, 26, 0, 33};
        QTest::newRow("diesel") << 0 << 2 << 3 << 0 << diesel;
        QTest::newRow("steam") << 1 << 2 << 3 << 0 << steam;
        // Electric has class 255 and no key icons.
        QTest::newRow("electric") << 2 << 1 << 2 << 255 << none;
        QTest::newRow("subway") << 3 << 2 << 3 << 2 << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 19, 0, 21, 20, 0, 22};
        QTest::newRow("passenger car") << 5 << 1 << 1 << 255
                                       << QList<int>{0, 47, 48, 0, 49, 67, 66, 52, 51, 0, 0, 0, 0, 0, 0};
        QTest::newRow("acela") << 8 << 1 << 2 << 255 << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 53, 0, 55, 54, 0, 56};
        QTest::newRow("crane") << 9 << 0 << 2 << 255 << QList<int>{34, 35, 36, 38, 37, 39, 40, 41, 42, 0, 0, 0, 0, 0, 0};
        QTest::newRow("diesel switcher") << 10 << 2 << 3 << 1 << diesel;
        QTest::newRow("freight sounds") << 12 << 2 << 3 << 255
                                        << QList<int>{0, 57, 59, 0, 49, 58, 60, 52, 51, 61, 0, 63, 62, 0, 64};
        QTest::newRow("drevlin steamer") << 14 << 2 << 3 << 10 << steam;
        // The transformer has sound position 0 and no key icons.
        QTest::newRow("transformer") << 15 << 2 << 0 << 20 << none;
    }
    void locoDefaults()
    {
        QFETCH(int, code);
        QFETCH(int, control);
        QFETCH(int, sound);
        QFETCH(int, classCode);
        QFETCH(QList<int>, keyIcons);
        LocoDefaults defaults;
        QVERIFY(!defaults.Of(code)); // nothing before InitEngineIcons
        defaults.InitEngineIcons();
        // After InitEngineIcons, every code listed in the rows must have an entry.
        const LocoDefaults::Entry *e = defaults.Of(code);
        QVERIFY(e);
        QCOMPARE(e->controlPosition, control);
        QCOMPARE(e->soundPosition, sound);
        QCOMPARE(int(e->classCode), classCode);
        // Bytes 0..4 of the block lie before key 0 and bytes 20.. after key 14.
        for (int b = 0; b < 5; ++b)
            QCOMPARE(int(e->icons[size_t(b)]), 0);
        // KeyByte gives the byte of the block that holds key k. The icon is read there, not at
        // index k.
        for (int k = 0; k < 15; ++k)
            QCOMPARE(int(e->icons[size_t(LocoDefaults::KeyByte(k))]), keyIcons[k]);
        for (int b = 20; b < int(e->icons.size()); ++b)
            QCOMPARE(int(e->icons[size_t(b)]), 0);
        // Codes 16 and -1 still have no entry after initialisation.
        QVERIFY(!defaults.Of(16));
        QVERIFY(!defaults.Of(-1));
    }
};

QTEST_GUILESS_MAIN(TestIconCatalogue)
#include "tst_iconcatalogue.moc"
