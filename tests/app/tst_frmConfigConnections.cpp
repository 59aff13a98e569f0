// SPDX-License-Identifier: GPL-3.0-or-later
// The connection dialog on the main window: what it shows when it loads,
// what OK and Cancel do to the settings and the links, the address search
// as the user drives it (found, not found, cancelled, closed), how the
// window shows it at startup and from the menu, the real dialog finding
// simulated modules listening on loopback addresses, and "Diagnose" running
// the port doctor on what the dialog shows.

#include "FakeSearchConnector.h"
#include "FakeSystemProbe.h"
#include "LoopbackOnlyConnector.h"
#include "MainConst.h"
#include "MainFixture.h"
#include "frmConfigConnections.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QtTest>

Q_DECLARE_METATYPE(PortInventory::PortEntry)

namespace {

// The module's shipped address (a private-range address). Here it is only
// text: every search in these tests runs on FakeSearchConnector or behind
// LoopbackOnlyConnector, which refuse it (and any address outside
// 127.0.0.0/8) before anything is sent, and the tests check that refusal.
const QString Default = QStringLiteral("192.168.99.1");

// Three ports as the dialog's port lister reports them, numbered 1, 3 and 4. Only port 4 has its
// access flag false and carries a group name. loadShowsTheSettings expects them listed as "Com1
// /dev/ttyUSB0  FT232R USB UART", "Com3  /dev/ttyACM0" and "Com4  /dev/ttyS0  (no permission)".
QList<PortInventory::PortEntry> ThreePorts()
{
    using E = PortInventory::PortEntry;
    return {E{1, "/dev/ttyUSB0", "FT232R USB UART", true, {}, {}}, E{3, "/dev/ttyACM0", {}, true, {}, {}},
            E{4, "/dev/ttyS0", {}, false, "dialout", {}}};
}

// One message box as the window's presenter was asked to show it. labelThen keeps what the status
// line read at the moment the box came, which the cancel test needs because the line can change
// again afterwards.
struct Box {
    QString text;
    QString title;
    MsgIcon icon;
    QString labelThen; // the search status line when the box came up
};

// The main window with recording hooks, and one dialog on it whose search
// runs on the virtual clock through simulated modules.
struct DialogFixture {
    MainFixture f;
    // The fake connector used when the setup brings none. Tests steer it with acceptAfter and read
    // open, attempts and refused from it.
    std::shared_ptr<FakeSearchConnector> connector;
    // Prefixes the search walks, 256 addresses each. The GetIPAddresses lambda reads this member
    // when it is called, so a test may change it after construction, as searchFindsNothing does
    // before load.
    QStringList prefixes{QStringLiteral("127.0.0")};
    // Ports the dialog's lister returns; the lambda hands out a copy of this list on each call.
    QList<PortInventory::PortEntry> ports = ThreePorts();
    QList<Box> boxes;
    // A QPointer, so the presenter can tell when no dialog exists: before the dialog is built, or
    // after it has been deleted.
    QPointer<frmConfigConnections> dlg;

    // Builds the main window from the stored settings, hooks its message boxes, loads it and then
    // clears the recorded calls. Each test therefore sees only the calls its dialog causes. A
    // setup that brings its own connector is used as it is, and its GetIPAddresses is left alone
    // too.
    explicit DialogFixture(const QStringList &stored = {}, SearchSetup setup = {})
        : f(stored)
    {
        // Every box is recorded and answered with true. The status line is read only while a
        // dialog exists.
        f.frm->setMessagePresenter([this](frmMain::MessageKind, const QString &text, const QString &title,
                                          MsgIcon icon) {
            boxes << Box{text, title, icon, dlg ? label("lblSearchStatus")->text() : QString()};
            return true;
        });
        f.frm->Form_Load();
        f.calls.clear();
        connector = std::make_shared<FakeSearchConnector>(f.clock);
        if (!setup.connector) {
            setup.connector = connector;
            setup.GetIPAddresses = [this] { return prefixes; };
        }
        // Parented to the main window, so the window owns it and findChild on the window can reach
        // it.
        dlg = new frmConfigConnections(*f.frm, f.clock, f.state, *f.settings, setup, [this] { return ports; },
                                       f.frm.get());
    }

    // Fills the controls from the settings, then shows the dialog. Hooks such as SetDoctor must be
    // set before this is called.
    void load()
    {
        dlg->Form_Load();
        dlg->show();
    }

