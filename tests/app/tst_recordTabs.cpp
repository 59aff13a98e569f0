// SPDX-License-Identifier: GPL-3.0-or-later
// The accessory, switch, route and base tabs with their real controls, and
// what every tab shares: change detection turning its save button on and
// off, and the question before unsaved changes are lost.

#include "EditorFixture.h"
#include "RouteArt.h"
#include "RouteTab.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

namespace {

// Writes the sample records straight into the fixture's image before any tab loads them, so each
// test starts from the same data. The offsets are the ones the tests read back: +30 and +62 are
// what tbAccName and tbAccRoadNum show, and +4 and +36 are the switch name and its second string.
void Fill(EditorFixture &f)
{
    // Engines and trains for the kinds that have them.
    f.PutEngine(1, {"GP9", "0716"});
    f.Link(RecordKind::Engine, {1});
    // Trains are filled through the same PutEngine helper as engines, given the kind explicitly,
    // so tbTrainName and tbTrainRoadNum have text for the change-detection rows.
    f.PutEngine(RecordKind::Train, 1, {"MAIL", "0101"});
    f.Link(RecordKind::Train, {1});
    // Accessories 1 and 2; accessory 2 without a road number.
    f.PutText(f.Address(RecordKind::Acc, 1) + 30, "CROSSING GATE");
    f.PutText(f.Address(RecordKind::Acc, 1) + 62, "0002");
    f.PutText(f.Address(RecordKind::Acc, 2) + 30, "WATER TOWER");
    f.Put(f.Address(RecordKind::Acc, 2) + 62, {0});
    // Switch 1 with its second string.
    f.PutText(f.Address(RecordKind::Switch, 1) + 4, "YARD LEAD");
    f.PutText(f.Address(RecordKind::Switch, 1) + 36, "A2");
    // Route 1: components 0/3, 3/12, 2/7; route 4: one component; 2, 3 empty.
    const int r1 = f.Address(RecordKind::Route, 1);
    f.PutText(r1 + 4, "YARD ENTRY");
    // The six bytes are (type, number) pairs; routeComponents expects captions 3, 12, 7 and types
    // 0, 3, 2 from them, in this order.
    f.Put(r1 + 96, {0, 3, 3, 12, 2, 7});
    const int r4 = f.Address(RecordKind::Route, 4);
    f.PutText(r4 + 4, "SPUR");
    // One pair gives route 4 its single component, caption 10; routes 2 and 3 are left empty so
    // the "active only" scroll has something to skip.
    f.Put(r4 + 96, {1, 10});
    // The base: revision 1.6, throw rate code 3 (0.50 s).
    const int b = f.Address(RecordKind::Base, 0);
    // Bytes b+4 and b+5 show as " V1.6" and b+6 is the throw rate code; baseRecord overwrites b+6
    // for each data row after this call.
    f.Put(b + 4, {1, 6, 3});
    f.PutText(b + 8, "RIVERBEND");
}

// Looks up the route tab's component button by object name, so index i follows the order shown on
// the tab.
QToolButton *RouteButton(EditorFixture &f, int i)
{
    return f.w<QToolButton>(QStringLiteral("cmdRtEngine_%1").arg(i));
}

} // namespace

// Each slot builds its own EditorFixture and calls Fill, so no state carries over from one test to
// the next.
class TestRecordTabs : public QObject {
    Q_OBJECT
private slots:
    void accessoryAndSwitch()
    {
        EditorFixture f;
        Fill(f);
        f.Loaded(RecordKind::Acc);
        QCOMPARE(f.state.currentAcc, 1);
        QCOMPARE(f.w<QGroupBox>("frmAccData")->title(), QStringLiteral("Accessory #1 Data:"));
        QCOMPARE(f.edit("tbAccName")->text(), QStringLiteral("CROSSING GATE"));
        QCOMPARE(f.edit("tbAccRoadNum")->text(), QStringLiteral("0002"));
        // Moving the scroll bar alone switches the record: the number box and every field follow
        // it to accessory 2.
        f.w<QScrollBar>("scrollAccNum")->setValue(2);
        QCOMPARE(f.edit("tbAccNum")->text(), QStringLiteral("2"));
        QCOMPARE(f.edit("tbAccName")->text(), QStringLiteral("WATER TOWER"));
        QVERIFY(f.edit("tbAccRoadNum")->text().isEmpty());

        f.Loaded(RecordKind::Switch);
        QCOMPARE(f.w<QGroupBox>("frmSwitchData")->title(), QStringLiteral("Switch #1 Data:"));
        QCOMPARE(f.edit("tbSwitchName")->text(), QStringLiteral("YARD LEAD"));
        // The second string has no field of its own, so it is checked in the editor state.
        QCOMPARE(f.editors().editorState().sw.secondString, QStringLiteral("A2"));
        QVERIFY(!f.button("cmdModifySwitch")->isEnabled());
    }

