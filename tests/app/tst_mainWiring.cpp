// SPDX-License-Identifier: GPL-3.0-or-later
// The main window joined to the serial action stack exactly as the program
// joins them, talking to the simulated base through an in-memory port on
// the virtual clock. Everything is checked where the user sees it: the
// status bar panels, the percent bar, the loading popup, the buttons.

#include "ActionStack.h"
#include "AppState.h"
#include "BaseModel.h"
#include "BaseSimLink.h"
#include "InMemorySerialDevice.h"
#include "InMemoryTcpDevice.h"
#include "IntelHex.h"
#include "MainHooks.h"
#include "MainWiring.h"
#include "Percent.h"
#include "Settings.h"
#include "VirtualClock.h"
#include "enhStatusBar.h"
#include "frmLoadingData.h"
#include "frmMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <memory>

namespace {

// Every byte says where it is, so a byte read into the wrong place shows.
QByteArray PatternDatabase()
{
    QByteArray db(0x20000, '\0');
    for (int i = 0; i < db.size(); ++i)
        db[i] = static_cast<char>((i * 5 + (i >> 8) * 11 + 3) & 0xFF);
    return db;
}

// Where the program's own port rule finds port 1 (a "Ports" entry); the
// in-memory device answers whatever path it is opened with.
const QString Com1Path = QStringLiteral("/dev/ttyDORVIKTEST1");

struct Shown {
    frmMain::MessageKind kind;
    QString text;
    MsgIcon icon;
};

// What the window shows while an action runs, sampled on the clock.
struct Sampled {
    QStringList popupTexts; // distinct, in order of appearance
    QStringList statusTexts;
    bool percentShown = false;
    int percentMax = -1;
    QList<int> tabs;
};

} // namespace

struct WiredMain {
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    VirtualClock clock;
    AppState state;
    InMemorySerialDevice device;
    InMemoryTcpDevice tcp; // the network link's socket: in memory, loopback only
    basesim::BaseModel base{clock};
    std::unique_ptr<BaseSimLink> link;
    std::unique_ptr<frmMain> frm;
    std::unique_ptr<MainWiring> wiring;
    std::unique_ptr<Timer> watchdog;
    std::unique_ptr<Timer> probe;

    std::vector<Shown> shown;
    std::vector<FileDialogRequest> saveRequests;
    QString saveAnswer; // empty: the dialog is cancelled
    int ends = 0;
    int64_t endedAt = -1;
    bool unlockedAtEnd = false;
    int baseBaudAtEnd = 0;
    bool hung = false;
    Sampled sampled;