    // Finds a named control in the dialog. If it is missing, qFatal stops the whole run, so a
    // renamed control fails loudly instead of crashing on a null pointer.
    template <typename T> T *child(const char *name) const
    {
        T *w = dlg->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    QLabel *label(const char *name) const { return child<QLabel>(name); }
    QLineEdit *txtHost() const { return child<QLineEdit>("txtHost"); }
    QComboBox *cbComPort() const { return child<QComboBox>("cbComPort"); }
    QPushButton *button(const char *name) const { return child<QPushButton>(name); }
    void click(const char *name) { QTest::mouseClick(child<QAbstractButton>(name), Qt::LeftButton); }
    // Clears the box, then types the text key by key, so the dialog gets the same edits a user's
    // typing makes.
    void typeHost(const QString &text)
    {
        txtHost()->clear();
        QTest::keyClicks(txtHost(), text);
    }
    QStringList comboTexts() const
    {
        QStringList texts;
        for (int i = 0; i < cbComPort()->count(); ++i)
            texts << cbComPort()->itemText(i);
        return texts;
    }
};

} // namespace

class TestFrmConfigConnections : public QObject {
    Q_OBJECT
private slots:
    void controlsAndCaptions()
    {
        DialogFixture d({"CommPort=3"});
        d.load();
        QCOMPARE(d.dlg->windowTitle(), QStringLiteral("Configure Connections"));
        const std::pair<const char *, const char *> captions[] = {
            {"Label1", "Select Method:"},   {"Label2", "Serial Port:"}, {"Label3", "WiFi IP Addr:"},
            {"lblSearchStatus", "--"},
        };
        for (const auto &[name, text] : captions)
            QCOMPARE(d.label(name)->text(), QString::fromLatin1(text));
        const std::pair<const char *, const char *> buttons[] = {
            {"optConnectMode_0", "Serial Port"}, {"optConnectMode_1", "Wi-Fi"}, {"cmdSearchIPAddress", "Search"},
            {"cmdOK", "OK"},                     {"cmdCancel", "Cancel"},
        };
        for (const auto &[name, text] : buttons)
            QCOMPARE(d.child<QAbstractButton>(name)->text(), QString::fromLatin1(text));
        QCOMPARE(d.button("cmdSearchIPAddress")->toolTip(),
                 QStringLiteral(" This will search all 256 octets to find a valid NLX WiFi connection "));
        auto *tabs = d.child<QTabWidget>("sstabConnectConfig");
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Serial Port Config"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Wi-Fi Config"));
        // Entry 0 is "Disabled" with item data 0. The OK rules treat data 0 as opening no port at
        // all.
        QCOMPARE(d.cbComPort()->itemText(0), QStringLiteral("Disabled"));
        QCOMPARE(d.cbComPort()->itemData(0).toInt(), 0);
        // The search is on the network tab, the port list on the serial tab.
        QCOMPARE(tabs->indexOf(d.txtHost()->parentWidget()), 1);
        QCOMPARE(tabs->indexOf(d.cbComPort()->parentWidget()), 0);
    }

    void loadShowsTheSettings_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("selected"); // item data of the selected entry

        const QStringList three{"Disabled", "Com1  /dev/ttyUSB0  FT232R USB UART", "Com3  /dev/ttyACM0",
                                "Com4  /dev/ttyS0  (no permission)"};
        // With nothing stored, the serial option is chosen, the host box shows the shipped
        // default, and "Disabled" (data 0) is selected.
        QTest::newRow("nothing stored") << QStringList{} << 0 << Default << three << 0;
        QTest::newRow("serial, port 3") << QStringList{"CommPort=3", "HostIP=127.0.0.4"} << 0 << "127.0.0.4"
                                        << three << 3;
        // Port 4 has no access, yet it stays listed and selected; only its text marks the problem.
        QTest::newRow("serial, forbidden port")
            << QStringList{"CommPort=4"} << 0 << Default << three << 4;
        QTest::newRow("network link")
            << QStringList{"UseComPort=False", "HostIP=127.0.0.9", "CommPort=1"} << 1 << "127.0.0.9" << three << 1;
        // Port 7 is stored but not plugged in. The dialog still lists it, as "Com7  (no device)"
        // after Com4 at index 4, so the stored choice remains visible and selected.
        QStringList withMissing = three;
        withMissing.insert(4, "Com7  (no device)");
        QTest::newRow("chosen port unplugged") << QStringList{"CommPort=7"} << 0 << Default << withMissing << 7;
    }
    void loadShowsTheSettings()
    {
        QFETCH(QStringList, stored);
        QFETCH(int, option);
        QFETCH(QString, host);
        QFETCH(QStringList, entries);
        QFETCH(int, selected);

        DialogFixture d(stored);
        // The port would open if asked, so the empty call list checked below shows that loading
        // never asked.
        d.f.portOpens = true;
        d.load();
        QVERIFY(d.child<QRadioButton>(option == 0 ? "optConnectMode_0" : "optConnectMode_1")->isChecked());
        QCOMPARE(d.child<QTabWidget>("sstabConnectConfig")->currentIndex(), option);
        QCOMPARE(d.txtHost()->text(), host);
        QCOMPARE(d.comboTexts(), entries);
        QCOMPARE(d.cbComPort()->currentData().toInt(), selected);
        // Each port entry's data is the number in its text. For example, "Com4  /dev/ttyS0  (no
        // permission)" gives "Com4" as its first word, then "4" after the first three letters are
        // dropped.
        for (int i = 1; i < d.cbComPort()->count(); ++i)
            QCOMPARE(d.cbComPort()->itemData(i).toInt(), d.cbComPort()->itemText(i).section(' ', 0, 0).mid(3).toInt());
        // The port in use is neither closed nor reopened, and nothing is probed.
        QCOMPARE(d.f.calls, QStringList{});
        QVERIFY(!d.f.searching);
    }

    void optionsSelectTheTab()
    {
        DialogFixture d({"CommPort=3"});
        d.load();
        auto *tabs = d.child<QTabWidget>("sstabConnectConfig");
        d.click("optConnectMode_1");
        QCOMPARE(tabs->currentIndex(), 1);
        d.click("optConnectMode_0");
        QCOMPARE(tabs->currentIndex(), 0);
    }

    void okRules_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("option");     // option clicked, -1 none
        QTest::addColumn<QString>("host");   // typed, empty = untouched
        QTest::addColumn<int>("portIndex");  // list entry chosen, -1 untouched
        QTest::addColumn<bool>("portOpens");
        QTest::addColumn<bool>("clears");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("saved"); // CommPort, HostIP, UseComPort
        QTest::addColumn<bool>("speedMenu");

        const QStringList serial3{"CommPort=3", "HostIP=127.0.0.9"};
        // Each row lists OK's calls in order. Both links are closed first, then the chosen link is
        // opened. A serial open is followed by IsComPortOpen, and by a ping only if the port
        // opened. Every row ends with Update_StatusBarComPort.
        QTest::newRow("unchanged serial")
            << serial3 << -1 << "" << -1 << true << false
            << QStringList{"ComPort_Close", "CloseWiFi", "ComPort_Open 3 1", "IsComPortOpen", "ComPort_SendPing",
                           "Update_StatusBarComPort"}
            << QStringList{"3", "127.0.0.9", "True"} << true;
        // Choosing another serial port alone keeps the loaded data. Only a changed host or a
        // changed link type clears it.
        QTest::newRow("other serial port keeps the data")
            << serial3 << -1 << "" << 1 << true << false
            << QStringList{"ComPort_Close", "CloseWiFi", "ComPort_Open 1 1", "IsComPortOpen", "ComPort_SendPing",
                           "Update_StatusBarComPort"}
            << QStringList{"1", "127.0.0.9", "True"} << true;
        QTest::newRow("port does not open: no ping")
            << serial3 << -1 << "" << -1 << false << false
            << QStringList{"ComPort_Close", "CloseWiFi", "ComPort_Open 3 1", "IsComPortOpen",
                           "Update_StatusBarComPort"}
            << QStringList{"3", "127.0.0.9", "True"} << true;
        // "Disabled" closes both links and opens neither; 0 is stored as the port.
        QTest::newRow("Disabled opens nothing")
            << serial3 << -1 << "" << 0 << true << false
            << QStringList{"ComPort_Close", "CloseWiFi", "Update_StatusBarComPort"}
            << QStringList{"0", "127.0.0.9", "True"} << true;
        // Changing the host clears the loaded data even while the serial link stays in use.
        QTest::newRow("host changed on the serial link")
            << serial3 << -1 << "127.0.0.10" << -1 << true << true
            << QStringList{"ComPort_Close", "CloseWiFi", "ComPort_Open 3 1", "IsComPortOpen", "ComPort_SendPing",
                           "Update_StatusBarComPort"}
            << QStringList{"3", "127.0.0.10", "True"} << true;
        // Switching to the network link opens WiFi at the stored host, keeps CommPort at 3, stores
        // False, and turns the speed menu off.
        QTest::newRow("to the network link")
            << serial3 << 1 << "" << -1 << true << true
            << QStringList{"ComPort_Close", "CloseWiFi", "OpenWiFi 127.0.0.9", "Update_StatusBarComPort"}
            << QStringList{"3", "127.0.0.9", "False"} << false;
        const QStringList network{"UseComPort=False", "HostIP=127.0.0.9", "CommPort=3"};
        QTest::newRow("unchanged network")
            << network << -1 << "" << -1 << true << false
            << QStringList{"ComPort_Close", "CloseWiFi", "OpenWiFi 127.0.0.9", "Update_StatusBarComPort"}
            << QStringList{"3", "127.0.0.9", "False"} << false;
        QTest::newRow("network host changed")
            << network << -1 << "127.0.0.12" << -1 << true << true
            << QStringList{"ComPort_Close", "CloseWiFi", "OpenWiFi 127.0.0.12", "Update_StatusBarComPort"}
            << QStringList{"3", "127.0.0.12", "False"} << false;
        QTest::newRow("back to the serial link")
            << network << 0 << "" << -1 << true << true
            << QStringList{"ComPort_Close", "CloseWiFi", "ComPort_Open 3 1", "IsComPortOpen", "ComPort_SendPing",
                           "Update_StatusBarComPort"}
            << QStringList{"3", "127.0.0.9", "True"} << true;
    }
    void okRules()
    {
        QFETCH(QStringList, stored);
        QFETCH(int, option);
        QFETCH(QString, host);
        QFETCH(int, portIndex);
        QFETCH(bool, portOpens);
        QFETCH(bool, clears);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, saved);
        QFETCH(bool, speedMenu);

        DialogFixture d(stored);
        d.f.portOpens = portOpens;
        // Marks every data part loaded, moves to tab 4, sets the speed menu to the opposite of
        // what OK must leave, and arms the monitor at 1000 ms with 300 ms already run. Each check
        // below can therefore only pass if OK itself changed that thing.
        d.f.state.loaded.fill(true);
        d.f.frm->SetTab(4);
        d.f.frm->setEnabled(QStringLiteral("ComCommunicationsSpeed"), !speedMenu);
        d.f.frm->tmrCheckForBase().restart(1000);
        d.f.clock.advance(300);
        d.load();
        if (option >= 0)
            d.click(option == 0 ? "optConnectMode_0" : "optConnectMode_1");
        if (!host.isEmpty())
            d.typeHost(host);
        if (portIndex >= 0)
            d.cbComPort()->setCurrentIndex(portIndex);
        d.click("cmdOK");

        QVERIFY(!d.dlg->isVisible());
        QCOMPARE(d.f.calls, calls);
        for (bool loaded : d.f.state.loaded)
            QCOMPARE(loaded, !clears);
        // Clearing also takes the window back to tab 0; otherwise it stays on tab 4.
        QCOMPARE(d.f.frm->CurrentTab(), clears ? 0 : 4);
        QCOMPARE(d.f.storedText("CommPort"), saved[0]);
        QCOMPARE(d.f.storedText("HostIP"), saved[1]);
        QCOMPARE(d.f.storedText("UseComPort"), saved[2]);
        // The live state must match what was stored, field by field.
        QCOMPARE(QString::number(d.f.state.portNumber), saved[0]);
        QCOMPARE(d.f.state.hostAddress, saved[1]);
        QCOMPARE(d.f.state.useComPort, saved[2] == "True");
        QCOMPARE(d.f.frm->isEnabled(QStringLiteral("ComCommunicationsSpeed")), speedMenu);
        // The monitor looks again 500 ms after OK.
        QVERIFY(d.f.frm->tmrCheckForBase().isEnabled());
        QCOMPARE(d.f.frm->tmrCheckForBase().interval(), 500);
    }

    void cancelStoresNothing()
    {
        DialogFixture d({"CommPort=3"});
        d.f.state.loaded.fill(true);
        d.load();
        d.click("optConnectMode_1");
        d.typeHost("127.0.0.33");
        d.cbComPort()->setCurrentIndex(0);
        // The option, host and port were all changed before Cancel, so each of them is tested as
        // discarded.
        d.click("cmdCancel");

        QVERIFY(!d.dlg->isVisible());
        QCOMPARE(d.f.calls, QStringList{});
        // CommPort 3 comes from the fixture's stored settings. HostIP and UseComPort were never
        // written, so storedText reports "<missing>" for them, and the state keeps the shipped
        // default host and the serial link.
        QCOMPARE(d.f.storedText("CommPort"), QStringLiteral("3"));
        QCOMPARE(d.f.storedText("HostIP"), QStringLiteral("<missing>"));
        QCOMPARE(d.f.storedText("UseComPort"), QStringLiteral("<missing>"));
        QCOMPARE(int(d.f.state.portNumber), 3);
        QCOMPARE(d.f.state.hostAddress, Default);
        QVERIFY(d.f.state.useComPort);
        for (bool loaded : d.f.state.loaded)
            QVERIFY(loaded);
    }

    void searchFindsTheFirstModuleInOrder()
    {
        DialogFixture d({"CommPort=3"});
        // The fake accepts .40 after 5 ms and .7 after 200 ms. .40 is faster, but .7 must win
        // because it comes earlier in address order.
        d.connector->acceptAfter = {{"127.0.0.40", 5}, {"127.0.0.7", 200}};
        d.load();
        // The typed .200 is the box's own address and is tried first. The fake does not accept it,
        // so the search moves on to the prefix.
        d.typeHost("127.0.0.200");
        d.click("cmdSearchIPAddress");

        // While the search runs, the button becomes a light red Cancel and the status line starts
        // with "Searching ".
        QVERIFY(d.f.searching);
        QCOMPARE(d.button("cmdSearchIPAddress")->text(), QStringLiteral("Cancel"));
        QCOMPARE(d.button("cmdSearchIPAddress")->palette().color(QPalette::Button), SharedConst::LightRed());
        QVERIFY(d.label("lblSearchStatus")->text().startsWith("Searching "));
        // Advances the virtual clock until the search ends, giving up after 10 s.
        d.f.clock.runUntil([&] { return !d.f.searching; }, 10000);

        QCOMPARE(d.txtHost()->text(), QStringLiteral("127.0.0.7"));
        QCOMPARE(d.label("lblSearchStatus")->text(), QStringLiteral("127.0.0.7 is valid"));
        QCOMPARE(d.button("cmdSearchIPAddress")->text(), QStringLiteral("Search"));
        QVERIFY(d.button("cmdSearchIPAddress")->palette().color(QPalette::Button) != SharedConst::LightRed());
        QCOMPARE(d.boxes.size(), 0);
        // No connection attempt is left open once the search has ended.
        QCOMPARE(d.connector->open, 0);
        // Only the shipped default was refused; every address under 127.0.0 passed the guard.
        QCOMPARE(d.connector->refused, QStringList{Default});
        // The links are closed for the search; nothing is stored until OK.
        QCOMPARE(d.f.calls, (QStringList{"CloseWiFi", "ComPort_Close"}));
        QCOMPARE(d.f.storedText("HostIP"), QStringLiteral("<missing>"));
        QCOMPARE(d.f.state.hostAddress, Default);
        // .7 accepted 200 ms into the prefix, but is the answer only once .0
        // to .6 have run out their 250 ms.
        QCOMPARE(d.f.clock.nowMs(), int64_t(250 + 250));
    }

    void searchFindsNothing()
    {
        DialogFixture d;
        // Two prefixes give 512 addresses to try.
        d.prefixes = {"127.0.0", "127.0.1"};
        d.load();
        d.typeHost("127.0.5.5");
        d.click("cmdSearchIPAddress");
        d.f.clock.runUntil([&] { return !d.f.searching; }, 60000);

        QCOMPARE(d.boxes.size(), 1);
        QCOMPARE(d.boxes[0].text, QStringLiteral("Could not find valid IP address"));
        QCOMPARE(d.boxes[0].title, QStringLiteral("Search Result"));
        QCOMPARE(d.boxes[0].icon, MsgIcon::Information);
        // When nothing is found, the box keeps what the user typed, here an address outside both
        // prefixes.
        QCOMPARE(d.txtHost()->text(), QStringLiteral("127.0.5.5"));
        QCOMPARE(d.button("cmdSearchIPAddress")->text(), QStringLiteral("Search"));
        // One attempt for the typed address, then one for each address of both prefixes: 1 + 256 +
        // 256 = 513.
        QCOMPARE(int(d.connector->attempts.size()), 1 + 256 + 256);
        // Two prefixes take about four seconds, not two minutes.
        QCOMPARE(d.f.clock.nowMs(), int64_t(250 + 2 * 8 * 250));
    }

    void searchCancelled_data()
    {
        QTest::addColumn<int>("cancelAt");
        // 100 ms lies inside the first 250 ms, while the box's address is still being tried.
        QTest::newRow("during the box's address") << 100;
        // 300 ms falls in the first window of the prefix.
        QTest::newRow("in the first window") << 300;
        QTest::newRow("late") << 1900;
    }
    void searchCancelled()
    {
        QFETCH(int, cancelAt);
        DialogFixture d({"CommPort=3"});
        // .100 would be accepted 400 ms after its attempt starts. The check after each advance
        // confirms the search is still running when Cancel comes.
        d.connector->acceptAfter = {{"127.0.0.100", 400}};
        d.load();
        d.typeHost("127.0.0.200");
        d.click("cmdSearchIPAddress");
        d.f.clock.advance(cancelAt);
        QVERIFY(d.f.searching);
        // A second click on the same button, now captioned Cancel, stops the search.
        d.click("cmdSearchIPAddress");

        QVERIFY(!d.f.searching);
        QCOMPARE(d.connector->open, 0);
        // Even a cancelled search reports that nothing was found, exactly once.
        QCOMPARE(d.boxes.size(), 1);
        QCOMPARE(d.boxes[0].text, QStringLiteral("Could not find valid IP address"));
        // "IP search cancelled" was up before the result box came.
        QCOMPARE(d.boxes[0].labelThen, QStringLiteral("IP search cancelled"));
        QCOMPARE(d.label("lblSearchStatus")->text(), QStringLiteral("IP search cancelled"));
        QCOMPARE(d.button("cmdSearchIPAddress")->text(), QStringLiteral("Search"));
        QCOMPARE(d.txtHost()->text(), QStringLiteral("127.0.0.200"));
        // The search closed both links, and cancelling closes WiFi once more. No link is reopened.
        QCOMPARE(d.f.calls, (QStringList{"CloseWiFi", "ComPort_Close", "CloseWiFi"}));
        // Five more seconds of virtual time launch no new attempt and raise no second box, which
        // shows no timer of the search outlives the cancel.
        const size_t launched = d.connector->attempts.size();
        d.f.clock.advance(5000);
        QCOMPARE(d.connector->attempts.size(), launched);
        QCOMPARE(d.boxes.size(), 1);
    }

    void closingTheDialogEndsTheSearchQuietly_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "cmdCancel";
        QTest::newRow("OK") << "cmdOK";
        QTest::newRow("Escape") << "escape";
    }
    void closingTheDialogEndsTheSearchQuietly()
    {
        QFETCH(QString, how);
        DialogFixture d({"CommPort=3"});
        d.load();
        d.typeHost("127.0.0.200");
        d.click("cmdSearchIPAddress");
        // After 600 ms attempts are open, as the next check confirms, so closing has live
        // connections to drop.
        d.f.clock.advance(600);
        QVERIFY(d.connector->open > 0);
        // Escape rejects the dialog, the same way Cancel does.
        if (how == "escape")
            QTest::keyClick(d.dlg, Qt::Key_Escape);
        else
            d.click(qPrintable(how));

        QVERIFY(!d.dlg->isVisible());
        QVERIFY(!d.f.searching);
        // Whichever way the dialog closes, the search ends, every connection is closed, and no
        // result box appears, even 5 s later.
        QCOMPARE(d.connector->open, 0);
        d.f.clock.advance(5000);
        QCOMPARE(d.boxes.size(), 0);
    }

    void startupShowsItModalMenuModeless()
    {
        MainFixture f;
        auto connector = std::make_shared<FakeSearchConnector>(f.clock);
        SearchSetup setup;
        setup.connector = connector;
        setup.GetIPAddresses = [] { return QStringList{"127.0.0"}; };
        // Install hooks the dialog into the window; nothing is shown until Form_Load has run and
        // the virtual clock reaches 500 ms.
        frmConfigConnections::Install(*f.frm, f.clock, f.state, *f.settings, setup, [] { return ThreePorts(); });
        f.frm->Form_Load();

        // At 499 ms there is no dialog yet; the 500th ms brings it up.
        f.clock.advance(499);
        QVERIFY(!f.frm->findChild<frmConfigConnections *>());
        f.clock.advance(1);
        auto *dialog = f.frm->findChild<frmConfigConnections *>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
        // Four entries: "Disabled" plus the three ports from ThreePorts.
        QCOMPARE(dialog->findChild<QComboBox *>("cbComPort")->count(), 4);

        // Asked again while open: the same dialog, not a second one.
        f.frm->mnuConComPort_Click();
        QCOMPARE(f.frm->findChildren<frmConfigConnections *>().size(), 1);

        QTest::mouseClick(dialog->findChild<QPushButton *>("cmdCancel"), Qt::LeftButton);
        // QTRY_VERIFY runs the event loop until the dialog object is gone, which allows for a
        // deletion that comes after the click returns.
        QTRY_VERIFY(f.frm->findChildren<frmConfigConnections *>().isEmpty());

        // From the menu: a fresh, modeless dialog that loads the settings anew.
        f.state.hostAddress = QStringLiteral("127.0.0.77");
        f.frm->mnuConComPort_Click();
        dialog = f.frm->findChild<frmConfigConnections *>();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::NonModal);
        QCOMPARE(dialog->findChild<QLineEdit *>("txtHost")->text(), QStringLiteral("127.0.0.77"));
    }

    void realDialogFindsModulesOnLoopback()
    {
        // Simulated modules listening on 127.0.0.7 and 127.0.0.40, real
        // sockets behind the loopback guard; the search's time-outs stay on
        // the virtual clock, so a busy machine cannot make an attempt late.
        QTcpServer first;
        // Port 0 lets the system pick a free port for .7. .40 then listens on that same port, so
        // the search's single port reaches both.
        QVERIFY(first.listen(QHostAddress(QStringLiteral("127.0.0.7")), 0));
        const quint16 port = first.serverPort();
        QTcpServer second;
        QVERIFY(second.listen(QHostAddress(QStringLiteral("127.0.0.40")), port));

        // LoopbackOnly builds a setup that searches prefix 127.0.0 at that port through a
        // LoopbackOnlyConnector, as the cast below checks.
        const SearchSetup setup = SearchSetup::LoopbackOnly({"127.0.0"}, port);
        // Gives access to the guard so its refusals can be read. The cast yields null for any
        // other connector type, and the next line rejects that.
        const auto guard = std::dynamic_pointer_cast<LoopbackOnlyConnector>(setup.connector);
        QVERIFY(guard);
        DialogFixture d({"CommPort=3"}, setup);
        d.load();
        d.typeHost("127.0.0.200");
        d.click("cmdSearchIPAddress");
        // Waits in real time, up to 20 s, because real sockets answer through the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(!d.f.searching, 20000);

        // Found on a trial port, so the port is written with the address.
        const QString found = QStringLiteral("127.0.0.7:%1").arg(port);
        QCOMPARE(d.txtHost()->text(), found);
        QCOMPARE(d.label("lblSearchStatus")->text(), found + QStringLiteral(" is valid"));
        QCOMPARE(d.boxes.size(), 0);
        // Checks that the .7 server really got a connection: hasPendingConnections covers one that
        // has already arrived, waitForNewConnection one still on its way.
        QVERIFY(first.hasPendingConnections() || first.waitForNewConnection(1000));
        // The virtual clock never moved: the real connection succeeded before any of the search's
        // time-outs was due.
        QCOMPARE(d.f.clock.nowMs(), int64_t(0));
        // The shipped default was refused without a packet.
        QCOMPARE(guard->Refused(), QStringList{Default});

        // OK takes the found module as the network link's host.
        d.click("optConnectMode_1");
        d.click("cmdOK");
        // The first two calls come from the search. OK then closes the port and WiFi and opens
        // WiFi at the found address and port.
        QCOMPARE(d.f.calls, (QStringList{"CloseWiFi", "ComPort_Close", "ComPort_Close", "CloseWiFi",
                                         "OpenWiFi " + found, "Update_StatusBarComPort"}));
        QCOMPARE(d.f.storedText("HostIP"), found);
        QCOMPARE(d.f.storedText("UseComPort"), QStringLiteral("False"));
    }

    void realDialogTriesTheBoxAtItsOwnPort()
    {
        // The box holds "address:port" as the link takes it: that port is
        // tried for the box's address, the search's port for the others.
        QTcpServer module;
        // .9 listens on its own free port; .3 listens on another, which becomes the search's port.
        QVERIFY(module.listen(QHostAddress(QStringLiteral("127.0.0.9")), 0));
        QTcpServer elsewhere;
        QVERIFY(elsewhere.listen(QHostAddress(QStringLiteral("127.0.0.3")), 0));
        const QString box = QStringLiteral("127.0.0.9:%1").arg(module.serverPort());

        DialogFixture d({"CommPort=3"}, SearchSetup::LoopbackOnly({"127.0.0"}, elsewhere.serverPort()));
        d.load();
        d.typeHost(box);
        d.click("cmdSearchIPAddress");
        QTRY_VERIFY_WITH_TIMEOUT(!d.f.searching, 20000);

        // .3 also answers on the search's port. The answer is .9 because the box's address is
        // tried first, at the port written in the box.
        QCOMPARE(d.txtHost()->text(), box);
        QCOMPARE(d.label("lblSearchStatus")->text(), box + QStringLiteral(" is valid"));
        QVERIFY(module.hasPendingConnections() || module.waitForNewConnection(1000));
        QVERIFY(d.boxes.isEmpty());
    }

    // "Diagnose" runs the doctor's checks on the port or address the dialog
    // shows, lists each result with its fix, and gives the window its line
    // back afterwards; its monitor rests while the base is tried.
    void diagnoseShowsTheChecks_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<int>("portIndex");
        QTest::addColumn<bool>("deviceThere");
        // The target passed to the link check, with " net" added for a network target; it is empty
        // when the check is never called.
        QTest::addColumn<QString>("tried");
        QTest::addColumn<QString>("text");

        QTest::newRow("serial, every check passes")
            << 0 << 1 << true << "/dev/ttyUSB0"
            << "Checking /dev/ttyUSB0 (COM1)\n"
               "[ OK ] Device: /dev/ttyUSB0 exists: FTDI FT232R USB UART, driver ftdi_sio, USB 0403:6001.\n"
               "[ OK ] Access: alice may read and write /dev/ttyUSB0 (group dialout).\n"
               "[ OK ] Other programs: No other program has /dev/ttyUSB0 open.\n"
               "[ OK ] Services: No brltty or ModemManager claims /dev/ttyUSB0.\n"
               "[ OK ] Lock file: No lock file for /dev/ttyUSB0.\n"
               "[ OK ] Base at 9600: The base answered a ping at 9600 baud.\n"
               "[ OK ] Base at 57600: The base unlocked, switched to 57600 baud and answered a read there.\n"
               "Every check passed.";
        // With the device gone, every later check is skipped and the base is never tried.
        QTest::newRow("serial, device gone")
            << 0 << 1 << false << ""
            << "Checking /dev/ttyUSB0 (COM1)\n"
               "[FAIL] Device: /dev/ttyUSB0 does not exist.\n"
               "       Fix: Plug the adapter in and check the name: ls -l /dev/serial/by-id/ lists the USB serial "
               "adapters that are plugged in, ls /dev/ttyUSB* /dev/ttyACM* their devices.\n"
               "[SKIP] Access: Not tried: there is no device.\n"
               "[SKIP] Other programs: Not tried: there is no device.\n"
               "[SKIP] Services: Not tried: there is no device.\n"
               "[SKIP] Lock file: Not tried: there is no device.\n"
               "[SKIP] Base at 9600: Not tried: an earlier check failed.\n"
               "[SKIP] Base at 57600: Not tried: an earlier check failed.\n"
               "Not every check passed; the fixes are above.";
        // A network target has only the two module checks.
        QTest::newRow("network module")
            << 1 << -1 << true << "127.0.0.1:50123 net"
            << "Checking 127.0.0.1:50123\n"
               "[ OK ] Module connection: 127.0.0.1:50123 accepted a connection.\n"
               "[ OK ] Module answer: The module answered.\n"
               "Every check passed.";
    }

    void diagnoseShowsTheChecks()
    {
        QFETCH(int, option);
        QFETCH(int, portIndex);
        QFETCH(bool, deviceThere);
        QFETCH(QString, tried);
        QFETCH(QString, text);

        DialogFixture d({"CommPort=3"});
        d.f.portOpens = true;
        auto probe = std::make_shared<FakeSystemProbe>();
        // Healthy sets up the fake system so that the serial checks before the base pass, as the
        // first row's text shows. Clearing existing leaves no device.
        Healthy(*probe);
        if (!deviceThere)
            probe->existing.clear();
        QString triedNow;
        bool monitorWhileTried = true;
        QStringList callsWhileTried;
        // The link check records its target, whether the monitor was running, and the calls made
        // so far. It then answers that the line opened, answered, tried high speed and reached it.
        d.dlg->SetDoctor({probe, [&](const QString &target, bool network) {
                              triedNow = target + (network ? QStringLiteral(" net") : QString());
                              monitorWhileTried = d.f.frm->tmrCheckForBase().isEnabled();
                              callsWhileTried = d.f.calls;
                              // Closing the dialog now would pull it from under the checks.
                              d.dlg->reject();
                              PortDoctor::LinkAnswer a;
                              a.opened = a.answered = a.highSpeedTried = a.highSpeed = true;
                              return a;
                          }});
        d.load();
        // The results box stays hidden until a diagnosis runs.
        auto *results = d.child<QPlainTextEdit>("txtDiagnosis");
        QVERIFY(!results->isVisible());
        QCOMPARE(d.button("cmdDiagnose")->text(), QStringLiteral("Diagnose"));
        if (option == 1) {
            d.click("optConnectMode_1");
            d.typeHost("127.0.0.1:50123");
        } else {
            // Index 1 is Com1 on /dev/ttyUSB0, which is why the text checks "/dev/ttyUSB0 (COM1)".
            d.cbComPort()->setCurrentIndex(portIndex);
        }
        d.click("cmdDiagnose");

        // The dialog is still shown although the link check called reject in the middle of the
        // run.
        QVERIFY(d.dlg->isVisible());
        QVERIFY(results->isVisible());
        QCOMPARE(results->toPlainText(), text);
        QCOMPARE(triedNow, tried);
        // AllPassed on the kept results must agree with the closing line of the text.
        QCOMPARE(PortDoctor::AllPassed(d.dlg->LastDiagnosis()), text.endsWith(QStringLiteral("Every check passed.")));
        QVERIFY(d.button("cmdOK")->isEnabled());
        QVERIFY(d.button("cmdDiagnose")->isEnabled());
        // These checks apply only to rows where the link check ran.
        if (!tried.isEmpty()) {
            // The window had let go of both lines and its monitor rested.
            QVERIFY(!monitorWhileTried);
            QCOMPARE(callsWhileTried, (QStringList{"CloseWiFi", "ComPort_Close"}));
        }
        // Then the window's own line (COM3, as stored) is opened again,
        // quietly, and the monitor looks at it soon.
        QCOMPARE(d.f.calls, (QStringList{"CloseWiFi", "ComPort_Close", "ComPort_Open 3 0", "IsComPortOpen",
                                         "ComPort_SendPing", "Update_StatusBarComPort"}));
        QVERIFY(d.f.frm->tmrCheckForBase().isEnabled());
        QCOMPARE(d.f.frm->tmrCheckForBase().interval(), 500);
        // Nothing was stored: diagnosing is not OK.
        QCOMPARE(d.f.storedText("UseComPort"), QStringLiteral("<missing>"));
    }

    void diagnoseTouchesNothingWhenItCannotRun_data()
    {
        QTest::addColumn<int>("serialStep");
        QTest::addColumn<int>("portIndex");
        QTest::addColumn<QString>("text");
        // Index 0 is "Disabled", so there is no port to diagnose.
        QTest::newRow("no port chosen") << 0 << 0 << "Choose the port of the base's adapter in the list first.";
        // A serial step of 3 with Com1 chosen is the row where an action is running.
        QTest::newRow("an action runs") << 3 << 1 << "An action is running on the line; diagnose once it has ended.";
    }

    void diagnoseTouchesNothingWhenItCannotRun()
    {
        QFETCH(int, serialStep);
        QFETCH(int, portIndex);
        QFETCH(QString, text);

        DialogFixture d({"CommPort=3"});
        auto probe = std::make_shared<FakeSystemProbe>();
        Healthy(*probe);
        int tries = 0;
        d.dlg->SetDoctor({probe, [&tries](const QString &, bool) {
                              ++tries;
                              return PortDoctor::LinkAnswer{};
                          }});
        d.load();
        d.cbComPort()->setCurrentIndex(portIndex);
        // Set after load and just before the click, so only the diagnosis sees it.
        d.f.state.serialStep = int16_t(serialStep);
        d.click("cmdDiagnose");
        // Only the refusal text appears: the link check is never called, the probe is never asked,
        // and no link is closed or opened.
        QCOMPARE(d.child<QPlainTextEdit>("txtDiagnosis")->toPlainText(), text);
        QCOMPARE(tries, 0);
        QVERIFY(probe->asked.isEmpty());
        QCOMPARE(d.f.calls, QStringList{});
    }
};

QTEST_MAIN(TestFrmConfigConnections)
#include "tst_frmConfigConnections.moc"
