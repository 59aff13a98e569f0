// SPDX-License-Identifier: GPL-3.0-or-later
// The order of events around a save, in the real program: the window joined
// to the serial action stack and the simulated base. Whatever the user does
// while a write runs, and whatever the line does to it, the base ends up
// holding exactly what the user saved, once, in the record the user chose,
// or nothing; the engine list in the base stays one chain from head to tail;
// and after every write the image holds what the base holds, so that no
// abandoned change rides along with a later save.

#include "WiredEditors.h"

#include "ActionStack.h"
#include "InputRules.h"
#include "RecordEditors.h"
#include "RecordMap.h"
#include "RouteTab.h"
#include "EngineTab.h"
#include "SerialActionEngine.h"
#include "frmEditRoute.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QRadioButton>
#include <QTest>
#include <set>

using namespace RecordMap;

namespace {

constexpr int EngineTabIndex = 1;
constexpr int TrainTabIndex = 2;
constexpr int AccTabIndex = 3;
constexpr int SwitchTabIndex = 4;
constexpr int RouteTabIndex = 5;

const QString CommError = QStringLiteral("Communications error - ");

void Retype(QLineEdit *box, const QString &text)
{
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
}

uint8_t Byte(const QByteArray &db, int address)
{
    return uint8_t(db[address]);
}

// Why the engine list in `db` is not one chain from the head to the tail
// with matching back links and every named engine in it; empty when it is.
QString ChainProblem(const QByteArray &db)
{
    auto link = [&db](int n, int offset) { return int(Byte(db, RecordAddress(RecordKind::Engine, n) + offset)); };
    std::set<int> members;
    int previous = EngineHead;
    int c = link(EngineHead, EngineOffset::Next);
    while (c != EngineTail) {
        if (c < 0 || c >= EditorRecords)
            return QStringLiteral("%1 links to %2").arg(previous).arg(c);
        if (!members.insert(c).second)
            return QStringLiteral("loop at %1").arg(c);
        if (link(c, EngineOffset::Previous) != previous)
            return QStringLiteral("back link of %1 is %2, not %3").arg(c).arg(link(c, EngineOffset::Previous)).arg(previous);
        previous = c;
        c = link(c, EngineOffset::Next);
    }
    if (link(EngineTail, EngineOffset::Previous) != previous)
        return QStringLiteral("tail's back link is %1, not %2").arg(link(EngineTail, EngineOffset::Previous)).arg(previous);
    for (int n = 0; n < EditorRecords; ++n) {
        const int length = Byte(db, RecordAddress(RecordKind::Engine, n) + EngineOffset::NameLength);
        if (length >= 1 && length <= 32 && !members.count(n))
            return QStringLiteral("engine %1 is named but not in the list").arg(n);
    }
    return {};
}

// The first address where the image's engine records differ from the
// base's database memory, or -1 (the image holds what the base holds).
int ImageDiffers(const WiredEditors &e)
{
    const QByteArray db = e.base.database();
    for (int n = 0; n < RecordsPerKind; ++n) {
        const int a = RecordAddress(RecordKind::Engine, n);
        for (int i = a; i < a + BlockSize; ++i) {
            if (e.state.image[size_t(i)] != Byte(db, i))
                return i;
        }
    }
    return -1;
}

QString BaseName(const QByteArray &db, RecordKind kind, int n, int lengthOffset)
{
    const int a = RecordAddress(kind, n) + lengthOffset;
    const int length = Byte(db, a);
    return length > 31 ? QString() : QString::fromLatin1(db.mid(a + 1, length));
}

QString EngineName(const QByteArray &db, int n)
{
    return BaseName(db, RecordKind::Engine, n, EngineOffset::NameLength);
}

QAbstractButton *EditorSave(frmEditRoute *editor)
{
    return editor->findChild<QAbstractButton *>(QStringLiteral("cmdSave"));
}

// Adds a component numbered 0 ("Out left") to the shown route through the
// route editor; the route tab's Save is on afterwards.
void AddRouteComponent(WiredEditors &e)
{
    int add = -1;
    for (int i = 0; i < 16 && add < 0; ++i) {
        auto *b = e.frm->findChild<QAbstractButton *>(QStringLiteral("cmdRtEngine_%1").arg(i));
        if (b->isVisible() && b->text().isEmpty())
            add = i;
    }
    QVERIFY(add > 0);
    QTest::mouseClick(e.frm->findChild<QAbstractButton *>(QStringLiteral("cmdRtEngine_%1").arg(add)), Qt::LeftButton);
    auto *editor = e.frm->findChild<frmEditRoute *>();
    QVERIFY(editor);
    QTest::mouseClick(editor->optType(2), Qt::LeftButton);
    auto *id = editor->findChild<QLineEdit *>(QStringLiteral("tbRouteID"));
    id->selectAll();
    QTest::keyClicks(id, QStringLiteral("0"));
    QTest::mouseClick(EditorSave(editor), Qt::LeftButton);
}

} // namespace

