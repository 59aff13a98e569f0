// SPDX-License-Identifier: GPL-3.0-or-later
// The action machinery over the network link: the loads with their popup,
// the maintenance commands with their buttons and files, the writers, the
// engine module and the connection monitor's network branch.

#include "ConnectionMonitor.h"
#include "EngineData.h"
#include "IntelHex.h"
#include "MaintenanceCommands.h"
#include "NetActionRig.h"
#include "RecordMap.h"

#include <QBuffer>
#include <QFile>
#include <QTest>

class TestNetworkActions : public QObject {
    Q_OBJECT
private slots:
    void startupConnectsToTheHostAndPort();
    void loadShowsThePopupUntilTheEnd();
    void loadWithoutConnectionDoesNothing();
    void tabDuringAnOperationSnapsBack();
    void backupWritesTheFile();
    void backupCancelRestoresTheButtons();
    void restoreFromFile();
    void updateModuleFromFile();
    void updateFileWithoutDataWritesNothing_data();
    void updateFileWithoutDataWritesNothing();
    void engineModuleFromTheImage();
    void writersHandOverToTheNetwork();
    void monitorWatchesTheModulesTraffic();
};

void TestNetworkActions::startupConnectsToTheHostAndPort()
{
    NetActionRig rig;
    rig.open();
    QCOMPARE(rig.tcp.lastHost(), QStringLiteral("127.0.0.1"));
    QCOMPARE(int(rig.tcp.lastPort()), 50123);
    QCOMPARE(rig.host.panels.value("Port").text, QStringLiteral("Wi-Fi: Connected"));
    QVERIFY(rig.stack->hooks().network.IsConnected());
    QVERIFY(rig.serial.openCount() == 0);
}

void TestNetworkActions::loadShowsThePopupUntilTheEnd()
{
    NetActionRig rig;
    // A 5 ms delay per answer keeps the load running when the popup appears, so the hook below
    // sees the load in progress.
    rig.module.delayMs = 5;
    rig.open();
    bool runningInPopup = false;
    // The hook runs when the popup is shown and records whether the network engine is running at
    // that moment. This proves the popup covers the load itself and is not shown afterwards.
    rig.host.onPopupShown = [&rig, &runningInPopup] { runningInPopup = rig.stack->wifiEngine().Running(); };
    rig.stack->sequencer().LoadRouteData();
    // The entry point returns once the load has ended and let go of the popup.
    QVERIFY(runningInPopup);
    QCOMPARE(rig.host.popupsShown, QStringList{"Route"});
    QVERIFY(!rig.host.popupOpen);
    QVERIFY(!rig.hung);
    // A route load issues exactly 100 requests tagged 0x24. It reports one init, for routes only,
    // and one end, and marks routes as loaded.
    QCOMPARE(rig.module.requestsOf(0x24).size(), 100);
    QVERIFY(rig.state.isLoaded(RecordKind::Route));
    QCOMPARE(rig.inits, std::vector<RecordKind>{RecordKind::Route});
    QCOMPARE(rig.ends.size(), size_t(1));
    // After the load, the "no route data" frame is visible but its label is hidden.
    QCOMPARE(rig.host.visible.value("frmNoRouteDataAvailable"), true);
    QCOMPARE(rig.host.visible.value("lblNoRouteDataAvailable"), false);
}

void TestNetworkActions::loadWithoutConnectionDoesNothing()
{
    NetActionRig rig;
    // A connect handler that does nothing leaves the connection pending. The load must then refuse
    // to start: no popup is shown and no request reaches the module.
    rig.tcp.onConnect = [](const QString &, uint16_t) {}; // stays pending
    rig.open();
    rig.stack->sequencer().LoadEngineData();
    QVERIFY(rig.host.popupsShown.isEmpty());
    QVERIFY(rig.module.requests.isEmpty());
}