    WiredMain()
    {
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("Dorvik.conf")));
        settings->saveText(QStringLiteral("Properties"), QStringLiteral("CommPort"), QStringLiteral("1"));
        settings->saveText(QStringLiteral("Ports"), QStringLiteral("COM1"), Com1Path);
        base.setSeed(11);
        base.setDatabase(PatternDatabase());
        link = std::make_unique<BaseSimLink>(clock, device, base);

        frm = std::make_unique<frmMain>(clock, *settings, state);
        frm->setEndProgram([this] {
            ++ends;
            endedAt = clock.nowMs();
            unlockedAtEnd = base.isUnlocked();
            baseBaudAtEnd = base.baud();
        });
        frm->setDocumentOpener([](const QUrl &) { return false; });
        frm->setMessagePresenter(
            [this](frmMain::MessageKind kind, const QString &text, const QString &, MsgIcon icon) {
                shown.push_back({kind, text, icon});
                return true;
            });
        frm->setFileDialogProvider([this](bool save, const FileDialogRequest &request) {
            if (!save)
                return QString();
            saveRequests.push_back(request);
            return saveAnswer;
        });
        // The program's own port rule: no resolver of the test's.
        wiring = std::make_unique<MainWiring>(*frm, clock, state, *settings, device.factory(),
                                              modCOMM::PathResolver{}, tcp.factory());

        // A load or wait that never ends would hold the test for ever; after
        // this much virtual time the popup and the window's wait let go.
        watchdog = clock.createTimer(QStringLiteral("testWatchdog"));
        watchdog->setHandler([this] {
            watchdog->setEnabled(false);
            hung = true;
            frm->unloadLoadingPopup();
            frm->tmrDelay().setEnabled(false);
        });
        watchdog->restart(3600000);

        probe = clock.createTimer(QStringLiteral("testProbe"));
        probe->setInterval(2);
        probe->setHandler([this] { Sample(); });
    }

    ~WiredMain()
    {
        // The stack runs on the window's timers: it goes first.
        wiring.reset();
        frm.reset();
    }

    void Start()
    {
        frm->Form_Load();
        frm->show();
    }

    void Sample()
    {
        const frmLoadingData *popup = frm->LoadingPopup();
        if (popup && popup->isVisible() && !sampled.popupTexts.contains(popup->DisplayText()))
            sampled.popupTexts << popup->DisplayText();
        const QString status = panel(QStringLiteral("Status"));
        if (!sampled.statusTexts.contains(status))
            sampled.statusTexts << status;
        if (frm->Percent1()->isVisible()) {
            sampled.percentShown = true;
            sampled.percentMax = std::max(sampled.percentMax, frm->Percent1()->Value());
        }
        const int tab = tabs()->currentIndex();
        if (sampled.tabs.isEmpty() || sampled.tabs.last() != tab)
            sampled.tabs << tab;
    }

    QString panel(const QString &key) const { return frm->StatusBar()->PanelText(key); }
    QTabWidget *tabs() const { return frm->findChild<QTabWidget *>(QStringLiteral("SSTab1")); }
    QAbstractButton *button(const QString &name) const { return frm->findChild<QAbstractButton *>(name); }

    // Until the link is idle again: base locked, no unlock retry pending.
    bool RunUntilIdle()
    {
        const bool idle = clock.runUntil(
            [this] { return state.serialStep <= 1 && !frm->tmrAuthRetry().isEnabled(); }, 3600000);
        clock.advance(200); // the last request reaches the base
        return idle && !hung;
    }

    QStringList texts() const
    {
        QStringList out;
        for (const Shown &s : shown)
            out << s.text;
        return out;
    }
};

class TestMainWiring : public QObject {
    Q_OBJECT
private slots:
    void startupShowsThePortAndTheBase_data();
    void startupShowsThePortAndTheBase();
    void dataTabLoadsItsKindWithThePopup_data();
    void dataTabLoadsItsKindWithThePopup();
    void backupFromTheButton_data();
    void backupFromTheButton();
    void windowOutlivesItsWiring();
};

// ---------------------------------------------------------------- startup

void TestMainWiring::startupShowsThePortAndTheBase_data()
{
    QTest::addColumn<bool>("openFails");
    QTest::addColumn<bool>("baseSilent");
    QTest::addColumn<QString>("portText");
    QTest::addColumn<int>("portColour");
    QTest::addColumn<bool>("portBold");
    QTest::addColumn<QString>("baseText");

    QTest::newRow("base answers") << false << false << "Com Port: COM1 Open" << 0 << false << "Base: Connected";
    QTest::newRow("base silent") << false << true << "Com Port: COM1 Open" << 0 << false << "Base: Not detected";
    QTest::newRow("port cannot open") << true << false << "Com Port: Can't open COM1" << 255 << true
                                      << "Base: n/a";
}

