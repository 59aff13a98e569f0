// SPDX-License-Identifier: GPL-3.0-or-later
// A save writes what the user saw, to the record the user chose, over
// either link: the main window wired to the action stack and one simulated
// base (serial line and network module both reach it), on the virtual
// clock. Every case checks the base's own memory, not only the window.

#include "ActionStack.h"
#include "AppState.h"
#include "BaseModel.h"
#include "BaseSimLink.h"
#include "InMemorySerialDevice.h"
#include "IntelHex.h"
#include "Host.h"
#include "InMemoryTcpDevice.h"
#include "MainWiring.h"
#include "NetModule.h"
#include "NetSimLink.h"
#include "PartialRestore.h"
#include "RecordMap.h"
#include "SampleDatabase.h"
#include "SerialActionEngine.h"
#include "Settings.h"
#include "TouchScreenKeys.h"
#include "VirtualClock.h"
#include "WiFiActionEngine.h"
#include "WindowRecordRestore.h"
#include "frmEditRoute.h"
#include "frmMain.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <set>

using namespace RecordMap;

namespace {

constexpr int EngineTabIndex = 1;
constexpr int AccTabIndex = 3;
constexpr int SwitchTabIndex = 4;
constexpr int RouteTabIndex = 5;

struct Rig {
    QTemporaryDir dir;
    QByteArray oldDataHome;
    std::unique_ptr<Settings> settings;
    VirtualClock clock;
    AppState state;
    InMemorySerialDevice serial;
    InMemoryTcpDevice tcp;
    basesim::BaseModel base{clock};
    basesim::NetModule module{clock, base};
    std::unique_ptr<BaseSimLink> serialLink;
    std::unique_ptr<NetSimLink> netLink;
    std::unique_ptr<frmMain> frm;
    std::unique_ptr<MainWiring> wiring;
    QStringList messages;
    int questions = 0;
    bool network;

    explicit Rig(bool overNetwork) : network(overNetwork)
    {
        oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("Dorvik.conf")));
        if (network) {
            settings->saveText(QStringLiteral("Properties"), QStringLiteral("UseComPort"), QStringLiteral("False"));
            settings->saveText(QStringLiteral("Properties"), QStringLiteral("HostIP"), QStringLiteral("127.0.0.1:50123"));
        } else {
            settings->saveText(QStringLiteral("Properties"), QStringLiteral("CommPort"), QStringLiteral("1"));
            settings->saveText(QStringLiteral("Ports"), QStringLiteral("COM1"), QStringLiteral("/dev/ttyDORVIKTEST1"));
        }
        base.setSeed(11);
        base.setDatabase(basesim::SampleDatabase::Build());
        serialLink = std::make_unique<BaseSimLink>(clock, serial, base);
        netLink = std::make_unique<NetSimLink>(clock, tcp, module);
        frm = std::make_unique<frmMain>(clock, *settings, state);
        frm->setEndProgram([] {});
        frm->setDocumentOpener([](const QUrl &) { return false; });
        frm->setMessagePresenter([this](frmMain::MessageKind kind, const QString &text, const QString &, MsgIcon) {
            messages << text;
            if (kind == frmMain::MessageKind::YesNo)
                ++questions;
            return true;
        });
        wiring = std::make_unique<MainWiring>(*frm, clock, state, *settings, serial.factory(), modCOMM::PathResolver{},
                                              tcp.factory());
        frm->Form_Load();
        frm->show();
        clock.advance(1500);
    }
    ~Rig()
    {
        wiring.reset();
        frm.reset();
        netLink.reset();
        serialLink.reset();
        qputenv("XDG_DATA_HOME", oldDataHome);
    }

    bool Busy()
    {
        return network ? wiring->stack().wifiEngine().Running()
                       : state.serialStep > 1 || wiring->stack().tmrAuthRetry().isEnabled();
    }
    bool Idle()
    {
        const bool idle = clock.runUntil([this] { return !Busy(); }, 600000);
        clock.advance(200);
        return idle;
    }
    void Tab(int index) { frm->findChild<QTabWidget *>(QStringLiteral("SSTab1"))->setCurrentIndex(index); }
    template <typename T = QWidget>
    T *w(const char *name) const { return frm->findChild<T *>(QLatin1String(name)); }
    template <typename T = QWidget>
    T *w(const QString &name) const { return frm->findChild<T *>(name); }
};

