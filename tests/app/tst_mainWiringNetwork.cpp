// SPDX-License-Identifier: GPL-3.0-or-later
// The main window joined to the action stack as the program joins them,
// with the network link selected: in-process against the simulated module
// on the virtual clock, and end to end over 127.0.0.1 against the
// dorvik-basesim program with the real clock and a real socket.

#include "ActionStack.h"
#include "AppState.h"
#include "BaseModel.h"
#include "InMemorySerialDevice.h"
#include "InMemoryTcpDevice.h"
#include "LoadWatch.h"
#include "LoopbackOnlyTcpDevice.h"
#include "MainWiring.h"
#include "NetModule.h"
#include "NetSimLink.h"
#include "NetworkConstants.h"
#include "Percent.h"
#include "QtClock.h"
#include "RecordMap.h"
#include "SampleDatabase.h"
#include "Settings.h"
#include "TestEnv.h"
#include "VirtualClock.h"
#include "WiFiActionEngine.h"
#include "enhStatusBar.h"
#include "frmLoadingData.h"
#include "frmMain.h"

#include <QProcess>
#include <QLineEdit>
#include <QToolButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

struct Shown {
    QString text;
    MsgIcon icon;
};

// The names of the engine list in the image, in list order.
QStringList EngineNames(const ImageBytes &image)
{
    // Follows the image's own list order, so two images give equal lists only when they hold the
    // same names in the same order, not merely the same set of names.
    QStringList out;
    for (int n : RecordMap::EngineListOrder(image))
        out << RecordMap::GetName(image, n);
    return out;
}

} // namespace

// The window over the network link, against the module in-process.
struct NetWiredMain {
    // Holds Dorvik.conf for this fixture alone; the directory and its file are removed when the
    // fixture goes.
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    // Every timer in the fixture, in the module and in the window, runs on this clock, so the link
    // moves only as far as the clock is advanced.
    VirtualClock clock;
    AppState state;
    // Given to MainWiring only so a serial factory exists; the startup test checks that it is
    // never opened.
    InMemorySerialDevice serial;
    InMemoryTcpDevice tcp;
    // Declared after clock and before module and link, since members are built in declaration
    // order and each of these is given the ones above it.
    basesim::BaseModel base{clock};
    basesim::NetModule module{clock, base};
    std::unique_ptr<NetSimLink> link;
    std::unique_ptr<frmMain> frm;
    std::unique_ptr<MainWiring> wiring;
    // Fires after an hour of virtual time; see the constructor.
    std::unique_ptr<Timer> watchdog;
    // One entry per message the window presented, in order; tests expect it empty unless they
    // provoke a failure.
    std::vector<Shown> shown;
    // Each distinct loading-popup text the probe saw, in the order first seen.
    QStringList popupTexts;
    std::unique_ptr<Timer> probe;
    // Set only by the watchdog; a test that finds it true had a load that ran a whole virtual
    // hour.
    bool hung = false;

