// SPDX-License-Identifier: GPL-3.0-or-later
// Saving from the record tabs in the real program: the window joined to the
// serial action stack and the simulated base. What the user saves must reach
// the base as exactly that record, in the base's order, and a failed write
// must not lose what was typed.

#include "WiredEditors.h"

#include "RecordMap.h"
#include "RecordEditors.h"
#include "frmEditRoute.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

using namespace RecordMap;

namespace {

// Drives the record tabs through WiredEditors, typing and clicking as a user would, then reads the
// simulated base's raw database to check what arrived there. Retype replaces a box's text with key
// events; BaseEngineList walks the engine list as stored in the database bytes, and Differences
// lists the addresses where two snapshots disagree. The tests rename an engine, save an accessory
// through a refused write, clear an engine after a confirmation and add a route component, each
// waiting on Idle before reading the base. The constants are the window's tab indices.
constexpr int EngineTabIndex = 1;
constexpr int AccTabIndex = 3;
constexpr int RouteTabIndex = 5;

// Focus, select all and Backspace before typing, so the box is emptied and refilled by key events
// the editor sees as typing.
void Retype(QLineEdit *box, const QString &text)
{
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
}

// Starts at EngineHead's Next link and follows Next while the number is below EditorRecords,
// checking that each record's Previous points at the one before; a mismatch returns a single
// marker entry. The walk stops after 200 steps so a cycle cannot loop forever. It must end on
// EngineTail, whose Previous must be the last record, or "<bad end>" is added.
QStringList BaseEngineList(const QByteArray &db)
{
    QStringList names;
    auto byte = [&db](int n, int offset) {
        return uint8_t(db[RecordAddress(RecordKind::Engine, n) + offset]);
    };
    int prev = EngineHead;
    int c = byte(EngineHead, EngineOffset::Next);
    for (int steps = 0; c < EditorRecords && steps < 200; ++steps) {
        if (byte(c, EngineOffset::Previous) != prev)
            return {QStringLiteral("<broken back link at %1>").arg(c)};
        const int a = RecordAddress(RecordKind::Engine, c);
        // The name is NameLength bytes starting at Name, read as Latin-1.
        names << QString::fromLatin1(db.mid(a + EngineOffset::Name, uint8_t(db[a + EngineOffset::NameLength])));
        prev = c;
        c = byte(c, EngineOffset::Next);
    }
    if (c != EngineTail || byte(EngineTail, EngineOffset::Previous) != prev)
        names << QStringLiteral("<bad end>");
    return names;
}

// The addresses where two database images differ.
QList<int> Differences(const QByteArray &a, const QByteArray &b)
{
    QList<int> out;
    // Only the common length is compared; bytes past the shorter image are not reported.
    for (int i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            out << i;
    return out;
}

} // namespace

class TestRecordSaves : public QObject {
    Q_OBJECT
private slots:
    void engineRenameReachesTheBaseSortedAndLinked()
    {
        WiredEditors e;
        e.Tab(EngineTabIndex);
        QVERIFY(e.Idle());
        const QByteArray before = e.base.database();
        QVERIFY(e.w<QLineEdit>("tbEngineName")->text().size() > 0);
        // The engine shown on opening; its record is the one the save must change.
        const int n = e.state.currentEngine;

        // Typed in lower case; the checks below expect upper case back.
        Retype(e.w<QLineEdit>("tbEngineName"), QStringLiteral("aaa first"));
        Retype(e.w<QLineEdit>("tbRoadNum"), QStringLiteral("42"));
        auto *save = e.w<QAbstractButton>("cmdModify");
        QVERIFY(save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(e.Idle());

        // Shown again from the image: nothing left to save.
        QCOMPARE(e.w<QLineEdit>("tbEngineName")->text(), QStringLiteral("AAA FIRST"));
        // 42 comes back as 0042, four digits, shown from the stored record.
        QCOMPARE(e.w<QLineEdit>("tbRoadNum")->text(), QStringLiteral("0042"));
        QVERIFY(!save->isEnabled());

        // The base holds the record as encoded, and the list in name order.
        const QByteArray after = e.base.database();
        const int a = RecordAddress(RecordKind::Engine, n);
        // The 128 bytes at the record's address in the base equal those in the window's image,
        // byte for byte.
        QCOMPARE(after.mid(a, 128), QByteArray(reinterpret_cast<const char *>(e.state.image.data() + a), 128));
        const QStringList names = BaseEngineList(after);
        QCOMPARE(names.first(), QStringLiteral("AAA FIRST"));
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end());
        // The stored list must already be in name order; "AAA FIRST" is chosen to sort first.
        QCOMPARE(names, sorted);
        // Nothing else changed but this record and the links of its neighbours.
        for (int address : Differences(before, after)) {
            const bool inRecord = address >= a && address < a + 128;
            // Offsets 0 and 1 of each 256-byte step counted from engine record 0, below record
            // 102, are taken as link bytes; e.g. an address 513 past record 0 has offset 1 and
            // counts as a link.
            const int offset = (address - RecordAddress(RecordKind::Engine, 0)) % 256;
            const bool link = address >= RecordAddress(RecordKind::Engine, 0)
                              && address < RecordAddress(RecordKind::Engine, 102) && offset <= 1;
            QVERIFY2(inRecord || link, qPrintable(QString::number(address, 16)));
        }

        // Read again from the base: the same.
        e.messages.clear();
        // Clearing the loaded flag and leaving the tab and coming back makes the tab read the
        // engines from the base again.
        e.state.loaded[int(RecordKind::Engine)] = false;
        e.Tab(0);
        e.Tab(EngineTabIndex);
        QVERIFY(e.Idle());
        // Selects the renamed record by number so the tab shows it.
        e.w<QLineEdit>("tbEngineNum")->setText(QString::number(n));
        QCOMPARE(e.w<QLineEdit>("tbEngineName")->text(), QStringLiteral("AAA FIRST"));
    }

