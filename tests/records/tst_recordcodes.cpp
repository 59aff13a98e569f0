// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordCodes.h"

#include <QtTest>

using namespace RecordCodes;

class TestRecordCodes : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a loco code with its list text, info text, class code and whether it uses the
    // steam picture.
    void locoTypes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("listText");
        QTest::addColumn<QString>("info");
        QTest::addColumn<int>("classCode");
        QTest::addColumn<bool>("steam");
        QTest::newRow("diesel") << 0 << "DIESEL" << "Diesel" << 0 << false;
        QTest::newRow("steam") << 1 << "STEAM" << "Steam" << 0 << true;
        QTest::newRow("subway") << 3 << "SUBWAY" << "Subway" << 2 << false;
        // A code with no entry gives an empty list text, "Undefined", class 255 and no steam
        // picture; 16 and 255 behave the same way.
        QTest::newRow("7 has no entry") << 7 << "" << "Undefined" << 255 << false;
        QTest::newRow("acela") << 8 << "KORVEX ACELA" << "ACELA" << 255 << false;
        QTest::newRow("diesel switcher") << 10 << "DIESEL SWITCHER" << "Diesel switcher" << 1 << false;
        QTest::newRow("steam switcher") << 11 << "STEAM SWITCHER" << "Steam switcher" << 1 << true;
        QTest::newRow("drevlin diesel") << 13 << "GALVER/DREVLIN DIESEL" << "Drevlin diesel" << 10 << false;
        QTest::newRow("drevlin steamer") << 14 << "GALVER/DREVLIN STEAMER" << "Drevlin steamer" << 10 << true;
        QTest::newRow("transformer") << 15 << "TRANSFORMER" << "Transformer" << 20 << false;
        QTest::newRow("16") << 16 << "" << "Undefined" << 255 << false;
        QTest::newRow("erased") << 255 << "" << "Undefined" << 255 << false;
    }
    void locoTypes()
    {
        QFETCH(int, code);
        QFETCH(QString, listText);
        QFETCH(QString, info);
        QFETCH(int, classCode);
        QFETCH(bool, steam);
        // Every lookup takes a byte, so codes are cast to uint8_t.
        const auto c = static_cast<uint8_t>(code);
        QCOMPARE(LocoTypeListText(c), listText);
        QCOMPARE(LocoTypeInfoText(c), info);
        QCOMPARE(int(GetClassType(c)), classCode);
        QCOMPARE(LocoTypeSteamPicture(c), steam);
    }

    // LocoTypeList is ordered by list position, not by code. Position 2 holds code 10 (DIESEL
    // SWITCHER), and code 7, which has no entry, is absent.
    void locoListIsInListPositionOrder()
    {
        const QStringList expected{"DIESEL", "STEAM", "DIESEL SWITCHER", "STEAM SWITCHER", "ELECTRIC", "SUBWAY",
                                   "GALVER/DREVLIN DIESEL", "GALVER/DREVLIN STEAMER", "ACCESSORY",
                                   "PASSENGER CAR", "BREAKDOWN UNIT", "FREIGHT SNDS", "KORVEX ACELA", "CRANE CAR",
                                   "TRANSFORMER"};
        // These codes run parallel to expected, one per position.
        const QList<int> codes{0, 1, 10, 11, 2, 3, 13, 14, 4, 5, 6, 12, 8, 9, 15};
        const auto list = LocoTypeList();
        QCOMPARE(int(list.size()), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(list[i].text, expected[i]);
            QCOMPARE(int(list[i].code), codes[i]);
        }
    }

    // The table column picks the lookup function. An empty expected text marks a code without an
    // entry.
    void otherTables_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("control list 2") << "controlList" << 2 << "CORVANE";
        QTest::newRow("control info 2") << "controlInfo" << 2 << "Corvane";
        // The control info lookup gives "Undefined" for code 4, while the control list lookup
        // gives an empty text for it.
        QTest::newRow("control info 4") << "controlInfo" << 4 << "Undefined";
        QTest::newRow("control list 4") << "controlList" << 4 << "";
        QTest::newRow("sound 0") << "sound" << 0 << "NO SOUNDS";
        QTest::newRow("sound 3") << "sound" << 3 << "CORVANE VOXTRAK";
        QTest::newRow("sound 4") << "sound" << 4 << "";
        // Throw rate codes 0 and 10 fall outside the table, which starts at 1 ("0.00") and ends at
        // 9 ("2.00").
        QTest::newRow("throw 0 is no entry") << "throw" << 0 << "";
        QTest::newRow("throw 1") << "throw" << 1 << "0.00";
        QTest::newRow("throw 9") << "throw" << 9 << "2.00";
        QTest::newRow("throw 10 is no entry") << "throw" << 10 << "";
        QTest::newRow("route 0") << "route" << 0 << "Through";
        QTest::newRow("route 3") << "route" << 3 << "Another route";
        QTest::newRow("route 4") << "route" << 4 << "";
    }
    void otherTables()
    {
        QFETCH(QString, table);
        QFETCH(int, code);
        QFETCH(QString, text);
        const auto c = static_cast<uint8_t>(code);
        QString got;
        // Any other table name, here only "route", falls through to RouteComponentText.
        if (table == "controlList")
            got = ControlTypeListText(c);
        else if (table == "controlInfo")
            got = ControlTypeInfoText(c);
        else if (table == "sound")
            got = SoundTypeListText(c);
        else if (table == "throw")
            got = ThrowRateText(c);
        else
            got = RouteComponentText(c);
        QCOMPARE(got, text);
    }

    // The three values fit (code − 1) × 0.25 seconds: 1 → 0.0, 5 → 1.0, 9 → 2.0.
    void throwRateSeconds()
    {
        QCOMPARE(ThrowRateSeconds(1), 0.0);
        QCOMPARE(ThrowRateSeconds(5), 1.0);
        QCOMPARE(ThrowRateSeconds(9), 2.0);
        // Code 0 has no rate and comes back as -1.0.
        QCOMPARE(ThrowRateSeconds(0), -1.0);
    }
};

QTEST_GUILESS_MAIN(TestRecordCodes)
#include "tst_recordcodes.moc"
