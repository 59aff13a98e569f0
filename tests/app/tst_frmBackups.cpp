// SPDX-License-Identifier: GPL-3.0-or-later
// The Backups window: the library list, the comparison tree from two
// fixtures, the base read that can be cancelled, and a restore of a library
// file through the Maintenance tab's restore, checked in the simulated
// base's memory.

#include "../records/DiffFixture.h"
#include "BackupLibrary.h"
#include "ActionStack.h"
#include "BackupsWiring.h"
#include "ComparisonTree.h"
#include "IntelHex.h"
#include "RecordComparer.h"
#include "WiredEditors.h"
#include "frmBackups.h"

#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

using namespace RecordMap;
using RecordDiff::DiffKind;

namespace {

// Encodes the whole image as Intel HEX and writes it to path. It returns true only when the file
// opens and the write reports more than zero bytes. If opening fails, the write is never
// attempted.
bool WriteImage(const QString &path, const ImageBytes &image)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(IntelHex::EncodeImage(image, AppConst::ImageSize)) > 0;
}

// Collects column 0 of each direct child of parent, in tree order. Grandchildren are not visited,
// so one call checks one level of the comparison tree.
QStringList Texts(const QTreeWidgetItem *parent)
{
    QStringList out;
    for (int i = 0; i < parent->childCount(); ++i)
        out << parent->child(i)->text(0);
    return out;
}

// Same as Texts, but for the tree's top-level rows, which are the kind rows and the outside-memory
// row.
QStringList TopTexts(const QTreeWidget &tree)
{
    QStringList out;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        out << tree.topLevelItem(i)->text(0);
    return out;
}

// The fixture, and the fixture with an engine renamed and one added, a
// route component changed and a train removed.
std::unique_ptr<ImageBytes> Edited()
{
    // The edits below are made on a fresh fixture, so the before side in each test stays the plain
    // fixture.
    auto after = DiffFixture::Database();
    DiffFixture::Name(*after, RecordKind::Engine, 12, EngineOffset::NameLength, "ACELA 2");
    DiffFixture::Engine(*after, 40, "GP9 1750", "1750");
    DiffFixture::LinkEngines(*after, {12, 5, 40});
    (*after)[DiffFixture::At(RecordKind::Route, 5, RouteOffset::Slots + 4)] = 1;
    // Filling all 256 bytes of train 2 with 0xFF makes the comparison report it as removed. The
    // two unnumbered writes that follow also change bytes. One is the train list head's next link.
    // The other is the single byte at 0x18900, which lands outside every record.
    for (int o = 0; o < 256; ++o)
        (*after)[DiffFixture::At(RecordKind::Train, 2, o)] = 0xFF;
    (*after)[DiffFixture::At(RecordKind::Train, TrainHead, EngineOffset::Next)] = 0xFF;
    (*after)[0x18900] = 0;
    // Ownership passes to the caller. Tests hold the result in unique_ptr or dereference the
    // temporary directly.
    return after;
}

// Fake services for frmBackups. Each callback records what the window asked for or did, and
// returns an answer the test can change between clicks.
struct Fakes {
    QTemporaryDir dir;
    // Returned as it stands by the entries service. Row order in the window is whatever this
    // vector holds, newest first in the tests that build it.
    std::vector<frmBackups::Entry> entries;
    // Path handed back by askFile. Tests set it just before each Compare With File click.
    QString askAnswer;
    int starts = 0;
    int cancels = 0;
    // Value returned by startBaseRead. False simulates a base read that cannot begin.
    bool startWorks = true;
    // Buffer given to baseBuffer. It stays null until a test assigns it, so the base is read as
    // absent.
    std::unique_ptr<ImageBytes> base;
    QStringList restored;
    QStringList errors;
    // Shared answer for both confirm and confirmOkCancel, so one flag drives the restore question
    // and the write question.
    bool confirmAnswer = true;
    QStringList okCancelTexts;
    // Each writeRecords call, as the backup path plus the records selected from it.
    std::vector<std::pair<QString, PartialRestore::Selection>> writes;