    NetWiredMain()
    {
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("Dorvik.conf")));
        // UseComPort False with HostIP as host:port selects the TCP link; the startup test checks
        // that this host and port reach the TCP device.
        settings->saveText(QStringLiteral("Properties"), QStringLiteral("UseComPort"), QStringLiteral("False"));
        settings->saveText(QStringLiteral("Properties"), QStringLiteral("HostIP"), QStringLiteral("127.0.0.1:50123"));
        // Gives the base its records to serve; the engine test expects their engine list to match
        // the one from SampleDatabase::Build.
        base.loadSample();
        link = std::make_unique<NetSimLink>(clock, tcp, module);
        frm = std::make_unique<frmMain>(clock, *settings, state);
        // Quitting, opening documents and message boxes are replaced so no test ends the process
        // or waits on a dialog; the presenter answers true to every message.
        frm->setEndProgram([] {});
        frm->setDocumentOpener([](const QUrl &) { return false; });
        frm->setMessagePresenter([this](frmMain::MessageKind, const QString &text, const QString &, MsgIcon icon) {
            shown.push_back({text, icon});
            return true;
        });
        wiring = std::make_unique<MainWiring>(*frm, clock, state, *settings, serial.factory(),
                                              modCOMM::PathResolver{}, tcp.factory());
        // 3600000 ms is one hour of virtual time. If it passes, the handler disables the timer so
        // it fires once, marks the fixture hung and takes the loading popup down.
        watchdog = clock.createTimer(QStringLiteral("testWatchdog"));
        watchdog->setHandler([this] {
            watchdog->setEnabled(false);
            hung = true;
            frm->unloadLoadingPopup();
        });
        watchdog->restart(3600000);
        probe = clock.createTimer(QStringLiteral("testProbe"));
        // Every 2 ms of virtual time while enabled, the probe notes the popup's text if the popup
        // is visible and the text is new, so a test can see what a load showed even though the
        // load has ended before the tab switch returns.
        probe->setInterval(2);
        probe->setHandler([this] {
            const frmLoadingData *popup = frm->LoadingPopup();
            if (popup && popup->isVisible() && !popupTexts.contains(popup->DisplayText()))
                popupTexts << popup->DisplayText();
        });
    }
    // These resets run before any member is destroyed, so wiring, window and link go while the
    // timers, clock, module and base they were built with still exist.
    ~NetWiredMain()
    {
        wiring.reset();
        frm.reset();
        link.reset();
    }

    QString panel(const QString &key) const { return frm->StatusBar()->PanelText(key); }
    // The record tabs; index 1 is the engine tab and index 2 the train tab in the tests below.
    QTabWidget *tabs() const { return frm->findChild<QTabWidget *>(QStringLiteral("SSTab1")); }
};

class TestMainWiringNetwork : public QObject {
    Q_OBJECT
private slots:
    void startupConnectsAndShowsTheModule();
    void engineTabLoadsOverTheNetwork();
    void realWindowLoadsEnginesOver127001();
    void trainTabReadsTheEnginesForItsPictures_data();
    void trainTabReadsTheEnginesForItsPictures();
    void trainAndEngineReadCancelled_data();
    void trainAndEngineReadCancelled();
};

void TestMainWiringNetwork::startupConnectsAndShowsTheModule()
{
    NetWiredMain w;
    // Form_Load starts the connection: straight after it the TCP device has been asked for the
    // host and port from HostIP.
    w.frm->Form_Load();
    w.frm->show();
    QCOMPARE(w.tcp.lastHost(), QStringLiteral("127.0.0.1"));
    QCOMPARE(int(w.tcp.lastPort()), 50123);
    QCOMPARE(w.serial.openCount(), 0); // the serial port stays closed
    // After 300 ms the port panel already shows the link up, before any word from the module.
    w.clock.advance(300);
    QCOMPARE(w.panel(QStringLiteral("Port")), QStringLiteral("Wi-Fi: Connected"));
    w.clock.advance(1000); // the module's first keep-alive
    QCOMPARE(w.panel(QStringLiteral("Base")), QStringLiteral("Base: Connected"));
    QCOMPARE(w.panel(QStringLiteral("Status")), QStringLiteral("Status: Idle"));
    // The module goes quiet: five seconds later the base is not detected.
    w.module.faults().mute = true;
    // 6000 ms is a second beyond the five-second limit, so the change has taken effect when the
    // panel is read.
    w.clock.advance(6000);
    QCOMPARE(w.panel(QStringLiteral("Base")), QStringLiteral("Base: Not detected"));
    QCOMPARE(int(w.frm->StatusBar()->PanelForeColor(QStringLiteral("Base"))), 255);
    // Losing the base only changes panels; no message was presented.
    QVERIFY(w.shown.empty());
}

