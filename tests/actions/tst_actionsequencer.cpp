// SPDX-License-Identifier: GPL-3.0-or-later
// The action sequencer: progress and status, the tab strip, the reload
// menu and buttons, blocking and restoring the commands, EndUnlock.

#include "ActionRig.h"

#include "Delay.h"
#include "MainHooks.h"
#include "MaintenanceCommands.h"

#include <QTest>

// Each test builds a fresh ActionRig, so no state, host widgets or clock time carry over between
// rows.
class TestActionSequencer : public QObject {
    Q_OBJECT
private slots:
    void updateProgress_data();
    void updateProgress();
    void tabStrip_data();
    void tabStrip();
    void reloadStartsTheKindOfItsCaption_data();
    void reloadStartsTheKindOfItsCaption();
    void reloadKeepsUnsavedEngineChanges();
    void reloadButtonsStartTheirLoad_data();
    void reloadButtonsStartTheirLoad();
    void retryWithNoPortChosenSaysSo();
    void blockAndRestoreButtons();
    void speedAndPortMenusAreBlockedForEverySerialAction_data();
    void speedAndPortMenusAreBlockedForEverySerialAction();
    void endUnlockPausesTheMonitorWhileItsMessageIsShown();
    void delayWaitsOnTheClock();
    void nothingStartsWithThePortClosed_data();
    void nothingStartsWithThePortClosed();
    void nothingStartsWhileAnActionRuns();
};

// ---------------------------------------------------------------- progress

void TestActionSequencer::updateProgress_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("imageLength");
    QTest::addColumn<int>("moduleLength");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("active");

    // The text set on the Status panel before each row, expected back where UpdateProgress leaves
    // the status alone.
    const QString keep = QStringLiteral("Status: Before");
    // 128 / (0xB600 - 0x8200) x 100 = 0.96...
    QTest::newRow("route load, first record") << 13 << 12 << 0xB600 << 0 << 0x8280 << 1
                                              << "Status: Reading route data" << true;
    // 52 × 256 = 13312 bytes past the train region's end at 0x11E00, out of 0x18600 − 0x11E00 =
    // 26624, gives exactly 50.
    QTest::newRow("engine load, half way") << 12 << 4 << 0x18600 << 0 << 0x11E00 + 52 * 256 << 50
                                           << "Status: Reading engine data" << true;
    // The address lies 0x100 past the start of the base region, which is only 0x28 long, so the
    // row expects the figure held at 100 rather than above it.
    QTest::newRow("base load stepped past its end") << 13 << 14 << 0x18628 << 0 << 0x18700 << 100
                                                    << "Status: Reading base data" << true;
    // 0x10000 of 0x20000 bytes is 50.
    QTest::newRow("backup half way") << 6 << 1 << 0x20000 << 0 << 0x10000 << 50 << "Status: Reading database"
                                     << true;
    QTest::newRow("restore 1.5 % rounds to 2") << 7 << 2 << 1000 << 0 << 15 << 2
                                               << "Status: Restoring database" << true;
    // 25 of 1000 is 2.5, and the expected 2 shows that halves round to the even neighbour, not
    // upward.
    QTest::newRow("restore 2.5 % rounds to even 2") << 7 << 2 << 1000 << 0 << 25 << 2
                                                    << "Status: Restoring database" << true;
    // 0x7000 of 0xE000 is 50.
    QTest::newRow("update module") << 14 << 16 << 0xE000 << 0 << 0x7000 << 50
                                   << "Status: Writing memory module" << true;
    // With moduleLength 300 and address 256 the expected figure is 67, not the 85 a plain 256/300
    // would give.
    QTest::newRow("engine module, whole blocks") << 17 << 17 << 0 << 300 << 256 << 67
                                                 << "Status: Writing engine module" << true;
    // Record writes expect the percent at 0 whatever the address, with only the status text naming
    // the record.
    QTest::newRow("switch record write") << 10 << 9 << 0 << 0 << 192 << 0 << "Status: Writing switch data"
                                         << true;
    QTest::newRow("train record RAM write") << 11 << 5 << 0 << 0 << 0 << 0 << "Status: Writing train data"
                                            << true;
    QTest::newRow("engine data write") << 8 << 3 << 0 << 0 << 0x11E00 << 0 << "Status: Writing engine data"
                                       << true;
    QTest::newRow("connecting") << 2 << 4 << 0x18600 << 0 << 0 << 0 << "Status: Connecting" << true;
    // Steps 4 and 15 expect the status text untouched even though the action is active.
    QTest::newRow("command 5 sent keeps the text") << 4 << 4 << 0x18600 << 0 << 0 << 0 << keep << true;
    QTest::newRow("high speed end keeps the text") << 15 << 4 << 0x18600 << 0 << 0x18600 << 0 << keep << true;
    // Step 0 expects the plain idle text. Step 1 expects lastStatus after "Status: ". Both expect
    // the panels unbolded and the percent hidden.
    QTest::newRow("idle since startup") << 0 << 0 << 0 << 0 << 0 << 0 << "Status: Idle" << false;
    QTest::newRow("idle after an action") << 1 << 4 << 0x18600 << 0 << 0x18600 << 0
                                          << "Status: Download done" << false;
}