    void failedWriteKeepsTheEdits()
    {
        WiredEditors e;
        e.Tab(AccTabIndex);
        QVERIFY(e.Idle());
        // From here the base refuses writes.
        e.base.faults().writeNack = true;
        Retype(e.w<QLineEdit>("tbAccName"), QStringLiteral("SIGNAL BOX"));
        QTest::mouseClick(e.w<QAbstractButton>("cmdModifyAcc"), Qt::LeftButton);
        QVERIFY(e.Idle());
        // The refused write was reported to the user.
        QVERIFY(!e.messages.isEmpty());
        QCOMPARE(e.w<QLineEdit>("tbAccName")->text(), QStringLiteral("SIGNAL BOX"));
        QVERIFY(e.w<QAbstractButton>("cmdModifyAcc")->isEnabled());

        // The line works again: the same click saves it.
        e.base.faults().writeNack = false;
        QTest::mouseClick(e.w<QAbstractButton>("cmdModifyAcc"), Qt::LeftButton);
        QVERIFY(e.Idle());
        QVERIFY(!e.w<QAbstractButton>("cmdModifyAcc")->isEnabled());
        const int a = RecordAddress(RecordKind::Acc, e.state.currentAcc);
        // The name bytes follow the length byte; "SIGNAL BOX" is 10 bytes.
        QCOMPARE(e.base.database().mid(a + AccOffset::NameLength + 1, 10), QByteArray("SIGNAL BOX"));
    }

    void clearEngine_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK clears the record in the base") << true;
        QTest::newRow("Cancel changes nothing") << false;
    }