void Retype(QLineEdit *box, const QString &text)
{
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
}

// Name (length byte, then characters) of a record in a memory image.
QString NameAt(const QByteArray &db, RecordKind kind, int n)
{
    const int a = RecordAddress(kind, n) + (kind == RecordKind::Switch || kind == RecordKind::Route
                                                ? SwitchOffset::NameLength
                                                : EngineOffset::NameLength);
    const int length = uint8_t(db[a]);
    return length > 31 ? QString() : QString::fromLatin1(db.mid(a + 1, length));
}

QByteArray RoadAt(const QByteArray &db, RecordKind kind, int n)
{
    const int a = RecordAddress(kind, n) + EngineOffset::RoadLength;
    const int length = uint8_t(db[a]);
    return length > 4 ? QByteArray() : db.mid(a + 1, length);
}

QByteArray WithName(QByteArray db, RecordKind kind, int n, const QByteArray &name)
{
    const int a = RecordAddress(kind, n) + EngineOffset::NameLength;
    db[a] = char(name.size());
    for (int i = 0; i < NameRoom; ++i)
        db[a + 1 + i] = i < name.size() ? name[i] : char(0xFF);
    return db;
}

// Why the engine list in `db` cannot be walked forward from the head to
// the tail without a cycle; empty when it can. Back links are not looked at.
QString ForwardChainProblem(const QByteArray &db)
{
    std::set<int> seen;
    int c = uint8_t(db[RecordAddress(RecordKind::Engine, EngineHead) + EngineOffset::Next]);
    while (c != EngineTail) {
        if (c < 0 || c >= EditorRecords)
            return QStringLiteral("link to %1").arg(c);
        if (!seen.insert(c).second)
            return QStringLiteral("loop at %1").arg(c);
        c = uint8_t(db[RecordAddress(RecordKind::Engine, c) + EngineOffset::Next]);
    }
    return {};
}

// Forward chain, matching back links, and every named engine in it.
QString ChainProblem(const QByteArray &db)
{
    auto link = [&db](int n, int offset) { return int(uint8_t(db[RecordAddress(RecordKind::Engine, n) + offset])); };
    if (const QString forward = ForwardChainProblem(db); !forward.isEmpty())
        return forward;
    std::set<int> members;
    int previous = EngineHead;
    for (int c = link(EngineHead, EngineOffset::Next); c != EngineTail; c = link(c, EngineOffset::Next)) {
        if (link(c, EngineOffset::Previous) != previous)
            return QStringLiteral("back link of %1 is %2, not %3").arg(c).arg(link(c, EngineOffset::Previous)).arg(previous);
        members.insert(c);
        previous = c;
    }
    if (link(EngineTail, EngineOffset::Previous) != previous)
        return QStringLiteral("tail's back link is %1").arg(link(EngineTail, EngineOffset::Previous));
    for (int n = 0; n < EditorRecords; ++n) {
        const int length = uint8_t(db[RecordAddress(RecordKind::Engine, n) + EngineOffset::NameLength]);
        if (length >= 1 && length <= 32 && !members.count(n))
            return QStringLiteral("engine %1 is named but not in the list").arg(n);
    }
    return {};
}

// The first engine-record byte where the copy differs from the base's
// database memory; -1 when it holds what the base holds.
int ImageDiffers(const Rig &rig)
{
    const QByteArray db = rig.base.database();
    for (int n = 0; n < RecordsPerKind; ++n) {
        const int a = RecordAddress(RecordKind::Engine, n);
        for (int i = a; i < a + BlockSize; ++i) {
            if (rig.state.image[size_t(i)] != uint8_t(db[i]))
                return i;
        }
    }
    return -1;
}