void TestActionSequencer::updateProgress()
{
    QFETCH(int, step);
    QFETCH(int, code);
    QFETCH(int, imageLength);
    QFETCH(int, moduleLength);
    QFETCH(int, address);
    QFETCH(int, percent);
    QFETCH(QString, status);
    QFETCH(bool, active);

    ActionRig rig;
    // The bold flag starts as the opposite of the expected value, so each row shows that
    // UpdateProgress actually set it.
    rig.host.setPanel(QStringLiteral("Status"), QStringLiteral("Status: Before"), 0, !active);
    // −1 is never a real percent, so a row expecting 0 proves that 0 was written.
    rig.host.percent = -1;
    rig.state.serialStep = static_cast<int16_t>(step);
    rig.state.actionCode = static_cast<int16_t>(code);
    rig.state.imageLength = imageLength;
    rig.state.moduleLength = moduleLength;
    rig.state.lastStatus = QStringLiteral("Download done");

    int32_t a = address;
    rig.seq().UpdateProgress(a);

    QCOMPARE(rig.host.percent, percent);
    QCOMPARE(rig.host.panelText(QStringLiteral("Status")), status);
    QCOMPARE(rig.host.panels.value(QStringLiteral("Status")).bold, active);
    QCOMPARE(rig.host.panels.value(QStringLiteral("Progress")).bold, active);
    QCOMPARE(rig.host.percentVisible, active);
}

// ---------------------------------------------------------------- tab strip

void TestActionSequencer::tabStrip_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<int>("finalTab");
    QTest::addColumn<QString>("popup");   // load started ("" = none)
    QTest::addColumn<int>("shown");       // record shown (-1 = none)
    QTest::addColumn<QString>("caption"); // reload menu caption afterwards
    QTest::addColumn<bool>("menuVisible");

    QTest::newRow("engines loaded: shown, no transfer") << 0 << 1 << true << 1 << "" << int(RecordKind::Engine)
                                                        << "Reload Engine Data" << true;
    QTest::newRow("engines not loaded: load") << 0 << 1 << false << 1 << "Engine" << -1 << "Reload Engine Data"
                                              << true;
    QTest::newRow("trains not loaded: load") << 1 << 2 << false << 2 << "Train" << -1 << "Reload Train Data"
                                             << true;
    QTest::newRow("base loaded") << 1 << 6 << true << 6 << "" << int(RecordKind::Base) << "Reload Base Data"
                                 << true;
    QTest::newRow("during an action: back to Maintenance") << 12 << 3 << false << 0 << "" << -1 << "unchanged"
                                                           << false;
    QTest::newRow("unlock under way: back to Maintenance") << 2 << 5 << true << 0 << "" << -1 << "unchanged"
                                                           << false;
    QTest::newRow("maintenance tab") << 0 << 0 << false << 0 << "" << -1 << "unchanged" << false;
}

