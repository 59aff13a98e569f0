// SPDX-License-Identifier: GPL-3.0-or-later
// The connection dialog on the window as the program wires it, with one
// simulated base behind both links (in-process, virtual clock): the user
// moves from the serial link to the network link and back through the
// dialog, and an address search leaves the network link's "Port" panel as
// it was while it runs.

#include "AppState.h"
#include "BaseModel.h"
#include "BaseSimLink.h"
#include "FakeSearchConnector.h"
#include "InMemorySerialDevice.h"
#include "InMemoryTcpDevice.h"
#include "LoopbackOnlyTcpDevice.h"
#include "MainWiring.h"
#include "NetModule.h"
#include "NetSimLink.h"
#include "QtClock.h"
#include "Settings.h"
#include "TestEnv.h"
#include "VirtualClock.h"
#include "enhStatusBar.h"
#include "frmConfigConnections.h"
#include "frmMain.h"

#include <QComboBox>
#include <QProcess>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// The device path that both the stored COM1 setting and the dialog's port inventory give for port
// 1.
const QString Com1Path = QStringLiteral("/dev/ttyDORVIKTEST1");
const QString ModuleHost = QStringLiteral("127.0.0.1:50123");

// Both links lead to the one base model. The serial link reaches it directly, and the network link
// reaches it through the module wrapped around it.
struct WiredDialog {
    QTemporaryDir dir;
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
    std::shared_ptr<FakeSearchConnector> connector;
    QStringList shown;

    // The settings are written first. Then the two links are built on the in-memory devices, the
    // window is made, and the wiring joins the window to the device factories. Last, the dialog is
    // installed with the fake search connector and a one-port inventory. Form_Load is left to each
    // test, so a test can change settings first.
    WiredDialog()
    {
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("Dorvik.conf")));
        settings->saveText(QStringLiteral("Properties"), QStringLiteral("CommPort"), QStringLiteral("1"));
        settings->saveText(QStringLiteral("Properties"), QStringLiteral("HostIP"), ModuleHost);
        settings->saveText(QStringLiteral("Ports"), QStringLiteral("COM1"), Com1Path);
        base.loadSample();
        serialLink = std::make_unique<BaseSimLink>(clock, serial, base);
        netLink = std::make_unique<NetSimLink>(clock, tcp, module);
        frm = std::make_unique<frmMain>(clock, *settings, state);
        frm->setEndProgram([] {});
        frm->setDocumentOpener([](const QUrl &) { return false; });
        // Every message text is recorded and answered true, so no box waits on a user. Tests check
        // `shown` for what appeared.
        frm->setMessagePresenter([this](frmMain::MessageKind, const QString &text, const QString &, MsgIcon) {
            shown << text;
            return true;
        });
        wiring = std::make_unique<MainWiring>(*frm, clock, state, *settings, serial.factory(),
                                              modCOMM::PathResolver{}, tcp.factory());
        connector = std::make_shared<FakeSearchConnector>(clock);
        SearchSetup setup;
        setup.connector = connector;
        setup.GetIPAddresses = [] { return QStringList{QStringLiteral("127.0.0")}; };
        frmConfigConnections::Install(*frm, clock, state, *settings, setup, [] {
            PortInventory::PortEntry com1;
            com1.number = 1;
            com1.path = Com1Path;
            return QList<PortInventory::PortEntry>{com1};
        });
    }
    // Teardown order is fixed: the wiring before the window it joins, and both before the links.
    ~WiredDialog()
    {
        wiring.reset();
        frm.reset();
        netLink.reset();
        serialLink.reset();
    }

    QString panel(const QString &key) const { return frm->StatusBar()->PanelText(key); }

    // The dialog from the menu, as the user opens it.
    frmConfigConnections *openDialog()
    {
        // The menu command opens the dialog. findChild returns the first such child, or null when
        // none exists.
        frm->mnuConComPort_Click();
        return frm->findChild<frmConfigConnections *>();
    }
    static void click(frmConfigConnections *dialog, const char *name)
    {
        // A real mouse click, so the button's signals fire as for a user.
        QTest::mouseClick(dialog->findChild<QAbstractButton *>(QLatin1String(name)), Qt::LeftButton);
    }
};

} // namespace