void TestNetworkActions::tabDuringAnOperationSnapsBack()
{
    NetActionRig rig;
    rig.module.delayMs = 5;
    rig.open();
    rig.stack->commands().cmdDatabaseBackup_Click();
    // With 5 ms per answer, 20 ms into the backup the backup is still running when the tab is
    // clicked.
    rig.clock.advance(20);
    // The user moves to tab 1 during the backup. The click handler puts the tab back to 0 and
    // starts no tab load, so no 0x20 request is sent and no popup is shown.
    rig.tab = 1;
    rig.stack->sequencer().SSTab1_Click(0);
    QCOMPARE(rig.tab, 0);
    QVERIFY(rig.module.requestsOf(0x20).isEmpty());
    QVERIFY(rig.host.popupsShown.isEmpty());
    // Compiling an engine module now would replace a buffer in use; the
    // same goes for the other commands.
    rig.stack->commands().cmdMakeHxModule_Click();
    QVERIFY(rig.host.fileRequests.empty());
    // After the refused click the engine still reports action code 2, so the running backup was
    // not replaced.
    QCOMPARE(rig.stack->wifiEngine().actionCode(), int16_t(2));
}

void TestNetworkActions::backupWritesTheFile()
{
    NetActionRig rig;
    // Pattern() fills the module's database so the saved file can be checked byte for byte against
    // it.
    rig.module.database = NetActionRig::Pattern();
    rig.open();
    const QString file = rig.dir.filePath("backup.hex");
    // The queued answer is the path the save dialog returns.
    rig.host.fileAnswers = {file};
    rig.stack->commands().cmdDatabaseBackup_Click();
    // While the backup runs, its button becomes a pink "Cancel Backup" button and Restore is
    // disabled. Both are put back once the action ends.
    QCOMPARE(rig.host.captions.value("cmdDatabaseBackup"), QStringLiteral("Cancel Backup"));
    QCOMPARE(rig.host.backColors.value("cmdDatabaseBackup"), QColor(255, 192, 192));
    QCOMPARE(rig.host.enabled.value("cmdDatabaseRestore"), false);
    QVERIFY(rig.runUntilEnded());
    QCOMPARE(rig.host.captions.value("cmdDatabaseBackup"), QStringLiteral("Backup Database"));
    QCOMPARE(rig.host.enabled.value("cmdDatabaseRestore"), true);
    QCOMPARE(rig.ends[0].message, QStringLiteral("Database successfully saved!"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    auto image = std::make_unique<ImageBytes>();
    int32_t length = 0;
    QVERIFY(IntelHex::Read(f, *image, length).ok);
    // The file reads back as a 0x20000-byte (128 KiB) Intel HEX image, equal to the module's
    // database.
    QCOMPARE(length, 0x20000);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(image->data()), 0x20000), rig.module.database);
}

void TestNetworkActions::backupCancelRestoresTheButtons()
{
    NetActionRig rig;
    rig.module.delayMs = 5;
    rig.open();
    rig.stack->commands().cmdDatabaseBackup_Click();
    rig.clock.advance(100);
    // The second click on the same button stops the engine at once, with no wait for the pending
    // answer.
    rig.stack->commands().cmdDatabaseBackup_Click(); // "Cancel Backup"
    QVERIFY(!rig.stack->wifiEngine().Running());
    QCOMPARE(rig.host.captions.value("cmdDatabaseBackup"), QStringLiteral("Backup Database"));
    // An invalid QColor means the background has gone back to the default.
    QVERIFY(!rig.host.backColors.value("cmdDatabaseBackup").isValid());
    QCOMPARE(rig.host.panels.value("Status").text, QStringLiteral("Status: Idle"));
    // Five seconds after the cancel, no late answer may open a save dialog or a message box.
    rig.clock.advance(5000);
    QVERIFY(rig.host.fileRequests.empty());
    QVERIFY(rig.host.messages.empty());
}

void TestNetworkActions::restoreFromFile()
{
    NetActionRig rig;
    rig.open();
    // A file covering only its first 32 bytes: the whole image still goes.
    const QString file = rig.dir.filePath("small.hex");
    {
        auto image = std::make_unique<ImageBytes>();
        // Bytes the file does not cover stay 0xFF, so the expected database is 0xFF everywhere
        // except its first 32 bytes.
        image->fill(0xFF);
        for (int i = 0; i < 32; ++i)
            (*image)[i] = uint8_t(i + 1);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(IntelHex::EncodeImage(*image, 32));
    }
    rig.module.database = NetActionRig::Pattern();
    rig.state.setLoaded(RecordKind::Engine, true);
    rig.host.fileAnswers = {file};
    rig.stack->commands().cmdDatabaseRestore_Click();
    // The engine data's loaded flag is cleared as soon as the restore starts, before it runs.
    QVERIFY(!rig.state.isLoaded(RecordKind::Engine));
    QVERIFY(rig.runUntilEnded());
    // There are 2048 writes for the whole 0x20000 bytes: 131072 / 2048 = 64 bytes per write.
    QCOMPARE(rig.module.requestsOf(0x26, 0x82).size(), 2048);
    QByteArray want(0x20000, char(0xFF));
    for (int i = 0; i < 32; ++i)
        want[i] = char(i + 1);
    QCOMPARE(rig.module.database, want);
    QCOMPARE(rig.ends[0].status, QStringLiteral("Restore done"));
}