void TestActionSequencer::tabStrip()
{
    QFETCH(int, step);
    QFETCH(int, tab);
    QFETCH(bool, loaded);
    QFETCH(int, finalTab);
    QFETCH(QString, popup);
    QFETCH(int, shown);
    QFETCH(QString, caption);
    QFETCH(bool, menuVisible);

    ActionRig rig;
    rig.base.faults().silent = true; // a started load fails after its time-out
    rig.open();
    // Only requests sent because of the click are left to inspect.
    rig.device.clearWritten();
    // These hooks replace the rig's tab hooks so the test reads the tab the click switched to from
    // a local.
    int current = tab;
    bool showRequestCleared = false;
    rig.stack->hooks().tabs.CurrentTab = [&current] { return current; };
    rig.stack->hooks().tabs.SetTab = [&current](int t) { current = t; };
    rig.stack->hooks().records.ClearEngineShowRequest = [&] { showRequestCleared = true; };
    rig.state.serialStep = static_cast<int16_t>(step);
    // Every record kind gets the same loaded flag, so the row's tab alone decides between showing
    // and loading.
    for (int k = 0; k < RecordKindCount; ++k)
        rig.state.loaded[k] = loaded;
    // A caption the sequencer never writes, so "unchanged" in a row proves the click left the menu
    // caption alone.
    rig.host.setCaption(QStringLiteral("mnuFilReloadData"), QStringLiteral("unchanged"));

    // The argument is 0 in every row; the tab the click acts on comes from the CurrentTab hook.
    rig.seq().SSTab1_Click(0);

    QCOMPARE(current, finalTab);
    // An empty popup column means no load popup may appear at all.
    QCOMPARE(rig.host.popupsShown, popup.isEmpty() ? QStringList{} : QStringList{popup});
    QCOMPARE(rig.shown.empty() ? -1 : int(rig.shown.front()), shown);
    QCOMPARE(rig.host.caption(QStringLiteral("mnuFilReloadData")), caption);
    QCOMPARE(rig.host.visible.value(QStringLiteral("mnuFilReloadData")), menuVisible);
    QCOMPARE(rig.host.visible.value(QStringLiteral("mnuFilLine1")), menuVisible);
    // An Unlock request is sent exactly when a load starts, so an empty popup column also means no
    // Unlock.
    QCOMPARE(OfKind(rig.requests(), LineRequest::Unlock).empty(), popup.isEmpty());
    // Only the engine tab's load forgets the train editor's engine request.
    QCOMPARE(showRequestCleared, popup == QLatin1String("Engine"));
}

// ---------------------------------------------------------------- reload

void TestActionSequencer::reloadStartsTheKindOfItsCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("popup");
    QTest::addColumn<int>("region");
    QTest::addColumn<int>("code");

    // Each row pairs a caption with the popup of its load, the imageLength the load reads up to,
    // and its action code.
    QTest::newRow("engine") << "Reload Engine Data" << "Engine" << 0x18600 << 4;
    QTest::newRow("train") << "Reload Train Data" << "Train" << 0x11E00 << 6;
    QTest::newRow("accessory") << "Reload Acc Data" << "Acc" << 0x8200 << 8;
    QTest::newRow("switch") << "Reload Switch Data" << "Switch" << 0x1A00 << 10;
    QTest::newRow("route") << "Reload Route Data" << "Route" << 0xB600 << 12;
    QTest::newRow("base") << "Reload Base Data" << "Base" << 0x18628 << 14;
}

void TestActionSequencer::reloadStartsTheKindOfItsCaption()
{
    QFETCH(QString, caption);
    QFETCH(QString, popup);
    QFETCH(int, region);
    QFETCH(int, code);

    ActionRig rig;
    // The silent base never answers, so the load stays started while the test checks its first
    // effects.
    rig.base.faults().silent = true;
    rig.open();
    rig.host.setCaption(QStringLiteral("mnuFilReloadData"), caption);
    rig.seq().mnuFilReloadData_Click();
    QCOMPARE(rig.host.popupsShown, QStringList{popup});
    QCOMPARE(rig.state.imageLength, region);
    QCOMPARE(int(rig.state.actionCode), code);
    // Starting a load disables cmdModify.
    QVERIFY(!rig.host.isEnabled(QStringLiteral("cmdModify")));
}

void TestActionSequencer::reloadKeepsUnsavedEngineChanges()
{
    ActionRig rig;
    rig.open();
    // CheckForCancel returning true abandons the engine reload, so no popup appears and cmdModify
    // stays enabled.
    rig.stack->hooks().records.CheckForCancel = [] { return true; };
    rig.host.setCaption(QStringLiteral("mnuFilReloadData"), QStringLiteral("Reload Engine Data"));
    rig.seq().mnuFilReloadData_Click();
    QVERIFY(rig.host.popupsShown.isEmpty());
    QVERIFY(rig.host.isEnabled(QStringLiteral("cmdModify")));
}