    void routeComponents()
    {
        EditorFixture f;
        Fill(f);
        // isVisible is true only for widgets on the current page, so the route tab is made current
        // before any button's visibility is checked.
        f.frm->SetTab(5);
        f.Loaded(RecordKind::Route);
        QCOMPARE(f.w<QGroupBox>("frmRouteData")->title(), QStringLiteral("Route #1 Data:"));
        QCOMPARE(f.edit("tbRouteName")->text(), QStringLiteral("YARD ENTRY"));
        const QStringList captions{"3", "12", "7"};
        const QList<int> types{0, 3, 2};
        for (int i = 0; i < 3; ++i) {
            QToolButton *b = RouteButton(f, i);
            QVERIFY(b->isVisible() && b->isEnabled());
            QCOMPARE(b->text(), captions[i]);
            // The tag carries the component type and the icon is RouteArt::Icon(type + 2); for
            // example, type 3 on button 1 gives icon 5.
            QCOMPARE(ControlLook::TagValue(b), types[i]);
            QCOMPARE(b->palette().color(QPalette::Button), ControlLook::LightYellow());
            QCOMPARE(b->icon().pixmap(QSize(40, 28)).toImage(),
                     RouteArt::Icon(types[i] + 2).pixmap(QSize(40, 28)).toImage());
        }
        // The add button follows; the rest stay hidden.
        QVERIFY(RouteButton(f, 3)->isVisible());
        QVERIFY(RouteButton(f, 3)->text().isEmpty());
        // The add button is the blank one after the last component: tag 255, icon 6, no caption.
        QCOMPARE(ControlLook::TagValue(RouteButton(f, 3)), 255);
        QCOMPARE(RouteButton(f, 3)->icon().pixmap(QSize(40, 28)).toImage(),
                 RouteArt::Icon(6).pixmap(QSize(40, 28)).toImage());
        QVERIFY(!RouteButton(f, 4)->isVisible());
        QVERIFY(!f.button("cmdModifyRoute")->isEnabled());

        // What the route editor will do to a button shows as a change.
        RouteButton(f, 1)->setText(QStringLiteral("13"));
        f.editors().route().CheckForRouteChanges();
        QCOMPARE(RouteButton(f, 1)->palette().color(QPalette::Button), ControlLook::LightRed());
        QVERIFY(f.button("cmdModifyRoute")->isEnabled());
        RouteButton(f, 1)->setText(QStringLiteral("12"));
        f.editors().route().CheckForRouteChanges();
        QCOMPARE(RouteButton(f, 1)->palette().color(QPalette::Button), ControlLook::LightYellow());
        QVERIFY(!f.button("cmdModifyRoute")->isEnabled());

        // "Show active routes only" starts cleared; checked, the bar skips
        // routes without components.
        QCheckBox *activeOnly = f.w<QCheckBox>("chkRouteScanValidOnly");
        QVERIFY(!activeOnly->isChecked());
        activeOnly->setChecked(true);
        // With "active only" checked, value 2 lands on route 4 and not route 2, because routes 2
        // and 3 have no components.
        f.w<QScrollBar>("scrollRouteNum")->setValue(2);
        QCOMPARE(f.state.currentRoute, 4);
        QCOMPARE(RouteButton(f, 0)->text(), QStringLiteral("10"));
        QVERIFY(RouteButton(f, 1)->isVisible()); // the add button
    }