    // Every lambda captures this. The Fakes object must therefore outlive any window built from
    // these services. Field changes made after the window exists are seen on the next call.
    // askLabel and pin are left unset here, and only pinFromTheWindow fills them in.
    frmBackups::Services Services()
    {
        frmBackups::Services s;
        s.folder = dir.path();
        s.entries = [this] { return entries; };
        s.startBaseRead = [this] {
            ++starts;
            return startWorks;
        };
        s.cancelBaseRead = [this] { ++cancels; };
        s.baseBuffer = [this]() -> const ImageBytes * { return base.get(); };
        s.restore = [this](const QString &path) { restored << path; };
        s.askFile = [this] { return askAnswer; };
        s.confirm = [this](const QString &) { return confirmAnswer; };
        s.error = [this](const QString &text) { errors << text; };
        s.confirmOkCancel = [this](const QString &text) {
            okCancelTexts << text;
            return confirmAnswer;
        };
        s.writeRecords = [this](const QString &path, const PartialRestore::Selection &selection) {
            writes.emplace_back(path, selection);
        };
        s.cancelWrite = [] {};
        return s;
    }
    // Writes image as a HEX file named name in the temporary folder and appends a matching entry.
    // The size is taken from the file on disk. If writing fails, it returns an empty string and
    // adds no entry.
    QString Add(const char *name, const ImageBytes &image, const char *what, const QDateTime &written)
    {
        const QString path = dir.filePath(QLatin1String(name));
        if (!WriteImage(path, image))
            return QString();
        frmBackups::Entry entry;
        entry.path = path;
        entry.written = written;
        entry.what = QLatin1String(what);
        entry.size = QFileInfo(path).size();
        entries.push_back(entry);
        return path;
    }
};

} // namespace

class tst_frmBackups : public QObject {
    Q_OBJECT
private slots:
    // Builds the tree straight from RecordComparer, with no window. It checks the row texts, the
    // data roles and the check-box switching.
    void comparisonTreeFromTwoFixtures()
    {
        const auto before = DiffFixture::Database();
        const auto after = Edited();
        QTreeWidget tree;
        // Fill turns the comparison into one top row per kind that differs, then a final row for
        // memory outside the records. Each top row carries its count in parentheses.
        ComparisonTree::Fill(tree, RecordComparer::Compare(*before, *after));
        // Engines (2) covers the renamed engine 12 and the added engine 40. Trains (1) is the
        // removed train 2. Routes (1) is the one route byte. The outside-memory row is the single
        // byte at 0x18900.
        QCOMPARE(TopTexts(tree), (QStringList{QStringLiteral("Engines (2)"), QStringLiteral("Trains (1)"),
                                              QStringLiteral("Routes (1)"),
                                              QStringLiteral("Memory outside the records (1)")}));
        QTreeWidgetItem *engines = tree.topLevelItem(0);
        // Record rows read number then name. The name comes from the before side for engine 12,
        // and the added engine is marked "(added)".
        QCOMPARE(Texts(engines), (QStringList{QStringLiteral("12 ACELA"), QStringLiteral("40 GP9 1750 (added)")}));
        // Field rows under a record give the field, the old value, an arrow, and the new value.
        QCOMPARE(Texts(engines->child(0)), QStringList{QStringLiteral("name: \"ACELA\" \u2192 \"ACELA 2\"")});
        QCOMPARE(Texts(tree.topLevelItem(1)), QStringList{QStringLiteral("2 COAL DRAG (removed)")});
        // The one byte set at RouteOffset::Slots + 4 in route 5 is described in route terms, not
        // as a raw offset.
        QCOMPARE(Texts(tree.topLevelItem(2)->child(0)),
                 QStringList{QStringLiteral("component 3 switch 14: through \u2192 out left")});
        // The changed byte is reported inside its 256-byte block, 0x18900 to 0x189FF (0x100
        // bytes), together with a count of differing bytes.
        QCOMPARE(Texts(tree.topLevelItem(3)), QStringList{QStringLiteral("0x18900\u20130x189FF: 1 byte differs")});

        // Kind and record rows say what they stand for.
        QCOMPARE(engines->data(0, ComparisonTree::KindRole).toInt(), int(DiffKind::Engine));
        // The added engine's row carries its record number, 40, and is tagged as a record row. The
        // window later uses these roles to build a selection.
        QCOMPARE(engines->child(1)->data(0, ComparisonTree::NumberRole).toInt(), 40);
        QCOMPARE(engines->child(1)->data(0, ComparisonTree::RowRole).toInt(), int(ComparisonTree::RecordRow));

        // No check boxes until asked; then on kind and record rows only.
        QVERIFY(!engines->data(0, Qt::CheckStateRole).isValid());
        // Turning check boxes on gives kind and record rows an Unchecked state. Field rows one
        // level further down get no state at all.
        ComparisonTree::SetCheckBoxes(tree, true);
        QCOMPARE(engines->checkState(0), Qt::Unchecked);
        QCOMPARE(engines->child(0)->checkState(0), Qt::Unchecked);
        QVERIFY(!engines->child(0)->child(0)->data(0, Qt::CheckStateRole).isValid());
        // Turning them off removes both the state data and the user-checkable flag, so no empty
        // box is left behind.
        ComparisonTree::SetCheckBoxes(tree, false);
        QVERIFY(!engines->data(0, Qt::CheckStateRole).isValid());
        QVERIFY(!(engines->flags() & Qt::ItemIsUserCheckable));
    }