void TestActionSequencer::reloadButtonsStartTheirLoad_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("button");

    QTest::newRow("engine") << int(RecordKind::Engine) << "frmNoDataAvailable" << "lblNoDataAvailable"
                            << "cmdReloadEngineData";
    QTest::newRow("train") << int(RecordKind::Train) << "frmNoTrainDataAvailable" << "lblNoTrainDataAvailable"
                           << "cmdReloadTrainData";
    QTest::newRow("accessory") << int(RecordKind::Acc) << "frmNoAccDataAvailable" << "lblNoAccDataAvailable"
                               << "cmdReloadAccData";
    QTest::newRow("switch") << int(RecordKind::Switch) << "frmNoSwitchDataAvailable"
                            << "lblNoSwitchDataAvailable" << "cmdReloadSwitchData";
    QTest::newRow("route") << int(RecordKind::Route) << "frmNoRouteDataAvailable" << "lblNoRouteDataAvailable"
                           << "cmdReloadRouteData";
    QTest::newRow("base") << int(RecordKind::Base) << "frmNoBaseDataAvailable" << "lblNoBaseDataAvailable"
                          << "cmdReloadBaseData";
}

void TestActionSequencer::reloadButtonsStartTheirLoad()
{
    QFETCH(int, kind);
    QFETCH(QString, frame);
    QFETCH(QString, label);
    QFETCH(QString, button);

    ActionRig rig;
    rig.open();
    MainHooks mainHooks;
    rig.stack->FillMainHooks(mainHooks);
    // The array is indexed by the kind's integer value, so its order must follow RecordKind's
    // order, Engine through Base.
    const std::function<void()> clicks[] = {
        mainHooks.cmdReloadEngineData_Click, mainHooks.cmdReloadTrainData_Click,
        mainHooks.cmdReloadAccData_Click,    mainHooks.cmdReloadSwitchData_Click,
        mainHooks.cmdReloadRouteData_Click,  mainHooks.cmdReloadBaseData_Click};
    clicks[kind]();
    // The base answers here, so the load runs to its end.
    QVERIFY(rig.runUntilIdle());

    QCOMPARE(rig.host.popupsShown.size(), 1);
    QVERIFY(rig.state.isLoaded(static_cast<RecordKind>(kind)));
    QCOMPARE(rig.host.visible.value(frame), true);
    // The default of true makes a label or button that was never touched fail the check; only an
    // explicit hide passes.
    QCOMPARE(rig.host.visible.value(label, true), false);
    QCOMPARE(rig.host.visible.value(button, true), false);
}

void TestActionSequencer::retryWithNoPortChosenSaysSo()
{
    // A retry button with the serial link and no port chosen: the user is
    // told, and no read starts; with the network link the port is no matter.
    ActionRig rig(true, 0);
    MainHooks mainHooks;
    rig.stack->FillMainHooks(mainHooks);
    // Each click yields one message, which gives the two counted below.
    for (const auto &click : {mainHooks.cmdReloadEngineData_Click, mainHooks.cmdReloadBaseData_Click})
        click();
    QVERIFY(rig.runUntilIdle());
    QCOMPARE(rig.host.messages.size(), size_t(2));
    QCOMPARE(rig.host.messages.front().text, ActionSequencer::NoPortChosenText());
    QVERIFY(rig.host.popupsShown.isEmpty());
    QVERIFY(!rig.state.isLoaded(RecordKind::Engine));

    // With the network link selected the same kind of click brings no further message, so the
    // count stays at 2.
    rig.state.useComPort = false;
    mainHooks.cmdReloadAccData_Click();
    QVERIFY(rig.runUntilIdle());
    QCOMPARE(rig.host.messages.size(), size_t(2));
}

// ---------------------------------------------------------------- commands

// Switching the speed in the middle of an action changes the time-outs
// while the line still runs at the old rate (and the port menu could reopen
// it): record writes and module writes block the menus like the maintenance
// commands do.
void TestActionSequencer::speedAndPortMenusAreBlockedForEverySerialAction_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("train record write") << "train";
    QTest::newRow("base record write") << "base";
    QTest::newRow("engine module write") << "module";
    QTest::newRow("route load") << "load";
    QTest::newRow("backup") << "backup";
}