class TestConfigConnectionsWired : public QObject {
    Q_OBJECT
private slots:
    void bothLinksThroughTheDialog()
    {
        WiredDialog w;
        w.frm->Form_Load();
        w.frm->show();
        // 2500 virtual milliseconds give the serial link time to open the port and reach the base.
        w.clock.advance(2500);
        QCOMPARE(w.panel("Port"), QStringLiteral("Com Port: COM1 Open"));
        QCOMPARE(w.panel("Base"), QStringLiteral("Base: Connected"));
        // While the serial link is chosen, no socket has been opened.
        QCOMPARE(w.tcp.connects(), 0);

        // To the network link: the port closes, the module is reached.
        frmConfigConnections *dialog = w.openDialog();
        QVERIFY(dialog);
        // The dialog starts on the stored port 1.
        QCOMPARE(dialog->findChild<QComboBox *>("cbComPort")->currentData().toInt(), 1);
        WiredDialog::click(dialog, "optConnectMode_1");
        WiredDialog::click(dialog, "cmdOK");
        // The port is already closed when OK returns, before the clock moves.
        QVERIFY(!w.serial.deviceOpen());
        w.clock.advance(2500);
        QCOMPARE(w.tcp.lastHost(), QStringLiteral("127.0.0.1"));
        QCOMPARE(int(w.tcp.lastPort()), 50123);
        QCOMPARE(w.panel("Port"), QStringLiteral("Wi-Fi: Connected"));
        QCOMPARE(w.panel("Base"), QStringLiteral("Base: Connected"));
        // The serial speed setting is disabled while the network link is in use.
        QVERIFY(!w.frm->isEnabled(QStringLiteral("ComCommunicationsSpeed")));

        // And back: the socket closes and stays closed, the port opens.
        QTRY_VERIFY(!w.frm->findChild<frmConfigConnections *>());
        dialog = w.openDialog();
        QVERIFY(dialog->findChild<QRadioButton *>("optConnectMode_1")->isChecked());
        WiredDialog::click(dialog, "optConnectMode_0");
        WiredDialog::click(dialog, "cmdOK");
        // Connections are counted after OK. An unchanged count 2500 ms later shows the network
        // link did not connect again.
        const int connects = w.tcp.connects();
        w.clock.advance(2500);
        QCOMPARE(w.tcp.connects(), connects);
        QCOMPARE(w.tcp.state(), 0);
        QVERIFY(w.serial.deviceOpen());
        QCOMPARE(w.panel("Port"), QStringLiteral("Com Port: COM1 Open"));
        QCOMPARE(w.panel("Base"), QStringLiteral("Base: Connected"));
        QVERIFY(w.frm->isEnabled(QStringLiteral("ComCommunicationsSpeed")));
        // The whole round trip showed no message to the user.
        QVERIFY(w.shown.isEmpty());
    }

    void searchKeepsTheNetworkPortPanel()
    {
        WiredDialog w;
        // Stored before Form_Load, so the window starts on the network link.
        w.settings->saveText(QStringLiteral("Properties"), QStringLiteral("UseComPort"), QStringLiteral("False"));
        w.frm->Form_Load();
        w.frm->show();
        w.clock.advance(2500);
        QCOMPARE(w.panel("Port"), QStringLiteral("Wi-Fi: Connected"));
        const int connects = w.tcp.connects();

        // The link's socket is closed for the search and the link connects
        // again by itself meanwhile; the panel does not follow until the
        // search is over.
        QStringList panels;
        // The probe runs each virtual millisecond and appends the Port panel text only when it
        // differs from the last entry. The list therefore holds the successive distinct values.
        auto probe = w.clock.createTimer(QStringLiteral("testProbe"));
        probe->setInterval(1);
        probe->setHandler([&] {
            if (panels.isEmpty() || panels.last() != w.panel("Port"))
                panels << w.panel("Port");
        });
        frmConfigConnections *dialog = w.openDialog();
        dialog->findChild<QLineEdit *>("txtHost")->setText(QStringLiteral("127.0.0.200"));
        probe->setEnabled(true);
        // The first click starts the search. 1000 virtual ms let it make its attempts, and the
        // second click on the same button cancels it.
        WiredDialog::click(dialog, "cmdSearchIPAddress");
        w.clock.advance(1000);
        WiredDialog::click(dialog, "cmdSearchIPAddress"); // cancel
        probe->setEnabled(false);

        // The socket count grew, so the link connected again during the search. Yet the panel
        // below only ever showed one text.
        QVERIFY(w.tcp.connects() > connects);
        QCOMPARE(panels, QStringList{QStringLiteral("Wi-Fi: Connected")});
        // Cancelling leaves exactly this one message.
        QCOMPARE(w.shown, QStringList{QStringLiteral("Could not find valid IP address")});
        QVERIFY(w.connector->attempts.size() > 32);
        // No search attempt is left open, and the TCP device recorded no forbidden use.
        QCOMPARE(w.connector->open, 0);
        QVERIFY(w.tcp.forbidden().isEmpty());
    }