    void baseRecord_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("shown");
        // Expected combo text per stored code; codes 0 and 12 show no entry at all.
        QTest::newRow("code 9") << 9 << "2.00";
        QTest::newRow("code 1") << 1 << "0.00";
        QTest::newRow("code 0") << 0 << "";
        QTest::newRow("code 12") << 12 << "";
    }
    void baseRecord()
    {
        QFETCH(int, code);
        QFETCH(QString, shown);
        EditorFixture f;
        Fill(f);
        // Overwrites the code Fill wrote (3) before the load, so the combo is filled from the
        // row's code.
        f.Put(f.Address(RecordKind::Base, 0) + 6, {code});
        f.Loaded(RecordKind::Base);
        QCOMPARE(f.w<QGroupBox>("frmBaseData")->title(), QStringLiteral("Base Data:"));
        QCOMPARE(f.edit("tbBaseName")->text(), QStringLiteral("RIVERBEND"));
        QCOMPARE(f.w<QLabel>("lblBaseRevision")->text(), QStringLiteral(" V1.6"));
        QCOMPARE(f.list("tbRouteThrowRate")->currentText(), shown);
        QVERIFY(!f.button("cmdModifyBase")->isEnabled());
        // 1.25 differs from every row's shown value, so each row sees Save turn on.
        EditorFixture::Choose(f.list("tbRouteThrowRate"), "1.25");
        QVERIFY(f.button("cmdModifyBase")->isEnabled());
        QCOMPARE(f.list("tbRouteThrowRate")->palette().color(QPalette::Base), ControlLook::Changed());
        // An empty shown value cannot be chosen back, so the reverse check runs only for rows 9
        // and 1.
        if (!shown.isEmpty()) {
            EditorFixture::Choose(f.list("tbRouteThrowRate"), shown);
            QVERIFY(!f.button("cmdModifyBase")->isEnabled());
        }
    }

    void notReadShowsNoData_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("retry");
        // Rows pair each kind with its tab index (3 to 6) and the object names of its no-data
        // frame, label and retry button.
        QTest::newRow("acc") << int(RecordKind::Acc) << 3 << "frmNoAccDataAvailable" << "lblNoAccDataAvailable"
                             << "cmdReloadAccData";
        QTest::newRow("switch") << int(RecordKind::Switch) << 4 << "frmNoSwitchDataAvailable"
                                << "lblNoSwitchDataAvailable" << "cmdReloadSwitchData";
        QTest::newRow("route") << int(RecordKind::Route) << 5 << "frmNoRouteDataAvailable"
                               << "lblNoRouteDataAvailable" << "cmdReloadRouteData";
        QTest::newRow("base") << int(RecordKind::Base) << 6 << "frmNoBaseDataAvailable" << "lblNoBaseDataAvailable"
                              << "cmdReloadBaseData";
    }
    void notReadShowsNoData()
    {
        QFETCH(int, kind);
        QFETCH(int, tab);
        QFETCH(QString, frame);
        QFETCH(QString, label);
        QFETCH(QString, retry);
        EditorFixture f;
        Fill(f);
        f.frm->SetTab(tab);
        // The loading popup hides label and button; a failed load brings them back.
        f.w(label)->hide();
        f.w(retry)->hide();
        f.Loaded(RecordKind(kind), false);
        QVERIFY(f.w(frame)->isVisible());
        QVERIFY(f.w(frame)->autoFillBackground()); // nothing of the record shows through
        QVERIFY(f.w(label)->isVisible());
        QVERIFY(f.w(retry)->isVisible());
        // A later successful load of the same kind takes the no-data frame away.
        f.Loaded(RecordKind(kind), true);
        QVERIFY(!f.w(frame)->isVisible());
    }

    // Every kind: a change enables the save button and paints the field, and
    // undoing it by hand disables the button again.
    void changeDetectionOnAndOff_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("save");
        QTest::newRow("engine name") << int(RecordKind::Engine) << "tbEngineName" << "cmdModify";
        QTest::newRow("engine road") << int(RecordKind::Engine) << "tbRoadNum" << "cmdModify";
        QTest::newRow("train name") << int(RecordKind::Train) << "tbTrainName" << "cmdModifyTrain";
        QTest::newRow("train road") << int(RecordKind::Train) << "tbTrainRoadNum" << "cmdModifyTrain";
        QTest::newRow("acc name") << int(RecordKind::Acc) << "tbAccName" << "cmdModifyAcc";
        QTest::newRow("acc road") << int(RecordKind::Acc) << "tbAccRoadNum" << "cmdModifyAcc";
        QTest::newRow("switch name") << int(RecordKind::Switch) << "tbSwitchName" << "cmdModifySwitch";
        QTest::newRow("route name") << int(RecordKind::Route) << "tbRouteName" << "cmdModifyRoute";
        QTest::newRow("base name") << int(RecordKind::Base) << "tbBaseName" << "cmdModifyBase";
    }
    void changeDetectionOnAndOff()
    {
        QFETCH(int, kind);
        QFETCH(QString, box);
        QFETCH(QString, save);
        EditorFixture f;
        Fill(f);
        f.Loaded(RecordKind(kind));
        QLineEdit *field = f.edit(box);
        QVERIFY(!f.button(save)->isEnabled());
        // The last character is kept so the same text can be typed back; every row uses a field
        // that Fill made non-empty.
        const QString last = field->text().right(1);
        field->end(false);
        QTest::keyClick(field, Qt::Key_Backspace);
        QVERIFY(f.button(save)->isEnabled());
        QCOMPARE(EditorFixture::Background(field), ControlLook::Changed());
        // Typing the character back restores the loaded text, and detection must then report no
        // change even though the field was edited twice.
        QTest::keyClicks(field, last);
        QVERIFY(!f.button(save)->isEnabled());
        QVERIFY(EditorFixture::Plain(field));
    }

    void questionOnRecordChange_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("answerYes");
        for (bool yes : {true, false}) {
            const char *answer = yes ? "yes" : "no";
            QTest::addRow("acc, %s", answer) << int(RecordKind::Acc) << "tbAccName" << "tbAccNum" << "Acc" << yes;
            QTest::addRow("switch, %s", answer) << int(RecordKind::Switch) << "tbSwitchName" << "tbSwitchNum" << "Switch" << yes;
            QTest::addRow("route, %s", answer) << int(RecordKind::Route) << "tbRouteName" << "tbRouteNum" << "Route" << yes;
        }
    }
    void questionOnRecordChange()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(QString, word);
        QFETCH(bool, answerYes);
        EditorFixture f;
        Fill(f);
        f.Loaded(RecordKind(kind));
        // One typed letter makes the record count as changed before the number box asks for
        // another record.
        QTest::keyClicks(f.edit(name), "Q");
        const QString typed = f.edit(name)->text();
        f.answerYes = answerYes;
        // Retyping the number box is what raises the question; exactly one question must come,
        // worded with the kind and record 1.
        EditorFixture::Retype(f.edit(number), "2");
        QCOMPARE(f.questions.size(), 1);
        QCOMPARE(f.questions[0].text,
                 word + QStringLiteral(" #1 data has been modified, but has not been\rsaved to the base.  "
                                       "Do you want to continue, which\rwill result in losing these changes?"));
        if (answerYes) {
            // Yes moves to record 2 and the typed name is dropped.
            QCOMPARE(f.edit(number)->text(), QStringLiteral("2"));
            QVERIFY(f.edit(name)->text() != typed);
        } else {
            // No puts the number box back to 1 and keeps the typed name.
            QCOMPARE(f.edit(number)->text(), QStringLiteral("1"));
            QCOMPARE(f.edit(name)->text(), typed);
        }
    }

    void baseAsksNoQuestion()
    {
        EditorFixture f;
        Fill(f);
        f.Loaded(RecordKind::Base);
        // A second Loaded of the base with an unsaved edit raises no question and shows the base
        // name again, dropping the typed X.
        QTest::keyClicks(f.edit("tbBaseName"), "X");
        f.Loaded(RecordKind::Base);
        QVERIFY(f.questions.isEmpty());
        QCOMPARE(f.edit("tbBaseName")->text(), QStringLiteral("RIVERBEND"));
    }
};

// QTEST_MAIN provides main(), which runs every private slot, with each _data slot supplying rows
// to the slot of the same name.
QTEST_MAIN(TestRecordTabs)
#include "tst_recordTabs.moc"