void TestActionSequencer::speedAndPortMenusAreBlockedForEverySerialAction()
{
    QFETCH(QString, action);
    ActionRig rig;
    rig.open();
    const QStringList menus{QStringLiteral("ComCommunicationsSpeed"), QStringLiteral("mnuConComPort")};
    QStringList enabledDuring;
    bool sampled = false;
    // The first "read type" or "write type" line the base logs marks a transfer under way. The
    // menus are sampled once at that moment and later lines are ignored.
    rig.base.log = [&](const QString &text) {
        if (sampled || !(text.startsWith(QLatin1String("read type")) || text.startsWith(QLatin1String("write type"))))
            return;
        sampled = true;
        for (const QString &m : menus)
            if (rig.host.isEnabled(m))
                enabledDuring << m;
    };
    if (action == QLatin1String("train")) {
        // A write needs a current record; train 4 is used.
        rig.state.currentTrain = 4;
        rig.stack->commands().WriteTrainDataToBase();
    } else if (action == QLatin1String("base")) {
        rig.stack->commands().WriteBaseDataToBase();
    } else if (action == QLatin1String("module")) {
        // A 200-byte module of 0x11 bytes gives the write something to send.
        rig.state.moduleBuffer = QByteArray(200, char(0x11));
        rig.state.moduleLength = 200;
        rig.stack->commands().WriteEngineModule();
    } else if (action == QLatin1String("load")) {
        rig.seq().LoadRouteData();
    } else {
        rig.host.fileAnswers.push_back(QString()); // the save dialog is cancelled at the end
        rig.stack->commands().cmdDatabaseBackup_Click();
    }
    // Once the action is over, both menus must be enabled again.
    QVERIFY(rig.runUntilIdle());
    QVERIFY(sampled);
    QCOMPARE(enabledDuring, QStringList());
    for (const QString &m : menus)
        QVERIFY2(rig.host.isEnabled(m), qPrintable(m));
}

void TestActionSequencer::blockAndRestoreButtons()
{
    ActionRig rig;
    const QStringList buttons{QStringLiteral("cmdMakeHxModule"), QStringLiteral("cmdMakeBaseModule"),
                              QStringLiteral("cmdDatabaseBackup"), QStringLiteral("cmdDatabaseRestore")};
    const QStringList menus{QStringLiteral("mnuFilReloadData"), QStringLiteral("mnuConComPort"),
                            QStringLiteral("ComCommunicationsSpeed")};
    // The restore button is given its cancel colour and caption first, so RestoreButtons is seen
    // to clear both.
    rig.host.setBackColor(QStringLiteral("cmdDatabaseRestore"), QColor(255, 192, 192));
    rig.host.setCaption(QStringLiteral("cmdDatabaseRestore"), QStringLiteral("Cancel Restore"));

    rig.seq().BlockOtherRoutines();
    // Only the restore button stays enabled while the others are blocked.
    for (const QString &b : buttons)
        QCOMPARE(rig.host.isEnabled(b), b == QLatin1String("cmdDatabaseRestore"));
    for (const QString &m : menus)
        QVERIFY(!rig.host.isEnabled(m));

    rig.seq().RestoreButtons();
    const QStringList captions{QStringLiteral("Make Hx Module"), QStringLiteral("Make Base Module"),
                               QStringLiteral("Backup Database"), QStringLiteral("Restore Database")};
    for (int i = 0; i < buttons.size(); ++i) {
        QVERIFY(rig.host.isEnabled(buttons[i]));
        QCOMPARE(rig.host.caption(buttons[i]), captions[i]);
        // An invalid colour means the back colour was cleared rather than set to another value.
        QVERIFY(!rig.host.backColor(buttons[i]).isValid());
    }
    for (const QString &m : menus)
        QVERIFY(rig.host.isEnabled(m));
}