void ShowEngine(Rig &rig, int n)
{
    rig.w<QLineEdit>("tbEngineNum")->setText(QString::number(n));
    QCOMPARE(rig.state.currentEngine, n);
}

struct TabNames {
    int tab;
    const char *number;
    const char *frame;
    const char *name;
    const char *road;
    const char *save;
};

TabNames NamesOf(RecordKind kind)
{
    if (kind == RecordKind::Engine)
        return {EngineTabIndex, "tbEngineNum", "frmEngineData", "tbEngineName", "tbRoadNum", "cmdModify"};
    return {AccTabIndex, "tbAccNum", "frmAccData", "tbAccName", "tbAccRoadNum", "cmdModifyAcc"};
}

} // namespace

class TestSaveTargets : public QObject {
    Q_OBJECT
private slots:
    void restoreLeavesTheTabOnItsRecord_data();
    void restoreLeavesTheTabOnItsRecord();
    void settledStartWritesTheRecordOfTheClick_data();
    void settledStartWritesTheRecordOfTheClick();
    void lostAnswerThenSameDataIsDone();
    void networkSaveShowsTheKeysTheBaseHolds();
    void recordUnderWriteTakesNoInput_data();
    void recordUnderWriteTakesNoInput();
    void routeNumbersAbove254AreRefused_data();
    void routeNumbersAbove254AreRefused();
    void renameKeepsWhatTheBaseSetSinceTheLoad();
    void renameAfterARestoreKeepsTheRestoredNeighbours();
    void renameKeepsAForwardChainAfterEveryBlock();
    void lostAnswerAtEveryBlock_data();
    void lostAnswerAtEveryBlock();
};

void TestSaveTargets::restoreLeavesTheTabOnItsRecord_data()
{
    QTest::addColumn<bool>("network");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("unsaved");
    for (bool network : {false, true}) {
        const char *link = network ? "network" : "serial";
        QTest::newRow(qPrintable(QStringLiteral("%1 engine").arg(QLatin1String(link))))
            << network << int(RecordKind::Engine) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1 accessory").arg(QLatin1String(link))))
            << network << int(RecordKind::Acc) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1 accessory, typing kept").arg(QLatin1String(link))))
            << network << int(RecordKind::Acc) << true;
    }
}

// "Write Selected To Base" puts record 4 back while the tab shows another
// record: the tab's number box, caption and fields keep naming that one,
// and its next save lands on it, carrying only what the user changed.
void TestSaveTargets::restoreLeavesTheTabOnItsRecord()
{
    QFETCH(bool, network);
    QFETCH(int, kind);
    QFETCH(bool, unsaved);
    const RecordKind k = RecordKind(kind);
    const TabNames names = NamesOf(k);
    Rig rig(network);
    rig.Tab(names.tab);
    QVERIFY(rig.Idle());
    auto *number = rig.w<QLineEdit>(names.number);
    const int shown = number->text().toInt();
    QVERIFY(shown != 4);
    const QString shownName = rig.w<QLineEdit>(names.name)->text();
    QCOMPARE(shownName, NameAt(rig.base.database(), k, shown));
    if (unsaved)
        Retype(rig.w<QLineEdit>(names.name), QStringLiteral("TYPED BEFORE"));

    // The backup holds another record 4.
    const QByteArray backupBytes = WithName(rig.base.database(), k, 4, "RESTORED FOUR");
    auto backup = std::make_unique<ImageBytes>();
    std::copy_n(reinterpret_cast<const uint8_t *>(backupBytes.constData()), backup->size(), backup->begin());
    PartialRestore::Selection selection;
    selection.add(k, {4});
    WindowRecordRestore restore(rig.wiring->stack(), rig.state, rig.clock);
    const WindowRecordRestore::Outcome outcome = restore.Run(*backup, selection, QStringLiteral("backup.hex"));
    QVERIFY2(outcome.success, qPrintable(outcome.message));
    QVERIFY(rig.Idle());
    QCOMPARE(NameAt(rig.base.database(), k, 4), QStringLiteral("RESTORED FOUR"));

    // The tab names one record, and shows it.
    QCOMPARE(number->text(), QString::number(shown));
    QVERIFY2(rig.w<QGroupBox>(names.frame)->title().contains(QStringLiteral("#%1 ").arg(shown)),
             qPrintable(rig.w<QGroupBox>(names.frame)->title()));
    QCOMPARE(rig.w<QLineEdit>(names.name)->text(), unsaved ? QStringLiteral("TYPED BEFORE") : shownName);

    // The next save from the tab lands on that record.
    Retype(rig.w<QLineEdit>(names.road), QStringLiteral("1234"));
    auto *save = rig.w<QAbstractButton>(names.save);
    QVERIFY(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(rig.Idle());
    const QByteArray db = rig.base.database();
    QCOMPARE(RoadAt(db, k, shown), QByteArray("1234"));
    QCOMPARE(NameAt(db, k, shown), unsaved ? QStringLiteral("TYPED BEFORE") : shownName);
    QCOMPARE(NameAt(db, k, 4), QStringLiteral("RESTORED FOUR"));
    QCOMPARE(RoadAt(db, k, 4), RoadAt(backupBytes, k, 4));
    QCOMPARE(rig.questions, 0);
}

void TestSaveTargets::settledStartWritesTheRecordOfTheClick_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<int>("kind");
    QTest::newRow("accessory") << "Acc" << int(RecordKind::Acc);
    QTest::newRow("switch") << "Switch" << int(RecordKind::Switch);
    QTest::newRow("route") << "Route" << int(RecordKind::Route);
}