    void realProgramFindsTheSimulatedModuleAndConnects()
    {
        // dorvik-basesim serves its module on 127.0.0.1; Dorvik starts with
        // no port chosen, the dialog comes up by itself, the user searches
        // 127.0.0.x, takes the module it finds and presses OK: the network
        // link connects to it. Real clock, real sockets, loopback only.
        const QString program = QDir(TestEnv::binDir()).filePath(QStringLiteral("dorvik-basesim"));
        // Skipped when the simulator program is not in the build's binary folder.
        if (!QFileInfo::exists(program))
            QSKIP("dorvik-basesim is not built");
        QProcess sim;
        // Port 0 lets the system choose the simulator's port. The test learns it from the
        // program's output.
        sim.start(program, {QStringLiteral("--tcp-port"), QStringLiteral("0")});
        QVERIFY(sim.waitForStarted(5000));
        QStringList lines;
        QElapsedTimer wait;
        wait.start();
        // Reads output lines until there are two, polling for 200 ms at a time for at most 20 s of
        // real time.
        while (lines.size() < 2 && wait.elapsed() < 20000) {
            sim.waitForReadyRead(200);
            while (sim.canReadLine())
                lines << QString::fromUtf8(sim.readLine()).trimmed();
        }
        QVERIFY(lines.size() >= 2 && lines[1].startsWith(QLatin1String("tcp 127.0.0.1:")));
        const QString moduleText = lines[1].mid(4);
        const quint16 modulePort = quint16(moduleText.section(':', 1).toUInt());

        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("Dorvik.conf")));
        // The stored host differs from the module's address, so the final compare shows the found
        // address was stored. No CommPort is stored here.
        settings.saveText(QStringLiteral("Properties"), QStringLiteral("HostIP"), QStringLiteral("127.0.0.77"));
        QtClock clock;
        AppState state;
        InMemorySerialDevice serial;
        QStringList shown;
        {
            frmMain frm(clock, settings, state);
            frm.setEndProgram([] {});
            frm.setMessagePresenter([&shown](frmMain::MessageKind, const QString &text, const QString &, MsgIcon) {
                shown << text;
                return true;
            });
            MainWiring wiring(frm, clock, state, settings, serial.factory(), modCOMM::PathResolver{},
                              LoopbackOnlyTcpDevice::factory());
            // The search's 250 ms time-outs run on a clock of their own that
            // never moves: every attempt ends by its socket's own answer,
            // however busy the machine.
            VirtualClock searchClock;
            frmConfigConnections::Install(frm, searchClock, state, settings,
                                          SearchSetup::LoopbackOnly({QStringLiteral("127.0.0")}, modulePort),
                                          [] { return QList<PortInventory::PortEntry>{}; });
            frm.Form_Load();
            frm.show();

            frmConfigConnections *dialog = nullptr;
            // The condition assigns `dialog` while waiting up to 5 s for it to exist and be
            // visible.
            QTRY_VERIFY_WITH_TIMEOUT((dialog = frm.findChild<frmConfigConnections *>()) && dialog->isVisible(),
                                     5000);
            QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
            WiredDialog::click(dialog, "optConnectMode_1");
            WiredDialog::click(dialog, "cmdSearchIPAddress");
            // Waits up to 20 s of real time for the search to end. On success the host box holds
            // the module's host and port.
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->IsSearching(), 20000);
            QCOMPARE(dialog->findChild<QLineEdit *>("txtHost")->text(), moduleText);
            WiredDialog::click(dialog, "cmdOK");

            auto panel = [&frm](const QString &key) { return frm.StatusBar()->PanelText(key); };
            QTRY_COMPARE_WITH_TIMEOUT(panel(QStringLiteral("Base")), QStringLiteral("Base: Connected"), 10000);
            QCOMPARE(panel(QStringLiteral("Port")), QStringLiteral("Wi-Fi: Connected"));
            QCOMPARE(state.hostAddress, moduleText);
            QVERIFY(!state.useComPort);
            QVERIFY(shown.isEmpty());
        }
        settings.sync();
        // The file is read again from disk, so the check sees what was written, not a value held
        // in memory.
        QCOMPARE(Settings(settings.fileName()).getText("Properties", "HostIP", QString()), moduleText);
        // The simulator is stopped, and the test fails if it has not exited within 5 s.
        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
    }
};

QTEST_MAIN(TestConfigConnectionsWired)
#include "tst_configConnectionsWired.moc"
