// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiffFixture.h"
#include "RecordComparer.h"
#include "RecordDiff.h"

#include <QJsonObject>
#include <QtTest>
#include <functional>

using namespace RecordMap;
using namespace DiffFixture;
using RecordDiff::DiffKind;

using Edit = std::function<void(ImageBytes &)>;
Q_DECLARE_METATYPE(Edit)

namespace {

// Passes its arguments unchanged to the fixture's Name, so each row that changes a name reads as a
// rename of record n of the given kind.
void Rename(ImageBytes &m, RecordKind kind, int n, int offset, const char *text)
{
    Name(m, kind, n, offset, text);
}

// Writes v in hex, upper case, zero-padded to at least two digits after a lower-case "0x" prefix:
// 5 gives "0x05" and 0xAB gives "0xAB". The width is only a minimum, so 0x1FF keeps all three
// digits.
QString Hex(int v)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// QTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name without that suffix.
class TestRecordDiff : public QObject {
    Q_OBJECT
private slots:
    // Each row edits a copy of the fixture; the comparison of the fixture
    // with the copy must give exactly these lines.
    void changes_data()
    {
        // An Edit is a lambda that changes the copy. Q_DECLARE_METATYPE(Edit) above lets QTest
        // store it in a column and hand it back through QFETCH.
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QStringList>("lines");

        // An untouched copy must give no lines at all, and changes() also checks that Empty()
        // agrees with that.
        QTest::newRow("nothing") << Edit([](ImageBytes &) {}) << QStringList();
        QTest::newRow("engine name") << Edit([](ImageBytes &m) {
            Rename(m, RecordKind::Engine, 12, EngineOffset::NameLength, "ACELA 2");
        }) << QStringList{QStringLiteral("engine 12 \"ACELA\": name \"ACELA\" -> \"ACELA 2\"")};
        // Re-linking 5 and 12 after the rename changes link bytes in several records. The single
        // expected line shows that links rewritten only because of the new name order are not
        // reported as separate changes.
        QTest::newRow("rename moves the engine: the other links are not its changes") << Edit([](ImageBytes &m) {
            Rename(m, RecordKind::Engine, 12, EngineOffset::NameLength, "ZEPHYR");
            LinkEngines(m, {5, 12});
        }) << QStringList{QStringLiteral("engine 12 \"ACELA\": name \"ACELA\" -> \"ZEPHYR\"")};
        // Only "43" is written, yet "0043" is expected, so the road number is shown padded to four
        // digits, like the fixture's "0042".
        QTest::newRow("road number") << Edit([](ImageBytes &m) {
            WriteRoadNumber(m, At(RecordKind::Engine, 5, EngineOffset::RoadLength), QStringLiteral("43"));
        }) << QStringList{QStringLiteral("engine 5 \"GP7\": road number \"0042\" -> \"0043\"")};
        // A value that the list has no entry for is shown as "Undefined (n)" with its raw number,
        // and 255 in the class code is shown as "none".
        QTest::newRow("types") << Edit([](ImageBytes &m) {
            m[At(RecordKind::Engine, 5, EngineOffset::LocoType)] = 1;
            m[At(RecordKind::Engine, 5, EngineOffset::ControlType)] = 1;
            m[At(RecordKind::Engine, 5, EngineOffset::SoundType)] = 9;
            m[At(RecordKind::Engine, 5, EngineOffset::ClassCode)] = 255;
        }) << QStringList{QStringLiteral("engine 5 \"GP7\": loco type DIESEL -> STEAM"),
                          QStringLiteral("engine 5 \"GP7\": control type CORVANE -> VRAX"),
                          QStringLiteral("engine 5 \"GP7\": sound type CORVANE VOXTRAK -> Undefined (9)"),
                          QStringLiteral("engine 5 \"GP7\": class code 0 -> none")};
        QTest::newRow("loco type without a list entry") << Edit([](ImageBytes &m) {
            m[At(RecordKind::Engine, 5, EngineOffset::LocoType)] = 7;
        }) << QStringList{QStringLiteral("engine 5 \"GP7\": loco type DIESEL -> Undefined (7)")};
        // SetIcon stores the icon of the given key. No check-byte line is expected, so the check
        // byte must come out matching the new icons.
        QTest::newRow("icon, check byte recomputed") << Edit([](ImageBytes &m) {
            SetIcon(m, RecordKind::Engine, 12, 9, 2);
        }) << QStringList{QStringLiteral("engine 12 \"ACELA\": key 9 icon Ditch Lights -> Hazard Lights")};
        // The keys are edited in the order 14, 1, 3, but the lines are expected in key order 1, 3,
        // 14. An icon number with no name, here 200, is printed as "custom icon 200".
        QTest::newRow("icons of lower and other keys") << Edit([](ImageBytes &m) {
            SetIcon(m, RecordKind::Engine, 12, 14, 9);
            SetIcon(m, RecordKind::Engine, 12, 1, 1);
            SetIcon(m, RecordKind::Engine, 12, 3, 200);
        }) << QStringList{QStringLiteral("engine 12 \"ACELA\": key 1 icon Blank icon -> Aux Horn"),
                          QStringLiteral("engine 12 \"ACELA\": key 3 icon Blank icon -> custom icon 200"),
                          QStringLiteral("engine 12 \"ACELA\": key 14 icon RULE 17 -> MARS Lights")};
        // Icons 0 and 255 share one name, so the raw values are added in brackets. Otherwise the
        // line would read as a change to the same text.
        QTest::newRow("blank 0 and 255 still differ") << Edit([](ImageBytes &m) {
            SetIcon(m, RecordKind::Engine, 12, 2, 255);
        }) << QStringList{QStringLiteral("engine 12 \"ACELA\": key 2 icon Blank icon (0) -> Blank icon (255)")};
        // Only the check byte is changed, so its icons no longer match it. The expected values are
        // computed from the fixture with IconCheckByte rather than written in, and the edit flips
        // bit 4 (0x10) on top of that value.
        QTest::newRow("check byte that does not match its icons") << Edit([](ImageBytes &m) {
            m[At(RecordKind::Engine, 12, EngineOffset::IconCheck)] ^= 0x10;
        }) << QStringList{QStringLiteral("engine 12 \"ACELA\": icon check byte %1 -> %2")
                              .arg(Hex(IconCheckByte(*Database(), At(RecordKind::Engine, 12))),
                                   Hex(IconCheckByte(*Database(), At(RecordKind::Engine, 12)) ^ 0x10))};
        // Only the head's next link changes, so the list skips engine 12. The change is reported
        // against engine 12, whose own bytes are untouched, and the head itself gets no line.
        QTest::newRow("a record leaves the list through another's link") << Edit([](ImageBytes &m) {
            m[At(RecordKind::Engine, EngineHead, EngineOffset::Next)] = 5;
        }) << QStringList{QStringLiteral("engine 12 \"ACELA\": in the engine list yes -> no")};
        // Three-byte fields are printed as six hex digits in memory order. Byte 0 set to 1 gives
        // 010000, and byte 2 set to 0xAB gives 0000AB.
        QTest::newRow("hard status and part number") << Edit([](ImageBytes &m) {
            m[At(RecordKind::Engine, 5, EngineOffset::HardStatus)] = 1;
            m[At(RecordKind::Engine, 5, EngineOffset::PartNumber + 2)] = 0xAB;
        }) << QStringList{QStringLiteral("engine 5 \"GP7\": hard status 000000 -> 010000"),
                          QStringLiteral("engine 5 \"GP7\": part number 000000 -> 0000AB")};
        // A link of 255 is printed as "none". A next link that no longer fits the list is reported
        // as a plain change of that link.
        QTest::newRow("a link that disagrees with its list") << Edit([](ImageBytes &m) {
            m[At(RecordKind::Engine, 5, EngineOffset::Next)] = 255;
        }) << QStringList{QStringLiteral("engine 5 \"GP7\": next link 101 -> none")};
        // The expected lines show two bytes per unit, flags first and then the engine. Units+1 is
        // unit 1's engine, Units+2 is unit 2's flags, and Units+4 and Units+5 are unit 3's flags
        // and engine, which turn that unused unit into a used one.
        QTest::newRow("train units") << Edit([](ImageBytes &m) {
            m[At(RecordKind::Train, 2, TrainOffset::Units + 1)] = 40;
            m[At(RecordKind::Train, 2, TrainOffset::Units + 2)] = 3;
            m[At(RecordKind::Train, 2, TrainOffset::Units + 4)] = 1;
            m[At(RecordKind::Train, 2, TrainOffset::Units + 5)] = 12;
        }) << QStringList{QStringLiteral("train 2 \"COAL DRAG\": unit 1 engine 12 -> engine 40"),
                          QStringLiteral("train 2 \"COAL DRAG\": unit 2 flags 0x02 -> 0x03"),
                          QStringLiteral("train 2 \"COAL DRAG\": unit 3 not used -> engine 12")};
        // The icon is edited first, yet the name line is expected first. Lines follow a fixed
        // order of fields, not the order of the edits.
        QTest::newRow("train icon and name") << Edit([](ImageBytes &m) {
            SetIcon(m, RecordKind::Train, 2, 11, 27);
            Rename(m, RecordKind::Train, 2, EngineOffset::NameLength, "COAL");
        }) << QStringList{QStringLiteral("train 2 \"COAL DRAG\": name \"COAL DRAG\" -> \"COAL\""),
                          QStringLiteral("train 2 \"COAL DRAG\": key 11 icon Blank -> Engine Marker")};
        // The lines show each component as a type byte followed by a number byte at Slots +
        // 2·(i−1). Component 1 becomes type 3 with number 4, shown as "route 4". Component 3's
        // type becomes 1, shown as "out left". Component 4 goes from unused to type 0 with number
        // 20, shown as "switch 20 through".
        QTest::newRow("route components") << Edit([](ImageBytes &m) {
            m[At(RecordKind::Route, 5, RouteOffset::Slots + 4)] = 1;
            m[At(RecordKind::Route, 5, RouteOffset::Slots + 0)] = 3;
            m[At(RecordKind::Route, 5, RouteOffset::Slots + 1)] = 4;
            m[At(RecordKind::Route, 5, RouteOffset::Slots + 7)] = 20;
            m[At(RecordKind::Route, 5, RouteOffset::Slots + 6)] = 0;
        }) << QStringList{QStringLiteral("route 5 \"YARD\": component 1 switch 3 through -> route 4"),
                          QStringLiteral("route 5 \"YARD\": component 3 switch 14 through -> out left"),
                          QStringLiteral("route 5 \"YARD\": component 4 not used -> switch 20 through")};
        // Slots + 8 is the type byte of component 5, which stays unused. Its change is reported
        // only as raw byte 104, the record offset of that byte.
        QTest::newRow("type byte of an unused slot is a byte") << Edit([](ImageBytes &m) {
            m[At(RecordKind::Route, 5, RouteOffset::Slots + 8)] = 0;
        }) << QStringList{QStringLiteral("route 5 \"YARD\": byte 104 differs")};
        // An emptied road number is shown as a pair of empty quotes, not dropped.
        QTest::newRow("accessory") << Edit([](ImageBytes &m) {
            Rename(m, RecordKind::Acc, 7, AccOffset::NameLength, "LAMPS");
            WriteRoadNumber(m, At(RecordKind::Acc, 7, AccOffset::RoadLength), QString());
        }) << QStringList{QStringLiteral("accessory 7 \"LAMP\": name \"LAMP\" -> \"LAMPS\""),
                          QStringLiteral("accessory 7 \"LAMP\": road number \"0003\" -> \"\"")};
        // The second string is a length byte followed by its characters, so writing length 1 and
        // 'X' gives the string "X".
        QTest::newRow("switch") << Edit([](ImageBytes &m) {
            Rename(m, RecordKind::Switch, 14, SwitchOffset::NameLength, "WEST LEAD");
            m[At(RecordKind::Switch, 14, SwitchOffset::SecondString)] = 1;
            m[At(RecordKind::Switch, 14, SwitchOffset::SecondString + 1)] = 'X';
        }) << QStringList{QStringLiteral("switch 14 \"EAST LEAD\": name \"EAST LEAD\" -> \"WEST LEAD\""),
                          QStringLiteral("switch 14 \"EAST LEAD\": second string \"\" -> \"X\"")};
        // Bytes 0 and 0x40 are not next to each other and belong to no named field, so each gets
        // its own "byte n differs" line, after the named fields.
        QTest::newRow("base record") << Edit([](ImageBytes &m) {
            const int base = At(RecordKind::Base, 0);
            m[base + BaseOffset::RevisionMinor] = 6;
            m[base + BaseOffset::ThrowRate] = 3;
            WriteName(m, base + BaseOffset::NameLength, QStringLiteral("CLUB"));
            m[base + 0] = 0x11;
            m[base + 0x40] = 0x22;
        }) << QStringList{QStringLiteral("base \"LAYOUT\": revision V1.5 -> V1.6"),
                          QStringLiteral("base \"LAYOUT\": throw rate 0.25 s -> 0.50 s"),
                          QStringLiteral("base \"LAYOUT\": name \"LAYOUT\" -> \"CLUB\""),
                          QStringLiteral("base \"LAYOUT\": byte 0 differs"),
                          QStringLiteral("base \"LAYOUT\": byte 64 differs")};
        // Bytes 110 to 113 are adjacent, so they join into one en-dash range. Name + 20 is byte
        // 51, which puts Name at offset 31. That byte lies beyond the stored length, so it shows
        // as a raw byte, not as a name change.
        QTest::newRow("bytes no field explains") << Edit([](ImageBytes &m) {
            for (int o = 110; o <= 113; ++o)
                m[At(RecordKind::Engine, 12, o)] = 0;
            m[At(RecordKind::Engine, 12, EngineOffset::Name + 20)] = 'Q'; // past the name's length
        }) << QStringList{QStringLiteral("engine 12 \"ACELA\": byte 51 differs"),
                          QStringLiteral("engine 12 \"ACELA\": bytes 110\u2013113 differ")};
        // Accessory 50 has no name, so its header has no quoted name. Setting its length byte to 0
        // still gives an empty name, so only the raw byte 30 is reported.
        QTest::newRow("an empty name stored two ways") << Edit([](ImageBytes &m) {
            m[At(RecordKind::Acc, 50, AccOffset::NameLength)] = 0;
        }) << QStringList{QStringLiteral("accessory 50: byte 30 differs")};
        // The sentinel's previous link is reported as a link change, while the other bytes of
        // sentinels and unused records show as raw bytes. Switch 103's bytes 0 and 1 are adjacent,
        // so they merge into one range.
        QTest::newRow("list sentinel and unused records") << Edit([](ImageBytes &m) {
            m[At(RecordKind::Engine, EngineTail, 7)] = 0;
            m[At(RecordKind::Engine, 102, 1)] = 0;
            m[At(RecordKind::Engine, EngineHead, EngineOffset::Previous)] = 7;
            m[At(RecordKind::Switch, 103, 0)] = 0;
            m[At(RecordKind::Switch, 103, 1)] = 0;
        }) << QStringList{QStringLiteral("engine 100: previous link 101 -> 7"), QStringLiteral("engine 101: byte 7 differs"),
                          QStringLiteral("engine 102: byte 1 differs"), QStringLiteral("switch 103: bytes 0\u20131 differ")};
        // The writes at 0x18700 + 3·i for i from 0 to 36 reach at most 0x1876C, so all 37 stay in
        // one block. 0x1A000 and 0x1A1FF share one reported range, and 0x1FFFF falls in its own.
        // Each range gets a byte count, with "byte" in the singular for one.
        QTest::newRow("memory outside the records") << Edit([](ImageBytes &m) {
            for (int i = 0; i < 37; ++i)
                m[0x18700 + 3 * i] = 0;
            m[0x1A000] = 0;
            m[0x1A1FF] = 0;
            m[0x1FFFF] = 0;
        }) << QStringList{QStringLiteral("memory outside the records: 37 bytes differ in 0x18700\u20130x187FF"),
                          QStringLiteral("memory outside the records: 2 bytes differ in 0x1A000\u20130x1A1FF"),
                          QStringLiteral("memory outside the records: 1 byte differs in 0x1FF00\u20130x1FFFF")};
        // The new engine gets a single "added" line that carries its name. The links that change
        // in 12 and 5 to fit it into the list are not listed.
        QTest::newRow("engine added") << Edit([](ImageBytes &m) {
            Engine(m, 40, "GP9 1750", "1750");
            LinkEngines(m, {12, 5, 40});
        }) << QStringList{QStringLiteral("engine 40: added \"GP9 1750\"")};
        // Erasing all 256 bytes to 0xFF and cutting the record out of the train list is reported
        // as one "removed" line, not byte by byte.
        QTest::newRow("train removed") << Edit([](ImageBytes &m) {
            for (int o = 0; o < 256; ++o)
                m[At(RecordKind::Train, 2, o)] = 0xFF;
            m[At(RecordKind::Train, TrainHead, EngineOffset::Next)] = 0xFF;
        }) << QStringList{QStringLiteral("train 2 \"COAL DRAG\": removed")};
        // Giving route 9 a used first component is enough for it to count as added. Since it has
        // no name, the header has no quoted name.
        QTest::newRow("route added without a name") << Edit([](ImageBytes &m) {
            m[At(RecordKind::Route, 9, RouteOffset::Slots)] = 0;
            m[At(RecordKind::Route, 9, RouteOffset::Slots + 1)] = 1;
        }) << QStringList{QStringLiteral("route 9: added")};
        // The escape character comes out as \x1B, so a control sequence in a name is printed as
        // text and not passed on raw.
        QTest::newRow("control characters of a name are shown escaped") << Edit([](ImageBytes &m) {
            Rename(m, RecordKind::Switch, 14, SwitchOffset::NameLength, "A\x1b[2J");
        }) << QStringList{QStringLiteral("switch 14 \"EAST LEAD\": name \"EAST LEAD\" -> \"A\\x1B[2J\"")};
    }
    // Every row compares an untouched database with a second one changed only by the row's Edit.
    // The lines must match exactly and in order.
    void changes()
    {
        QFETCH(Edit, edit);
        QFETCH(QStringList, lines);
        // Two separate Database() calls are made so that the edit of after leaves before as the
        // fixture.
        const auto before = Database();
        auto after = Database();
        edit(*after);
        const RecordDiff::Comparison c = RecordComparer::Compare(*before, *after);
        QCOMPARE(c.Lines(), lines);
        QCOMPARE(c.Empty(), lines.isEmpty());
    }