void TestActionSequencer::endUnlockPausesTheMonitorWhileItsMessageIsShown()
{
    ActionRig rig;
    rig.open();
    bool monitorOnDuringMessage = true;
    // The monitor timer's state is sampled at the moment the message is shown.
    rig.host.onMessage = [&] { monitorOnDuringMessage = rig.stack->tmrCheckForBase().isEnabled(); };
    // The save dialog answers with a file in the rig's directory, so the backup completes and
    // EndUnlock shows its one message.
    rig.host.fileAnswers.push_back(rig.dir.filePath(QStringLiteral("b.hex")));
    rig.stack->commands().cmdDatabaseBackup_Click();
    QVERIFY(rig.runUntilIdle());
    QCOMPARE(rig.host.messages.size(), size_t(1));
    QVERIFY(!monitorOnDuringMessage);
    QVERIFY(rig.stack->tmrCheckForBase().isEnabled());
    // After the message the monitor timer is back at a 1000 ms interval.
    QCOMPARE(rig.stack->tmrCheckForBase().interval(), 1000);
    // Pings resume and keep the base shown as connected.
    rig.clock.advance(2500);
    QCOMPARE(rig.host.panelText(QStringLiteral("Base")), QStringLiteral("Base: Connected"));
}

void TestActionSequencer::delayWaitsOnTheClock()
{
    ActionRig rig;
    // Delay is expected to let exactly 1500 ms pass on the virtual clock and leave its timer
    // disabled.
    const int64_t start = rig.clock.nowMs();
    rig.stack->delay().Delay(1500);
    QCOMPARE(rig.clock.nowMs() - start, int64_t(1500));
    QVERIFY(!rig.stack->delay().timer().isEnabled());
}

void TestActionSequencer::nothingStartsWithThePortClosed_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("load") << "load";
    QTest::newRow("backup") << "backup";
    QTest::newRow("record write") << "write";
    QTest::newRow("engine module") << "module";
}

void TestActionSequencer::nothingStartsWithThePortClosed()
{
    QFETCH(QString, command);

    // The rig has no port chosen. Each command must then do nothing and show nothing: no step,
    // action code, popup, message or backup caption, even after 5000 ms.
    ActionRig rig(true, 0);
    rig.open();
    if (command == QLatin1String("load"))
        rig.seq().LoadTrainData();
    else if (command == QLatin1String("backup"))
        rig.stack->commands().cmdDatabaseBackup_Click();
    else if (command == QLatin1String("write"))
        rig.stack->commands().WriteAccDataToBase();
    else {
        rig.state.moduleBuffer = QByteArray(200, 'x');
        rig.state.moduleLength = 200;
        rig.stack->commands().WriteEngineModule();
    }
    rig.clock.advance(5000);
    QCOMPARE(rig.state.serialStep, int16_t(0));
    QCOMPARE(int(rig.state.actionCode), 0);
    QVERIFY(rig.host.popupsShown.isEmpty());
    QVERIFY(rig.host.messages.empty());
    // An empty caption means the backup button's caption was never rewritten, so the backup never
    // began.
    QVERIFY(rig.host.captions.value(QStringLiteral("cmdDatabaseBackup")).isEmpty());
}

void TestActionSequencer::nothingStartsWhileAnActionRuns()
{
    ActionRig rig;
    rig.open();
    rig.state.currentRoute = 2;
    rig.stack->commands().WriteRouteDataToBase();
    // The route write is run until it reaches step 10, then both other commands are tried while it
    // is still active.
    QVERIFY(rig.clock.runUntil([&] { return rig.state.serialStep == 10; }));
    rig.stack->commands().cmdDatabaseBackup_Click();
    rig.seq().LoadEngineData();
    // The action code still holds 11 from the route write, so neither the backup nor the engine
    // load took over.
    QCOMPARE(int(rig.state.actionCode), 11);
    QVERIFY(rig.host.popupsShown.isEmpty());
    QVERIFY(rig.host.captions.value(QStringLiteral("cmdDatabaseBackup")).isEmpty());
    QVERIFY(rig.runUntilIdle());
    QCOMPARE(rig.state.lastStatus, QStringLiteral("Update done"));
    // The ignored commands added no Unlock of their own: only the route write's single Unlock was
    // sent.
    QCOMPARE(int(OfKind(rig.requests(), LineRequest::Unlock).size()), 1);
}

QTEST_GUILESS_MAIN(TestActionSequencer)
#include "tst_actionsequencer.moc"
