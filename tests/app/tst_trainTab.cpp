// SPDX-License-Identifier: GPL-3.0-or-later
// The Train Data tab with its real controls: decoding a train with its
// units, the engine information of a unit (also when the engines have not
// been read yet), and the train's touch-screen keys and change tracking.

#include "EditorFixture.h"
#include "TouchScreenKeys.h"
#include "TrainTab.h"
#include "TrainUnitArt.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

// Engines 4 (steam), 7 (diesel, control code 7), 12 (ACELA). Trains 1 (three
// units), 2 (no units), 6 (one unit in slot 9).
void Fill(EditorFixture &f)
{
    // Each record gets a name, a road number and three type codes; the tests below read engine 4's
    // codes 1, 2 as "Steam" and "Corvane", and engine 12's codes 8, 1 as "ACELA" and "VRAX".
    f.PutEngine(4, {"DUNMORE PACIFIC", "2824", 1, 2, 3});
    f.PutEngine(7, {"BLACKWATER SD40", "5360", 0, 7, 2});
    f.PutEngine(12, {"ACELA", "2026", 8, 1, 2});
    // Linking makes the engines active in this order, which is also the order train 1's units list
    // them in.
    f.Link(RecordKind::Engine, {7, 4, 12});
    // Train 1's codes 0, 2, 2 come back as DIESEL, CORVANE and VOXTRAK 5, and its touch-screen
    // values give the "Ground Lights" and "RULE 17" choices checked later.
    f.PutEngine(RecordKind::Train, 1, {"COAL DRAG", "2200", 0, 2, 2, {6, 32, 7, 33}});
    // Each unit is a pair of flags and engine number; 0x12 on engine 4 decides the picture checked
    // for button 14.
    f.PutUnits(1, {{0x00, 7}, {0x12, 4}, {0x04, 12}});
    // Loco code 7 and control code 9 have no text, so the type labels stay empty for this train.
    f.PutEngine(RecordKind::Train, 2, {"EMPTY", "", 7, 9, 9});
    f.PutEngine(RecordKind::Train, 6, {"LOCAL", "0007", 1, 2, 3});
    // Units start 110 bytes into a train record and take two bytes each, so slot 9 sits at 110 +
    // 18 = 128; this writes flags 0x01 and engine 4 there directly.
    f.Put(f.Address(RecordKind::Train, 6) + 110 + 2 * 9, {0x01, 4});
    f.Link(RecordKind::Train, {1, 6, 2});
}

// The tab has sixteen unit buttons, numbered 0 to 15.
QToolButton *Unit(EditorFixture &f, int i)
{
    return f.w<QToolButton>(QStringLiteral("cmdTrEngine_%1").arg(i));
}

QLabel *Label(EditorFixture &f, const char *name)
{
    return f.w<QLabel>(QLatin1String(name));
}

} // namespace