void TestMainWiringNetwork::engineTabLoadsOverTheNetwork()
{
    NetWiredMain w;
    w.frm->Form_Load();
    w.frm->show();
    // 1500 ms covers the 300 ms for the link and the further 1000 ms for the first keep-alive seen
    // in the startup test, so the base is connected before the tab opens.
    w.clock.advance(1500);
    // The probe is on only around the tab switch, which returns with the load finished and the
    // popup down, so every text it catches belongs to that load.
    w.probe->setEnabled(true);
    w.tabs()->setCurrentIndex(1);
    w.probe->setEnabled(false);
    QVERIFY(!w.hung);
    QCOMPARE(w.popupTexts, QStringList{QStringLiteral("Loading Engine Data...")});
    QVERIFY(!w.frm->LoadingPopup()->isVisible());
    QVERIFY(w.state.isLoaded(RecordKind::Engine));
    // An exact count, so a load that repeated or skipped requests of this command fails here.
    QCOMPARE(w.module.requestsOf(0x20), 101);
    QCOMPARE(w.panel(QStringLiteral("Status")), QStringLiteral("Status: Download done"));
    QVERIFY(w.shown.empty());
    QCOMPARE(w.tabs()->currentIndex(), 1);
    // The expected image is built on the heap and filled from the start with the sample database
    // bytes; the copy needs Build to return no more bytes than an image holds.
    auto sample = std::make_unique<ImageBytes>();
    const QByteArray db = basesim::SampleDatabase::Build();
    std::copy(db.begin(), db.end(), sample->begin());
    QCOMPARE(EngineNames(w.state.image), EngineNames(*sample));
    // Without this, two empty lists would also pass the comparison above.
    QVERIFY(!EngineNames(*sample).isEmpty());
}

void TestMainWiringNetwork::realWindowLoadsEnginesOver127001()
{
    const QString program = QDir(TestEnv::binDir()).filePath(QStringLiteral("dorvik-basesim"));
    if (!QFileInfo::exists(program))
        QSKIP("dorvik-basesim is not built");
    QProcess sim;
    // Port 0 leaves the choice of port to the program, which reports the address it listens on as
    // its second line of output.
    sim.start(program, {QStringLiteral("--tcp-port"), QStringLiteral("0")});
    QVERIFY(sim.waitForStarted(5000));
    QStringList lines;
    QElapsedTimer wait;
    wait.start();
    // Reads output lines for up to 20 s of real time, until two have come.
    while (lines.size() < 2 && wait.elapsed() < 20000) {
        sim.waitForReadyRead(200);
        while (sim.canReadLine())
            lines << QString::fromUtf8(sim.readLine()).trimmed();
    }
    QVERIFY(lines.size() >= 2 && lines[1].startsWith(QLatin1String("tcp 127.0.0.1:")));
    const QString host = lines[1].mid(4);

    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("Dorvik.conf")));
    settings.saveText(QStringLiteral("Properties"), QStringLiteral("UseComPort"), QStringLiteral("False"));
    settings.saveText(QStringLiteral("Properties"), QStringLiteral("HostIP"), host);
    // Real clock here, so waits are wall time and the QTRY macro below runs the event loop while
    // it polls.
    QtClock clock;
    AppState state;
    InMemorySerialDevice serial;
    std::vector<Shown> shown;
    {
        // Window and wiring live only in this block, so both are gone before the image is
        // compared; state, declared outside, keeps the loaded records.
        frmMain frm(clock, settings, state);
        frm.setEndProgram([] {});
        frm.setMessagePresenter([&shown](frmMain::MessageKind, const QString &text, const QString &, MsgIcon icon) {
            shown.push_back({text, icon});
            return true;
        });
        // The real loopback socket takes the place of the in-memory device.
        MainWiring wiring(frm, clock, state, settings, serial.factory(), modCOMM::PathResolver{},
                          LoopbackOnlyTcpDevice::factory());
        frm.Form_Load();
        frm.show();
        auto base = [&frm] { return frm.StatusBar()->PanelText(QStringLiteral("Base")); };
        // Polls for up to 10 s for the base panel to report connected.
        QTRY_COMPARE_WITH_TIMEOUT(base(), QStringLiteral("Base: Connected"), 10000);
        QCOMPARE(frm.StatusBar()->PanelText(QStringLiteral("Port")), QStringLiteral("Wi-Fi: Connected"));

        // The tab's click returns once the engines are in and the popup is gone.
        frm.findChild<QTabWidget *>(QStringLiteral("SSTab1"))->setCurrentIndex(1);
        QVERIFY(state.isLoaded(RecordKind::Engine));
        QVERIFY(!frm.LoadingPopup()->isVisible());
        QCOMPARE(frm.StatusBar()->PanelText(QStringLiteral("Status")), QStringLiteral("Status: Download done"));
        QVERIFY(shown.empty());
    }
    auto sample = std::make_unique<ImageBytes>();
    const QByteArray db = basesim::SampleDatabase::Build();
    std::copy(db.begin(), db.end(), sample->begin());
    QCOMPARE(EngineNames(state.image), EngineNames(*sample));
    // The program is stopped only after the checks; a check that fails returns early and leaves
    // the process to QProcess's destructor.
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
}