    void clearEngine()
    {
        QFETCH(bool, ok);
        WiredEditors e;
        e.Tab(EngineTabIndex);
        QVERIFY(e.Idle());
        const int n = e.state.currentEngine;
        const QByteArray before = e.base.database();
        QStringList asked;
        // Records each message as title|text, answers the row's choice to an OK/Cancel question
        // and true to anything else.
        e.frm->setMessagePresenter([&](frmMain::MessageKind kind, const QString &text, const QString &title, MsgIcon) {
            asked << title + QLatin1Char('|') + text;
            return kind == frmMain::MessageKind::OkCancel ? ok : true;
        });
        QTest::mouseClick(e.w<QAbstractButton>("cmdDeleteEngineRecord"), Qt::LeftButton);
        QVERIFY(e.Idle());
        // The first message asks for confirmation.
        QVERIFY(asked.value(0).startsWith(QStringLiteral("Delete|Are you sure you want to clear this")));
        const int a = RecordAddress(RecordKind::Engine, n);
        if (!ok) {
            QCOMPARE(asked.value(1), QStringLiteral("Delete|Clear aborted"));
            // After Cancel the base is byte for byte as before.
            QCOMPARE(e.base.database(), before);
            return;
        }
        const QByteArray after = e.base.database();
        // A cleared record has a zero name length and 0xFF at IconCheck, while its first two
        // bytes, the list links, stay as they were.
        QCOMPARE(uint8_t(after[a + EngineOffset::NameLength]), uint8_t(0));
        QCOMPARE(uint8_t(after[a + EngineOffset::IconCheck]), uint8_t(0xFF));
        QCOMPARE(after.mid(a, 2), before.mid(a, 2)); // links untouched
        // The editor's own state also marks the engine as no longer valid.
        QVERIFY(!e.frm->Editors().editorState().validEngines[size_t(n)]);
    }

    void routeEditedAndSavedInNumberOrder()
    {
        WiredEditors e;
        e.Tab(RouteTabIndex);
        QVERIFY(e.Idle());
        // Find the add button and add a component numbered 0: it sorts first.
        int add = -1;
        // The add button is the first of the 16 slot buttons that is visible and has no text; add
        // > 0 requires at least one component before it.
        for (int i = 0; i < 16 && add < 0; ++i) {
            auto *b = e.frm->findChild<QAbstractButton *>(QStringLiteral("cmdRtEngine_%1").arg(i));
            if (b->isVisible() && b->text().isEmpty())
                add = i;
        }
        QVERIFY(add > 0);
        QTest::mouseClick(e.frm->findChild<QAbstractButton *>(QStringLiteral("cmdRtEngine_%1").arg(add)), Qt::LeftButton);
        auto *editor = e.frm->findChild<frmEditRoute *>();
        QVERIFY(editor);
        // The type picked here is what the first slot's type byte is checked against below, since
        // the new component sorts first.
        QTest::mouseClick(editor->optType(2), Qt::LeftButton);
        auto *id = editor->findChild<QLineEdit *>(QStringLiteral("tbRouteID"));
        id->selectAll();
        // ID 0 replaces the selected text, so the new component sorts before any other.
        QTest::keyClicks(id, QStringLiteral("0"));
        QTest::mouseClick(editor->findChild<QAbstractButton *>(QStringLiteral("cmdSave")), Qt::LeftButton);
        auto *save = e.w<QAbstractButton>("cmdModifyRoute");
        QVERIFY(save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(e.Idle());
        QVERIFY(!save->isEnabled());

        const int a = RecordAddress(RecordKind::Route, e.state.currentRoute);
        const QByteArray db = e.base.database();
        QCOMPARE(uint8_t(db[a + RouteOffset::Slots]), uint8_t(1));     // Out left
        QCOMPARE(uint8_t(db[a + RouteOffset::Slots + 1]), uint8_t(0)); // number 0 first
        int last = -1;
        // Slots are two bytes each with the number second; across the add + 1 filled slots, the
        // old ones plus the new, numbers never decrease.
        for (int i = 0; i < add + 1; ++i) {
            const int number = uint8_t(db[a + RouteOffset::Slots + 2 * i + 1]);
            QVERIFY(number >= last);
            last = number;
        }
        // The tab is shown again in saved order: slot button 0 now carries the new component's
        // number.
        QCOMPARE(e.frm->findChild<QAbstractButton *>(QStringLiteral("cmdRtEngine_0"))->text(), QStringLiteral("0"));
    }
};

QTEST_MAIN(TestRecordSaves)
#include "tst_recordSaves.moc"