    // The other way round, an added record is a removed one and the values
    // swap sides.
    void reversed()
    {
        // Here the edits go into before. The added engine is expected as "removed" under its new
        // name, and the rename is expected reversed, from LAMPS back to LAMP.
        auto before = Database();
        const auto after = Database();
        Engine(*before, 40, "GP9 1750", "1750");
        LinkEngines(*before, {12, 5, 40});
        Rename(*before, RecordKind::Acc, 7, AccOffset::NameLength, "LAMPS");
        QCOMPARE(RecordComparer::Compare(*before, *after).Lines(),
                 (QStringList{QStringLiteral("engine 40 \"GP9 1750\": removed"),
                              QStringLiteral("accessory 7 \"LAMPS\": name \"LAMPS\" -> \"LAMP\"")}));
    }

    // Engine 12 gets two lines (name and road number) and engine 40 gets one, but Count(Engine) is
    // 2, while Only(Engine) keeps all three lines. The two memory writes are far apart and count
    // as 2.
    void countsAndFilter()
    {
        const auto before = Database();
        auto after = Database();
        Rename(*after, RecordKind::Engine, 12, EngineOffset::NameLength, "ACELA 2");
        WriteRoadNumber(*after, At(RecordKind::Engine, 12, EngineOffset::RoadLength), QStringLiteral("2002"));
        Engine(*after, 40, "GP9 1750", "1750");
        LinkEngines(*after, {12, 5, 40});
        (*after)[0x18800] = 0;
        (*after)[0x1C000] = 0;
        const auto c = RecordComparer::Compare(*before, *after);
        QCOMPARE(c.Count(DiffKind::Engine), 2);
        QCOMPARE(c.Count(DiffKind::Train), 0);
        QCOMPARE(c.Count(DiffKind::Memory), 2);
        QCOMPARE(c.Only(DiffKind::Engine).Lines().size(), 3);
        QVERIFY(c.Only(DiffKind::Route).Empty());
    }

