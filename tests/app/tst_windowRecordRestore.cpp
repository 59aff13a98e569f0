// SPDX-License-Identifier: GPL-3.0-or-later
// "Write Selected To Base" in the Backups window, over the serial line and
// over the network module, against one simulated base on the virtual
// clock: what the end message says is checked against what reached the
// far end. Six switches renamed in the base since the backup are checked
// in the comparison and written back; a cancel at a chosen moment, or at
// seeded random moments, leaves the written ones as the backup has them
// and the ones not sent as the base held them, and nothing goes out after
// the record that was under way; a write the base refuses ends in an error
// and never in a "done".

#include "ActionStack.h"
#include "AppState.h"
#include "BackupLibrary.h"
#include "BackupsWiring.h"
#include "BaseModel.h"
#include "BaseSimLink.h"
#include "ComparisonTree.h"
#include "InMemorySerialDevice.h"
#include "InMemoryTcpDevice.h"
#include "MainWiring.h"
#include "NetModule.h"
#include "NetSimLink.h"
#include "RecordMap.h"
#include "SampleDatabase.h"
#include "Settings.h"
#include "VirtualClock.h"
#include "WiFiActionEngine.h"
#include "frmBackups.h"
#include "frmMain.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <map>
#include <memory>
#include <set>

using namespace RecordMap;

namespace {

constexpr uint8_t SwitchCommand = 0x25;
constexpr uint8_t SetAction = 0xCA;
const std::vector<int> Chosen{0, 1, 2, 3, 4, 10}; // the sample's switches, in write order

struct Shown {
    QString text;
    MsgIcon icon;
};

// A write that reached the base: the switch it touched (-1: any other
// address) and when.
struct Arrival {
    int64_t at;
    int record;
};

// The main window with the Backups window, on the link the settings name,
// in front of one simulated base that both links reach.
struct WindowRig {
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
    std::vector<Shown> shown;
    std::vector<Arrival> arrivals;
    bool network;

    explicit WindowRig(bool overNetwork) : network(overNetwork)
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
        base.setSeed(7);
        base.setDatabase(basesim::SampleDatabase::Build());
        serialLink = std::make_unique<BaseSimLink>(clock, serial, base);
        netLink = std::make_unique<NetSimLink>(clock, tcp, module);
        // What reaches the far end: the base's writes (serial), the
        // module's record sets (network).
        base.log = [this](const QString &line) {
            static const QRegularExpression write(QStringLiteral("^write type (\\d+) at 0x([0-9a-f]+)"));
            const auto m = write.match(line);
            if (!m.hasMatch())
                return;
            int address = m.captured(2).toInt(nullptr, 16);
            if (m.captured(1).toInt() == 5)
                address = basesim::BaseModel::ImageAddress(address);
            const bool isSwitch = address >= 0 && address < Area(RecordKind::Switch).start + 104 * 64;
            arrivals.push_back({clock.nowMs(), isSwitch ? address / 64 : -1});
        };
        module.heard = [this](const QByteArray &body) {
            if (body.size() < 3 || uint8_t(body[2]) != SetAction)
                return;
            arrivals.push_back({clock.nowMs(), uint8_t(body[0]) == SwitchCommand ? int(uint8_t(body[1])) : -1});
        };
        frm = std::make_unique<frmMain>(clock, *settings, state);
        frm->setEndProgram([] {});
        frm->setDocumentOpener([](const QUrl &) { return false; });
        frm->setMessagePresenter([this](frmMain::MessageKind, const QString &text, const QString &, MsgIcon icon) {
            shown.push_back({text, icon});
            return true;
        });
        wiring = std::make_unique<MainWiring>(*frm, clock, state, *settings, serial.factory(), modCOMM::PathResolver{},
                                              tcp.factory());
        frm->Form_Load();
        frm->show();
        clock.advance(1500);
    }
    ~WindowRig()
    {
        base.log = nullptr;
        module.heard = nullptr;
        wiring.reset();
        frm.reset();
        netLink.reset();
        serialLink.reset();
        qputenv("XDG_DATA_HOME", oldDataHome);
    }

    bool Idle()
    {
        const bool idle = clock.runUntil(
            [this] {
                return network ? !wiring->stack().wifiEngine().Running()
                               : state.serialStep <= 1 && !wiring->stack().tmrAuthRetry().isEnabled();
            },
            600000);
        clock.advance(200);
        return idle;
    }
    QPushButton *Button(const char *name) const
    {
        return wiring->backups().Window()->findChild<QPushButton *>(QLatin1String(name));
    }
};