    // Two library files are listed. The chosen one is compared with a file the user picks, then
    // with itself, then with a damaged file.
    void listAndCompareWithFile()
    {
        Fakes f;
        const auto before = DiffFixture::Database();
        const QDateTime older(QDate(2026, 12, 14), QTime(9, 0, 0), Qt::UTC);
        const QDateTime newer(QDate(2026, 12, 15), QTime(14, 30, 5), Qt::UTC);
        // The newer entry is added first, so it is the first row and the default choice.
        const QString first = f.Add("2026-12-15T143005Z-before-restore.hex", *before, "before-restore", newer);
        f.Add("2026-12-14T090000Z-backup.hex", *Edited(), "backup", older);
        frmBackups w(f.Services());
        QCOMPARE(w.List()->topLevelItemCount(), 2);
        // Column 1 shows the entry's kind with the hyphen replaced by a space.
        QCOMPARE(w.List()->topLevelItem(0)->text(1), QStringLiteral("before restore"));
        // With nothing clicked, the first row counts as chosen.
        QCOMPARE(w.Chosen()->path, first);

        // The edited backup is compared against the chosen plain fixture, which gives the same
        // Engines (2) row as the direct tree test.
        f.askAnswer = f.entries[1].path;
        w.cmdCompareWithFile_Click();
        QVERIFY(!w.ComparisonTree()->isHidden());
        QCOMPARE(w.ComparisonTree()->topLevelItem(0)->text(0), QStringLiteral("Engines (2)"));
        // The label names the file that was compared.
        QVERIFY(w.ComparisonLabel().contains(QStringLiteral("2026-12-14T090000Z-backup.hex")));

        // A file compared with itself shows the "No differences" text and hides the tree.
        f.askAnswer = first;
        w.cmdCompareWithFile_Click();
        QCOMPARE(w.ComparisonLabel(), QStringLiteral("No differences"));
        QVERIFY(w.ComparisonTree()->isHidden());

        // A damaged file is told, and the last comparison stays.
        QFile bad(f.dir.filePath(QStringLiteral("bad.hex")));
        // A file that is not valid Intel HEX.
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("garbage\r\n");
        bad.close();
        f.askAnswer = bad.fileName();
        w.cmdCompareWithFile_Click();
        // The failure goes through the error service exactly once. The label still shows the
        // previous result, so a bad pick does not wipe the earlier comparison.
        QCOMPARE(f.errors.size(), 1);
        QVERIFY(f.errors.at(0).startsWith(QStringLiteral("Aborted - invalid hex file")));
        QCOMPARE(w.ComparisonLabel(), QStringLiteral("No differences"));
    }