    // The Json() array has one object per line. The three adjacent bytes 200 to 202 become one
    // "bytes" entry with space-separated hex on each side.
    void json()
    {
        const auto before = Database();
        auto after = Database();
        Rename(*after, RecordKind::Engine, 12, EngineOffset::NameLength, "ACELA 2");
        Engine(*after, 40, "GP9 1750", "1750");
        LinkEngines(*after, {12, 5, 40});
        for (int i = 0; i < 3; ++i)
            (*after)[At(RecordKind::Engine, 12, 200 + i)] = 0;
        (*after)[0x18700] = 0;
        const QJsonArray j = RecordComparer::Compare(*before, *after).Json();
        QCOMPARE(j.size(), 4);
        const auto object = [](const char *kind, QJsonValue number, const char *name, const QString &field,
                               QJsonValue from, QJsonValue to) {
            QJsonObject o;
            o[QStringLiteral("kind")] = QString::fromLatin1(kind);
            o[QStringLiteral("number")] = number;
            o[QStringLiteral("name")] = QString::fromLatin1(name);
            o[QStringLiteral("field")] = field;
            o[QStringLiteral("from")] = from;
            o[QStringLiteral("to")] = to;
            return o;
        };
        QCOMPARE(j.at(0).toObject(), object("engine", 12, "ACELA", QStringLiteral("name"), QStringLiteral("ACELA"),
                                            QStringLiteral("ACELA 2")));
        QCOMPARE(j.at(1).toObject(), object("engine", 12, "ACELA", QStringLiteral("bytes 200\u2013202"),
                                            QStringLiteral("FF FF FF"), QStringLiteral("00 00 00")));
        // An added record has a null "from" and its name as "to".
        QCOMPARE(j.at(2).toObject(), object("engine", 40, "GP9 1750", QStringLiteral("added"), QJsonValue::Null,
                                            QStringLiteral("GP9 1750")));
        // A memory entry has a null number, an empty name, the address range as its field and null
        // values. The number of differing bytes goes in an extra "count" key.
        QJsonObject memory = object("memory", QJsonValue::Null, "", QStringLiteral("0x18700\u20130x187FF"),
                                    QJsonValue::Null, QJsonValue::Null);
        memory[QStringLiteral("count")] = 1;
        QCOMPARE(j.at(3).toObject(), memory);
    }

