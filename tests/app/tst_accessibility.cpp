// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader gets: every window's accessibility tree, walked as
// assistive technology walks it, offscreen. An interactive control without a
// name or a role is a fault; so is one the keyboard cannot reach, and a
// picture or number button without a description of what it is.

#include "AccessibleNames.h"
#include "GuideWindow.h"
#include "MainConst.h"
#include "MainFixture.h"
#include "RecordEditors.h"
#include "SampleDatabase.h"
#include "enhStatusBar.h"
#include "frmAbout.h"
#include "frmBackups.h"
#include "frmConfigConnections.h"
#include "frmEditRoute.h"
#include "frmLoadingData.h"
#include "frmTSDB.h"
#include "RouteTab.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

namespace {

// Only instances of these Qt control base classes are checked. Labels, group boxes and plain
// containers never are, so they need no name, role or Tab stop here.
bool Interactive(const QWidget *w)
{
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QComboBox *>(w)
           || qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w)
           || qobject_cast<const QAbstractSlider *>(w) || qobject_cast<const QAbstractItemView *>(w)
           || qobject_cast<const QTabBar *>(w) || qobject_cast<const QTextEdit *>(w)
           || qobject_cast<const QPlainTextEdit *>(w);
}

// Qt's own parts of a control (a combo's list, a scroll area's bars) are
// reached through the control.
bool OwnPart(const QWidget *w)
{
    // A widget with no object name also counts as such a part. So an unnamed custom control
    // escapes every check in this file.
    return w->objectName().startsWith(QLatin1String("qt_")) || w->objectName().isEmpty();
}

// Used only in fault messages. It gives the object name, or the class name when there is none, for
// example "QPushButton".
QString Name(const QWidget *w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// Of a group of radio buttons Tab reaches the chosen one and the arrow keys
// the others (Qt keeps Tab off the rest).
bool ArrowsReach(const QWidget *w)
{
    auto *button = qobject_cast<const QAbstractButton *>(w);
    // Only an auto-exclusive button with a parent can be reached by the arrow keys. Any other
    // button, or a non-button, must take Tab itself.
    if (!button || !button->autoExclusive() || !button->parentWidget())
        return false;
    // The direct children include the button itself. So a radio button that takes Tab passes, and
    // so does one in a group where some visible, enabled sibling takes Tab.
    for (auto *sibling : button->parentWidget()->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly)) {
        if (sibling->autoExclusive() && sibling->isVisible() && sibling->isEnabled()
            && (sibling->focusPolicy() & Qt::TabFocus))
            return true;
    }
    return false;
}

void Walk(QAccessibleInterface *node, const QString &where, QSet<QWidget *> &seen, QStringList &faults, int depth = 0)
{
    // A null or invalid node ends its branch. Depth above 40 stops the descent, so a looping or
    // runaway tree cannot recurse without end.
    if (!node || !node->isValid() || depth > 40)
        return;
    auto *w = qobject_cast<QWidget *>(node->object());
    // Each widget checked is put in `seen`, so Faults can later list the controls the walk never
    // met.
    if (w && Interactive(w) && !OwnPart(w) && w->isVisible()) {
        seen.insert(w);
        const QAccessible::Role role = node->role();
        // Client and Pane are the roles a bare container reports, so a control giving either is
        // counted as having no role.
        if (role == QAccessible::NoRole || role == QAccessible::Client || role == QAccessible::Pane)
            faults << QStringLiteral("%1: %2 has no role").arg(where, Name(w));
        if (node->text(QAccessible::Name).trimmed().isEmpty())
            faults << QStringLiteral("%1: %2 has no name").arg(where, Name(w));
        // Disabled controls are exempt, because Tab skips them anyway.
        if (w->isEnabled() && !(w->focusPolicy() & Qt::TabFocus) && !ArrowsReach(w))
            faults << QStringLiteral("%1: %2 cannot be reached with Tab").arg(where, Name(w));
    }
    for (int i = 0; i < node->childCount(); ++i)
        Walk(node->child(i), where, seen, faults, depth + 1);
}