QByteArray Renamed(const QByteArray &image)
{
    QByteArray out = image;
    for (int n : Chosen) {
        const QByteArray name = QStringLiteral("RENAMED %1").arg(n).toLatin1();
        const int at = RecordAddress(RecordKind::Switch, n) + SwitchOffset::NameLength;
        out[at] = char(name.size());
        for (int i = 0; i < NameRoom; ++i)
            out[at + 1 + i] = i < name.size() ? name[i] : char(0xFF);
    }
    return out;
}

QByteArray SwitchBytes(const QByteArray &image, int n)
{
    return image.mid(RecordAddress(RecordKind::Switch, n), Area(RecordKind::Switch).stride);
}

// The backup kept in the library, the base changed since, the comparison
// made and every differing switch checked: ready for the click.
bool Prepare(WindowRig &rig, QByteArray &backup, QByteArray &now)
{
    backup = rig.base.database();
    auto image = std::make_unique<ImageBytes>();
    std::copy_n(reinterpret_cast<const uint8_t *>(backup.constData()), image->size(), image->begin());
    if (!rig.wiring->stack().library().Keep(*image, AppConst::ImageSize, BackupLibrary::Kind::Backup).ok)
        return false;
    now = Renamed(backup);
    rig.base.setDatabase(now);
    rig.frm->findChild<QAction *>(QStringLiteral("mnuFilBackups"))->trigger();
    frmBackups *w = rig.wiring->backups().Window();
    if (!w)
        return false;
    rig.Button("cmdCompareWithBase")->click();
    if (!rig.Idle())
        return false;
    QTreeWidget *tree = w->ComparisonTree();
    if (tree->topLevelItemCount() != 1)
        return false;
    tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    return ComparisonTree::Checked(*tree).of(RecordKind::Switch) == Chosen && rig.Button("cmdWriteSelected")->isEnabled();
}

// "switch 0, switch 10" of the end message's line that starts with `label`.
std::vector<int> Listed(const QString &message, const QString &label)
{
    std::vector<int> out;
    for (const QString &line : message.split(QLatin1Char('\r'))) {
        if (!line.startsWith(label))
            continue;
        for (const QString &item : line.mid(label.size()).split(QStringLiteral(", "))) {
            if (item.startsWith(QStringLiteral("switch ")))
                out.push_back(item.mid(7).toInt());
        }
    }
    return out;
}

struct EndReport {
    std::vector<int> written, unconfirmed, notSent;
};

EndReport Parse(const QString &message)
{
    return {Listed(message, QStringLiteral("Written: ")), Listed(message, QStringLiteral("Sent but not confirmed: ")),
            Listed(message, QStringLiteral("Not sent: "))};
}

} // namespace

class TestWindowRecordRestore : public QObject {
    Q_OBJECT
private slots:
    void writtenOverEitherLink_data();
    void writtenOverEitherLink();
    void cancelWhileTheThirdIsUnderWay_data();
    void cancelWhileTheThirdIsUnderWay();
    void cancelAtRandomMoments_data();
    void cancelAtRandomMoments();
    void refusedWriteEndsInError_data();
    void refusedWriteEndsInError();
    void typingInAWrittenKindIsAskedAbout_data();
    void typingInAWrittenKindIsAskedAbout();

private:
    // Clicks "Cancel Write" `delayMs` after the click on "Write Selected
    // To Base" (or when `when` first holds); returns the end message.
    struct CancelRun {
        bool clicked = false;
        int64_t cancelledAt = -1;
        Shown end;
    };
    CancelRun RunAndCancel(WindowRig &rig, int64_t delayMs, const std::function<bool()> &when);
    // What the far end holds and received after a cancelled run agrees
    // with the end message.
    void CheckCancelledRun(WindowRig &rig, const CancelRun &run, const QByteArray &backup, const QByteArray &now);
};

static void LinkRows()
{
    QTest::addColumn<bool>("network");
    QTest::newRow("serial") << false;
    QTest::newRow("network") << true;
}

void TestWindowRecordRestore::writtenOverEitherLink_data()
{
    LinkRows();
}