    // Like a backup: the button turns into the cancel button while the
    // base is read, and only a complete read is compared.
    void compareWithBase()
    {
        // The window is driven only through fakes here. Read completion is simulated by calling
        // BaseReadEnded by hand.
        Fakes f;
        f.Add("2026-12-15T143005Z-backup.hex", *DiffFixture::Database(), "backup", QDateTime::currentDateTimeUtc());
        frmBackups w(f.Services());
        auto *button = w.findChild<QPushButton *>(QStringLiteral("cmdCompareWithBase"));
        // The first click asks the services to start a read.
        button->click();
        QCOMPARE(f.starts, 1);
        QVERIFY(w.readingBase());
        QCOMPARE(button->text(), QStringLiteral("Cancel Compare"));
        // While reading, the button turns pink, and Restore is disabled so nothing is written
        // during the read.
        QCOMPARE(button->palette().color(QPalette::Button), QColor(255, 192, 192));
        QVERIFY(!w.findChild<QPushButton *>(QStringLiteral("cmdRestore"))->isEnabled());
        // A second click during the read cancels it instead of starting another. The start count
        // stays at 1.
        button->click();
        QCOMPARE(f.cancels, 1);
        // A read that ends unsuccessfully restores the button and leaves the label empty, with no
        // comparison.
        w.BaseReadEnded(false);
        QCOMPARE(button->text(), QStringLiteral("Compare With Base"));
        QVERIFY(w.ComparisonLabel().isEmpty());

        // From now on the base buffer holds the edited image.
        f.base = Edited();
        button->click();
        QCOMPARE(f.starts, 2);
        // A successful end compares the chosen fixture with the base buffer. That gives the four
        // top rows seen in the direct tree test.
        w.BaseReadEnded(true);
        QCOMPARE(w.ComparisonTree()->topLevelItemCount(), 4);
        QVERIFY(w.ComparisonLabel().endsWith(QStringLiteral("to the base:")));

        // A read that does not start leaves the button as it was.
        f.startWorks = false;
        // startBaseRead now returns false, so the click must leave the button label and the
        // reading state untouched.
        button->click();
        QCOMPARE(button->text(), QStringLiteral("Compare With Base"));
        QVERIFY(!w.readingBase());
    }

    // Restore asks first. A refusal calls nothing, and a yes restores the chosen entry's path.
    void restoreAsks()
    {
        Fakes f;
        const QString path =
            f.Add("2026-12-15T143005Z-backup.hex", *DiffFixture::Database(), "backup", QDateTime::currentDateTimeUtc());
        frmBackups w(f.Services());
        f.confirmAnswer = false;
        w.cmdRestore_Click();
        QVERIFY(f.restored.isEmpty());
        f.confirmAnswer = true;
        w.cmdRestore_Click();
        QCOMPARE(f.restored, QStringList{path});
    }