class TestSaveSequences : public QObject {
    Q_OBJECT
private slots:
    // Saves, fails, moves and clears of the engine tab, step by step.
    // Steps: "name TEXT" retypes the shown engine's name; "nack on|off"
    // switches the base's refusal of writes; "save" clicks Save and waits;
    // "save twice" clicks it twice before the write runs; "save fails after
    // K" lets K blocks through, then the base refuses the rest; "clear"
    // is "Clear Engine" answered OK; "move N yes|no" types engine N into
    // the number box and answers the unsaved-changes question.
    void engineSequences_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("expected"); // engine=name in the base, '|' between
        QTest::addColumn<int>("failures");     // failure messages shown
        QTest::addColumn<bool>("reachedNote"); // a failure named records that reached the base

        QTest::newRow("a second click while the write runs")
            << "name AAA FIRST; save twice" << "0=AAA FIRST|1=ASHFORD FREIGHT GP9" << 0 << false;
        QTest::newRow("failed, then the same click saves")
            << "name AAA FIRST; nack on; save; nack off; save" << "0=AAA FIRST" << 1 << false;
        QTest::newRow("failed, moved on losing the changes, another saved")
            << "name AAA FIRST; nack on; save; nack off; move 4 yes; name ZZZ LAST; save"
            << "0=MILLBROOK MIKADO|4=ZZZ LAST" << 1 << false;
        QTest::newRow("failed, kept the changes, saved again")
            << "name AAA FIRST; nack on; save; nack off; move 4 no; save" << "0=AAA FIRST|4=DUNMORE PACIFIC" << 1
            << false;
        QTest::newRow("failed twice, then saved")
            << "name AAA FIRST; nack on; save; save; nack off; save" << "0=AAA FIRST" << 2 << false;
        QTest::newRow("failed after the first block, then saved")
            << "name AAA FIRST; save fails after 1; nack off; save" << "0=AAA FIRST" << 1 << true;
        // Renaming engine 15 rewrites the blocks of 12 (its old
        // predecessor), 15, the head (its new predecessor), 0 and 1, in that
        // order: its own block is the second.
        QTest::newRow("failed after two blocks, moved on, another saved")
            << "move 15 yes; name AAA FIRST; save fails after 2; nack off; move 4 yes; name DUNMORE PACIFIC 2; save"
            << "15=AAA FIRST|4=DUNMORE PACIFIC 2|0=MILLBROOK MIKADO|1=ASHFORD FREIGHT GP9" << 1 << true;
        QTest::newRow("failed after one block, moved on, another saved")
            << "move 15 yes; name AAA FIRST; save fails after 1; nack off; move 4 yes; name DUNMORE PACIFIC 2; save"
            << "15=GRAYMOOR CRANE|4=DUNMORE PACIFIC 2|0=MILLBROOK MIKADO|1=ASHFORD FREIGHT GP9" << 1 << true;
        QTest::newRow("failed after its own block, moved on, another saved")
            << "name AAA FIRST; save fails after 3; nack off; move 4 yes; name DUNMORE PACIFIC 2; save"
            << "0=AAA FIRST|4=DUNMORE PACIFIC 2" << 1 << true;
        QTest::newRow("clear failed, then a rename saved")
            << "nack on; clear; nack off; move 0 yes; name AAA FIRST; save" << "0=AAA FIRST" << 1 << false;
        QTest::newRow("cleared, then another renamed")
            << "clear; name ZED; save" << "0=|1=ZED" << 0 << false;
    }

    void engineSequences()
    {
        QFETCH(QString, steps);
        QFETCH(QString, expected);
        QFETCH(int, failures);
        QFETCH(bool, reachedNote);

        WiredEditors e;
        e.Tab(EngineTabIndex);
        QVERIFY(e.Idle());
        QCOMPARE(e.state.currentEngine, 0);
        auto *save = e.w<QAbstractButton>("cmdModify");
        auto *name = e.w<QLineEdit>("tbEngineName");
        SerialActionEngine &engine = e.wiring->stack().engine();
        // A write that fails between its blocks leaves the base's list half
        // rewritten; the image then holds that list, and the next save that
        // succeeds rewrites every link that differs from the full list.
        bool halfWritten = false;

        for (QString step : steps.split(QLatin1Char(';'))) {
            step = step.trimmed();
            if (step.startsWith(QLatin1String("name "))) {
                Retype(name, step.mid(5));
            } else if (step == QLatin1String("nack on") || step == QLatin1String("nack off")) {
                e.base.faults().writeNack = step.endsWith(QLatin1String("on"));
            } else if (step == QLatin1String("save")) {
                QVERIFY2(save->isEnabled(), qPrintable(step));
                const qsizetype shownBefore = e.messages.size();
                QTest::mouseClick(save, Qt::LeftButton);
                QVERIFY(e.Idle());
                halfWritten &= e.messages.size() != shownBefore;
            } else if (step == QLatin1String("save twice")) {
                QTest::mouseClick(save, Qt::LeftButton);
                QVERIFY(e.state.serialStep >= 2);
                QVERIFY(!save->isEnabled());
                QVERIFY(!e.w<QAbstractButton>("cmdDeleteEngineRecord")->isEnabled());
                QTest::mouseClick(save, Qt::LeftButton);
                // Nor may a click that bypasses the button encode meanwhile.
                e.frm->Editors().engine().cmdModify_Click();
                QVERIFY(e.Idle());
            } else if (step.startsWith(QLatin1String("save fails after "))) {
                const int k = step.mid(17).toInt();
                QTest::mouseClick(save, Qt::LeftButton);
                QVERIFY(e.clock.runUntil([&] { return engine.blocksDone() >= k && e.state.serialStep == 8; }, 600000));
                e.base.faults().writeNack = true;
                QVERIFY(e.Idle());
                halfWritten = true;
            } else if (step == QLatin1String("clear")) {
                QTest::mouseClick(e.w<QAbstractButton>("cmdDeleteEngineRecord"), Qt::LeftButton);
                QVERIFY(e.Idle());
            } else if (step.startsWith(QLatin1String("move "))) {
                const QStringList parts = step.split(QLatin1Char(' '));
                e.answerYes = parts.value(2) == QLatin1String("yes");
                e.w<QLineEdit>("tbEngineNum")->setText(parts.value(1));
                e.answerYes = true;
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
            // After every step: one chain in the base, and the image holds
            // what the base holds.
            if (!halfWritten)
                QCOMPARE(ChainProblem(e.base.database()), QString());
            if (e.state.serialStep <= 1)
                QCOMPARE(ImageDiffers(e), -1);
        }

        const QByteArray db = e.base.database();
        for (const QString &pair : expected.split(QLatin1Char('|'))) {
            const int n = pair.section(QLatin1Char('='), 0, 0).toInt();
            QCOMPARE(EngineName(db, n), pair.section(QLatin1Char('='), 1));
        }
        int shown = 0;
        bool noted = false;
        for (const QString &m : std::as_const(e.messages)) {
            shown += m.startsWith(CommError) ? 1 : 0;
            noted |= m.contains(QStringLiteral("reached the base"));
        }
        QCOMPARE(shown, failures);
        QCOMPARE(noted, reachedNote);
        QCOMPARE(ChainProblem(db), QString());
    }

    // A failed save keeps what was typed (Save can be pressed again) but
    // puts the image back; blocks the base did acknowledge stay, and the
    // failure names their records.
    void partialFailureNamesWhatReachedTheBase()
    {
        WiredEditors e;
        e.Tab(EngineTabIndex);
        QVERIFY(e.Idle());
        const QByteArray before = e.base.database();
        Retype(e.w<QLineEdit>("tbEngineName"), QStringLiteral("AAA FIRST"));
        QTest::mouseClick(e.w<QAbstractButton>("cmdModify"), Qt::LeftButton);
        SerialActionEngine &engine = e.wiring->stack().engine();
        QVERIFY(e.clock.runUntil([&] { return engine.blocksDone() >= 2 && e.state.serialStep == 8; }, 600000));
        e.base.faults().writeNack = true;
        QVERIFY(e.Idle());

        // Engine 0 leaves its place after engine 15 for the head of the
        // list: 15's block goes first, then engine 0's own.
        const QByteArray db = e.base.database();
        QCOMPARE(EngineName(db, 0), QStringLiteral("AAA FIRST"));
        QCOMPARE(e.messages.size(), 1);
        QVERIFY2(e.messages[0].startsWith(QStringLiteral("Communications error - Base NVM update failed")),
                 qPrintable(e.messages[0]));
        QVERIFY2(e.messages[0].contains(QStringLiteral("Engine #0")), qPrintable(e.messages[0]));
        QCOMPARE(ImageDiffers(e), -1);
        QCOMPARE(e.w<QLineEdit>("tbEngineName")->text(), QStringLiteral("AAA FIRST"));
        QVERIFY(e.w<QAbstractButton>("cmdModify")->isEnabled());
        QVERIFY(db != before);
    }

    // Record 1 is decoded afresh by a reload with "active only" cleared.
    void reloadShowsRecordOneAgain_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("save");
        QTest::newRow("engines") << EngineTabIndex << int(RecordKind::Engine) << "chkScanValidOnly" << "tbEngineNum"
                                 << "tbEngineName" << "cmdModify";
        QTest::newRow("trains") << TrainTabIndex << int(RecordKind::Train) << "chkTrainScanValidOnly" << "tbTrainNum"
                                << "tbTrainName" << "cmdModifyTrain";
    }

    void reloadShowsRecordOneAgain()
    {
        QFETCH(int, tab);
        QFETCH(int, kind);
        QFETCH(QString, check);
        QFETCH(QString, number);
        QFETCH(QString, name);
        QFETCH(QString, save);
        WiredEditors e;
        e.Tab(tab);
        QVERIFY(e.Idle());
        e.w<QCheckBox>(check.toLatin1())->setChecked(false);
        e.w<QLineEdit>(number.toLatin1())->setText(QStringLiteral("1"));
        // The base's record 1 changes behind the program's back.
        e.base.storeRecord(RecordAddress(RecordKind(kind), 1) + EngineOffset::NameLength, QByteArray("\x09NEWER ONE"));
        e.frm->mnuFilReloadData_Click();
        QVERIFY(e.Idle());
        QCOMPARE(e.w<QLineEdit>(number.toLatin1())->text(), QStringLiteral("1"));
        QCOMPARE(e.w<QLineEdit>(name.toLatin1())->text(), QStringLiteral("NEWER ONE"));
        QVERIFY(!e.w<QAbstractButton>(save.toLatin1())->isEnabled());
    }

    // After a failed route save the components still count as changed.
    void routeStaysChangedAfterAFailedSave()
    {
        WiredEditors e;
        e.Tab(RouteTabIndex);
        QVERIFY(e.Idle());
        const int route = e.state.currentRoute;
        const QByteArray before = e.base.database();
        AddRouteComponent(e);
        auto *save = e.w<QAbstractButton>("cmdModifyRoute");
        QVERIFY(save->isEnabled());
        e.base.faults().writeNack = true;
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(e.Idle());
        QCOMPARE(e.messages.size(), 1);
        const int a = RecordAddress(RecordKind::Route, route);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(e.state.image.data() + a), 128), before.mid(a, 128));

        auto *name = e.w<QLineEdit>("tbRouteName");
        name->setFocus();
        name->end(false);
        QTest::keyClicks(name, QStringLiteral("X"));
        QTest::keyClick(name, Qt::Key_Backspace);
        QVERIFY(save->isEnabled());
        e.answerYes = false;
        e.w<QLineEdit>("tbRouteNum")->setText(QString::number(route + 1));
        QCOMPARE(e.messages.size(), 2);
        QVERIFY(e.messages[1].startsWith(QStringLiteral("Route #%1 data has been modified").arg(route)));
        QCOMPARE(e.state.currentRoute, route);

        // The line works again: the same click saves the component.
        e.base.faults().writeNack = false;
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(e.Idle());
        QCOMPARE(Byte(e.base.database(), a + RouteOffset::Slots), uint8_t(1));
        QCOMPARE(Byte(e.base.database(), a + RouteOffset::Slots + 1), uint8_t(0));
    }

    // The route editor's Save is unavailable while a write runs.
    void routeEditorWaitsForTheWrite()
    {
        WiredEditors e;
        e.Tab(RouteTabIndex);
        QVERIFY(e.Idle());
        AddRouteComponent(e);
        QTest::mouseClick(e.w<QAbstractButton>("cmdModifyRoute"), Qt::LeftButton);
        QVERIFY(e.state.serialStep >= 2);
        QTest::mouseClick(e.frm->findChild<QAbstractButton *>(QStringLiteral("cmdRtEngine_0")), Qt::LeftButton);
        auto *editor = e.frm->findChild<frmEditRoute *>();
        QVERIFY(editor);
        QVERIFY(!EditorSave(editor)->isEnabled());
        QVERIFY(e.Idle());
        // The route was shown again at the end of the write, which closed
        // the editor; one opened now may save.
        QTest::mouseClick(e.frm->findChild<QAbstractButton *>(QStringLiteral("cmdRtEngine_0")), Qt::LeftButton);
        editor = e.frm->findChild<frmEditRoute *>();
        QVERIFY(editor);
        QVERIFY(EditorSave(editor)->isEnabled());
    }

    // The remote update names the engine saved or cleared at the click.
    void remoteUpdateNamesTheEngineOfTheClick_data()
    {
        QTest::addColumn<bool>("clear");
        QTest::newRow("Clear Engine moves on to the next engine") << true;
        QTest::newRow("the user moves on while the base is unlocked") << false;
    }

    void remoteUpdateNamesTheEngineOfTheClick()
    {
        QFETCH(bool, clear);
        WiredEditors e;
        e.Tab(EngineTabIndex);
        QVERIFY(e.Idle());
        QCOMPARE(e.state.currentEngine, 0);
        if (clear) {
            QTest::mouseClick(e.w<QAbstractButton>("cmdDeleteEngineRecord"), Qt::LeftButton);
        } else {
            Retype(e.w<QLineEdit>("tbRoadNum"), QStringLiteral("77"));
            QTest::mouseClick(e.w<QAbstractButton>("cmdModify"), Qt::LeftButton);
            e.w<QLineEdit>("tbEngineNum")->setText(QStringLiteral("4"));
        }
        QVERIFY(e.state.currentEngine != 0);
        QVERIFY(e.Idle());
        QCOMPARE(e.base.lastRemoteUpdate(), 0);
        const QByteArray db = e.base.database();
        QCOMPARE(ChainProblem(db), QString());
        if (clear)
            QCOMPARE(Byte(db, RecordAddress(RecordKind::Engine, 0) + EngineOffset::NameLength), uint8_t(0));
        else
            QCOMPARE(db.mid(RecordAddress(RecordKind::Engine, 0) + EngineOffset::Road, 4), QByteArray("0077"));
    }

    // A record write lands on the record of the click, even when the user
    // has moved to another one by the time the base is unlocked.
    void writeLandsOnTheRecordOfTheClick_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("nameOffset");
        QTest::addColumn<QString>("save");
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("other");
        QTest::newRow("accessory") << AccTabIndex << int(RecordKind::Acc) << "tbAccName" << AccOffset::NameLength
                                   << "cmdModifyAcc" << "tbAccNum" << 2;
        QTest::newRow("switch") << SwitchTabIndex << int(RecordKind::Switch) << "tbSwitchName"
                                << SwitchOffset::NameLength << "cmdModifySwitch" << "tbSwitchNum" << 2;
        QTest::newRow("route") << RouteTabIndex << int(RecordKind::Route) << "tbRouteName" << RouteOffset::NameLength
                               << "cmdModifyRoute" << "tbRouteNum" << 2;
        QTest::newRow("train") << TrainTabIndex << int(RecordKind::Train) << "tbTrainName"
                               << EngineOffset::NameLength << "cmdModifyTrain" << "tbTrainNum" << 3;
    }

    void writeLandsOnTheRecordOfTheClick()
    {
        QFETCH(int, tab);
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(int, nameOffset);
        QFETCH(QString, save);
        QFETCH(QString, number);
        QFETCH(int, other);
        WiredEditors e;
        e.Tab(tab);
        QVERIFY(e.Idle());
        const int shown = e.w<QLineEdit>(number.toLatin1())->text().toInt();
        QVERIFY(shown != other);
        const QByteArray before = e.base.database();
        Retype(e.w<QLineEdit>(name.toLatin1()), QStringLiteral("SIGNAL BOX"));
        QTest::mouseClick(e.w<QAbstractButton>(save.toLatin1()), Qt::LeftButton);
        QVERIFY(e.state.serialStep >= 2);
        e.w<QLineEdit>(number.toLatin1())->setText(QString::number(other)); // "lose these changes?" Yes
        QVERIFY(e.Idle());

        const QByteArray db = e.base.database();
        QCOMPARE(BaseName(db, RecordKind(kind), shown, nameOffset), QStringLiteral("SIGNAL BOX"));
        const int a = RecordAddress(RecordKind(kind), other);
        const int length = RecordMap::Area(RecordKind(kind)).transferLength;
        QCOMPARE(db.mid(a, length), before.mid(a, length));
        QCOMPARE(e.w<QLineEdit>(number.toLatin1())->text(), QString::number(other));
    }

    // Every way text enters a name or number box obeys the box's rule.
    void textEntersThroughTheRules_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        for (const char *how : {"context menu", "paste slot", "drop", "input method"}) {
            QTest::addRow("name, %s", how) << "tbEngineName" << how << QStringLiteral("big boy \u00e9\u20ac")
                                            << QStringLiteral("BIG BOY \u00c9");
            QTest::addRow("road number, %s", how) << "tbRoadNum" << how << "1a2b" << "12";
        }
        QTest::newRow("road number, context menu, letters take no room") << "tbRoadNum" << "context menu"
                                                                          << "12ab34" << "1234";
        QTest::newRow("road number, drop, letters take no room") << "tbRoadNum" << "drop" << "x9y8z76" << "9876";
        QTest::newRow("engine number, drop") << "tbEngineNum" << "drop" << "4a" << "4";
    }

    void textEntersThroughTheRules()
    {
        QFETCH(QString, box);
        QFETCH(QString, how);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        WiredEditors e;
        e.Tab(EngineTabIndex);
        QVERIFY(e.Idle());
        auto *edit = e.w<QLineEdit>(box.toLatin1());
        {
            const QSignalBlocker quiet(edit);
            edit->clear();
        }
        edit->setFocus();
        if (how == QLatin1String("context menu") || how == QLatin1String("paste slot")) {
            QApplication::clipboard()->setText(text);
            if (how == QLatin1String("paste slot")) {
                edit->paste();
            } else {
                QMenu *menu = InputRules::Of(edit)->ContextMenu(edit);
                auto *paste = menu->findChild<QAction *>(QStringLiteral("edit-paste"));
                QVERIFY(paste);
                paste->trigger();
                delete menu;
            }
        } else if (how == QLatin1String("drop")) {
            QMimeData data;
            data.setText(text);
            const QPoint at(2, edit->height() / 2);
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(edit, &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(edit, &drop);
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QApplication::sendEvent(edit, &commit);
        }
        QCOMPARE(edit->text(), expected);
    }

    // A right click opens the menu whose Paste obeys the rule.
    void contextMenuOfTheBox()
    {
        WiredEditors e;
        e.Tab(EngineTabIndex);
        QVERIFY(e.Idle());
        auto *edit = e.w<QLineEdit>("tbEngineName");
        edit->clear();
        QApplication::clipboard()->setText(QStringLiteral("abc"));
        QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(2, 2), edit->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(edit, &request);
        QAction *paste = nullptr;
        QMenu *menu = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *shown = qobject_cast<QMenu *>(w);
            if (shown && shown->isVisible() && !paste) {
                menu = shown;
                paste = shown->findChild<QAction *>(QStringLiteral("edit-paste"));
            }
        }
        QVERIFY(paste);
        paste->trigger();
        menu->close();
        QCOMPARE(edit->text(), QStringLiteral("ABC"));
    }
};

QTEST_MAIN(TestSaveSequences)
#include "tst_saveSequences.moc"