// The whole run: the base then holds the backup byte for byte, the end
// message says so, and the library keeps what the base held before.
void TestWindowRecordRestore::writtenOverEitherLink()
{
    QFETCH(bool, network);
    WindowRig rig(network);
    QByteArray backup, now;
    QVERIFY(Prepare(rig, backup, now));
    rig.shown.clear();
    rig.Button("cmdWriteSelected")->click();
    QVERIFY(!rig.wiring->backups().Window()->writing());
    QVERIFY(rig.Idle());
    QCOMPARE(int(rig.shown.size()), 2); // the OK/Cancel question, the end
    QVERIFY2(rig.shown[0].text.contains(QStringLiteral("\r6 switches\r")), qPrintable(rig.shown[0].text));
    const Shown end = rig.shown.back();
    QVERIFY2(end.text.startsWith(QStringLiteral("6 records restored from ")) &&
                 end.text.contains(QStringLiteral(", read back and checked.")),
             qPrintable(end.text));
    QCOMPARE(end.icon, MsgIcon::Information);
    QVERIFY(rig.base.database() == backup);
    std::set<int> sent;
    for (const Arrival &a : rig.arrivals)
        sent.insert(a.record);
    QCOMPARE(sent, (std::set<int>(Chosen.begin(), Chosen.end())));

    const auto entries = rig.wiring->stack().library().Entries();
    QCOMPARE(int(entries.size()), 2);
    QCOMPARE(entries.front().kind, BackupLibrary::Kind::BeforeRestore);
    QVERIFY(!rig.state.isLoaded(RecordKind::Switch));
    QCOMPARE(rig.Button("cmdWriteSelected")->text(), QStringLiteral("Write Selected To Base"));
}

TestWindowRecordRestore::CancelRun TestWindowRecordRestore::RunAndCancel(WindowRig &rig, int64_t delayMs,
                                                                         const std::function<bool()> &when)
{
    CancelRun run;
    QPushButton *button = rig.Button("cmdWriteSelected");
    const int64_t start = rig.clock.nowMs();
    auto watch = rig.clock.createTimer(QStringLiteral("userCancels"));
    watch->setInterval(1);
    watch->setHandler([&] {
        const bool due = when ? when() : rig.clock.nowMs() - start >= delayMs;
        if (!due || !rig.wiring->backups().Window()->writing())
            return;
        watch->setEnabled(false);
        if (button->text() != QStringLiteral("Cancel Write"))
            return;
        run.clicked = true;
        run.cancelledAt = rig.clock.nowMs();
        button->click();
    });
    watch->setEnabled(true);
    rig.shown.clear();
    button->click();
    watch->setEnabled(false);
    if (!rig.shown.empty())
        run.end = rig.shown.back();
    return run;
}

void TestWindowRecordRestore::CheckCancelledRun(WindowRig &rig, const CancelRun &run, const QByteArray &backup,
                                                const QByteArray &now)
{
    QVERIFY(!rig.wiring->backups().Window()->writing());
    QCOMPARE(rig.Button("cmdWriteSelected")->text(), QStringLiteral("Write Selected To Base"));
    const QString &message = run.end.text;
    // Nothing goes out once the run has ended.
    const size_t arrivedByTheEnd = rig.arrivals.size();
    const QByteArray heldAtTheEnd = rig.base.database();
    rig.clock.advance(60000);
    QCOMPARE(rig.arrivals.size(), arrivedByTheEnd);
    QVERIFY(rig.base.database() == heldAtTheEnd);

    const EndReport r = Parse(message);
    if (message.contains(QStringLiteral("restored from"))) {
        // The cancel came after the last check: a complete run.
        QVERIFY2(rig.base.database() == backup, qPrintable(message));
        return;
    }
    QVERIFY2(message.contains(QStringLiteral("\rWritten: ")), qPrintable(message));
    QCOMPARE(run.end.icon, MsgIcon::Exclamation);
    // Each chosen switch is named once at most, in write order.
    std::vector<int> named = r.written;
    named.insert(named.end(), r.unconfirmed.begin(), r.unconfirmed.end());
    named.insert(named.end(), r.notSent.begin(), r.notSent.end());
    QVERIFY2(named.empty() || named == Chosen, qPrintable(message));
    QVERIFY(r.unconfirmed.size() <= 1);

    std::set<int> maySend(r.written.begin(), r.written.end());
    maySend.insert(r.unconfirmed.begin(), r.unconfirmed.end());
    for (const Arrival &a : rig.arrivals) {
        QVERIFY2(a.record >= 0 && maySend.count(a.record), qPrintable(QStringLiteral("switch %1 was sent: %2")
                                                                          .arg(a.record).arg(message)));
        // After the cancel only the record under way may still arrive.
        if (a.at > run.cancelledAt)
            QVERIFY2(r.unconfirmed.size() == 1 && a.record == r.unconfirmed[0],
                     qPrintable(QStringLiteral("switch %1 arrived after the cancel: %2").arg(a.record).arg(message)));
    }
    const QByteArray held = rig.base.database();
    for (int n : r.written)
        QVERIFY2(SwitchBytes(held, n) == SwitchBytes(backup, n), qPrintable(QStringLiteral("switch %1").arg(n)));
    for (int n : Chosen) {
        if (!maySend.count(n))
            QVERIFY2(SwitchBytes(held, n) == SwitchBytes(now, n), qPrintable(QStringLiteral("switch %1").arg(n)));
    }
    for (int n : r.unconfirmed) {
        // The record under way arrived whole or not at all.
        QVERIFY2(SwitchBytes(held, n) == SwitchBytes(backup, n) || SwitchBytes(held, n) == SwitchBytes(now, n),
                 qPrintable(QStringLiteral("switch %1").arg(n)));
    }
    // Outside the chosen switches nothing moved.
    QByteArray outside = held, outsideBefore = now;
    for (int n : Chosen) {
        const int a = RecordAddress(RecordKind::Switch, n);
        outside.replace(a, 64, QByteArray(64, '\0'));
        outsideBefore.replace(a, 64, QByteArray(64, '\0'));
    }
    QVERIFY(outside == outsideBefore);
}

