// SPDX-License-Identifier: GPL-3.0-or-later
// The route editor window driven as a user would: it opens on a button of
// the row, follows the options and the number box, and Save or Cancel.

#include "frmEditRoute.h"
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTest>

namespace {

// Stands in for the route row the editor works on. sets counts saves; refusals collects the texts
// the editor refuses with.
struct Row {
    RouteEditing::Buttons buttons;
    int sets = 0;
    QStringList refusals;

    Row()
    {
        // Through 12 on button 0, the add button on 1.
        buttons[0] = {2, QStringLiteral("12"), 0, true, true, true};
        buttons[1] = {RouteComponents::AddPicture, QString(), RouteComponents::NoType, true, true, true};
    }
    // The lambdas capture this, so the Row must outlive any form built on it. set replaces all
    // buttons at once and counts the call.
    RouteRow Access()
    {
        RouteRow r;
        r.get = [this] { return buttons; };
        r.set = [this](const RouteEditing::Buttons &b) {
            buttons = b;
            ++sets;
        };
        r.picture = [](int) { return QIcon(); };
        r.refuse = [this](const QString &text) { refusals << text; };
        return r;
    }
};

// Finds a named control; if it is missing, qFatal stops the run.
template <class W>
W *Control(QWidget *form, const char *name)
{
    W *w = form->findChild<W *>(QLatin1String(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}

QLineEdit *Id(QWidget *f) { return Control<QLineEdit>(f, "tbRouteID"); }
QLabel *IdLabel(QWidget *f) { return Control<QLabel>(f, "lblID"); }
QToolButton *PreviewOf(QWidget *f) { return Control<QToolButton>(f, "cmdRtEngine"); }
QPushButton *SaveOf(QWidget *f) { return Control<QPushButton>(f, "cmdSave"); }
QPushButton *CancelOf(QWidget *f) { return Control<QPushButton>(f, "cmdCancel"); }

} // namespace

class TestFrmEditRoute : public QObject {
    Q_OBJECT

private slots:
    void opensOnAComponent()
    {
        Row row;
        // Opened on button 0, the form shows its caption 12 both in the ID box and in the preview.
        // The box takes at most 3 characters.
        auto *f = new frmEditRoute(row.Access(), 4, 0);
        QCOMPARE(f->windowTitle(), QStringLiteral("Edit Route"));
        QVERIFY(f->optType(1)->isChecked());
        QCOMPARE(Id(f)->text(), QStringLiteral("12"));
        QCOMPARE(IdLabel(f)->text(), QStringLiteral("Switch ID:"));
        QCOMPARE(PreviewOf(f)->text(), QStringLiteral("12"));
        QCOMPARE(Id(f)->maxLength(), 3);
        delete f;
    }

    void addComponentThroughTheWindow()
    {
        Row row;
        // Opened on button 1, the add button, the form starts at option 0 with ID 0.
        auto *f = new frmEditRoute(row.Access(), 4, 1);
        QVERIFY(f->optType(0)->isChecked());
        QCOMPARE(Id(f)->text(), QStringLiteral("0"));
        QTest::mouseClick(f->optType(4), Qt::LeftButton);
        QCOMPARE(IdLabel(f)->text(), QStringLiteral("Route ID:"));
        Id(f)->selectAll();
        QTest::keyClicks(Id(f), QStringLiteral("7"));
        QCOMPARE(PreviewOf(f)->text(), QStringLiteral("7"));
        // Saving writes tag 3 and caption 7 to button 1 and moves the add picture on to button 2.
        QTest::mouseClick(SaveOf(f), Qt::LeftButton);
        QCOMPARE(row.sets, 1);
        QCOMPARE(row.buttons[1].tag, 3);
        QCOMPARE(row.buttons[1].caption, QStringLiteral("7"));
        QCOMPARE(row.buttons[2].picture, RouteComponents::AddPicture);
        delete f;
    }

    void negativeNumberKeepsTheWindowOpen()
    {
        Row row;
        auto *f = new frmEditRoute(row.Access(), 4, 0);
        // Closing then leaves the form alive, so the test can check its visibility and delete it
        // itself.
        f->setAttribute(Qt::WA_DeleteOnClose, false);
        f->show();
        Id(f)->selectAll();
        QTest::keyClicks(Id(f), QStringLiteral("-4"));
        // "-4" is refused: nothing is saved, one refusal is recorded, the window stays open, and
        // button 0 keeps 12.
        QTest::mouseClick(SaveOf(f), Qt::LeftButton);
        QCOMPARE(row.sets, 0);
        QCOMPARE(row.refusals.size(), 1);
        QVERIFY(f->isVisible());
        QCOMPARE(row.buttons[0].caption, QStringLiteral("12"));
        delete f;
    }

    void cancelChangesNothing()
    {
        Row row;
        auto *f = new frmEditRoute(row.Access(), 4, 0);
        f->setAttribute(Qt::WA_DeleteOnClose, false);
        f->show();
        // Even with an option changed, Cancel writes nothing and closes the window.
        QTest::mouseClick(f->optType(0), Qt::LeftButton);
        QTest::mouseClick(CancelOf(f), Qt::LeftButton);
        QCOMPARE(row.sets, 0);
        QVERIFY(!f->isVisible());
        delete f;
    }
};

QTEST_MAIN(TestFrmEditRoute)
#include "tst_frmEditRoute.moc"