QTEST_MAIN(TestMainWiringNetwork)
#include "tst_mainWiringNetwork.moc"

void TestMainWiringNetwork::trainTabReadsTheEnginesForItsPictures_data()
{
    QTest::addColumn<bool>("engineReadFails");
    QTest::newRow("engines read") << false;
    QTest::newRow("engine read fails") << true;
}

void TestMainWiringNetwork::trainTabReadsTheEnginesForItsPictures()
{
    // The train tab opened first: the trains and then the engines are read
    // as one load (one popup, one run of the bar, at most one message), so
    // the units show their pictures at once. Should the engine read fail,
    // the trains are still shown, units as numbers, and the status says why.
    QFETCH(bool, engineReadFails);
    NetWiredMain w;
    w.frm->Form_Load();
    w.frm->show();
    w.clock.advance(1500);
    LoadWatch watch(w.clock, *w.frm);
    // In the failing row, the module is muted as soon as trains are loaded, so the train part is
    // whole and the engine part that follows gets no answer.
    watch.during = [&w, engineReadFails] {
        if (engineReadFails && w.state.isLoaded(RecordKind::Train))
            w.module.faults().mute = true;
    };
    // The user reads the message a while; the link goes on meanwhile.
    w.frm->setMessagePresenter([&w](frmMain::MessageKind, const QString &text, const QString &, MsgIcon icon) {
        w.shown.push_back({text, icon});
        w.clock.advance(3000);
        return true;
    });
    // Opening the train tab starts the combined load; as on the engine tab, the switch returns
    // once the load has ended.
    w.tabs()->setCurrentIndex(2);
    auto *unit = w.frm->findChild<QToolButton *>(QStringLiteral("cmdTrEngine_15"));
    // Checked straight after the switch returns, before the extra 500 ms below.
    QCOMPARE(unit->icon().isNull(), engineReadFails); // when the popup comes down
    w.clock.advance(500);
    watch.stop();
    QVERIFY(!w.hung);
    // One popup for both parts, and one run of the bar that only rises; it reaches 100 exactly
    // once when both parts finish and never when the engine part fails, and ends at 50 or more
    // either way.
    QCOMPARE(watch.popups, QStringList{QStringLiteral("Loading Train Data...")});
    QCOMPARE(watch.runs.size(), 1);
    QVERIFY(LoadWatch::Rising(watch.runs[0]));
    QCOMPARE(watch.runs[0].count(100), engineReadFails ? 0 : 1);
    QVERIFY(watch.runs[0].last() >= 50);
    // Both rows make all 101 train requests; the fault touches only the engine part.
    QCOMPARE(w.module.requestsOf(PdiConst::CmdTrain), 101);
    QVERIFY(w.state.isLoaded(RecordKind::Train));
    QCOMPARE(w.tabs()->currentIndex(), 2);
    auto *name = w.frm->findChild<QLineEdit *>(QStringLiteral("tbTrainName"));
    // The train name from the sample base is shown in both rows.
    QCOMPARE(name->text(), QStringLiteral("EVENING MAIL"));
    if (engineReadFails) {
        QVERIFY(!w.state.isLoaded(RecordKind::Engine));
        // With no engine records the unit shows its number, 1, in place of a picture.
        QCOMPARE(unit->text(), QStringLiteral("1"));
        QVERIFY(unit->icon().isNull());
        QCOMPARE(w.panel(QStringLiteral("Status")), QStringLiteral("Status: Error - No response from base"));
        QCOMPARE(w.shown.size(), size_t(1));
        // The one message is the critical error; the presenter's 3000 ms ran while it was up.
        QCOMPARE(w.shown.front().icon, MsgIcon::Critical);
    } else {
        QCOMPARE(w.module.requestsOf(PdiConst::CmdEngine), 101);
        QVERIFY(w.state.isLoaded(RecordKind::Engine));
        QVERIFY(!unit->icon().isNull());
        QCOMPARE(w.panel(QStringLiteral("Status")), QStringLiteral("Status: Download done"));
        QVERIFY(w.shown.empty());
    }
}