// Over the network a save clicked while the link settles after a lost
// answer waits ("Waiting for the link"); the user moves on to another
// record meanwhile. The start, once the link is free, writes the record of
// the click, and the other record stays as the base holds it.
void TestSaveTargets::settledStartWritesTheRecordOfTheClick()
{
    QFETCH(QString, tab);
    QFETCH(int, kind);
    const RecordKind k = RecordKind(kind);
    Rig rig(true);
    rig.Tab(k == RecordKind::Acc ? AccTabIndex : k == RecordKind::Switch ? SwitchTabIndex : RouteTabIndex);
    QVERIFY(rig.Idle());
    auto *number = rig.w<QLineEdit>(QStringLiteral("tb%1Num").arg(tab));
    auto *save = rig.w<QAbstractButton>(QStringLiteral("cmdModify%1").arg(tab));
    const int shown = number->text().toInt();
    const int other = shown + 1;
    Retype(rig.w<QLineEdit>(QStringLiteral("tb%1Name").arg(tab)), QStringLiteral("SIGNAL BOX"));

    // The first try is lost on the way: the link settles after it.
    rig.module.faults().silent = 1;
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(rig.clock.runUntil([&] { return !rig.wiring->stack().wifiEngine().Running(); }, 60000));
    QVERIFY(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(rig.wiring->stack().wifiEngine().StartWaiting());
    const QByteArray before = rig.base.database();
    const int questions = rig.questions;
    number->setText(QString::number(other));
    QCOMPARE(rig.questions, questions); // the changes are on their way
    QVERIFY(rig.Idle());

    const QByteArray db = rig.base.database();
    QCOMPARE(NameAt(db, k, shown), QStringLiteral("SIGNAL BOX"));
    const int a = RecordAddress(k, other);
    const int length = Area(k).transferLength;
    QCOMPARE(db.mid(a, length), before.mid(a, length));
    QCOMPARE(number->text(), QString::number(other));
}

// The set is carried out and its answer lost: "No response from base".
// The same save again is answered "same data", which now means the base
// took the first one: the save is done, and the copy holds what the base
// holds.
void TestSaveTargets::lostAnswerThenSameDataIsDone()
{
    Rig rig(true);
    rig.Tab(AccTabIndex);
    QVERIFY(rig.Idle());
    const int shown = rig.w<QLineEdit>("tbAccNum")->text().toInt();
    auto *save = rig.w<QAbstractButton>("cmdModifyAcc");
    Retype(rig.w<QLineEdit>("tbAccName"), QStringLiteral("SIGNAL BOX"));
    rig.module.faults().lostEnd = 1;
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(rig.Idle());
    QCOMPARE(NameAt(rig.base.database(), RecordKind::Acc, shown), QStringLiteral("SIGNAL BOX"));
    QCOMPARE(rig.messages.size(), 1);
    QVERIFY2(rig.messages[0].contains(QStringLiteral("No response from base")), qPrintable(rig.messages[0]));

    rig.clock.advance(6000);
    QVERIFY(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(rig.Idle());
    QCOMPARE(rig.messages.size(), 1);
    QCOMPARE(rig.wiring->stack().wifiEngine().lastStatus(), QStringLiteral("Update done"));
    QVERIFY(!save->isEnabled());
    const int a = RecordAddress(RecordKind::Acc, shown);
    const QByteArray image(reinterpret_cast<const char *>(rig.state.image.data()), AppConst::ImageSize);
    QCOMPARE(NameAt(image, RecordKind::Acc, shown), QStringLiteral("SIGNAL BOX"));
    QCOMPARE(image.mid(a + AccOffset::NameLength, 37), rig.base.database().mid(a + AccOffset::NameLength, 37));
}

// A loco type whose default icons put on key 14 what the module would not
// store: after "Update done" the tab and the copy show the icons the base
// holds, not the ones asked for.
void TestSaveTargets::networkSaveShowsTheKeysTheBaseHolds()
{
    Rig rig(true);
    rig.Tab(EngineTabIndex);
    QVERIFY(rig.Idle());
    const int shown = rig.state.currentEngine;
    auto *locoType = rig.w<QComboBox>("tbLocoType");
    const int position = locoType->findData(6);
    QVERIFY(position >= 0);
    locoType->setCurrentIndex(position);
    emit locoType->activated(position);
    auto *key14 = rig.w<QPushButton>("cmdControlKey_14");
    auto *key11 = rig.w<QPushButton>("cmdControlKey_11");
    QCOMPARE(TouchScreenKeys::KeyIcon(key14), 45);
    QTest::mouseClick(rig.w<QAbstractButton>("cmdModify"), Qt::LeftButton);
    QVERIFY(rig.Idle());
    QCOMPARE(rig.wiring->stack().wifiEngine().lastStatus(), QStringLiteral("Update done"));

    const QByteArray db = rig.base.database();
    const int a = RecordAddress(RecordKind::Engine, shown);
    const int stored14 = uint8_t(db[a + EngineOffset::ControlKeyIcon + 14]);
    QCOMPARE(stored14, TouchScreenKeys::KeyIcon(key11) + 1);
    QCOMPARE(TouchScreenKeys::KeyIcon(key14), stored14);
    for (int key : {9, 11, 12, 14}) {
        const int offset = EngineOffset::ControlKeyIcon + key;
        QCOMPARE(int(rig.state.image[size_t(a + offset)]), int(uint8_t(db[a + offset])));
    }
    QVERIFY(!rig.w<QAbstractButton>("cmdModify")->isEnabled());
}

void TestSaveTargets::recordUnderWriteTakesNoInput_data()
{
    QTest::addColumn<bool>("network");
    QTest::addColumn<int>("kind");
    QTest::newRow("serial engine") << false << int(RecordKind::Engine);
    QTest::newRow("serial accessory") << false << int(RecordKind::Acc);
    QTest::newRow("network accessory") << true << int(RecordKind::Acc);
}

// While a record is written its fields take no typing (the write's end
// would wipe it); moving on asks nothing about it, and what is typed into
// the next record survives the write's end.
void TestSaveTargets::recordUnderWriteTakesNoInput()
{
    QFETCH(bool, network);
    QFETCH(int, kind);
    const RecordKind k = RecordKind(kind);
    const TabNames names = NamesOf(k);
    Rig rig(network);
    rig.Tab(names.tab);
    QVERIFY(rig.Idle());
    auto *number = rig.w<QLineEdit>(names.number);
    auto *road = rig.w<QLineEdit>(names.road);
    auto *name = rig.w<QLineEdit>(names.name);
    const int shown = number->text().toInt();
    const int other = 4;
    QVERIFY(shown != other);
    const QString otherName = NameAt(rig.base.database(), k, other);
    Retype(road, QStringLiteral("1234"));
    QTest::mouseClick(rig.w<QAbstractButton>(names.save), Qt::LeftButton);
    QVERIFY(rig.Busy());
    road->setFocus();
    road->end(false);
    QTest::keyClicks(road, QStringLiteral("77"));
    QCOMPARE(road->text(), QStringLiteral("1234"));

    number->setText(QString::number(other));
    QCOMPARE(rig.questions, 0);
    QVERIFY(rig.Busy());
    Retype(name, QStringLiteral("TYPED DURING"));
    QVERIFY(rig.Idle());

    const QByteArray db = rig.base.database();
    QCOMPARE(RoadAt(db, k, shown), QByteArray("1234"));
    QCOMPARE(NameAt(db, k, other), otherName);
    QCOMPARE(number->text(), QString::number(other));
    QVERIFY(rig.w<QGroupBox>(names.frame)->title().contains(QStringLiteral("#%1 ").arg(other)));
    QCOMPARE(name->text(), QStringLiteral("TYPED DURING"));
    QVERIFY(rig.w<QAbstractButton>(names.save)->isEnabled());
    QVERIFY(!road->isReadOnly());
}

void TestSaveTargets::routeNumbersAbove254AreRefused_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("taken");
    QTest::newRow("254") << "254" << true;
    QTest::newRow("255") << "255" << false;
    QTest::newRow("300") << "300" << false;
    QTest::newRow("999") << "999" << false;
}

// A component number is one byte, and 255 marks a free slot: the editor
// refuses what the route could not keep, instead of a save that drops it
// and says "Update done".
void TestSaveTargets::routeNumbersAbove254AreRefused()
{
    QFETCH(QString, typed);
    QFETCH(bool, taken);
    Rig rig(false);
    rig.Tab(RouteTabIndex);
    QVERIFY(rig.Idle());
    const int route = rig.state.currentRoute;
    const QByteArray before = rig.base.database();
    int add = -1;
    for (int i = 0; i < 16 && add < 0; ++i) {
        auto *b = rig.w<QAbstractButton>(QStringLiteral("cmdRtEngine_%1").arg(i));
        if (b->isVisible() && b->text().isEmpty())
            add = i;
    }
    QVERIFY(add > 0);
    QTest::mouseClick(rig.w<QAbstractButton>(QStringLiteral("cmdRtEngine_%1").arg(add)), Qt::LeftButton);
    auto *editor = rig.frm->findChild<frmEditRoute *>();
    QVERIFY(editor);
    QTest::mouseClick(editor->optType(2), Qt::LeftButton);
    auto *id = editor->findChild<QLineEdit *>(QStringLiteral("tbRouteID"));
    id->selectAll();
    QTest::keyClicks(id, typed);
    const qsizetype shownBefore = rig.messages.size();
    QTest::mouseClick(editor->findChild<QAbstractButton *>(QStringLiteral("cmdSave")), Qt::LeftButton);
    auto *save = rig.w<QAbstractButton>("cmdModifyRoute");
    if (!taken) {
        QCOMPARE(rig.messages.size(), shownBefore + 1);
        QVERIFY2(rig.messages.last().contains(QStringLiteral("Enter a number from 0 to 254")),
                 qPrintable(rig.messages.last()));
        QVERIFY(editor->isVisible());
        QVERIFY(!save->isEnabled());
        editor->close();
        QCOMPARE(rig.base.database(), before);
        return;
    }
    QVERIFY(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(rig.Idle());
    const QByteArray db = rig.base.database();
    const int a = RecordAddress(RecordKind::Route, route) + RouteOffset::Slots;
    bool found = false;
    for (int slot = 0; slot < 16; ++slot)
        found |= uint8_t(db[a + 2 * slot]) == 1 && uint8_t(db[a + 2 * slot + 1]) == 254;
    QVERIFY(found);
}


// A handheld set engine 0's road number after the load. Renaming engine 15
// rewrites engine 0's block for its links: the road number stays as the
// base holds it.
void TestSaveTargets::renameKeepsWhatTheBaseSetSinceTheLoad()
{
    Rig rig(false);
    rig.Tab(EngineTabIndex);
    QVERIFY(rig.Idle());
    const QByteArray before = rig.base.database();
    rig.base.storeRecord(RecordAddress(RecordKind::Engine, 0) + EngineOffset::RoadLength, QByteArray("\x04" "9876"));
    ShowEngine(rig, 15);
    Retype(rig.w<QLineEdit>("tbEngineName"), QStringLiteral("AAA FIRST"));
    QTest::mouseClick(rig.w<QAbstractButton>("cmdModify"), Qt::LeftButton);
    QVERIFY(rig.Idle());
    QCOMPARE(rig.messages, QStringList());
    const QByteArray db = rig.base.database();
    QCOMPARE(NameAt(db, RecordKind::Engine, 15), QStringLiteral("AAA FIRST"));
    QCOMPARE(RoadAt(db, RecordKind::Engine, 0), QByteArray("9876"));
    for (int n : {1, 12}) {
        const int a = RecordAddress(RecordKind::Engine, n);
        QCOMPARE(db.mid(a + 2, BlockSize - 2), before.mid(a + 2, BlockSize - 2));
    }
    QCOMPARE(ChainProblem(db), QString());
    QCOMPARE(ImageDiffers(rig), -1);
}

// A whole database restored and the base not yet power-cycled: its working
// memory, which the engines are read from, still holds the old records.
// Renaming an engine then keeps the restored neighbours in the database.
void TestSaveTargets::renameAfterARestoreKeepsTheRestoredNeighbours()
{
    Rig rig(false);
    QByteArray restored = basesim::SampleDatabase::Build();
    for (int n : {0, 1, 12}) {
        const int a = RecordAddress(RecordKind::Engine, n) + EngineOffset::RoadLength;
        restored.replace(a, 5, QByteArray("\x04") + QByteArray::number(7000 + n));
    }
    auto image = std::make_unique<ImageBytes>();
    std::copy(restored.begin(), restored.end(), image->begin());
    const QString file = rig.dir.filePath(QStringLiteral("restored.hex"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(IntelHex::EncodeImage(*image, AppConst::ImageSize)) > 0);
    }
    rig.frm->setFileDialogProvider([file](bool save, const FileDialogRequest &) { return save ? QString() : file; });
    rig.Tab(0);
    QTest::mouseClick(rig.w<QAbstractButton>("cmdDatabaseRestore"), Qt::LeftButton);
    QVERIFY(rig.Idle());
    QVERIFY2(rig.messages.join(QLatin1Char('|')).contains(QStringLiteral("Database successfully restored!")),
             qPrintable(rig.messages.join(QLatin1Char('|'))));
    QCOMPARE(rig.base.database(), restored);

    rig.Tab(EngineTabIndex);
    QVERIFY(rig.Idle());
    ShowEngine(rig, 15);
    QCOMPARE(rig.w<QLineEdit>("tbRoadNum")->text(), QStringLiteral("0042")); // the working memory's
    Retype(rig.w<QLineEdit>("tbEngineName"), QStringLiteral("AAA FIRST"));
    rig.messages.clear();
    QTest::mouseClick(rig.w<QAbstractButton>("cmdModify"), Qt::LeftButton);
    QVERIFY(rig.Idle());
    QCOMPARE(rig.messages, QStringList());
    const QByteArray db = rig.base.database();
    QCOMPARE(NameAt(db, RecordKind::Engine, 15), QStringLiteral("AAA FIRST"));
    for (int n : {0, 1, 12})
        QCOMPARE(RoadAt(db, RecordKind::Engine, n), QByteArray::number(7000 + n));
    QCOMPARE(ChainProblem(db), QString());
}

// Renaming engine 15 moves it from between 12 and 0 to the head of the
// list: after every acknowledged block the base's list can be walked from
// head to tail without a cycle.
void TestSaveTargets::renameKeepsAForwardChainAfterEveryBlock()
{
    Rig rig(false);
    rig.Tab(EngineTabIndex);
    QVERIFY(rig.Idle());
    ShowEngine(rig, 15);
    Retype(rig.w<QLineEdit>("tbEngineName"), QStringLiteral("AAA FIRST"));
    QTest::mouseClick(rig.w<QAbstractButton>("cmdModify"), Qt::LeftButton);
    SerialActionEngine &engine = rig.wiring->stack().engine();
    int checked = 0;
    int lastDone = -1;
    const bool idle = rig.clock.runUntil(
        [&] {
            if (rig.state.serialStep == 8 && engine.blocksDone() != lastDone) {
                lastDone = engine.blocksDone();
                const QString problem = ForwardChainProblem(rig.base.database());
                if (!problem.isEmpty())
                    qWarning("after %d blocks: %s", lastDone, qPrintable(problem));
                checked += problem.isEmpty() ? 1 : 1000;
            }
            return !rig.Busy();
        },
        600000);
    QVERIFY(idle);
    QCOMPARE(checked, 5); // blocks of 12, 15, the head, 0 and 1
    QCOMPARE(ChainProblem(rig.base.database()), QString());
    QCOMPARE(rig.base.lastRemoteUpdate(), 15);
}

void TestSaveTargets::lostAnswerAtEveryBlock_data()
{
    QTest::addColumn<int>("k");
    for (int k = 0; k < 5; ++k)
        QTest::newRow(qPrintable(QStringLiteral("answer to block %1 lost").arg(k))) << k;
}

// Rename engine 15; the base stores block k but its answer never comes
// (every repeat's answer is spoiled too). The failure says what reached the
// base, what may have and what was not sent; the copy of block k is
// unknown. Another engine saved next reads it back before it rebuilds the
// list: "Update done", and one whole list in the base with every named
// engine in it.
void TestSaveTargets::lostAnswerAtEveryBlock()
{
    QFETCH(int, k);
    Rig rig(false);
    rig.Tab(EngineTabIndex);
    QVERIFY(rig.Idle());
    ShowEngine(rig, 15);
    Retype(rig.w<QLineEdit>("tbEngineName"), QStringLiteral("AAA FIRST"));
    QTest::mouseClick(rig.w<QAbstractButton>("cmdModify"), Qt::LeftButton);
    SerialActionEngine &engine = rig.wiring->stack().engine();
    QVERIFY(rig.clock.runUntil([&] { return rig.state.serialStep == 8 && engine.blocksDone() >= k; }, 600000));
    rig.base.faults().corruptNext = SerialActionEngine::WriteAttempts;
    QVERIFY(rig.Idle());
    QCOMPARE(rig.messages.size(), 1);
    const QString failure = rig.messages[0];
    QVERIFY2(failure.contains(QStringLiteral("may have reached the base")), qPrintable(failure));
    QCOMPARE(failure.contains(QStringLiteral("reached the base before the failure")), k > 0);
    QCOMPARE(failure.contains(QStringLiteral("did not reach the base")), k < 4);
    QCOMPARE(ForwardChainProblem(rig.base.database()), QString());

    ShowEngine(rig, 4); // and lose the changes of engine 15
    Retype(rig.w<QLineEdit>("tbEngineName"), QStringLiteral("DUNMORE PACIFIC 2"));
    rig.messages.clear();
    QTest::mouseClick(rig.w<QAbstractButton>("cmdModify"), Qt::LeftButton);
    QVERIFY(rig.Idle());
    QCOMPARE(rig.messages, QStringList());
    QCOMPARE(rig.state.lastStatus, QStringLiteral("Update done"));
    const QByteArray db = rig.base.database();
    QCOMPARE(NameAt(db, RecordKind::Engine, 4), QStringLiteral("DUNMORE PACIFIC 2"));
    QCOMPARE(ChainProblem(db), QString());
    QCOMPARE(ImageDiffers(rig), -1);
}

QTEST_MAIN(TestSaveTargets)
#include "tst_saveTargets.moc"