void TestMainWiring::startupShowsThePortAndTheBase()
{
    QFETCH(bool, openFails);
    QFETCH(bool, baseSilent);
    QFETCH(QString, portText);
    QFETCH(int, portColour);
    QFETCH(bool, portBold);
    QFETCH(QString, baseText);

    WiredMain w;
    if (openFails)
        w.device.failOpen(EACCES);
    w.base.faults().silent = baseSilent;
    w.Start();

    QCOMPARE(w.panel(QStringLiteral("Port")), portText);
    QCOMPARE(int(w.frm->StatusBar()->PanelForeColor(QStringLiteral("Port"))), portColour);
    QCOMPARE(w.frm->StatusBar()->PanelBold(QStringLiteral("Port")), portBold);
    QCOMPARE(w.panel(QStringLiteral("Status")), QStringLiteral("Status: Idle"));
    QVERIFY(!w.frm->Percent1()->isVisible());
    if (!openFails) {
        // Port 1 is the device the "Ports" entry names.
        QVERIFY(w.device.deviceOpen());
        QCOMPARE(w.device.openedPath(), Com1Path);
    }

    // The startup ping and two of the monitor's ticks; a silent base is
    // then looked for at 57600 (command 6, 0xF0 at 9600) and the ping after
    // that is judged at the next tick.
    w.clock.advance(7000);
    QCOMPARE(w.panel(QStringLiteral("Base")), baseText);
    QVERIFY(w.shown.empty()); // startup opens quietly
}

// ---------------------------------------------------------------- loads

void TestMainWiring::dataTabLoadsItsKindWithThePopup_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("stride");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reading");
    QTest::addColumn<int>("peak"); // the percent bar reaches at least this

    // The base record is a single read: the bar has no time to climb.
    QTest::newRow("Engine Data") << 1 << int(RecordKind::Engine) << 0x11E00 << 0x18600 << 128 << 256
                                 << "Engine" << "Status: Reading engine data" << 90;
    QTest::newRow("Train Data") << 2 << int(RecordKind::Train) << 0x0B600 << 0x11E00 << 142 << 256
                                << "Train" << "Status: Reading train data" << 90;
    QTest::newRow("Acc Data") << 3 << int(RecordKind::Acc) << 0x01A00 << 0x08200 << 67 << 256
                              << "Acc" << "Status: Reading accessory data" << 90;
    QTest::newRow("Switch Data") << 4 << int(RecordKind::Switch) << 0x00000 << 0x01A00 << 42 << 64
                                 << "Switch" << "Status: Reading switch data" << 90;
    QTest::newRow("Route Data") << 5 << int(RecordKind::Route) << 0x08200 << 0x0B600 << 128 << 128
                                << "Route" << "Status: Reading route data" << 90;
    QTest::newRow("Base Data") << 6 << int(RecordKind::Base) << 0x18600 << 0x18628 << 40 << 256
                               << "Base" << "Status: Reading base data" << 0;
}

void TestMainWiring::dataTabLoadsItsKindWithThePopup()
{
    QFETCH(int, tab);
    QFETCH(int, kind);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, length);
    QFETCH(int, stride);
    QFETCH(QString, name);
    QFETCH(QString, reading);
    QFETCH(int, peak);

    WiredMain w;
    w.Start();
    w.clock.advance(1500);
    QCOMPARE(w.panel(QStringLiteral("Base")), QStringLiteral("Base: Connected"));

    // The click returns once the load has ended and taken its popup down.
    w.probe->setEnabled(true);
    w.tabs()->setCurrentIndex(tab);
    w.probe->setEnabled(false);
    QVERIFY(!w.hung);
    QVERIFY(w.RunUntilIdle());

    // The train tab reads the engines for its pictures in the same load,
    // under the one popup.
    const bool alsoEngines = static_cast<RecordKind>(kind) == RecordKind::Train;
    QCOMPARE(w.sampled.popupTexts, QStringList{QStringLiteral("Loading %1 Data...").arg(name)});
    QVERIFY(!w.frm->LoadingPopup()->isVisible());
    QVERIFY(w.sampled.statusTexts.contains(reading));
    QVERIFY(w.sampled.percentShown);
    QVERIFY(w.sampled.percentMax >= peak);
    QCOMPARE(w.sampled.tabs, QList<int>{tab});

    QCOMPARE(w.panel(QStringLiteral("Status")), QStringLiteral("Status: Download done"));
    QVERIFY(!w.frm->StatusBar()->PanelBold(QStringLiteral("Status")));
    QVERIFY(!w.frm->Percent1()->isVisible());
    QVERIFY(w.state.isLoaded(static_cast<RecordKind>(kind)));
    QVERIFY(w.shown.empty());
    QCOMPARE(w.tabs()->currentIndex(), tab);
    auto *reload = w.frm->findChild<QAction *>(QStringLiteral("mnuFilReloadData"));
    QCOMPARE(reload->text(), QStringLiteral("Reload %1 Data").arg(name));
    QVERIFY(reload->isVisible());

    // The simulator's records, slot by slot; the rest of each slot and
    // everything outside the region as startup left it (erased).
    const QByteArray db = w.base.database();
    const int reads = (end - start + stride - 1) / stride;
    for (int a = 0; a < AppConst::ImageSize; ++a) {
        const bool inEngine = alsoEngines && a >= 0x11E00 && a < 0x18600 && (a - 0x11E00) % 256 < 128;
        const bool inRecord = inEngine || (a >= start && a < start + reads * stride && (a - start) % stride < length);
        const uint8_t want = inRecord ? static_cast<uint8_t>(db[a]) : AppConst::Erased;
        if (w.state.image[a] != want)
            QFAIL(qPrintable(QStringLiteral("image byte 0x%1").arg(a, 5, 16, QLatin1Char('0'))));
    }

    QVERIFY(!w.base.isUnlocked());
    QCOMPARE(w.base.baud(), 9600);
    QCOMPARE(w.device.baud(), 9600);
}