class TestTrainTab : public QObject {
    Q_OBJECT
private slots:
    void decodesTheTrainAndItsUnits()
    {
        EditorFixture f;
        Fill(f);
        // The visibility checks below need the train tab in front; without it the unit buttons and
        // labels would not report as visible.
        f.frm->SetTab(2);
        // Engines are loaded before trains so the units can get their pictures and engine texts.
        f.Loaded(RecordKind::Engine);
        f.Loaded(RecordKind::Train);
        QCOMPARE(f.state.currentTrain, 1);
        QCOMPARE(f.w<QGroupBox>("frmTrainData")->title(), QStringLiteral("Train #1 Data:"));
        QCOMPARE(f.edit("tbTrainName")->text(), QStringLiteral("COAL DRAG"));
        QCOMPARE(f.edit("tbTrainRoadNum")->text(), QStringLiteral("2200"));
        QCOMPARE(Label(f, "lblTrainLocoType")->text(), QStringLiteral("DIESEL"));
        QCOMPARE(Label(f, "lblTrainControlType")->text(), QStringLiteral("CORVANE"));
        QCOMPARE(Label(f, "lblTrainSoundType")->text(), QStringLiteral("VOXTRAK 5"));
        QCOMPARE(f.list("cbTrainTSDBLeft")->currentText(), QStringLiteral("Ground Lights"));
        QCOMPARE(f.list("cbTrainTSDBRight")->currentText(), QStringLiteral("RULE 17"));
        // With "Ground Lights" chosen, key 12 shows icon 7; choosing "MARS Lights" later turns it
        // to 9.
        QCOMPARE(TouchScreenKeys::KeyIcon(f.w<QPushButton>("cmdTrainControlKey_12")), 7);

        // Three units on the last three buttons, in slot order.
        for (int i = 0; i < 13; ++i)
            QVERIFY(!Unit(f, i)->isVisible());
        const QStringList engines{"7", "4", "12"};
        // Units fill the buttons from the end: three units take buttons 13, 14 and 15.
        for (int i = 13; i < 16; ++i) {
            QToolButton *b = Unit(f, i);
            QVERIFY(b->isVisible());
            QVERIFY(b->isEnabled());
            QCOMPARE(b->text(), engines[i - 13]);
            QCOMPARE(b->palette().color(QPalette::Button), ControlLook::LightYellow());
            QVERIFY(!b->icon().isNull());
        }
        // Unit pictures by flags and loco type: steam engine 4 with flags 0x12.
        const QImage shown = Unit(f, 14)->icon().pixmap(QSize(48, 28)).toImage();
        // The expected picture index for steam engine 4 with flags 0x12 works out to 2 + 4 + 3 +
        // 16 = 25.
        QCOMPARE(shown, TrainUnitArt::Icon(2 + 4 * 1 + 3 + 16).pixmap(QSize(48, 28)).toImage());
        QVERIFY(Label(f, "lblClickOnTrain")->isVisible());
        QCOMPARE(f.w<QGroupBox>("frmEngineInfo")->title(), QStringLiteral("Engine info:"));
        QVERIFY(!Label(f, "lblTrEngineName")->isVisible());
        // Nothing has been edited yet, so there is nothing to save.
        QVERIFY(!f.button("cmdModifyTrain")->isEnabled());

        // A train without units: no buttons, no hint; type codes without an
        // entry show nothing, and the icon lists follow the loco type label.
        f.edit("tbTrainNum")->setText("2");
        for (int i = 0; i < 16; ++i)
            QVERIFY(!Unit(f, i)->isVisible());
        QVERIFY(!Label(f, "lblClickOnTrain")->isVisible());
        QVERIFY(Label(f, "lblTrainLocoType")->text().isEmpty());
        QVERIFY(Label(f, "lblTrainControlType")->text().isEmpty());
        // With the loco type label empty, the icon lists cannot be used.
        QVERIFY(!f.list("cbTrainTSDBLeft")->isEnabled());

        // One unit in slot 9 still sits on the last button.
        f.edit("tbTrainNum")->setText("6");
        // A single unit in slot 9 is still drawn on the last button, not the tenth.
        QVERIFY(Unit(f, 15)->isVisible());
        QCOMPARE(Unit(f, 15)->text(), QStringLiteral("4"));
        QVERIFY(!Unit(f, 14)->isVisible());
        QVERIFY(f.list("cbTrainTSDBLeft")->isEnabled());
    }