// The tree from the window down; every visible interactive control of the
// window must be in it.
QStringList Faults(QWidget *window, const QString &where)
{
    // Lets pending events run before visibility and the accessibility tree are read, such as a
    // show or a tab switch just made.
    QCoreApplication::processEvents();
    QStringList faults;
    QSet<QWidget *> seen;
    // The second pass matches the widget tree against the accessibility tree. `w->window() ==
    // window` keeps out controls of other top-level windows parented here, such as the dialogs.
    Walk(QAccessible::queryAccessibleInterface(window), where, seen, faults);
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (Interactive(w) && !OwnPart(w) && w->isVisible() && w->window() == window && !seen.contains(w))
            faults << QStringLiteral("%1: %2 is missing from the tree").arg(where, Name(w));
    }
    return faults;
}

QString Description(QWidget *w)
{
    // With no accessible interface the result is an empty string, which callers treat as a missing
    // description.
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(w);
    return node ? node->text(QAccessible::Description) : QString();
}

void FillSample(MainFixture &f)
{
    const QByteArray sample = basesim::SampleDatabase::Build();
    // Copies at most ImageSize bytes of the sample. If the sample is shorter, only its bytes are
    // written and the rest of the image keeps what it held.
    std::copy(sample.begin(), sample.begin() + std::min<qsizetype>(sample.size(), AppConst::ImageSize),
              f.state.image.begin());
    // Marks every record kind as loaded and has its editor take its data from the image. This lets
    // the controls that depend on loaded records appear.
    for (int k = 0; k < RecordKindCount; ++k) {
        f.state.setLoaded(RecordKind(k), true);
        f.frm->Editors().InitData(RecordKind(k));
    }
    // Each box is set only if it exists. A missing box is left for the checks themselves to
    // report.
    if (auto *box = f.frm->findChild<QLineEdit *>(QStringLiteral("tbTrainNum")))
        box->setText(QStringLiteral("3"));
    if (auto *box = f.frm->findChild<QLineEdit *>(QStringLiteral("tbRouteNum")))
        box->setText(QStringLiteral("2"));
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    // There are two states: nothing read, and records loaded with the debug detail shown. Together
    // they cover the controls visible in each.
    void mainWindowNamesEveryControl_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("debugShown");
        QTest::newRow("nothing read") << false << false;
        QTest::newRow("records, debug shown") << true << true;
    }
    void mainWindowNamesEveryControl()
    {
        QFETCH(bool, loaded);
        QFETCH(bool, debugShown);
        MainFixture f;
        f.frm->Form_Load();
        f.frm->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.frm.get()));
        if (loaded)
            FillSample(f);
        if (debugShown)
            f.frm->cmdDebugDetail_Click();
        auto *tabs = f.frm->findChild<QTabWidget *>(QStringLiteral("SSTab1"));
        QStringList faults;
        // Each tab is made current in turn, because Faults only checks visible controls and only
        // the current tab's page is visible. The tab text names the place in each fault.
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            faults << Faults(f.frm.get(), tabs->tabText(i));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Faults are collected over all the widgets and checked once. A widget that cannot be found is
    // reported as a fault rather than dereferenced.
    void pictureAndNumberButtonsSayWhatTheyAre()
    {
        // A unit button reads "12", a route button a component's number, a
        // key only a picture: the description says what they are.
        MainFixture f;
        f.frm->Form_Load();
        f.frm->show();
        FillSample(f);
        QStringList faults;
        for (const QString &name : {QStringLiteral("cmdTrEngine_15"), QStringLiteral("cmdRtEngine_0"),
                                    QStringLiteral("cmdControlKey_9"), QStringLiteral("cmdTrainControlKey_14"),
                                    QStringLiteral("cmdDebugDetail"), QStringLiteral("scrollEngineNum"),
                                    QStringLiteral("Percent1"), QStringLiteral("enhStatusBar1")}) {
            auto *w = f.frm->findChild<QWidget *>(name);
            if (!w)
                faults << name + QStringLiteral(" not found");
            else if (Description(w).trimmed().isEmpty())
                faults << name + QStringLiteral(" has no description");
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        // The status bar's description follows its panels.
        f.frm->setPanel(QStringLiteral("Status"), QStringLiteral("Status: Reading engines"), 0, false);
        QVERIFY2(Description(f.frm->StatusBar()).contains(QStringLiteral("Status: Reading engines")),
                 qPrintable(Description(f.frm->StatusBar())));
    }

    void dialogsNameEveryControl()
    {
        MainFixture f;
        f.frm->Form_Load();
        f.frm->show();
        FillSample(f);
        QStringList faults;

        // Each window is walked under its own label. Faults from every dialog are gathered before
        // the single check at the end, so one run reports them all.
        f.frm->mnuHelAbout_Click();
        QVERIFY(QTest::qWaitForWindowExposed(f.frm->AboutBox()));
        faults << Faults(f.frm->AboutBox(), QStringLiteral("about"));

        frmLoadingData popup(f.frm.get());
        // The popup is loaded with the text "Switch" and unloaded again once it has been walked.
        popup.Form_Load(QStringLiteral("Switch"));
        popup.show();
        faults << Faults(&popup, QStringLiteral("loading"));
        popup.UnloadForm();

        frmTSDB catalogue;
        catalogue.show();
        QVERIFY(QTest::qWaitForWindowExposed(&catalogue));
        faults << Faults(&catalogue, QStringLiteral("touch-screen icons"));

        // Tab 5 is made current and the first route component button is clicked, which is meant to
        // open the route editor. EditorWindow is checked for null before use.
        f.frm->SetTab(5);
        f.frm->Editors().route().cmdRtEngine_Click(0);
        frmEditRoute *editor = f.frm->Editors().route().EditorWindow();
        QVERIFY(editor);
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        faults << Faults(editor, QStringLiteral("route editor"));
        editor->close();

        // The dialog gets a loopback-only search over 127.0.0 and an empty port list, so no port
        // or outside address comes into play.
        frmConfigConnections connections(*f.frm, f.clock, f.state, *f.settings,
                                         SearchSetup::LoopbackOnly({QStringLiteral("127.0.0")}),
                                         [] { return QList<PortInventory::PortEntry>{}; }, f.frm.get());
        connections.Form_Load();
        connections.show();
        QVERIFY(QTest::qWaitForWindowExposed(&connections));
        faults << Faults(&connections, QStringLiteral("connections"));

        // A single fabricated entry gives the backups list one row to walk.
        frmBackups::Services services;
        services.folder = QStringLiteral("/tmp/backups");
        services.entries = [] {
            frmBackups::Entry entry;
            entry.path = QStringLiteral("/tmp/backups/a.hex");
            entry.written = QDateTime::currentDateTimeUtc();
            entry.what = QStringLiteral("backup");
            entry.size = 100;
            return std::vector<frmBackups::Entry>{entry};
        };
        frmBackups backups(services, f.frm.get());
        backups.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backups));
        faults << Faults(&backups, QStringLiteral("backups"));

        // The guide reads its chapters from a temporary folder holding one markdown file.
        QTemporaryDir chapters;
        QFile chapter(chapters.filePath(QStringLiteral("01-a.md")));
        QVERIFY(chapter.open(QIODevice::WriteOnly));
        chapter.write("# First steps\n\nHello.\n");
        chapter.close();
        GuideWindow guide(chapters.path());
        guide.show();
        QVERIFY(QTest::qWaitForWindowExposed(&guide));
        faults << Faults(&guide, QStringLiteral("guide"));

        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void labelsLendTheirCaptions()
    {
        // A box is announced by the caption beside it, and that caption's
        // mnemonic reaches the box.
        MainFixture f;
        f.frm->Form_Load();
        f.frm->show();
        FillSample(f);
        f.frm->SetTab(1);
        auto *name = f.frm->findChild<QLineEdit *>(QStringLiteral("tbEngineName"));
        QVERIFY(name);
        // The box's accessible name must contain its label's caption text, and the label must name
        // the box as its buddy.
        QVERIFY2(QAccessible::queryAccessibleInterface(name)->text(QAccessible::Name).contains(QStringLiteral("Name")),
                 qPrintable(QAccessible::queryAccessibleInterface(name)->text(QAccessible::Name)));
        auto *label = f.frm->findChild<QLabel *>(QStringLiteral("lblEngineName"));
        QVERIFY(label);
        QCOMPARE(label->buddy(), name);
        // Worked case: "&Road && Rail #:" becomes "Road & Rail #". The mnemonic "&" is dropped,
        // the doubled "&&" becomes one "&", and the trailing colon goes.
        QCOMPARE(AccessibleNames::FromCaption(QStringLiteral("&Road && Rail #:")), QStringLiteral("Road & Rail #"));
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