// ---------------------------------------------------------------- backup

enum class Interrupt { None, CancelButton, CloseWindow };

void TestMainWiring::backupFromTheButton_data()
{
    QTest::addColumn<int>("interrupt");
    QTest::addColumn<QString>("status");

    QTest::newRow("runs to its end") << int(Interrupt::None) << "Status: Download done";
    QTest::newRow("second click cancels") << int(Interrupt::CancelButton) << "Status: Cancelled";
    QTest::newRow("closing the window") << int(Interrupt::CloseWindow) << "Status: Cancelled";
}

void TestMainWiring::backupFromTheButton()
{
    QFETCH(int, interrupt);
    QFETCH(QString, status);
    const auto how = static_cast<Interrupt>(interrupt);

    WiredMain w;
    w.saveAnswer = w.dir.filePath(QStringLiteral("backup.hex"));
    w.Start();
    w.clock.advance(1500);

    QAbstractButton *backup = w.button(QStringLiteral("cmdDatabaseBackup"));
    QVERIFY(backup);
    backup->click();
    QCOMPARE(backup->text(), QStringLiteral("Cancel Backup"));
    QCOMPARE(backup->palette().color(QPalette::Button), QColor(255, 192, 192));
    QVERIFY(backup->isEnabled());
    for (const char *other : {"cmdDatabaseRestore", "cmdMakeHxModule", "cmdMakeBaseModule"})
        QVERIFY2(!w.button(QLatin1String(other))->isEnabled(), other);
    QVERIFY(!w.frm->findChild<QAction *>(QStringLiteral("mnuConComPort"))->isEnabled());

    // Well into the transfer, as the percent bar shows it.
    QVERIFY(w.clock.runUntil([&] { return w.frm->Percent1()->Value() >= 20; }, 3600000));
    QVERIFY(w.frm->Percent1()->isVisible());
    QCOMPARE(w.panel(QStringLiteral("Status")), QStringLiteral("Status: Reading database"));

    // A data tab cannot start a load under the backup: back to "Maintenance".
    w.tabs()->setCurrentIndex(2);
    QCOMPARE(w.tabs()->currentIndex(), 0);
    QVERIFY(!w.frm->LoadingPopup());
    QVERIFY(!w.state.isLoaded(RecordKind::Train));

    int64_t closedAt = -1;
    if (how == Interrupt::CancelButton) {
        backup->click();
    } else if (how == Interrupt::CloseWindow) {
        closedAt = w.clock.nowMs();
        w.frm->close();
        QVERIFY(w.state.cancelRequest);
        QVERIFY(w.frm->isVisible()); // the delayed end decides
        QCOMPARE(w.ends, 0);
        QVERIFY(w.clock.runUntil([&] { return w.ends > 0; }, 5000));
    }
    QVERIFY(w.RunUntilIdle());

    QCOMPARE(w.panel(QStringLiteral("Status")), status);
    QVERIFY(!w.frm->Percent1()->isVisible());
    QVERIFY(!w.base.isUnlocked());
    QCOMPARE(w.base.baud(), 9600);
    QCOMPARE(backup->text(), QStringLiteral("Backup Database"));
    QVERIFY(w.button(QStringLiteral("cmdDatabaseRestore"))->isEnabled());

    if (how == Interrupt::None) {
        QCOMPARE(int(w.saveRequests.size()), 1);
        QCOMPARE(w.texts(), QStringList{QStringLiteral("Database successfully saved!")});
        QCOMPARE(w.shown[0].icon, MsgIcon::None);
        QFile file(w.saveAnswer);
        QVERIFY(file.open(QIODevice::ReadOnly));
        ImageBytes back;
        int32_t backLength = 0;
        QVERIFY(IntelHex::Read(file, back, backLength).ok);
        QCOMPARE(backLength, 0x20000);
        const QByteArray db = w.base.database();
        QVERIFY(std::equal(back.begin(), back.end(), reinterpret_cast<const uint8_t *>(db.constData())));
        QCOMPARE(w.ends, 0);
        QVERIFY(w.device.deviceOpen());
    } else {
        QVERIFY(w.saveRequests.empty());
        QVERIFY(w.shown.empty());
        QVERIFY(!QFile::exists(w.saveAnswer));
        QVERIFY(!w.state.cancelRequest);
    }
    if (how == Interrupt::CloseWindow) {
        // 600 ms for the action to see the cancel and lock the base; then
        // the program ends with the port closed.
        QCOMPARE(w.ends, 1);
        QCOMPARE(w.endedAt - closedAt, 600);
        QVERIFY(!w.unlockedAtEnd);
        QCOMPARE(w.baseBaudAtEnd, 9600);
        QVERIFY(!w.device.deviceOpen());
        QCOMPARE(w.device.baud(), 9600);
        // Nothing runs on after the end: no monitor reopening the port.
        const int opens = w.device.openCount();
        w.clock.advance(3000);
        QCOMPARE(w.device.openCount(), opens);
        QVERIFY(!w.device.deviceOpen());
    }
}