void TestWindowRecordRestore::cancelWhileTheThirdIsUnderWay_data()
{
    LinkRows();
}

// "Cancel Write" while the third switch is on its way: the first two are
// written, the third sent but not confirmed, the rest not sent.
void TestWindowRecordRestore::cancelWhileTheThirdIsUnderWay()
{
    QFETCH(bool, network);
    WindowRig rig(network);
    QByteArray backup, now;
    QVERIFY(Prepare(rig, backup, now));
    const auto third = [&rig] {
        for (const Arrival &a : rig.arrivals) {
            if (a.record == Chosen[2])
                return true;
        }
        return false;
    };
    const CancelRun run = RunAndCancel(rig, 0, third);
    QVERIFY(run.clicked);
    QVERIFY2(run.end.text.startsWith(QStringLiteral("Cancelled.\r")), qPrintable(run.end.text));
    const EndReport r = Parse(run.end.text);
    QCOMPARE(r.written, (std::vector<int>{0, 1}));
    QCOMPARE(r.unconfirmed, (std::vector<int>{2}));
    QCOMPARE(r.notSent, (std::vector<int>{3, 4, 10}));
    CheckCancelledRun(rig, run, backup, now);
    QVERIFY(!rig.state.isLoaded(RecordKind::Switch));
}

void TestWindowRecordRestore::cancelAtRandomMoments_data()
{
    QTest::addColumn<bool>("network");
    QTest::addColumn<bool>("readBack"); // drawn from the read-back, else from the writes
    QTest::addColumn<quint32>("seed");
    for (bool network : {false, true}) {
        const char *link = network ? "network" : "serial";
        for (quint32 seed : {11u, 22u, 33u, 44u, 55u, 66u, 77u, 88u})
            QTest::addRow("%s writes seed %u", link, seed) << network << false << seed;
        for (quint32 seed : {11u, 22u})
            QTest::addRow("%s read-back seed %u", link, seed) << network << true << seed;
    }
}

// The cancel at a moment drawn from the writes (from a little before the
// first to a little after the last) or from the read-back: whatever the
// moment, the end message and the far end agree.
void TestWindowRecordRestore::cancelAtRandomMoments()
{
    QFETCH(bool, network);
    QFETCH(bool, readBack);
    QFETCH(quint32, seed);
    // When a whole run on this link sends its first and last switch, and
    // how long it takes.
    struct Phases {
        int64_t firstWrite;
        int64_t lastWrite;
        int64_t whole;
    };
    static std::map<bool, Phases> phases;
    if (!phases.count(network)) {
        WindowRig rig(network);
        QByteArray backup, now;
        QVERIFY(Prepare(rig, backup, now));
        const int64_t start = rig.clock.nowMs();
        rig.Button("cmdWriteSelected")->click();
        QVERIFY(!rig.arrivals.empty());
        phases[network] = {rig.arrivals.front().at - start, rig.arrivals.back().at - start, rig.clock.nowMs() - start};
        QVERIFY(rig.base.database() == backup);
    }
    const Phases p = phases[network];
    QVERIFY(p.whole > p.lastWrite && p.firstWrite > 100);
    const int64_t from = readBack ? p.lastWrite : p.firstWrite - 10;
    const int64_t to = readBack ? p.whole : p.lastWrite + 10;
    QRandomGenerator random(seed);
    const int64_t delay = from + int64_t(random.bounded(quint32(to - from)));

    WindowRig rig(network);
    QByteArray backup, now;
    QVERIFY(Prepare(rig, backup, now));
    const CancelRun run = RunAndCancel(rig, delay, {});
    QVERIFY2(run.clicked, qPrintable(QStringLiteral("no cancel at %1 of %2 ms").arg(delay).arg(p.whole)));
    CheckCancelledRun(rig, run, backup, now);
}