void TestNetworkActions::updateModuleFromFile()
{
    NetActionRig rig;
    rig.open();
    const QString file = rig.dir.filePath("update.hx2");
    auto image = std::make_unique<ImageBytes>();
    image->fill(0x00);
    for (int i = 0; i < 0x1000; ++i)
        (*image)[i] = uint8_t(i * 3);
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(IntelHex::EncodeImage(*image, 0x1000));
    }
    rig.host.fileAnswers = {file};
    rig.stack->commands().cmdMakeHxModule_Click();
    QCOMPARE(rig.host.captions.value("cmdMakeHxModule"), QStringLiteral("Cancel Hx Module"));
    QVERIFY(rig.runUntilEnded());
    // A 0x1000-byte file gives 4096 / 64 = 64 writes. Only the covered 0x1000 bytes of the module
    // are compared.
    QCOMPARE(rig.module.requestsOf(0x26, 0x82).size(), 64);
    QCOMPARE(rig.module.module.left(0x1000), QByteArray(reinterpret_cast<const char *>(image->data()), 0x1000));
    QCOMPARE(rig.ends[0].status, QStringLiteral("Module creation done"));
    QCOMPARE(rig.host.captions.value("cmdMakeHxModule"), QStringLiteral("Make Hx Module"));
}

// A data record with no data bytes stores nothing, wherever it points: the
// file has nothing to write, and nothing reaches the module.
void TestNetworkActions::updateFileWithoutDataWritesNothing_data()
{
    QTest::addColumn<bool>("hx");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("hx, one empty data record") << true << QByteArray(":00010000FF\r\n:00000001FF\r\n");
    // The type 04 record sets the upper address bits to 0001, so the empty record would land at
    // 0x10000. It still stores nothing.
    QTest::newRow("base, linear 0001 and an empty data record")
        << false << QByteArray(":020000040001F9\r\n:0000000000\r\n:00000001FF\r\n");
}

void TestNetworkActions::updateFileWithoutDataWritesNothing()
{
    QFETCH(bool, hx);
    QFETCH(QByteArray, content);
    NetActionRig rig;
    rig.open();
    const QString file = rig.dir.filePath("empty-update");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const QByteArray before = rig.module.module;
    rig.host.fileAnswers = {file};
    if (hx)
        rig.stack->commands().cmdMakeHxModule_Click();
    else
        rig.stack->commands().cmdMakeBaseModule_Click();
    // Five seconds lets anything the command scheduled run before the checks.
    rig.clock.advance(5000);

    // The user gets exactly one critical message. No write request is sent, the module is
    // unchanged, no action end is reported, and the button never shows its Cancel caption.
    QCOMPARE(rig.host.messages.size(), size_t(1));
    QCOMPARE(rig.host.messages[0].text,
             QStringLiteral("The file holds no data: nothing was written to the memory module."));
    QCOMPARE(rig.host.messages[0].icon, MsgIcon::Critical);
    QVERIFY(rig.module.requestsOf(0x26, 0x82).isEmpty());
    QCOMPARE(rig.module.module, before);
    QVERIFY(rig.ends.empty());
    QVERIFY(!rig.host.captions.value(hx ? "cmdMakeHxModule" : "cmdMakeBaseModule").startsWith("Cancel"));
}