// ---------------------------------------------------------------- teardown

void TestMainWiring::windowOutlivesItsWiring()
{
    WiredMain w;
    w.Start();
    w.clock.advance(1500);
    w.wiring.reset();

    // The port went with the stack, and nothing on the window reaches it.
    QVERIFY(!w.device.deviceOpen());
    const MainHooks &h = w.frm->hooks();
    QVERIFY(!h.ComPort_Close && !h.IsComPortOpen && !h.SSTab1_Click && !h.cmdDatabaseBackup_Click);
    w.button(QStringLiteral("cmdDatabaseBackup"))->click();
    QCOMPARE(w.button(QStringLiteral("cmdDatabaseBackup"))->text(), QStringLiteral("Backup Database"));
    w.tabs()->setCurrentIndex(1);
    QCOMPARE(w.tabs()->currentIndex(), 1);
    QVERIFY(!w.frm->LoadingPopup());

    // The window's own wait still ends on its own timer.
    const int64_t before = w.clock.nowMs();
    w.frm->delay().Delay(300);
    QVERIFY(!w.hung);
    QCOMPARE(w.clock.nowMs() - before, 300);
    QVERIFY(!w.frm->tmrDelay().isEnabled());

    w.frm->close();
    w.clock.advance(10);
    QCOMPARE(w.ends, 1);
}

QTEST_MAIN(TestMainWiring)
#include "tst_mainWiring.moc"