void TestWindowRecordRestore::refusedWriteEndsInError_data()
{
    LinkRows();
}

// The base refuses the first write: the end message is an error naming the
// switch, nothing says "restored", and the base holds what it held.
void TestWindowRecordRestore::refusedWriteEndsInError()
{
    QFETCH(bool, network);
    WindowRig rig(network);
    QByteArray backup, now;
    QVERIFY(Prepare(rig, backup, now));
    // The reads go through; every write is refused.
    if (network) {
        const auto heard = rig.module.heard;
        rig.module.heard = [&rig, heard](const QByteArray &body) {
            if (body.size() >= 3 && uint8_t(body[2]) == SetAction)
                rig.module.faults().failStatus = -1;
            heard(body);
        };
    } else {
        rig.base.faults().writeNack = true;
    }
    rig.shown.clear();
    rig.Button("cmdWriteSelected")->click();
    QVERIFY(rig.Idle());
    QVERIFY(!rig.shown.empty());
    const Shown end = rig.shown.back();
    QVERIFY2(end.text.startsWith(QStringLiteral("Writing switch 0 failed (Error - ")), qPrintable(end.text));
    QCOMPARE(end.icon, MsgIcon::Critical);
    const EndReport r = Parse(end.text);
    QVERIFY(r.written.empty());
    QCOMPARE(r.unconfirmed, (std::vector<int>{0}));
    QCOMPARE(r.notSent, (std::vector<int>{1, 2, 3, 4, 10}));
    for (const Shown &s : rig.shown) {
        QVERIFY2(!s.text.contains(QStringLiteral("restored")) && !s.text.contains(QStringLiteral("successfully")),
                 qPrintable(s.text));
    }
    QVERIFY(rig.base.database() == now);
    QCOMPARE(rig.Button("cmdWriteSelected")->text(), QStringLiteral("Write Selected To Base"));
}

void TestWindowRecordRestore::typingInAWrittenKindIsAskedAbout_data()
{
    LinkRows();
}

// The switch tab holds typing when switches are written: the writes keep
// it, and only at the end the user is asked; losing it shows the switch
// as written.
void TestWindowRecordRestore::typingInAWrittenKindIsAskedAbout()
{
    QFETCH(bool, network);
    WindowRig rig(network);
    rig.frm->findChild<QTabWidget *>(QStringLiteral("SSTab1"))->setCurrentIndex(4);
    QVERIFY(rig.Idle());
    auto *number = rig.frm->findChild<QLineEdit *>(QStringLiteral("tbSwitchNum"));
    auto *name = rig.frm->findChild<QLineEdit *>(QStringLiteral("tbSwitchName"));
    const int shown = number->text().toInt();
    QVERIFY(std::find(Chosen.begin(), Chosen.end(), shown) != Chosen.end());
    name->setText(QStringLiteral("TYPED"));
    QByteArray backup, now;
    QVERIFY(Prepare(rig, backup, now));
    rig.shown.clear();
    rig.Button("cmdWriteSelected")->click();
    QVERIFY(rig.Idle());
    QVERIFY(rig.base.database() == backup);
    QVERIFY(rig.shown.size() >= 3); // the OK/Cancel question, the end, the question
    QVERIFY2(rig.shown[rig.shown.size() - 2].text.contains(QStringLiteral("records restored from")),
             qPrintable(rig.shown[rig.shown.size() - 2].text));
    QVERIFY2(rig.shown.back().text.startsWith(QStringLiteral("Switch #%1 data has been modified").arg(shown)),
             qPrintable(rig.shown.back().text));
    QCOMPARE(number->text(), QString::number(shown));
    const int a = RecordAddress(RecordKind::Switch, shown) + SwitchOffset::NameLength;
    QCOMPARE(name->text(), QString::fromLatin1(backup.mid(a + 1, uint8_t(backup[a]))));
}

QTEST_MAIN(TestWindowRecordRestore)
#include "tst_windowRecordRestore.moc"
