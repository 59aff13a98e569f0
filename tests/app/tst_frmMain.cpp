// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's life: settings read at startup, the link it opens, the
// connection dialog timer, the speed menu, the delayed end and Delay.

#include "MainConst.h"
#include "MainFixture.h"
#include "QtClock.h"
#include "RecordEditors.h"
#include "enhStatusBar.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QtTest>
#include <csignal>

class TestFrmMain : public QObject {
    Q_OBJECT
private slots:
    // Each row stores the listed settings lines, runs Form_Load and names what it should read
    // back. The rows show port 99 kept, while 100, -1 and the text COM4 are read as 0. On the
    // serial link a port of 0 arms the startup connection dialog timer and a real port leaves it
    // off; the network row also has port 0 but leaves the timer off.
    void startupReadsSettings_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("highSpeed");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("serial");
        QTest::addColumn<bool>("dialogArmed");

        // The shipped default is only read back as text here: these rows
        // select the serial link, and the network row uses loopback.
        const QString defHost = QStringLiteral("192.168.99.1");
        QTest::newRow("empty store") << QStringList{} << 0 << true << defHost << true << true;
        QTest::newRow("port 100") << QStringList{"CommPort=100"} << 0 << true << defHost << true << true;
        QTest::newRow("port -1") << QStringList{"CommPort=-1"} << 0 << true << defHost << true << true;
        QTest::newRow("port 99") << QStringList{"CommPort=99"} << 99 << true << defHost << true << false;
        QTest::newRow("port text") << QStringList{"CommPort=COM4"} << 0 << true << defHost << true << true;
        QTest::newRow("port 5, low speed")
            << QStringList{"CommPort=5", "CommHighSpeed=False"} << 5 << false << defHost << true << false;
        // A speed text that is neither True nor False leaves the high-speed item checked, the same
        // as when nothing is stored.
        QTest::newRow("unreadable speed") << QStringList{"CommPort=5", "CommHighSpeed=perhaps"} << 5 << true
                                          << defHost << true << false;
        QTest::newRow("network link")
            << QStringList{"UseComPort=False", "HostIP=127.0.0.5"} << 0 << true << QStringLiteral("127.0.0.5")
            << false << false;
    }
    void startupReadsSettings()
    {
        QFETCH(QStringList, stored);
        QFETCH(int, port);
        QFETCH(bool, highSpeed);
        QFETCH(QString, host);
        QFETCH(bool, serial);
        QFETCH(bool, dialogArmed);

        MainFixture f(stored);
        // Filled with zeros first, so the all-0xFF check at the end shows that Form_Load set every
        // byte rather than finding them already so.
        f.state.image.fill(0);
        f.frm->Form_Load();

        // Cast so that QCOMPARE compares two ints.
        QCOMPARE(int(f.state.portNumber), port);
        // The two speed items are checked as a pair: exactly one of them is on after start-up.
        QCOMPARE(f.frm->isChecked("ConComHighSpeed"), highSpeed);
        QCOMPARE(f.frm->isChecked("ConComLowSpeed"), !highSpeed);
        QCOMPARE(f.state.hostAddress, host);
        QCOMPARE(f.state.useComPort, serial);
        QCOMPARE(f.frm->tmrCommPortOnStartup().isEnabled(), dialogArmed);
        QVERIFY(std::all_of(f.state.image.begin(), f.state.image.end(), [](uint8_t b) { return b == 0xFF; }));
    }

    void connectionDialogOpensAfterExactly500ms_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("no port stored") << QStringList{};
        QTest::newRow("port 100") << QStringList{"CommPort=100"};
        QTest::newRow("port -1") << QStringList{"CommPort=-1"};
    }
    // Rows whose stored port is missing or rejected, so Form_Load arms the dialog timer; the fake
    // clock is stepped by hand to time it.
    void connectionDialogOpensAfterExactly500ms()
    {
        QFETCH(QStringList, stored);
        MainFixture f(stored);
        f.frm->Form_Load();
        const QString dialog = QStringLiteral("ShowConfigConnections modal");

        // 499 ms then 1 ms pins the dialog to the 500th millisecond: not one tick early, and
        // exactly once on arrival.
        f.clock.advance(499);
        QVERIFY(!f.calls.contains(dialog));
        f.clock.advance(1);
        QCOMPARE(f.calls.count(dialog), 1);
        // The timer switches itself off once it fires, which is why a further ten seconds brings
        // no second dialog.
        QVERIFY(!f.frm->tmrCommPortOnStartup().isEnabled());
        f.clock.advance(10000);
        QCOMPARE(f.calls.count(dialog), 1);
    }

    void startupCallsInOrder_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<bool>("portOpens");
        QTest::addColumn<QStringList>("expected");

        // Serial rows differ only in whether the port opens: the ping is sent only after
        // IsComPortOpen reports it open, and every other call stays in place.
        QTest::newRow("serial, port opens")
            << QStringList{"CommPort=3"} << true
            << QStringList{"InitEngineIcons",         "UpdateProgress 0", "ComPort_Open 3 0", "IsComPortOpen",
                           "ComPort_SendPing",        "Update_StatusBarComPort", "EnableStateTimer"};
        QTest::newRow("serial, port fails")
            << QStringList{"CommPort=3"} << false
            << QStringList{"InitEngineIcons", "UpdateProgress 0", "ComPort_Open 3 0", "IsComPortOpen",
                           "Update_StatusBarComPort", "EnableStateTimer"};
        // The network link replaces the port open with OpenWiFi on the stored host and skips the
        // open check and the ping.
        QTest::newRow("network")
            << QStringList{"UseComPort=False", "HostIP=127.0.0.9"} << false
            << QStringList{"InitEngineIcons", "UpdateProgress 0", "OpenWiFi 127.0.0.9", "Update_StatusBarComPort",
                           "EnableStateTimer"};
    }
    void startupCallsInOrder()
    {
        QFETCH(QStringList, stored);
        QFETCH(bool, portOpens);
        QFETCH(QStringList, expected);
        MainFixture f(stored);
        // Set before Form_Load, because Form_Load asks the fixture whether the port opened.
        f.portOpens = portOpens;
        f.frm->Form_Load();
        // Comparing whole lists checks both the order and that no extra call was made.
        QCOMPARE(f.calls, expected);
    }

    void startupAddsTheFourPanels_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("minWidth");
        QTest::addColumn<QString>("text");
        // Positions count from 1; each row gives a panel's key, its minimum width in pixels and
        // its text right after start-up.
        QTest::newRow("Port") << 1 << "Port" << 170 << "Com Port: Disabled";
        QTest::newRow("Base") << 2 << "Base" << 170 << "Base: ";
        QTest::newRow("Status") << 3 << "Status" << 220 << "Status:";
        QTest::newRow("Progress") << 4 << "Progress" << 64 << "Progress:";
    }
    void startupAddsTheFourPanels()
    {
        QFETCH(int, position);
        QFETCH(QString, key);
        QFETCH(int, minWidth);
        QFETCH(QString, text);
        MainFixture f;
        f.frm->Form_Load();
        enhStatusBar *bar = f.frm->StatusBar();
        QCOMPARE(bar->PanelCount(), 4);
        QCOMPARE(bar->PanelKey(position), key);
        QCOMPARE(bar->PanelText(key), text);
        QCOMPARE(bar->PanelMinWidth(key), minWidth);
        // Every panel starts with colour 0 and icon -1.
        QCOMPARE(bar->PanelForeColor(key), 0u);
        QCOMPARE(bar->PanelIcon(key), -1);
        // The window's own panelText reads the same text as the status bar.
        QCOMPARE(f.frm->panelText(key), text);
    }

    void hostPanelsGoThroughTheStatusBar()
    {
        MainFixture f;
        f.frm->Form_Load();
        // Text, colour 255 and bold set through the window must show up on the bar's Base panel.
        f.frm->setPanel("Base", "Base: Not detected", 255, true);
        enhStatusBar *bar = f.frm->StatusBar();
        QCOMPARE(bar->PanelText("Base"), QStringLiteral("Base: Not detected"));
        QCOMPARE(bar->PanelForeColor("Base"), 255u);
        QVERIFY(bar->PanelBold("Base"));
        // A key the bar does not have changes nothing and does not escape.
        f.frm->setPanel("Nope", "x", 0, false);
        QCOMPARE(bar->PanelCount(), 4);
        QVERIFY(f.frm->DebugText().contains("panelstrip.StatusBar"));
    }

    void speedItemsStoreTrueOrFalse_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<bool>("highAfter");
        // Clicking the item that is already checked keeps the pair as it was and still stores the
        // text.
        QTest::newRow("high, click low") << "True" << "ConComLowSpeed" << false;
        QTest::newRow("low, click high") << "False" << "ConComHighSpeed" << true;
        QTest::newRow("high, click high again") << "True" << "ConComHighSpeed" << true;
        QTest::newRow("low, click low again") << "False" << "ConComLowSpeed" << false;
    }
    void speedItemsStoreTrueOrFalse()
    {
        QFETCH(QString, stored);
        QFETCH(QString, clicked);
        QFETCH(bool, highAfter);
        // The stored speed text is joined onto the key so that each row starts from a known
        // checked item.
        MainFixture f({"CommPort=4", "CommHighSpeed=" + stored});
        f.frm->Form_Load();
        f.frm->findChild<QAction *>(clicked)->trigger();
        QCOMPARE(f.frm->isChecked("ConComHighSpeed"), highAfter);
        QCOMPARE(f.frm->isChecked("ConComLowSpeed"), !highAfter);
        // The stored value is the exact text True or False, not a number.
        QCOMPARE(f.storedText("CommHighSpeed"), highAfter ? QStringLiteral("True") : QStringLiteral("False"));
    }

    // The restore's two steps around its writes: checked from the stored
    // "Files" settings at start-up (on when nothing is stored), each click
    // stores the item's new state.
    void restoreStepItemsFollowTheSettings_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("checkedAtStart");
        // Two items times three stored states give six rows; %s puts the item's object name into
        // the row name.
        for (const auto &[item, key] : {std::pair{"mnuConSafetyBackup", "SafetyBackup"},
                                         std::pair{"mnuConVerifyRestore", "VerifyRestore"}}) {
            QTest::addRow("%s, nothing stored", item) << item << key << QString() << true;
            QTest::addRow("%s, False stored", item) << item << key << "False" << false;
            QTest::addRow("%s, True stored", item) << item << key << "True" << true;
        }
    }
    void restoreStepItemsFollowTheSettings()
    {
        QFETCH(QString, item);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(bool, checkedAtStart);
        MainFixture f({"CommPort=4"});
        // An empty string in the row means no write at all, so the key is absent rather than
        // stored empty.
        if (!stored.isEmpty())
            f.settings->saveText(QStringLiteral("Files"), key, stored);
        f.frm->Form_Load();
        QAction *action = f.frm->findChild<QAction *>(item);
        QVERIFY(action && action->isCheckable());
        QCOMPARE(action->isChecked(), checkedAtStart);
        action->trigger();
        // A second Settings object opened on the same file sees the click's write; the <missing>
        // default makes a missing key fail the comparison.
        Settings reread(f.settings->fileName());
        QCOMPARE(reread.getText(QStringLiteral("Files"), key, QStringLiteral("<missing>")),
                 checkedAtStart ? QStringLiteral("False") : QStringLiteral("True"));
    }

    // serialStep 0 or 1 means idle: the end comes after 10 ms and no cancel is requested. Higher
    // steps set cancelRequest and wait for the cancelled action, checked every 600 ms. For
    // example, lockedAt 100 ends at the first check (600), and lockedAt 1500 misses the checks at
    // 600 and 1200 and ends at 1800.
    void delayedEnd_data()
    {
        QTest::addColumn<int>("serialStep");
        QTest::addColumn<bool>("viaWindow");
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("cancelFlag");
        QTest::addColumn<int>("lockedAt"); // when the cancelled action is idle again; -1 never
        QTest::newRow("idle, window closed") << 0 << true << 10 << false << 0;
        QTest::newRow("idle after action, Exit") << 1 << false << 10 << false << 0;
        QTest::newRow("unlocking, window closed") << 2 << true << 600 << true << 100;
        QTest::newRow("backup running, Exit") << 6 << false << 600 << true << 599;
        // Still locking the base at 600 ms (a retry pause, the return from
        // 57600): the port stays until it has, checked every 600 ms.
        QTest::newRow("lock-down still running") << 15 << false << 1800 << true << 1500;
        // A base that never lets go: the port goes after ten seconds.
        QTest::newRow("never idle again") << 6 << true << 10800 << true << -1;
    }
    void delayedEnd()
    {
        QFETCH(int, serialStep);
        QFETCH(bool, viaWindow);
        QFETCH(int, delay);
        QFETCH(bool, cancelFlag);
        QFETCH(int, lockedAt);
        MainFixture f({"CommPort=4"});
        f.frm->Form_Load();
        f.frm->show();
        f.calls.clear();
        // Cast to the state field's 16-bit type.
        f.state.serialStep = static_cast<int16_t>(serialStep);
        // A helper timer on the fake clock plays the cancelled action. When it fires it turns
        // itself off and sets serialStep to 1, which counts as idle.
        std::unique_ptr<Timer> action = f.clock.createTimer(QStringLiteral("testActionEnds"));
        action->setHandler([&] {
            action->setEnabled(false);
            f.state.serialStep = 1;
        });
        // 0 means already idle and -1 means never idle, so neither starts the helper.
        if (lockedAt > 0)
            action->restart(lockedAt);

        // Both ways of quitting are tried: closing the window is refused and only starts the
        // delayed end, and the Exit menu item is triggered directly.
        if (viaWindow)
            QVERIFY(!f.frm->close()); // never closes by itself
        else
            f.frm->findChild<QAction *>("mnuFilExit")->trigger();
        QVERIFY(f.frm->isVisible());
        QCOMPARE(f.state.cancelRequest, cancelFlag);

        // One millisecond short of the row's delay nothing has been asked or closed; the last
        // millisecond brings the editors' questions, the port close and End, in that order.
        f.clock.advance(delay - 1);
        QCOMPARE(f.ends, 0);
        QVERIFY(f.calls.isEmpty());
        f.clock.advance(1);
        QCOMPARE(f.calls, (QStringList{"CheckForCancel", "CheckForTrainCancel", "ComPort_Close", "End"}));
        // The ends counter is checked only after a further five seconds.
        f.clock.advance(5000);
        QCOMPARE(f.ends, 1);
    }

    void exitAbandonedWhenChangesAreKept_data()
    {
        QTest::addColumn<bool>("keepEngine");
        QTest::addColumn<bool>("keepTrain");
        QTest::newRow("engine changes kept") << true << false;
        QTest::newRow("train changes kept") << false << true;
        QTest::newRow("both kept") << true << true;
    }
    void exitAbandonedWhenChangesAreKept()
    {
        QFETCH(bool, keepEngine);
        QFETCH(bool, keepTrain);
        MainFixture f({"CommPort=4"});
        f.frm->Form_Load();
        f.calls.clear();
        // Either flag makes that editor answer that its changes are kept, which abandons the exit.
        f.keepEngineChanges = keepEngine;
        f.keepTrainChanges = keepTrain;

        f.frm->mnuFilExit_Click();
        f.clock.advance(10);
        // Both editors are asked, the port stays open, the program runs on.
        QCOMPARE(f.calls, (QStringList{"CheckForCancel", "CheckForTrainCancel"}));
        QCOMPARE(f.ends, 0);
        QVERIFY(!f.frm->tmrEnd().isEnabled());
        // Five more seconds bring no retry: the end timer stays off and no further call is made.
        f.clock.advance(5000);
        QCOMPARE(f.calls.size(), 2);

        // The window stays usable: the next exit with nothing kept ends.
        f.keepEngineChanges = f.keepTrainChanges = false;
        f.frm->mnuFilExit_Click();
        f.clock.advance(10);
        QCOMPARE(f.ends, 1);
    }

    // SIGTERM, SIGINT, SIGHUP: the delayed end without the editors'
    // questions (nobody is there to answer them), and a dialog waiting for
    // the user is answered with Cancel so it cannot hold the end.
    void signalEndsWithoutQuestions_data()
    {
        QTest::addColumn<int>("serialStep");
        QTest::addColumn<int>("delay");
        QTest::newRow("idle") << 0 << 10;
        QTest::newRow("backup running") << 6 << 600;
    }
    void signalEndsWithoutQuestions()
    {
        QFETCH(int, serialStep);
        QFETCH(int, delay);
        MainFixture f({"CommPort=4"});
        f.frm->Form_Load();
        f.frm->show();
        f.calls.clear();
        // The keep flags would stop an Exit, so an end that still comes shows that the signal path
        // asks neither editor.
        f.keepEngineChanges = f.keepTrainChanges = true; // would abandon an Exit
        f.state.serialStep = static_cast<int16_t>(serialStep);
        QDialog waiting(f.frm.get());
        waiting.setModal(true);
        waiting.show();
        QDialog modeless(f.frm.get());
        modeless.show();

        // The modal dialog is closed with the Rejected result, the modeless one stays open, and a
        // cancel is requested only when an action is running (serialStep above 1).
        f.frm->EndOnSignal(SIGTERM);
        QVERIFY(!waiting.isVisible());
        QCOMPARE(waiting.result(), int(QDialog::Rejected));
        QVERIFY(modeless.isVisible());
        QCOMPARE(f.state.cancelRequest, serialStep > 1);
        f.state.serialStep = 1; // the action sees the flag and locks the base
        f.clock.advance(delay);
        QCOMPARE(f.calls, (QStringList{"ComPort_Close", "End"}));
        QCOMPARE(f.ends, 1);
    }

    void questionsAreAskedOnceWhileTheUserThinks()
    {
        // The question box keeps events running; the end timer must not ask again meanwhile.
        MainFixture f({"CommPort=4"});
        f.frm->Form_Load();
        f.calls.clear();
        f.keepEngineChanges = true;
        // The hook runs while the engine question is open and moves the fake clock three seconds.
        // The 10 ms end timer comes due during that time and must not start a second round of
        // questions.
        f.duringEngineQuestion = [&f] { f.clock.advance(3000); };
        f.frm->mnuFilExit_Click();
        f.clock.advance(10);
        QCOMPARE(f.calls.count("CheckForCancel"), 1);
        QCOMPARE(f.ends, 0);
    }

    // Uses a real QtClock and a real event loop instead of the fixture's fake clock.
    void programEndLeavesTheEventLoopOnRealTimers()
    {
        // The program's own end, on the program's clock: the window asks
        // nothing of absent editors and leaves the loop 10 ms after closing.
        QTemporaryDir dir;
        Settings settings(dir.filePath("Dorvik.conf"));
        QtClock clock;
        AppState state;
        frmMain frm(clock, settings, state);
        frm.show();
        QVERIFY(!frm.close());
        QEventLoop loop;
        // Guard: after ten seconds the loop exits with code 2. A result of 0 means the window's
        // own end left the loop first.
        QTimer::singleShot(10000, &loop, [&loop] { loop.exit(2); });
        QCOMPARE(loop.exec(), 0);
        QVERIFY(!frm.isVisible());
    }

    void recordTabsBuiltAfterTheFirstPaint()
    {
        // The program shows its window before building the six record tabs;
        // they come from the event loop once the window has been painted,
        // with the type codes Form_Load gives their lists.
        QTemporaryDir dir;
        Settings settings(dir.filePath("Dorvik.conf"));
        QtClock clock;
        AppState state;
        // In AfterFirstPaint mode the six record tabs are not built by Form_Load.
        frmMain frm(clock, settings, state, frmMain::RecordTabs::AfterFirstPaint);
        bool laterWork = false;
        // Work registered here must also run once the first paint is done.
        frm.AfterFirstPaint([&laterWork] { laterWork = true; });
        frm.Form_Load();
        QVERIFY(!frm.Editors().tabsBuilt());
        QVERIFY(!frm.findChild<QComboBox *>("tbLocoType"));
        frm.show();
        // QTRY_VERIFY keeps the event loop running until the tabs report built or the wait times
        // out.
        QTRY_VERIFY(frm.Editors().tabsBuilt());
        QVERIFY(laterWork);
        for (const char *name : {"tbLocoType", "tbTrainLocoType"}) {
            const auto *list = frm.findChild<QComboBox *>(name);
            QVERIFY2(list, name);
            QVERIFY(list->count() > 1);
            // Compares only as many entries as both the list and the MainConst table have, so a
            // list longer than the table does not fail the check.
            for (int p = 0; p < std::min<int>(list->count(), int(MainConst::LocoTypeItemData.size())); ++p)
                QCOMPARE(list->itemData(p), QVariant(MainConst::LocoTypeItemData[p]));
        }
    }

    void recordTabsBuiltByTheFirstCallThatNeedsThem()
    {
        // Before the first paint, the machinery reaching a tab's control by
        // name, or the quit path asking about unsaved changes, finds it.
        MainFixture f({"CommPort=4"});
        QTemporaryDir dir;
        Settings settings(dir.filePath("Dorvik.conf"));
        AppState state;
        frmMain frm(f.clock, settings, state, frmMain::RecordTabs::AfterFirstPaint);
        frm.Form_Load();
        QVERIFY(!frm.Editors().tabsBuilt());
        // Reaching a control by name before any paint builds the tabs on the spot, and the disable
        // takes effect on the new list.
        frm.setEnabled(QStringLiteral("tbLocoType"), false);
        QVERIFY(frm.Editors().tabsBuilt());
        const auto *list = frm.findChild<QComboBox *>("tbLocoType");
        QVERIFY(list && !list->isEnabled());
        QCOMPARE(list->itemData(1), QVariant(MainConst::LocoTypeItemData[1]));

        // This window is never loaded or shown. Asking it about unsaved changes, or running the
        // quit check, still builds the tabs, and both report nothing to keep.
        frmMain quiet(f.clock, settings, state, frmMain::RecordTabs::AfterFirstPaint);
        QVERIFY(!quiet.Editors().HasUnsavedChanges(RecordKind::Engine));
        QVERIFY(!quiet.Editors().CheckForCancel());
        QVERIFY(quiet.Editors().tabsBuilt());
    }

    void delayWaitsOnTheClock_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("elapsed");
        // Delay should move the fake clock by exactly the asked milliseconds; 0 returns without
        // any time passing.
        QTest::newRow("250") << 250 << 250;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("0 returns at once") << 0 << 0;
    }
    void delayWaitsOnTheClock()
    {
        QFETCH(int, ms);
        QFETCH(int, elapsed);
        MainFixture f({"CommPort=4"});
        const int64_t start = f.clock.nowMs();
        f.frm->delay().Delay(ms);
        QCOMPARE(f.clock.nowMs() - start, int64_t(elapsed));
        // The timer behind Delay is left off afterwards.
        QVERIFY(!f.frm->tmrDelay().isEnabled());
    }

    // Read straight after the fixture is built, before Form_Load: only tmrCheckForBase starts
    // enabled, with a 1000 ms period. tmrCommPortOnStartup is off with 500 ms preset, and an
    // interval of 0 means none is set at construction.
    void designTimeTimers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("interval");
        QTest::newRow("tmrCheckForBase") << "tmrCheckForBase" << true << 1000;
        QTest::newRow("tmrCommPortOnStartup") << "tmrCommPortOnStartup" << false << 500;
        QTest::newRow("tmrEnd") << "tmrEnd" << false << 0;
        QTest::newRow("tmrDelay") << "tmrDelay" << false << 0;
        QTest::newRow("tmrAuthRetry") << "tmrAuthRetry" << false << 0;
        QTest::newRow("tmrUnlockTimeout") << "tmrUnlockTimeout" << false << 0;
    }
    void designTimeTimers()
    {
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        QFETCH(int, interval);
        MainFixture f;
        Timer *t = f.clock.findTimer(name);
        QVERIFY(t);
        QCOMPARE(t->isEnabled(), enabled);
        QCOMPARE(t->interval(), interval);
    }
};

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is declared in
// this source file.
QTEST_MAIN(TestFrmMain)
#include "tst_frmMain.moc"