    // The window lists what the library holds, newest first, in its words.
    void libraryEntries()
    {
        QTemporaryDir dir;
        // A real library in a temporary folder, with no parent object.
        BackupLibrary library(nullptr, dir.path());
        QDateTime now(QDate(2026, 12, 15), QTime(14, 30, 5), Qt::UTC);
        // The clock captures now by reference, so each reassignment of now below moves the
        // library's time.
        library.setNow([&now] { return now; });
        const auto image = DiffFixture::Database();
        // The first keep writes the fixture.
        QVERIFY(library.Keep(*image, AppConst::ImageSize, BackupLibrary::Kind::Backup).ok);
        (*image)[0] ^= 1;
        // After one bit is flipped, a second keep in the same second must not overwrite the first
        // file. It gets a "-2" suffix, which is checked below.
        QVERIFY(library.Keep(*image, AppConst::ImageSize, BackupLibrary::Kind::Backup).ok);
        // The base seen unchanged later: no file, the state's last sighting.
        const QDateTime first = now;
        now = now.addSecs(30);
        // Keeping identical bytes 30 seconds later writes no file. It reports unchanged and
        // records the sighting time on the latest entry.
        QVERIFY(library.Keep(*image, AppConst::ImageSize, BackupLibrary::Kind::Backup).unchanged);
        const QDateTime seen = now;
        now = now.addSecs(60);
        // A before-restore keep 90 seconds after the first gives the newest entry.
        QVERIFY(library.Keep(*image, AppConst::ImageSize, BackupLibrary::Kind::BeforeRestore).ok);
        // An empty file with a name the library did not give it. The list below has three rows,
        // not four, so it is left out.
        QFile foreign(dir.filePath(QStringLiteral("my own backup.hex")));
        QVERIFY(foreign.open(QIODevice::WriteOnly));
        foreign.close();

        Fakes f;
        f.entries = BackupsWiring::LibraryEntries(library);
        frmBackups w(f.Services());
        // Three rows, newest first: the before-restore entry, then the two backups from the same
        // second.
        QCOMPARE(w.List()->topLevelItemCount(), 3);
        QCOMPARE(w.List()->topLevelItem(0)->text(1), QStringLiteral("before restore"));
        // Column 0 shows the written time in local time, formatted to the second.
        QCOMPARE(w.List()->topLevelItem(0)->text(0), now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        // entries[1] is the second backup. It shares the first one's timestamp and so carries the
        // "-2" suffix.
        QCOMPARE(QFileInfo(f.entries[1].path).fileName(), QStringLiteral("2026-12-15T143005Z-backup-2.hex"));
        QCOMPARE(w.List()->topLevelItem(2)->text(1), QStringLiteral("backup"));
        const QString form = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        QCOMPARE(w.List()->topLevelItem(1)->text(0), first.toLocalTime().toString(form));
        // Column 3 shows when the unchanged state was last seen. The first backup was never seen
        // again, so its column 3 is empty.
        QCOMPARE(w.List()->topLevelItem(1)->text(3), seen.toLocalTime().toString(form));
        QCOMPARE(w.List()->topLevelItem(2)->text(3), QString());
    }

    // "Pin..." asks for a label and pins the chosen file in the library;
    // the list shows it, and the button then unpins it.
    void pinFromTheWindow()
    {
        // A real library with one backup. Pin and label calls go through to it, so the window's
        // button can be checked against the library state.
        QTemporaryDir dir;
        BackupLibrary library(nullptr, dir.path());
        const auto image = DiffFixture::Database();
        QVERIFY(library.Keep(*image, AppConst::ImageSize, BackupLibrary::Kind::Backup).ok);
        Fakes f;
        frmBackups::Services s = f.Services();
        // Entries are read from the library on each call, so the list reflects pin changes once
        // the window asks again.
        s.entries = [&library] { return BackupsWiring::LibraryEntries(library); };
        QStringList asked;
        QString answer = QStringLiteral("winter layout");
        bool cancel = false;
        // Records the label offered as current, hands back answer, and returns false when the test
        // wants the dialog cancelled.
        s.askLabel = [&](const QString &current, QString &label) {
            asked << current;
            label = answer;
            return !cancel;
        };
        // Forwards to SetPin and returns whatever error text the library fills in.
        s.pin = [&library](const QString &path, bool pin, const QString &label) {
            QString error;
            library.SetPin(path, pin, label, pin, &error);
            return error;
        };
        frmBackups w(s);
        auto *button = w.findChild<QPushButton *>(QStringLiteral("cmdPin"));
        // The button is usable at once because the single entry is chosen by default.
        QVERIFY(button && button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("Pin..."));
        // A cancelled label dialog must leave the entry unpinned.
        cancel = true;
        button->click();
        QVERIFY(!library.Entries()[0].pinned);
        cancel = false;
        button->click();
        QVERIFY(library.Entries()[0].pinned);
        QCOMPARE(library.Entries()[0].label, answer);
        // A pinned entry is marked in column 1, and its label appears in column 4.
        QCOMPARE(w.List()->topLevelItem(0)->text(1), QStringLiteral("backup (pinned)"));
        QCOMPARE(w.List()->topLevelItem(0)->text(4), answer);
        QCOMPARE(button->text(), QStringLiteral("Unpin"));
        // The button now reads Unpin. Clicking it unpins without asking for a label, so the asked
        // list stays at 2.
        button->click();
        QVERIFY(!library.Entries()[0].pinned);
        QCOMPARE(asked.size(), 2); // unpinning asks nothing
        QCOMPARE(button->text(), QStringLiteral("Pin..."));
    }

    // The comparison from a backup offers its records with check boxes; a
    // kind's box takes all its records; the box says how many of each kind
    // before anything is written.
    void writeSelectedAsksFirst()
    {
        // Fakes only. The write service just records its arguments, so the test sees exactly which
        // records would be written.
        Fakes fakes;
        const auto before = DiffFixture::Database();
        const auto after = Edited();
        const QString path = fakes.Add("b.hex", *before, "backup", QDateTime::currentDateTimeUtc());
        frmBackups w(fakes.Services());
        auto *write = w.findChild<QPushButton *>(QStringLiteral("cmdWriteSelected"));
        QCOMPARE(write->text(), QStringLiteral("Write Selected To Base"));
        // Writing is off until a comparison made from a backup file is shown.
        QVERIFY(!write->isEnabled());

        // Without a backup to write from there is nothing to check.
        w.ShowComparison(RecordComparer::Compare(*before, *after), QStringLiteral("fixtures"));
        QVERIFY(!w.ComparisonTree()->topLevelItem(0)->data(0, Qt::CheckStateRole).isValid());
        QVERIFY(!write->isEnabled());

        // Passing the backup path turns on check boxes and the write button.
        w.ShowComparison(RecordComparer::Compare(*before, *after), QStringLiteral("from b"), path);
        QTreeWidget *tree = w.ComparisonTree();
        QVERIFY(write->isEnabled());
        // Memory outside the records belongs to no record: no box.
        QVERIFY(!tree->topLevelItem(3)->data(0, Qt::CheckStateRole).isValid());
        // With nothing checked, the click gives one error and never reaches the confirmation
        // question.
        write->click();
        QCOMPARE(fakes.errors.size(), 1); // nothing checked
        QVERIFY(fakes.okCancelTexts.isEmpty());

        // Checking the engines kind row also checks each engine row under it, as the next check
        // shows. Route 5 is checked on its own.
        tree->topLevelItem(0)->setCheckState(0, Qt::Checked);             // both engines
        tree->topLevelItem(2)->child(0)->setCheckState(0, Qt::Checked);   // route 5
        QCOMPARE(tree->topLevelItem(0)->child(1)->checkState(0), Qt::Checked);
        // The refused confirmation text lists a count per kind, each followed by a carriage
        // return. Nothing is written.
        fakes.confirmAnswer = false;
        write->click();
        QCOMPARE(fakes.okCancelTexts.size(), 1);
        QVERIFY2(fakes.okCancelTexts[0].contains(QStringLiteral("2 engines\r1 route\r")),
                 qPrintable(fakes.okCancelTexts[0]));
        QVERIFY(fakes.writes.empty());

        fakes.confirmAnswer = true;
        // Once accepted, the write goes to the backup's path. The selection holds engines 12 and
        // 40 in ascending order, route 5, and no train.
        write->click();
        QCOMPARE(int(fakes.writes.size()), 1);
        QCOMPARE(fakes.writes[0].first, path);
        const PartialRestore::Selection &chosen = fakes.writes[0].second;
        QCOMPARE(chosen.of(RecordKind::Engine), (std::vector<int>{12, 40}));
        QCOMPARE(chosen.of(RecordKind::Route), std::vector<int>{5});
        QVERIFY(!chosen.has(RecordKind::Train));
        // What the comparison showed is out of date now.
        QVERIFY(w.comparison().Empty());
        QCOMPARE(w.ComparisonLabel(), QStringLiteral("Compare again to see what the base holds now."));
        QVERIFY(!write->isEnabled());
    }

    // File > "Backups...", "Restore...": the whole file reaches the base
    // through the Maintenance tab's restore.
    void restoreThroughTheMaintenanceRestore()
    {
        // Uses the full wired application with a simulated base, not fakes.
        QTemporaryDir data;
        // XDG_DATA_HOME points at a throwaway folder before the rig is built. Any data the rig
        // stores under that variable then stays inside the test.
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        WiredEditors rig;
        auto *item = rig.frm->findChild<QAction *>(QStringLiteral("mnuFilBackups"));
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("Backups..."));
        const QList<QAction *> fileMenu = rig.frm->findChild<QMenu *>(QStringLiteral("mnuFilE"))->actions();
        // Backups... sits directly before Exit in the File menu.
        QCOMPARE(fileMenu.indexOf(item) + 1, fileMenu.indexOf(rig.frm->findChild<QAction *>(QStringLiteral("mnuFilExit"))));

        BackupLibrary &library = rig.wiring->stack().library();
        const auto image = Edited();
        // The library starts with one entry: the edited fixture.
        QVERIFY(library.Keep(*image, AppConst::ImageSize, BackupLibrary::Kind::Backup).ok);
        item->trigger();
        frmBackups *w = rig.wiring->backups().Window();
        QVERIFY(w && w->isVisible());
        QCOMPARE(w->List()->topLevelItemCount(), 1);
        // Restores the only, chosen entry, then waits for the rig to report idle before checking
        // the simulated base.
        w->cmdRestore_Click();
        QVERIFY(rig.Idle());
        const QByteArray held = rig.base.database();
        // The base memory must match the backup image byte for byte across the whole image.
        QVERIFY(std::equal(image->begin(), image->end(), reinterpret_cast<const uint8_t *>(held.constData())));
        QVERIFY2(rig.messages.join(QLatin1Char('|')).contains(QStringLiteral("Database successfully restored!")),
                 qPrintable(rig.messages.join(QLatin1Char('|'))));
        // What the base held before went into the library as a safety backup.
        const auto entries = library.Entries();
        // The restore first saved what the base held. The library now has two entries, with the
        // before-restore one at the front.
        QCOMPARE(int(entries.size()), 2);
        QCOMPARE(entries.front().kind, BackupLibrary::Kind::BeforeRestore);
    }