void TestNetworkActions::engineModuleFromTheImage()
{
    NetActionRig rig;
    rig.open();
    // Engine 4's record gets its name 30 bytes into the record and its road number 62 bytes in.
    const int a = RecordMap::RecordAddress(RecordKind::Engine, 4);
    RecordMap::WriteName(rig.state.image, a + 30, QStringLiteral("DASH 9"));
    RecordMap::WriteRoadNumber(rig.state.image, a + 62, QStringLiteral("9001"));
    rig.state.setLoaded(RecordKind::Engine, true); // as after the Engine Data tab
    rig.state.currentEngine = 4;
    // The module is compiled from the in-memory image, not from a file, so no file dialog is
    // needed.
    rig.stack->commands().cmdMemModule_Click();
    QVERIFY(rig.runUntilEnded());
    QCOMPARE(rig.state.moduleLength, 353);
    // 64 * 5 + 33: six blocks, the last one short.
    const auto writes = rig.module.requestsOf(0x26, 0x82);
    QCOMPARE(writes.size(), 6);
    // Byte 10 of the last write carries that block's length, 33.
    QCOMPARE(int(uint8_t(writes.last()[10])), 33);
    // The module matches the compiled buffer over the module's 353 bytes.
    QCOMPARE(rig.module.module.left(353), rig.state.moduleBuffer.left(353));
    QCOMPARE(rig.ends[0].message, QStringLiteral("Engine module successfully written!"));
}

void TestNetworkActions::writersHandOverToTheNetwork()
{
    NetActionRig rig;
    rig.open();
    // The switch writer sends a single 0x25/0xCA request whose second byte is the current switch
    // number, 7.
    rig.state.currentSwitch = 7;
    rig.stack->commands().WriteSwitchDataToBase();
    QVERIFY(rig.runUntilEnded());
    // Setting flag 364 + 2 * 9 = 382 is what makes the train writer send train 9, as the second
    // byte of the 0x21 request confirms.
    rig.state.blockFlags[364 + 2 * 9] = true;
    rig.stack->commands().WriteTrainDataToBase();
    QVERIFY(rig.runUntilEnded());
    QCOMPARE(rig.module.requestsOf(0x25, 0xCA).size(), 1);
    QCOMPARE(int(rig.module.requestsOf(0x25, 0xCA)[0][1]), 7);
    QCOMPARE(int(rig.module.requestsOf(0x21, 0xCA)[0][1]), 9);
    // Each writer reports its kind with success, in call order, and each ends its own action.
    QCOMPARE(rig.results, (std::vector<std::pair<RecordKind, bool>>{{RecordKind::Switch, true},
                                                                     {RecordKind::Train, true}}));
    QCOMPARE(rig.ends.size(), size_t(2));
}

void TestNetworkActions::monitorWatchesTheModulesTraffic()
{
    NetActionRig rig;
    rig.open();
    // The module sends keep-alives while the clock runs; after 1.5 s the base panel shows
    // Connected.
    rig.module.keepAlive(1000);
    rig.clock.advance(1500);
    QCOMPARE(rig.host.panels.value("Base").text, QStringLiteral("Base: Connected"));
    // Five seconds without a packet while connected: not detected. The last
    // keep-alive came at 1200 ms.
    rig.module.keepAlive(0);
    // The last keep-alive came at 1200 ms, so 1200 + 5000 = 6200 is the first instant of "Not
    // detected". At 6199 ms the panel still shows Connected.
    rig.clock.advance(6199 - rig.clock.nowMs());
    QCOMPARE(rig.host.panels.value("Base").text, QStringLiteral("Base: Connected"));
    rig.clock.advance(1);
    QCOMPARE(rig.host.panels.value("Base").text, QStringLiteral("Base: Not detected"));
    QCOMPARE(rig.host.panels.value("Base").foreColor, 255);
    // Any packet from the module, here the single byte 0x28, brings back "Connected" within 1 ms.
    rig.module.Send(QByteArray("\x28", 1));
    rig.clock.advance(1);
    QCOMPARE(rig.host.panels.value("Base").text, QStringLiteral("Base: Connected"));
    // The socket lost: n/a at the monitor's next tick.
    rig.tcp.onConnect = [](const QString &, uint16_t) {};
    rig.tcp.remoteClose();
    rig.clock.advance(6000);
    QCOMPARE(rig.host.panels.value("Base").text, QStringLiteral("Base: n/a"));
    QCOMPARE(rig.host.panels.value("Port").text, QStringLiteral("Wi-Fi: Connecting..."));
}

QTEST_GUILESS_MAIN(TestNetworkActions)
#include "tst_networkactions.moc"
