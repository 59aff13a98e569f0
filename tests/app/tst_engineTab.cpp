// SPDX-License-Identifier: GPL-3.0-or-later
// The Engine Data tab with its real controls: decoding a record, choosing
// records with the number box and the scroll bar, the touch-screen keys and
// lists, the loco type adjustments, change tracking and the question before
// changes are lost.

#include "EditorFixture.h"
#include "InputRules.h"
#include "EngineTab.h"
#include "TouchScreenKeys.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

namespace {

// Engines 2, 5 and 9 in the list (by name: 9, 2, 5); engine 5 carries
// every kind of field.
void Fill(EditorFixture &f)
{
    // Fields run name, road number, loco type, control type, sound type, then the icons of keys 9,
    // 11, 12 and 14; keys 9 and 12 form the left pair, keys 11 and 14 the right pair, as
    // decodesEveryField reads them back.
    f.PutEngine(2, {"BRAVO", "0002", 0, 2, 3, {29, 32, 30, 33}});
    f.PutEngine(5, {"CHARLIE", "4501", 1, 2, 3, {29, 12, 30, 0}});
    f.PutEngine(9, {"ALPHA", "", 10, 1, 0, {255, 255, 255, 255}});
    // Linked in name order (ALPHA, BRAVO, CHARLIE), so the list order differs from the number
    // order that the count box's tooltip shows.
    f.Link(RecordKind::Engine, {9, 2, 5});
    // Engine 5's record start, used to write raw bytes at fixed offsets that PutEngine does not
    // set.
    const int a = f.Address(RecordKind::Engine, 5);
    // Three bytes that the hard status box shows as six hex digits, "001C41".
    f.Put(a + 25, {0x00, 0x1C, 0x41});
    // Offset 70 stays zero, and decodesEveryField expects the DVK box ticked for it.
    f.Put(a + 70, {0});
    // Three bytes shown in hex as the part number "063811".
    f.Put(a + 71, {0x06, 0x38, 0x11});
}

// Finds touch-screen key number key by its object name; the tests use keys 9, 11, 12 and 14.
QPushButton *Key(EditorFixture &f, int key)
{
    return f.w<QPushButton>(QStringLiteral("cmdControlKey_%1").arg(key));
}

} // namespace