    // "Compare With Base" reads the base into a buffer of its own: the
    // memory image stays as it was, and the comparison names what differs.
    void compareWithTheBaseThroughTheWiring()
    {
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        WiredEditors rig;
        BackupLibrary &library = rig.wiring->stack().library();
        // The simulator's sample database. Its first ImageSize bytes become the backup, with one
        // engine name changed.
        const QByteArray sample = basesim::SampleDatabase::Build();
        auto file = std::make_unique<ImageBytes>();
        std::copy(sample.begin(), sample.begin() + AppConst::ImageSize, file->begin());
        // Takes the first engine in list order and the address of its name, so exactly one field
        // differs from the base.
        const int engine = EngineListOrder(*file).front();
        const int nameAt = RecordAddress(RecordKind::Engine, engine) + EngineOffset::NameLength;
        const QString original = ReadString(*file, nameAt);
        WriteName(*file, nameAt, QStringLiteral("OLD NAME"));
        QVERIFY(library.Keep(*file, AppConst::ImageSize, BackupLibrary::Kind::Backup).ok);
        // A snapshot of the in-memory image, used to show that the comparison read leaves it
        // alone.
        const auto imageBefore = std::make_unique<ImageBytes>(rig.state.image);

        rig.frm->findChild<QAction *>(QStringLiteral("mnuFilBackups"))->trigger();
        frmBackups *w = rig.wiring->backups().Window();
        auto *button = w->findChild<QPushButton *>(QStringLiteral("cmdCompareWithBase"));
        QVERIFY(button->isEnabled());
        button->click();
        QCOMPARE(button->text(), QStringLiteral("Cancel Compare"));
        QVERIFY(rig.Idle());
        QCOMPARE(button->text(), QStringLiteral("Compare With Base"));
        // The comparison holds one line, naming the engine and its name change from the backup's
        // value to the base's.
        QCOMPARE(w->comparison().Lines(),
                 QStringList{QStringLiteral("engine %1 \"OLD NAME\": name \"OLD NAME\" -> \"%2\"").arg(engine).arg(original)});
        QVERIFY(rig.state.image == *imageBefore);
        // The read made for a comparison does not add a library entry.
        QCOMPARE(int(library.Entries().size()), 1); // a read for a comparison is no backup

        // Cancelled like a backup: no comparison, the button comes back.
        w->ShowComparison({}, QString());
        button->click();
        // The rig's clock is moved forward between start and cancel, so the read is still in
        // progress when the second click lands.
        rig.clock.advance(300);
        button->click();
        QVERIFY(rig.Idle());
        QCOMPARE(button->text(), QStringLiteral("Compare With Base"));
        // A cancelled read adds no comparison. The label and the empty comparison are as the
        // cleared view left them.
        QCOMPARE(w->ComparisonLabel(), QStringLiteral("No differences"));
        QVERIFY(w->comparison().Empty());
    }