void TestMainWiringNetwork::trainAndEngineReadCancelled_data()
{
    // Where the program is closed: while trains come in, after them, while
    // engines come in.
    QTest::addColumn<int>("trainRequests");
    QTest::addColumn<int>("engineRequests");
    QTest::addColumn<bool>("trainsLoaded");
    // The first row closes after 30 train requests, before trains are loaded; the second once
    // trains are loaded, with no engine requests needed; the third after 30 engine requests.
    QTest::newRow("in the train part") << 30 << 0 << false;
    QTest::newRow("between the parts") << 101 << 0 << true;
    QTest::newRow("in the engine part") << 101 << 30 << true;
}

void TestMainWiringNetwork::trainAndEngineReadCancelled()
{
    // Closing the program cancels the whole read at once: not one record
    // request more, and only a kind read whole is marked loaded.
    QFETCH(int, trainRequests);
    QFETCH(int, engineRequests);
    QFETCH(bool, trainsLoaded);
    NetWiredMain w;
    w.frm->Form_Load();
    w.frm->show();
    w.clock.advance(1500);
    LoadWatch watch(w.clock, *w.frm);
    int trainsAtClose = -1, enginesAtClose = -1;
    // trainsAtClose < 0 makes this close the program only once. trainsIn == (trainRequests > 100)
    // asks for trains not yet loaded in the first row (30 is not over 100) and loaded in the
    // others (101 is); the request counts must also have reached the row's numbers.
    watch.during = [&] {
        const bool trainsIn = w.state.isLoaded(RecordKind::Train);
        if (trainsAtClose < 0 && trainsIn == (trainRequests > 100) && w.module.requestsOf(PdiConst::CmdTrain) >= trainRequests
            && w.module.requestsOf(PdiConst::CmdEngine) >= engineRequests) {
            // The counts at the moment of closing are what the module must still show at the end.
            trainsAtClose = w.module.requestsOf(PdiConst::CmdTrain);
            enginesAtClose = w.module.requestsOf(PdiConst::CmdEngine);
            // The menu's Exit, as the user closes the program; the fixture's empty end-program
            // handler keeps the process alive.
            w.frm->mnuFilExit_Click();
        }
    };
    w.tabs()->setCurrentIndex(2);
    // 15 s of virtual time gives any request that would still follow the close room to appear in
    // the counts.
    w.clock.advance(15000);
    watch.stop();
    QVERIFY(!w.hung);
    QVERIFY(trainsAtClose >= 0);
    QCOMPARE(w.module.requestsOf(PdiConst::CmdTrain), trainsAtClose);
    QCOMPARE(w.module.requestsOf(PdiConst::CmdEngine), enginesAtClose);
    QCOMPARE(w.state.isLoaded(RecordKind::Train), trainsLoaded);
    // Engines are never loaded, not even in the third row, which closes after only 30 of them.
    QVERIFY(!w.state.isLoaded(RecordKind::Engine));
    QCOMPARE(w.panel(QStringLiteral("Status")), QStringLiteral("Status: Cancelled"));
    QVERIFY(w.shown.empty());
    QCOMPARE(watch.popups.size(), 1);
}