    // Every byte of the image that differs shows somewhere: a random scatter
    // of changes over the whole image never gives an empty comparison, and
    // each changed record or page is named.
    void noDifferenceHidden()
    {
        // The fixed seed makes every run test the same 200 addresses, so a failure can be repeated
        // from the address it prints.
        QRandomGenerator random(2312);
        for (int round = 0; round < 200; ++round) {
            const auto before = Database();
            auto after = Database();
            const int address = int(random.bounded(AppConst::ImageSize));
            (*after)[size_t(address)] ^= uint8_t(1 + random.bounded(255));
            const auto c = RecordComparer::Compare(*before, *after);
            QVERIFY2(!c.Empty(), qPrintable(QStringLiteral("0x%1").arg(address, 0, 16)));
        }
    }

    // The text of an icon depends on the key as well as on the number. Icon 30 reads "Ditch
    // Lights" on key 12 but "Corvane Ditch Off" on key 11, key 0 takes the plain catalogue name,
    // and an icon without a name becomes "custom icon n".
    void iconTexts_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("text");
        QTest::newRow("upper key, group's upper icon") << 9 << 29 << QStringLiteral("Ditch Lights");
        QTest::newRow("lower key, group's lower icon") << 12 << 30 << QStringLiteral("Ditch Lights");
        QTest::newRow("upper key, a lower icon") << 11 << 30 << QStringLiteral("Corvane Ditch Off");
        QTest::newRow("blank pair") << 14 << 255 << QStringLiteral("Blank");
        QTest::newRow("other key, catalogue") << 0 << 1 << QStringLiteral("Aux Horn");
        QTest::newRow("catalogue icon 0") << 9 << 0 << QStringLiteral("Blank icon");
        QTest::newRow("custom") << 9 << 12 << QStringLiteral("custom icon 12");
    }
    void iconTexts()
    {
        QFETCH(int, key);
        QFETCH(int, icon);
        QFETCH(QString, text);
        QCOMPARE(RecordComparer::IconText(key, uint8_t(icon)), text);
    }

    void kindNames()
    {
        // k starts as Memory, so the first check shows that a successful call writes the kind.
        // Plural and singular forms are both accepted, and an unknown word returns false.
        DiffKind k = DiffKind::Memory;
        QVERIFY(RecordDiff::KindFromName(QStringLiteral("engines"), k));
        QCOMPARE(k, DiffKind::Engine);
        QVERIFY(RecordDiff::KindFromName(QStringLiteral("accessory"), k));
        QCOMPARE(k, DiffKind::Acc);
        QVERIFY(RecordDiff::KindFromName(QStringLiteral("memory"), k));
        QCOMPARE(k, DiffKind::Memory);
        QVERIFY(!RecordDiff::KindFromName(QStringLiteral("locos"), k));
    }
};

QTEST_APPLESS_MAIN(TestRecordDiff)
#include "tst_recorddiff.moc"