    // One engine checked in the comparison with the base and written: the
    // base holds it as in the backup and every other record as before, the
    // library keeps what the base held, the engines are read again.
    void writeSelectedThroughTheWiring()
    {
        // A partial write through the wired rig: only the checked engine's bytes may change, apart
        // from list links.
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        WiredEditors rig;
        BackupLibrary &library = rig.wiring->stack().library();
        // The base's bytes before anything is written. The backup is built from them, and the
        // final check compares against them.
        const QByteArray held = rig.base.database();
        auto file = std::make_unique<ImageBytes>();
        std::copy(held.begin(), held.begin() + AppConst::ImageSize, file->begin());
        const auto listed = EngineListOrder(*file);
        // Two engines are needed: one to write and one that differs but stays unchecked.
        QVERIFY(listed.size() >= 2);
        const int engine = listed[0];
        const int other = listed[1];
        // Both engines are renamed in the backup, so the comparison shows two engine rows and the
        // test can leave one unchecked.
        WriteName(*file, RecordAddress(RecordKind::Engine, engine) + EngineOffset::NameLength, QStringLiteral("OLD NAME"));
        WriteName(*file, RecordAddress(RecordKind::Engine, other) + EngineOffset::NameLength, QStringLiteral("OTHER"));
        QVERIFY(library.Keep(*file, AppConst::ImageSize, BackupLibrary::Kind::Backup).ok);

        rig.frm->findChild<QAction *>(QStringLiteral("mnuFilBackups"))->trigger();
        frmBackups *w = rig.wiring->backups().Window();
        w->findChild<QPushButton *>(QStringLiteral("cmdCompareWithBase"))->click();
        QVERIFY(rig.Idle());
        QTreeWidget *tree = w->ComparisonTree();
        QTreeWidgetItem *engines = tree->topLevelItem(0);
        QCOMPARE(engines->childCount(), 2);
        // Checks only the row whose NumberRole matches engine, whatever its position in the tree.
        for (int i = 0; i < engines->childCount(); ++i) {
            if (engines->child(i)->data(0, ComparisonTree::NumberRole).toInt() == engine)
                engines->child(i)->setCheckState(0, Qt::Checked);
        }
        // Messages are cleared so the first message after the click is the confirmation text.
        rig.messages.clear();
        w->findChild<QPushButton *>(QStringLiteral("cmdWriteSelected"))->click();
        QVERIFY(rig.Idle());
        QVERIFY(!w->writing());
        QVERIFY(rig.messages.size() >= 2);
        // The confirmation counts one engine. The last message reports one record restored.
        QVERIFY2(rig.messages.front().contains(QStringLiteral("\r1 engine\r")), qPrintable(rig.messages.front()));
        QVERIFY2(rig.messages.back().startsWith(QStringLiteral("1 record restored from ")),
                 qPrintable(rig.messages.join(QLatin1Char('|'))));

        const QByteArray after = rig.base.database();
        // The address and length of the bytes a partial restore writes for this engine.
        const auto r = PartialRestore::RestoredRange(RecordKind::Engine, engine);
        const KindArea area = Area(RecordKind::Engine);
        // Walks every byte of the image. Inside the restored range the base must hold the backup's
        // byte, and elsewhere the byte it held before. Engine list links are skipped.
        for (int a = 0; a < AppConst::ImageSize; ++a) {
            // The engine area spans RecordsPerKind records of area.stride bytes each. For example,
            // the byte at area.start + 3 * stride + 1 has offset 1 within its record, which is
            // below 2, so it is skipped.
            const bool engines = a >= area.start && a < area.start + RecordsPerKind * area.stride;
            // The list links follow the new name order.
            if (engines && (a - area.start) % area.stride < 2)
                continue;
            const bool chosen = a >= r.address && a < r.address + r.length;
            const uint8_t want = chosen ? (*file)[a] : uint8_t(held[a]);
            // The first differing byte is reported as a five-digit hex address.
            if (uint8_t(after[a]) != want)
                QFAIL(qPrintable(QStringLiteral("byte 0x%1 differs").arg(a, 5, 16, QLatin1Char('0'))));
        }
        auto now = std::make_unique<ImageBytes>();
        std::copy(after.begin(), after.begin() + AppConst::ImageSize, now->begin());
        const auto order = EngineListOrder(*now);
        // After the write, the engine list order follows ListKey, which is checked with a
        // comparator reading both keys from the new bytes.
        QVERIFY(std::is_sorted(order.begin(), order.end(), [&](int a, int b) {
            return ListKey(*now, RecordKind::Engine, a) < ListKey(*now, RecordKind::Engine, b);
        }));
        // The list still holds as many engines as before, so relinking lost or added none.
        QCOMPARE(order.size(), listed.size());

        // The safety backup holds the base as it was.
        const auto entries = library.Entries();
        QCOMPARE(int(entries.size()), 2);
        QCOMPARE(entries.front().kind, BackupLibrary::Kind::BeforeRestore);
        QFile kept(entries.front().path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        auto keptImage = std::make_unique<ImageBytes>();
        int32_t length = 0;
        // The safety file is read back as Intel HEX and must equal the base as it was before the
        // write.
        QVERIFY(IntelHex::Read(kept, *keptImage, length).ok);
        QVERIFY(std::equal(keptImage->begin(), keptImage->end(), reinterpret_cast<const uint8_t *>(held.constData())));
        // The engine records are marked as not loaded after the write.
        QVERIFY(!rig.state.isLoaded(RecordKind::Engine));
    }
};

// Generates main, which runs every private slot of this class in order inside an application
// object.
QTEST_MAIN(tst_frmBackups)
#include "tst_frmBackups.moc"