    void unitShowsItsEngine_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QStringList>("info"); // caption, name, road, loco, control
        // Button 14 holds the second unit, engine 4; button 13 holds engine 7 and button 15 holds
        // engine 12.
        QTest::newRow("steam") << 14
                               << QStringList{"Engine 4 info:", "DUNMORE PACIFIC", "2824", "Steam", "Corvane"};
        // Engine 7's control code 7 has no text of its own and shows as "Undefined".
        QTest::newRow("control without a text") << 13
                                                << QStringList{"Engine 7 info:", "BLACKWATER SD40", "5360", "Diesel",
                                                               "Undefined"};
        QTest::newRow("acela") << 15 << QStringList{"Engine 12 info:", "ACELA", "2026", "ACELA", "VRAX"};
    }
    void unitShowsItsEngine()
    {
        QFETCH(int, button);
        QFETCH(QStringList, info);
        EditorFixture f;
        Fill(f);
        f.frm->SetTab(2);
        f.Loaded(RecordKind::Engine);
        f.Loaded(RecordKind::Train);
        QTest::mouseClick(Unit(f, button), Qt::LeftButton);
        QCOMPARE(f.w<QGroupBox>("frmEngineInfo")->title(), info[0]);
        QCOMPARE(Label(f, "lblTrEngineName")->text(), info[1]);
        QCOMPARE(Label(f, "lblTrRoadNum")->text(), info[2]);
        QCOMPARE(Label(f, "lblTrLocoType")->text(), info[3]);
        QCOMPARE(Label(f, "lblTrControlType")->text(), info[4]);
        for (int i = 0; i < 4; ++i)
            QVERIFY(Label(f, qPrintable(QStringLiteral("lblEngInfo_%1").arg(i)))->isVisible());
        QVERIFY(Label(f, "lblTrEngineName")->isVisible());
        QVERIFY(!Label(f, "lblClickOnTrain")->isVisible());
        // The engines were loaded already, so the click must not start a read.
        QVERIFY(f.loads.isEmpty());
    }

    void unitBeforeTheEnginesWereRead()
    {
        EditorFixture f;
        Fill(f);
        f.frm->SetTab(2);
        f.Loaded(RecordKind::Train);
        // Without engine data the units have no pictures yet.
        QVERIFY(Unit(f, 14)->icon().isNull());
        // The load the click starts finishes at once, as the sequencer's
        // end of a load would.
        f.onLoad = [&f](RecordKind kind) { f.Loaded(kind); };
        QTest::mouseClick(Unit(f, 14), Qt::LeftButton);
        // The click asks for exactly one read, of the engines.
        QCOMPARE(f.loads, QList<RecordKind>{RecordKind::Engine});
        QCOMPARE(f.w<QGroupBox>("frmEngineInfo")->title(), QStringLiteral("Engine 4 info:"));
        QCOMPARE(Label(f, "lblTrEngineName")->text(), QStringLiteral("DUNMORE PACIFIC"));
        QVERIFY(!Unit(f, 14)->icon().isNull());
        // Once the engine info is shown, the request to show the unit's engine is dropped.
        QVERIFY(!f.editors().editorState().pendingUnit.set);
    }

    void failedEngineReadLeavesTheRequestForTheEngineTab()
    {
        EditorFixture f;
        Fill(f);
        f.Loaded(RecordKind::Train);
        // The read ends in failure, so the engine info cannot be filled.
        f.onLoad = [&f](RecordKind kind) { f.Loaded(kind, false); };
        QTest::mouseClick(Unit(f, 13), Qt::LeftButton);
        // The request stays pending after the failure, for the Engine tab to take up.
        QVERIFY(f.editors().editorState().pendingUnit.set);
        QCOMPARE(f.w<QGroupBox>("frmEngineInfo")->title(), QStringLiteral("Engine info:"));
        f.editors().ClearEngineShowRequest();
        QVERIFY(!f.editors().editorState().pendingUnit.set);
    }

    void changeTrackingAndQuestion()
    {
        EditorFixture f;
        Fill(f);
        f.Loaded(RecordKind::Engine);
        f.Loaded(RecordKind::Train);
        EditorFixture::Choose(f.list("cbTrainTSDBLeft"), "MARS Lights");
        // Choosing "MARS Lights" changes keys 9 and 12, and marks the train as modified.
        QCOMPARE(TouchScreenKeys::KeyIcon(f.w<QPushButton>("cmdTrainControlKey_9")), 8);
        QCOMPARE(TouchScreenKeys::KeyIcon(f.w<QPushButton>("cmdTrainControlKey_12")), 9);
        QVERIFY(f.button("cmdModifyTrain")->isEnabled());
        // The engine tab's keys are not the train's.
        QCOMPARE(TouchScreenKeys::KeyIcon(f.w<QPushButton>("cmdControlKey_9")), 255);
        EditorFixture::Choose(f.list("cbTrainTSDBLeft"), "Ground Lights");
        // Going back to the stored choice clears the modified state, so tracking compares against
        // the record rather than noting any edit.
        QVERIFY(!f.button("cmdModifyTrain")->isEnabled());

        QTest::keyClicks(f.edit("tbTrainName"), "s");
        QCOMPARE(f.edit("tbTrainName")->text(), QStringLiteral("COAL DRAGS"));
        QVERIFY(f.button("cmdModifyTrain")->isEnabled());
        // Refusing the question must keep train 1 and the edit, and put the number box back to 1.
        f.answerYes = false;
        f.edit("tbTrainNum")->setText("6");
        QCOMPARE(f.questions.size(), 1);
        QVERIFY(f.questions[0].text.startsWith(QStringLiteral("Train #1 data has been modified")));
        QCOMPARE(f.state.currentTrain, 1);
        QCOMPARE(f.edit("tbTrainNum")->text(), QStringLiteral("1"));
        // While the edit is kept and the answer is still no, CheckForTrainCancel reports true.
        QVERIFY(f.editors().CheckForTrainCancel());
        f.answerYes = true;
        // Agreeing this time lets the switch through, and the edit is dropped with it.
        f.edit("tbTrainNum")->setText("6");
        QCOMPARE(f.state.currentTrain, 6);
        QVERIFY(!f.button("cmdModifyTrain")->isEnabled());
    }

    void quitAsksBothEditors_data()
    {
        QTest::addColumn<bool>("answerYes");
        QTest::newRow("yes to both: the program ends") << true;
        QTest::newRow("no: it keeps running") << false;
    }
    void quitAsksBothEditors()
    {
        QFETCH(bool, answerYes);
        EditorFixture f;
        Fill(f);
        f.Loaded(RecordKind::Engine);
        f.Loaded(RecordKind::Train);
        // Typing into both editors leaves both the engine and the train modified.
        QTest::keyClicks(f.edit("tbEngineName"), "X");
        QTest::keyClicks(f.edit("tbTrainName"), "X");
        f.answerYes = answerYes;
        f.frm->mnuFilExit_Click();
        // The quit runs after the fixture clock moves on; the engine is asked about before the
        // train, and the program ends only when every answer is yes.
        f.clock.advance(20);
        QCOMPARE(f.questions.size(), 2);
        QVERIFY(f.questions[0].text.startsWith(QStringLiteral("Engine #4 data")));
        QVERIFY(f.questions[1].text.startsWith(QStringLiteral("Train #1 data")));
        QCOMPARE(f.ends, answerYes ? 1 : 0);
    }

    void showActiveTrainsCleared()
    {
        EditorFixture f;
        Fill(f);
        // Linking 6 before 2 shows the tab opens on train 2, not on the first one linked.
        f.Link(RecordKind::Train, {6, 2}); // train 1 is no longer active
        f.Loaded(RecordKind::Train);
        QCOMPARE(f.state.currentTrain, 2);
        // With the active-only scan off, the reload opens on train 1 again even though it is no
        // longer linked.
        f.w<QCheckBox>("chkTrainScanValidOnly")->setChecked(false);
        f.Loaded(RecordKind::Train);
        QCOMPARE(f.state.currentTrain, 1);
        QCOMPARE(f.w<QGroupBox>("frmTrainData")->title(), QStringLiteral("Train #1 Data:"));
    }
};

// The tests drive real widgets, so a full GUI application is needed rather than the guiless one
// the screenshot test uses.
QTEST_MAIN(TestTrainTab)
#include "tst_trainTab.moc"