// Drives the engine tab through its real widgets, using an EditorFixture that holds the record
// bytes, the shown state and the answers to questions.
class TestEngineTab : public QObject {
    Q_OBJECT
private slots:
    void namesStayStorable_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("lower case") << "big boy" << "BIG BOY";
        QTest::newRow("accents") << QString::fromUtf8("caf\u00e9") << QString::fromUtf8("CAF\u00c9");
        // The capital of these lies outside the one-byte names.
        QTest::newRow("y diaeresis") << QString::fromUtf8("\u00ff") << QString::fromUtf8("\u00ff");
        QTest::newRow("micro") << QString::fromUtf8("\u00b5") << QString::fromUtf8("\u00b5");
        // Not storable at all: dropped.
        QTest::newRow("euro and emoji") << QString::fromUtf8("a\u20acb\U0001F682c") << "ABC";
    }
    // The filtered name must both match the expected row and keep every character within one byte,
    // so the name can be stored byte for byte.
    void namesStayStorable()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QCOMPARE(InputRules::Filtered(InputRules::Rule::UpperCase, typed), shown);
        for (QChar c : InputRules::Filtered(InputRules::Rule::UpperCase, typed))
            QVERIFY(c.unicode() <= 0xFF);
    }

    void decodesEveryField()
    {
        EditorFixture f;
        Fill(f);
        f.Loaded(RecordKind::Engine);
        // Setting the number box's text is enough to show engine 5; nothing else is clicked.
        f.edit("tbEngineNum")->setText("5");

        QCOMPARE(f.w<QGroupBox>("frmEngineData")->title(), QStringLiteral("Engine #5 Data:"));
        QCOMPARE(f.edit("tbEngineName")->text(), QStringLiteral("CHARLIE"));
        QCOMPARE(f.edit("tbRoadNum")->text(), QStringLiteral("4501"));
        // Loco type 1 shows as STEAM, control 2 as CORVANE and sound 3 as CORVANE VOXTRAK.
        QCOMPARE(f.list("tbLocoType")->currentText(), QStringLiteral("STEAM"));
        QCOMPARE(f.list("tbControlType")->currentText(), QStringLiteral("CORVANE"));
        QCOMPARE(f.list("tbSoundType")->currentText(), QStringLiteral("CORVANE VOXTRAK"));
        // The debug panel's engine fields.
        QCOMPARE(f.edit("tbClass")->text(), QStringLiteral("0"));
        QCOMPARE(f.edit("tbLinkPrev")->text(), QStringLiteral("2"));
        QCOMPARE(f.edit("tbLinkNext")->text(), QStringLiteral("101"));
        QCOMPARE(f.edit("tbHardStatus")->text(), QStringLiteral("001C41"));
        // The tick comes from the zero byte at offset 70.
        QVERIFY(f.w<QCheckBox>("chkModifiedByDVK")->isChecked());
        QCOMPARE(f.edit("tbKorvexPN")->text(), QStringLiteral("063811"));

        // Keys: catalogued icons with their picture, a custom one by number.
        QCOMPARE(ControlLook::Tag(Key(f, 9)), QStringLiteral("29"));
        // Catalogued icon 29 gets a picture and a tooltip with its name, padded by one space on
        // each side.
        QCOMPARE(Key(f, 9)->toolTip(), QStringLiteral(" 29 - Corvane Ditch On "));
        QVERIFY(!Key(f, 9)->icon().isNull());
        QVERIFY(Key(f, 9)->text().isEmpty());
        // Icon 12 has no picture in the catalogue, so the key shows its number as text instead.
        QCOMPARE(Key(f, 11)->text(), QStringLiteral("12"));
        QCOMPARE(Key(f, 11)->toolTip(), QStringLiteral(" 12 - Custom icon "));
        QVERIFY(Key(f, 11)->icon().isNull());
        // Icon 0's tooltip has no leading space, unlike the " 255 - Blank icon " form used for
        // icon 255.
        QCOMPARE(Key(f, 14)->toolTip(), QStringLiteral("0 - Blank icon "));
        // The left pair (keys 9 and 12) holds 29 and 30, which names Ditch Lights; the right pair
        // holds 12 and 0, which matches no named pair, so it shows Other.
        QCOMPARE(f.list("cbTSDBLeft")->currentText(), QStringLiteral("Ditch Lights"));
        QCOMPARE(f.list("cbTSDBRight")->currentText(), QStringLiteral("Other"));
        // Enabled because engine 5 has a loco type; listSelections checks the case where it has
        // none.
        QVERIFY(f.list("cbTSDBLeft")->isEnabled());

        // Nothing differs from what was just read.
        QVERIFY(!f.button("cmdModify")->isEnabled());
        QVERIFY(EditorFixture::Plain(f.edit("tbEngineName")));
        for (int key : {9, 11, 12, 14})
            QCOMPARE(Key(f, key)->palette().color(QPalette::Button), QColor(Qt::white));

        // The count box counts by the bytes.
        QCOMPARE(f.edit("tbNumOfRecords")->text(), QStringLiteral("3 "));
        QCOMPARE(f.edit("tbNumOfRecords")->toolTip(), QStringLiteral(" Valid engine #'s: 2,5,9 "));
    }

    // Each row gives the raw byte values and the text the three lists should show for them.
    void listSelections_data()
    {
        QTest::addColumn<int>("loco");
        QTest::addColumn<int>("control");
        QTest::addColumn<int>("sound");
        QTest::addColumn<QString>("locoText");
        QTest::addColumn<QString>("controlText");
        QTest::addColumn<QString>("soundText");
        QTest::newRow("all known") << 13 << 0 << 2 << "GALVER/DREVLIN DIESEL" << "HX1" << "VOXTRAK 5";
        // 255 is the erased value; the list shows no selection rather than an entry.
        QTest::newRow("loco type erased") << 255 << 1 << 1 << "" << "VRAX" << "VOXTRAK";
        QTest::newRow("loco type 7 has no entry") << 7 << 2 << 0 << "" << "CORVANE" << "NO SOUNDS";
        QTest::newRow("loco type beyond the table") << 16 << 2 << 0 << "" << "CORVANE" << "NO SOUNDS";
        // Unknown control and sound values leave those lists empty while the loco type still
        // decodes.
        QTest::newRow("control 7, sound 9") << 0 << 7 << 9 << "DIESEL" << "" << "";
    }
    // Switching from a fully selected engine 1 proves that unknown values clear a list instead of
    // keeping the old choice.
    void listSelections()
    {
        QFETCH(int, loco);
        QFETCH(int, control);
        QFETCH(int, sound);
        QFETCH(QString, locoText);
        QFETCH(QString, controlText);
        QFETCH(QString, soundText);
        EditorFixture f;
        // Engine 1 shown first with every list selected, so nothing can stay
        // over from it.
        f.PutEngine(1, {"FIRST", "0001", 1, 3, 3});
        f.PutEngine(2, {"SECOND", "0002", loco, control, sound});
        f.Link(RecordKind::Engine, {1, 2});
        f.Loaded(RecordKind::Engine);
        QCOMPARE(f.list("tbLocoType")->currentText(), QStringLiteral("STEAM"));
        f.edit("tbEngineNum")->setText("2");
        QCOMPARE(f.list("tbLocoType")->currentText(), locoText);
        QCOMPARE(f.list("tbControlType")->currentText(), controlText);
        QCOMPARE(f.list("tbSoundType")->currentText(), soundText);
        // Empty lists from unknown values do not count as a change.
        QVERIFY(!f.button("cmdModify")->isEnabled());
        // The icon lists need a loco type.
        QCOMPARE(f.list("cbTSDBLeft")->isEnabled(), !locoText.isEmpty());
        QCOMPARE(f.list("cbTSDBRight")->isEnabled(), !locoText.isEmpty());
    }

    void numberBoxOutOfRangeKeepsTheRecord()
    {
        EditorFixture f;
        Fill(f);
        f.Loaded(RecordKind::Engine);
        QLineEdit *box = f.edit("tbEngineNum");
        // 15 is in range but not an active engine; the number box still shows it, because only the
        // scroll bar skips to active engines.
        EditorFixture::Retype(box, "15");
        QCOMPARE(f.state.currentEngine, 15);
        // 150 is above the bar's maximum of 100, so it is only marked light red; the shown engine,
        // the frame title and the bar all stay at 15.
        QTest::keyClicks(box, "0");
        QCOMPARE(box->text(), QStringLiteral("150"));
        QCOMPARE(EditorFixture::Background(box), ControlLook::LightRed());
        QCOMPARE(f.state.currentEngine, 15);
        QCOMPARE(f.w<QGroupBox>("frmEngineData")->title(), QStringLiteral("Engine #15 Data:"));
        QCOMPARE(f.w<QScrollBar>("scrollEngineNum")->value(), 15);

        QTest::keyClick(box, Qt::Key_Backspace);
        // The letter is refused, so the text stays 15.
        QTest::keyClicks(box, "x"); // only digits reach this box
        QCOMPARE(box->text(), QStringLiteral("15"));
        // Down to "1", which is in range again: engine 1 is shown and the red mark goes away.
        QTest::keyClick(box, Qt::Key_Backspace);
        QCOMPARE(f.state.currentEngine, 1);
        QVERIFY(EditorFixture::Plain(box));
    }

    void scrollBarSearchesTheActiveEngines()
    {
        EditorFixture f;
        Fill(f);
        f.Loaded(RecordKind::Engine);
        // With scan-valid-only on, a load starts at the lowest active engine, 2 out of 2, 5 and 9.
        QCOMPARE(f.state.currentEngine, 2); // the lowest active engine
        QScrollBar *bar = f.w<QScrollBar>("scrollEngineNum");
        QCOMPARE(bar->maximum(), 100);

        // A value above the shown engine searches upward, from 3 to 5, and the bar snaps to the
        // engine it found.
        bar->setValue(3); // up: the next active engine above
        QCOMPARE(f.state.currentEngine, 5);
        QCOMPARE(bar->value(), 5);
        // 4 is below the shown 5, so the search runs downward and lands on 2.
        bar->setValue(4); // down
        QCOMPARE(f.state.currentEngine, 2);
        bar->setValue(9);
        QCOMPARE(f.state.currentEngine, 9);
        // Past the last active engine: the bar goes back to the shown one.
        bar->setValue(10);
        // No active engine lies above 10, so the bar goes back to 9 and the number box keeps "9".
        QCOMPARE(bar->value(), 9);
        QCOMPARE(f.edit("tbEngineNum")->text(), QStringLiteral("9"));

        // With the scan off, any number is taken as it is, with no search.
        f.w<QCheckBox>("chkScanValidOnly")->setChecked(false);
        bar->setValue(40);
        QCOMPARE(f.edit("tbEngineNum")->text(), QStringLiteral("40"));
        QCOMPARE(f.state.currentEngine, 40);
    }

    void preparingTheTab()
    {
        EditorFixture f;
        Fill(f);
        // Shows the engine tab so that the visibility checks below can be true.
        f.frm->SetTab(1);
        // A failed read: the no-data frame with its label and button.
        f.Loaded(RecordKind::Engine, false);
        QVERIFY(f.w("frmNoDataAvailable")->isVisible());
        QVERIFY(f.w("lblNoDataAvailable")->isVisible());
        QVERIFY(f.w("cmdReloadEngineData")->isVisible());
        // A failed read leaves the number box empty instead of showing a record.
        QVERIFY(f.edit("tbEngineNum")->text().isEmpty());

        // A good read hides the no-data frame and shows the lowest active engine.
        f.Loaded(RecordKind::Engine);
        QVERIFY(!f.w("frmNoDataAvailable")->isVisible());
        QCOMPARE(f.state.currentEngine, 2);
        QCOMPARE(f.edit("tbEngineName")->text(), QStringLiteral("BRAVO"));

        // Read again while engine 2 is shown: shown afresh from the new bytes.
        f.PutText(f.Address(RecordKind::Engine, 2) + 30, "BRAVO TWO");
        // The new name proves the second read decodes the bytes again rather than keeping what was
        // shown.
        f.Loaded(RecordKind::Engine);
        QCOMPARE(f.edit("tbEngineName")->text(), QStringLiteral("BRAVO TWO"));

        f.w<QCheckBox>("chkScanValidOnly")->setChecked(false);
        // With the scan off, a load starts at engine 1, whether or not it is active.
        f.Loaded(RecordKind::Engine);
        QCOMPARE(f.state.currentEngine, 1);
    }

    void iconListsPutTheirPairOnTheKeys()
    {
        EditorFixture f;
        Fill(f);
        f.Loaded(RecordKind::Engine); // engine 2: ditch lights and rule 17
        // Choosing a named pair writes both of its icons, 6 to key 9 and 7 to key 12, and marks
        // key 9 as changed.
        EditorFixture::Choose(f.list("cbTSDBLeft"), "Ground Lights");
        QCOMPARE(TouchScreenKeys::KeyIcon(Key(f, 9)), 6);
        QCOMPARE(TouchScreenKeys::KeyIcon(Key(f, 12)), 7);
        QCOMPARE(Key(f, 9)->palette().color(QPalette::Button), ControlLook::ChangedKey());
        QVERIFY(f.button("cmdModify")->isEnabled());

        EditorFixture::Choose(f.list("cbTSDBRight"), "Blank");
        // Blank writes 255 to both keys of the right pair, not 0.
        QCOMPARE(TouchScreenKeys::KeyIcon(Key(f, 11)), 255);
        QCOMPARE(TouchScreenKeys::KeyIcon(Key(f, 14)), 255);
        QCOMPARE(Key(f, 11)->toolTip(), QStringLiteral(" 255 - Blank icon "));

        // "Other" leaves the keys as they are.
        EditorFixture::Choose(f.list("cbTSDBLeft"), "Other");
        QCOMPARE(TouchScreenKeys::KeyIcon(Key(f, 9)), 6);
        QCOMPARE(TouchScreenKeys::KeyIcon(Key(f, 12)), 7);

        // Back to what was read: nothing differs any more.
        EditorFixture::Choose(f.list("cbTSDBLeft"), "Ditch Lights");
        EditorFixture::Choose(f.list("cbTSDBRight"), "RULE 17");
        // Once both pairs are back to the values read, the change flag clears and the keys turn
        // white again.
        QVERIFY(!f.button("cmdModify")->isEnabled());
        QCOMPARE(Key(f, 9)->palette().color(QPalette::Button), QColor(Qt::white));
    }

    void blankIconsCompareEqual()
    {
        EditorFixture f;
        // The left pair reads 0 on key 9 and 255 on key 12; both are blank, so the list shows
        // Blank.
        f.PutEngine(1, {"BLANKS", "0001", 0, 2, 3, {0, 0, 255, 255}});
        f.Link(RecordKind::Engine, {1});
        f.Loaded(RecordKind::Engine);
        QCOMPARE(f.list("cbTSDBLeft")->currentText(), QStringLiteral("Blank"));
        // 0 read, 255 chosen: the same blank key.
        EditorFixture::Choose(f.list("cbTSDBLeft"), "Blank");
        QCOMPARE(TouchScreenKeys::KeyIcon(Key(f, 9)), 255);
        // Writing 255 over the 0 that was read still counts as unchanged, because blank 0 and
        // blank 255 compare equal.
        QVERIFY(!f.button("cmdModify")->isEnabled());
    }

    void locoTypeAdjustsTheOtherLists()
    {
        EditorFixture f;
        f.PutEngine(1, {"GP9", "0716", 0, 2, 3});
        f.Link(RecordKind::Engine, {1});
        f.Loaded(RecordKind::Engine);
        QComboBox *control = f.list("tbControlType");
        QComboBox *sound = f.list("tbSoundType");

        // The ACELA choice fills in its own name and road number, marks the entries it cannot use
        // as not supported, and picks VRAX as its control.
        EditorFixture::Choose(f.list("tbLocoType"), "KORVEX ACELA");
        QCOMPARE(f.edit("tbEngineName")->text(), QStringLiteral("ACELA"));
        QCOMPARE(f.edit("tbRoadNum")->text(), QStringLiteral("2026"));
        QCOMPARE(control->itemText(0), QStringLiteral("(HX1 not supported)"));
        QCOMPARE(sound->itemText(1), QStringLiteral("(VOXTRAK not supported)"));
        QCOMPARE(control->currentText(), QStringLiteral("VRAX")); // the ACELA's default
        EditorFixture::Choose(control, "CORVANE");
        // For the ACELA, the road number follows the control type: CORVANE gives 2037 instead of
        // 2026.
        QCOMPARE(f.edit("tbRoadNum")->text(), QStringLiteral("2037"));

        EditorFixture::Choose(f.list("tbLocoType"), "DIESEL");
        // Leaving the ACELA empties the name and road number it filled in; the GP9 and 0716 that
        // were read do not come back.
        QVERIFY(f.edit("tbEngineName")->text().isEmpty());
        QVERIFY(f.edit("tbRoadNum")->text().isEmpty());
        QCOMPARE(control->itemText(3), QStringLiteral("Q450"));

        EditorFixture::Choose(f.list("tbLocoType"), "FREIGHT SNDS");
        // FREIGHT SNDS disables both the control list and the sound list and marks Q450 as not
        // supported; going back to DIESEL reverses all of it.
        QVERIFY(!control->isEnabled());
        QVERIFY(!sound->isEnabled());
        QCOMPARE(control->itemText(3), QStringLiteral("(Q450 not supported)"));
        EditorFixture::Choose(f.list("tbLocoType"), "DIESEL");
        QVERIFY(control->isEnabled());
        QVERIFY(sound->isEnabled());
        QCOMPARE(control->itemText(3), QStringLiteral("Q450"));
    }

    void locoTypeDefaults()
    {
        EditorFixture f;
        // Starts from DIESEL with control 0 and sound 0, so every default that STEAM sets shows up
        // as a change.
        f.PutEngine(1, {"GP9", "0716", 4, 0, 0});
        f.Link(RecordKind::Engine, {1});
        f.Loaded(RecordKind::Engine);
        EditorFixture::Choose(f.list("tbLocoType"), "STEAM");
        QCOMPARE(f.list("tbControlType")->currentText(), QStringLiteral("CORVANE"));
        QCOMPARE(f.list("tbSoundType")->currentText(), QStringLiteral("CORVANE VOXTRAK"));
        QCOMPARE(f.edit("tbClass")->text(), QStringLiteral("0"));
        // STEAM's default keys are 25, 32, 26 and 33, which the icon lists name as Tender Marker
        // and RULE 17.
        QCOMPARE(TouchScreenKeys::KeyIcon(Key(f, 9)), 25);
        QCOMPARE(TouchScreenKeys::KeyIcon(Key(f, 11)), 32);
        QCOMPARE(TouchScreenKeys::KeyIcon(Key(f, 12)), 26);
        QCOMPARE(TouchScreenKeys::KeyIcon(Key(f, 14)), 33);
        QCOMPARE(f.list("cbTSDBLeft")->currentText(), QStringLiteral("Tender Marker"));
        QCOMPARE(f.list("cbTSDBRight")->currentText(), QStringLiteral("RULE 17"));
        // The whole block the save will write.
        QCOMPARE(int(f.editors().editorState().engineIcons[14]), 25);
        QCOMPARE(int(f.editors().editorState().engineIcons[0]), 0);
        QVERIFY(f.button("cmdModify")->isEnabled());
        QVERIFY(f.list("cbTSDBLeft")->isEnabled());
    }

    void acelaKeepsItsNameWhenRead()
    {
        EditorFixture f;
        // A record already read as loco type 8 with the ACELA's name and number keeps them, and
        // shows nothing as changed.
        f.PutEngine(1, {"ACELA", "2026", 8, 1, 2});
        f.Link(RecordKind::Engine, {1});
        f.Loaded(RecordKind::Engine);
        QCOMPARE(f.edit("tbEngineName")->text(), QStringLiteral("ACELA"));
        // Even on a read, the unsupported entries carry their mark.
        QCOMPARE(f.list("tbControlType")->itemText(0), QStringLiteral("(HX1 not supported)"));
        QVERIFY(!f.button("cmdModify")->isEnabled());
    }

    void typingFollowsTheInputRules()
    {
        EditorFixture f;
        f.PutEngine(1, {"GP", "0001"});
        f.Link(RecordKind::Engine, {1});
        f.Loaded(RecordKind::Engine);
        QLineEdit *name = f.edit("tbEngineName");
        // Moves the cursor to the end without selecting, so typing appends.
        name->end(false);
        QTest::keyClicks(name, "9 b");
        // Typed lower case goes in as capitals.
        QCOMPARE(name->text(), QStringLiteral("GP9 B"));
        QCOMPARE(EditorFixture::Background(name), ControlLook::Changed());
        QVERIFY(f.button("cmdModify")->isEnabled());
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(name, Qt::Key_Backspace);
        // Three backspaces remove "9 B" and bring back the read text, which clears the mark and
        // the save button.
        QCOMPARE(name->text(), QStringLiteral("GP"));
        QVERIFY(EditorFixture::Plain(name));
        QVERIFY(!f.button("cmdModify")->isEnabled());

        QLineEdit *road = f.edit("tbRoadNum");
        road->end(false);
        QTest::keyClicks(road, "a-");
        // Letters and dashes are refused in the road number, so nothing changes.
        QCOMPARE(road->text(), QStringLiteral("0001"));
        QVERIFY(!f.button("cmdModify")->isEnabled());
        EditorFixture::Retype(road, "42");
        QCOMPARE(road->text(), QStringLiteral("42"));
        QVERIFY(f.button("cmdModify")->isEnabled());
        QCOMPARE(name->maxLength(), 31);
        QCOMPARE(road->maxLength(), 4);
        QCOMPARE(name->toolTip(), QStringLiteral(" Up to 31 characters "));
        // The road number's tooltip has no leading space, unlike the name's.
        QCOMPARE(road->toolTip(), QStringLiteral("Up to 4 digits "));
    }

    void changeDetectionOfTheLists()
    {
        EditorFixture f;
        f.PutEngine(1, {"GP", "0001", 0, 1, 1});
        f.Link(RecordKind::Engine, {1});
        f.Loaded(RecordKind::Engine);
        // Moving the sound list from VOXTRAK to VOXTRAK 5 marks it; choosing the read value again
        // clears the change.
        EditorFixture::Choose(f.list("tbSoundType"), "VOXTRAK 5");
        QCOMPARE(f.list("tbSoundType")->palette().color(QPalette::Base), ControlLook::Changed());
        QVERIFY(f.button("cmdModify")->isEnabled());
        EditorFixture::Choose(f.list("tbSoundType"), "VOXTRAK");
        QVERIFY(!f.button("cmdModify")->isEnabled());
        EditorFixture::Choose(f.list("tbControlType"), "CORVANE");
        QVERIFY(f.button("cmdModify")->isEnabled());
        EditorFixture::Choose(f.list("tbControlType"), "VRAX");
        QVERIFY(!f.button("cmdModify")->isEnabled());
    }

    void questionBeforeAnotherEngine_data()
    {
        QTest::addColumn<bool>("answerYes");
        QTest::newRow("yes: go on, lose the changes") << true;
        QTest::newRow("no: keep them") << false;
    }
    void questionBeforeAnotherEngine()
    {
        QFETCH(bool, answerYes);
        EditorFixture f;
        Fill(f);
        f.Loaded(RecordKind::Engine);
        // The typed X lands after BRAVO, giving BRAVOX, and makes engine 2 count as changed.
        QTest::keyClicks(f.edit("tbEngineName"), "X");
        f.answerYes = answerYes;
        // Moving the bar up from 2 would show engine 5, so the question comes first.
        f.w<QScrollBar>("scrollEngineNum")->setValue(3);

        QCOMPARE(f.questions.size(), 1);
        QCOMPARE(f.questions[0].title, QStringLiteral("Warning"));
        QCOMPARE(f.questions[0].icon, MsgIcon::Question);
        // Line breaks in the question are carriage returns.
        QCOMPARE(f.questions[0].text,
                 QStringLiteral("Engine #2 data has been modified, but has not been\rsaved to the base.  "
                                "Do you want to continue, which\rwill result in losing these changes?"));
        if (answerYes) {
            // Yes drops the typed X and shows engine 5 as read.
            QCOMPARE(f.state.currentEngine, 5);
            QCOMPARE(f.edit("tbEngineName")->text(), QStringLiteral("CHARLIE"));
            QVERIFY(!f.button("cmdModify")->isEnabled());
        } else {
            QCOMPARE(f.state.currentEngine, 2);
            // No keeps the typed name and puts the number box and the bar back on 2.
            QCOMPARE(f.edit("tbEngineName")->text(), QStringLiteral("BRAVOX"));
            QCOMPARE(f.edit("tbEngineNum")->text(), QStringLiteral("2"));
            QCOMPARE(f.w<QScrollBar>("scrollEngineNum")->value(), 2);
            QVERIFY(f.button("cmdModify")->isEnabled());
            QCOMPARE(f.questions.size(), 1); // putting the number back asks nothing
        }
        // The quit path's question is the same one.
        f.questions.clear();
        // After Yes nothing is pending, so no question is asked and the result is false; after No
        // the change is still pending, the question is asked again and No gives true.
        QCOMPARE(f.editors().CheckForCancel(), !answerYes && true);
        QCOMPARE(f.questions.size(), answerYes ? 0 : 1);
    }

    void questionStopsTheScrollBarStepping()
    {
        // The question box takes the mouse while the bar's arrow is held: the
        // bar must not go on stepping (and asking) once the box is answered.
        EditorFixture f;
        Fill(f);
        f.frm->SetTab(1);
        f.w<QCheckBox>("chkScanValidOnly")->setChecked(false);
        f.Loaded(RecordKind::Engine);
        QTest::keyClicks(f.edit("tbEngineName"), "X");
        f.answerYes = false;
        QScrollBar *bar = f.w<QScrollBar>("scrollEngineNum");
        // Presses near the bar's right end and holds it there, so it steps up from engine 1 and
        // the question comes at once.
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() - 4, bar->height() / 2));
        QCOMPARE(f.questions.size(), 1);
        // Had the press still counted after the No, the repeat would have stepped again and asked
        // a second question.
        QTest::qWait(800); // longer than the bar's first repeat delay
        QCOMPARE(f.questions.size(), 1);
        // The No keeps engine 1 shown and the bar on 1.
        QCOMPARE(bar->value(), 1);
        QCOMPARE(f.state.currentEngine, 1);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() - 4, bar->height() / 2));
    }

    void tabSwitchKeepsTypedChanges()
    {
        EditorFixture f;
        Fill(f);
        f.Loaded(RecordKind::Engine);
        QTest::keyClicks(f.edit("tbEngineName"), "X");
        // A reload while changes are pending keeps the typed text and its change flag.
        f.editors().LoadRecord(RecordKind::Engine);
        QCOMPARE(f.edit("tbEngineName")->text(), QStringLiteral("BRAVOX"));
        QVERIFY(f.button("cmdModify")->isEnabled());
        // Removing the X leaves nothing pending, so the next reload decodes the new bytes.
        QTest::keyClick(f.edit("tbEngineName"), Qt::Key_Backspace);
        f.PutText(f.Address(RecordKind::Engine, 2) + 30, "BRAVO NEW");
        f.editors().LoadRecord(RecordKind::Engine);
        QCOMPARE(f.edit("tbEngineName")->text(), QStringLiteral("BRAVO NEW"));
    }

    void writeResultShowsTheRecordAgain()
    {
        EditorFixture f;
        Fill(f);
        f.Loaded(RecordKind::Engine);
        f.PutText(f.Address(RecordKind::Engine, 2) + 30, "SAVED");
        // A failed read-all keeps what is shown even though the bytes have changed underneath it.
        f.editors().ReadAllResult(RecordKind::Engine, false);
        QCOMPARE(f.edit("tbEngineName")->text(), QStringLiteral("BRAVO"));
        // A successful read-all shows the record again from the new bytes.
        f.editors().ReadAllResult(RecordKind::Engine, true);
        QCOMPARE(f.edit("tbEngineName")->text(), QStringLiteral("SAVED"));
    }
};

// Builds the application object and runs each private slot as a test.
QTEST_MAIN(TestEngineTab)
#include "tst_engineTab.moc"
