// SPDX-License-Identifier: GPL-3.0-or-later
// Every form, laid out at the font this run was started with (ctest runs it
// at the default font and at QT_FONT_DPI=144): no two visible sibling
// controls overlap, except the overlays that are meant, and every label and
// button shows its whole text. Scaling the whole screen alike would not find
// clipping; a larger font alone does.

#include "MainConst.h"
#include "MainFixture.h"
#include "RecordEditors.h"
#include "SampleDatabase.h"
#include "Twips.h"
#include "frmAbout.h"
#include "frmLoadingData.h"
#include "frmTSDB.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>

namespace {

// Overlays the forms mean: the no-data frame over its record's frame, the
// idle box under the percent bar.
bool MeantOverlay(const QWidget *a, const QWidget *b)
{
    const auto pair = [&](const char *x, const char *y) {
        const QString n1 = a->objectName(), n2 = b->objectName();
        return (n1.startsWith(QLatin1String(x)) && n2.startsWith(QLatin1String(y)))
               || (n2.startsWith(QLatin1String(x)) && n1.startsWith(QLatin1String(y)));
    };
    return pair("frmNo", "frm") || pair("tbProgressIdle", "Percent1");
}

QString Name(const QWidget *w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// Qt's own parts of a control (a scroll area's viewport and bars, a combo's
// line edit) are the control's business.
bool OwnPart(const QWidget *w)
{
    return w->objectName().startsWith(QLatin1String("qt_")) || !w->objectName().size();
}

QString Rect(const QRect &r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString PlainText(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    t.remove(QLatin1Char('&'));
    return t;
}

void Walk(QWidget *parent, const QString &where, QStringList &faults)
{
    QList<QWidget *> shown;
    for (QObject *o : parent->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || w->isWindow() || !w->isVisible())
            continue;
        shown << w;
    }
    for (int i = 0; i < shown.size(); ++i) {
        for (int j = i + 1; j < shown.size(); ++j) {
            QWidget *a = shown[i], *b = shown[j];
            if (OwnPart(a) || OwnPart(b) || MeantOverlay(a, b))
                continue;
            if (a->geometry().intersects(b->geometry()))
                faults << QStringLiteral("%1: %2 %3 overlaps %4 %5")
                              .arg(where, Name(a), Rect(a->geometry()), Name(b),
                                   Rect(b->geometry()));
        }
    }
    for (QWidget *w : shown) {
        // A control cut off by its parent's edge; what a scroll area may
        // scroll to is whole.
        if (!OwnPart(w) && !parent->rect().contains(w->geometry())) {
            auto *area = qobject_cast<QScrollArea *>(parent->parentWidget());
            const bool scrolls = area && area->viewport() == parent
                                 && (w->width() <= parent->width()
                                     || area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
                                 && (w->height() <= parent->height()
                                     || area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);
            if (!scrolls)
                faults << QStringLiteral("%1: %2 %3 sticks out of %4 %5")
                              .arg(where, Name(w), Rect(w->geometry()), Name(parent),
                                   Rect(parent->rect()));
        }
        if (auto *label = qobject_cast<QLabel *>(w); label && !label->text().isEmpty() && label->pixmap().isNull()) {
            const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                              -label->margin());
            QSize need;
            if (label->wordWrap()) {
                need = label->fontMetrics()
                           .boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, PlainText(label->text()))
                           .size();
            } else {
                need = label->fontMetrics().size(0, PlainText(label->text()));
            }
            if (need.width() > room.width() || need.height() > room.height())
                faults << QStringLiteral("%1: label %2 \"%3\" needs %4x%5 in %6x%7")
                              .arg(where, Name(label), label->text())
                              .arg(need.width())
                              .arg(need.height())
                              .arg(room.width())
                              .arg(room.height());
        }
        auto *button = qobject_cast<QAbstractButton *>(w);
        if (button && !button->text().isEmpty() && !OwnPart(button)) {
            // A key with a picture or of a fixed size shows its number in a
            // fixed place: only its text's width is judged.
            const QSize hint = button->sizeHint();
            const bool pictured = !button->icon().isNull() || button->minimumSize() == button->maximumSize();
            const int needW = pictured ? button->fontMetrics().horizontalAdvance(PlainText(button->text())) : hint.width();
            const int needH = pictured ? 0 : hint.height();
            if (needW > button->width() || needH > button->height())
                faults << QStringLiteral("%1: button %2 \"%3\" needs %4x%5 in %6x%7")
                              .arg(where, Name(button), button->text())
                              .arg(needW)
                              .arg(needH)
                              .arg(button->width())
                              .arg(button->height());
        }
        Walk(w, where, faults);
    }
}

QStringList Faults(QWidget *form, const QString &where)
{
    QCoreApplication::processEvents();
    QStringList faults;
    Walk(form, where, faults);
    return faults;
}

// The record tab shown needs no sideways scrolling (at 800 pixels and up),
// and its save button stays beside the fields it saves instead of running
// off to the window's far edge.
QStringList RecordFaults(QTabWidget *tabs, bool noSideways)
{
    QStringList faults;
    const QString where = tabs->tabText(tabs->currentIndex());
    auto *page = tabs->currentWidget()->findChild<QScrollArea *>();
    if (!page)
        return {where + QStringLiteral(": no scroll area")};
    const int need = page->widget()->minimumSizeHint().width();
    const int room = page->maximumViewportSize().width();
    if (noSideways && need > room)
        faults << QStringLiteral("%1: needs %2 pixels across in %3").arg(where).arg(need).arg(room);
    QPushButton *save = nullptr;
    for (auto *b : page->findChildren<QPushButton *>())
        if (b->objectName().startsWith(QLatin1String("cmdModify")) && b->isVisible())
            save = b;
    if (!save)
        return faults;
    QWidget *frame = save->parentWidget();
    // The record stays at the page's left, where the tab strip starts.
    if (frame->geometry().left() > 16)
        faults << QStringLiteral("%1: the record starts %2 pixels from the page's left").arg(where).arg(frame->geometry().left());
    int fieldsRight = 0;
    for (auto *w : frame->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (w == save || !w->isVisible() || OwnPart(w) || qobject_cast<QPushButton *>(w))
            continue;
        fieldsRight = std::max(fieldsRight, w->geometry().right());
    }
    const int gap = save->geometry().right() - fieldsRight;
    if (gap > 40)
        faults << QStringLiteral("%1: %2 ends %3 pixels right of the fields").arg(where, save->objectName()).arg(gap);
    return faults;
}

void FillSample(MainFixture &f, bool clickUnit = true)
{
    const QByteArray sample = basesim::SampleDatabase::Build();
    std::copy(sample.begin(), sample.begin() + std::min<qsizetype>(sample.size(), AppConst::ImageSize),
              f.state.image.begin());
    for (int k = 0; k < RecordKindCount; ++k) {
        f.state.setLoaded(RecordKind(k), true);
        f.frm->Editors().InitData(RecordKind(k));
    }
    // A train of three units with the middle one's engine shown.
    if (auto *box = f.frm->findChild<QLineEdit *>(QStringLiteral("tbTrainNum")))
        box->setText(QStringLiteral("3"));
    if (auto *unit = f.frm->findChild<QToolButton *>(QStringLiteral("cmdTrEngine_14")); unit && clickUnit)
        unit->click();
}

} // namespace

class TestFormLayout : public QObject {
    Q_OBJECT
private slots:
    void mainWindowTabsHoldTheirControls_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("debugShown");
        QTest::addColumn<QSize>("size"); // pixels; empty: the window's own size, or maximised
        QTest::addColumn<bool>("maximised");
        const QSize own;
        QTest::newRow("nothing read, folded") << false << false << own << false;
        QTest::newRow("records, folded") << true << false << own << false;
        QTest::newRow("records, debug shown") << true << true << own << false;
        QTest::newRow("records, enlarged") << true << false
                                           << QSize(Twips::toPixels(16000), Twips::toPixels(15000)) << false;
        // The sizes a layout is looked at in: a small screen, a laptop, a
        // large screen, and the whole screen.
        // The debug text shows exactly from 10000 twips of height up.
        for (const QSize size : {QSize(800, 600), QSize(1280, 800), QSize(1920, 1200)}) {
            const QByteArray row = QByteArray::number(size.width()) + "x" + QByteArray::number(size.height());
            QTest::newRow(row.constData()) << true << (Twips::fromPixels(size.height()) >= MainConst::HeightClassLine)
                                           << size << false;
        }
        QTest::newRow("nothing read, 800x600") << false << false << QSize(800, 600) << false;
        QTest::newRow("maximised") << true << false << own << true;
        QTest::newRow("maximised, debug shown") << true << true << own << true;
    }
    void mainWindowTabsHoldTheirControls()
    {
        QFETCH(bool, loaded);
        QFETCH(bool, debugShown);
        QFETCH(QSize, size);
        QFETCH(bool, maximised);
        MainFixture f;
        f.frm->Form_Load();
        f.frm->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.frm.get()));
        if (loaded)
            FillSample(f);
        if (maximised) {
            // The test screen is 800x600; a larger font can need more than
            // the whole of it, which no window manager would grant either.
            const QSize least = f.frm->minimumSizeHint();
            const QSize screen = f.frm->screen()->availableSize();
            if (least.width() > screen.width() || least.height() > screen.height())
                QSKIP("the window's least size at this font is larger than the test screen");
            f.frm->showMaximized();
            QTRY_VERIFY(f.frm->isMaximized());
        } else if (size.isValid()) {
            f.frm->resize(size);
        }
        QCoreApplication::processEvents();
        if (debugShown != f.frm->findChild<QWidget *>(QStringLiteral("wDebugBody"))->isVisible())
            f.frm->cmdDebugDetail_Click();
        QCoreApplication::processEvents();
        QCOMPARE(f.frm->isMaximized(), maximised);
        QCOMPARE(f.frm->findChild<QWidget *>(QStringLiteral("wDebugBody"))->isVisible(), debugShown);
        auto *tabs = f.frm->findChild<QTabWidget *>(QStringLiteral("SSTab1"));
        QStringList faults;
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            faults << Faults(f.frm.get(), tabs->tabText(i));
            if (i > 0)
                faults << RecordFaults(tabs, size.width() >= 800 || maximised);
        }
        // Shown in a tall window, the debug text leaves the records room.
        if (debugShown && f.frm->height() >= 1000) {
            auto *debug = f.frm->findChild<QWidget *>(QStringLiteral("frmDebugStatus"));
            if (debug->height() > f.frm->height() * 6 / 10)
                faults << QStringLiteral("the debug panel takes %1 of %2 pixels").arg(debug->height()).arg(f.frm->height());
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void trainTabKeepsItsPlaceWhenAUnitIsClicked()
    {
        // The unit row and the save button stay where they were; the empty
        // engine box says what it will show.
        MainFixture f;
        f.frm->Form_Load();
        f.frm->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.frm.get()));
        FillSample(f, false);
        f.frm->SetTab(2);
        QCoreApplication::processEvents();
        auto *unit = f.frm->findChild<QToolButton *>(QStringLiteral("cmdTrEngine_14"));
        auto *save = f.frm->findChild<QWidget *>(QStringLiteral("cmdModifyTrain"));
        auto *box = f.frm->findChild<QWidget *>(QStringLiteral("frmEngineInfo"));
        QVERIFY(unit && unit->isVisible() && save && box);
        const auto where = [&] {
            QCoreApplication::processEvents();
            return QList<QRect>{unit->geometry(), save->geometry(), box->geometry()};
        };
        auto *empty = box->findChild<QLabel *>(QStringLiteral("lblEngInfoEmpty"));
        QVERIFY(empty);
        QVERIFY(empty->isVisible());
        QVERIFY(!empty->text().isEmpty());
        const QList<QRect> before = where();
        unit->click();
        QCOMPARE(where(), before);
        QVERIFY(!empty->isVisible());
        // Another train: the box is empty again and says so.
        f.frm->findChild<QLineEdit *>(QStringLiteral("tbTrainNum"))->setText(QStringLiteral("4"));
        QCoreApplication::processEvents();
        QVERIFY(empty->isVisible());
    }

    void detailOnAMaximisedWindowKeepsItMaximised()
    {
        MainFixture f;
        f.frm->Form_Load();
        f.frm->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.frm.get()));
        f.frm->showMaximized();
        QTRY_VERIFY(f.frm->isMaximized());
        auto *body = f.frm->findChild<QWidget *>(QStringLiteral("wDebugBody"));
        const bool first = body->isVisible();
        for (int click = 1; click <= 3; ++click) {
            f.frm->cmdDebugDetail_Click();
            QCoreApplication::processEvents();
            QVERIFY(f.frm->isMaximized());
            QCOMPARE(body->isVisible(), click % 2 == 1 ? !first : first);
        }
    }

    void recordsShowWholeWithoutScrolling()
    {
        // At the window's first size the records need no scroll bar.
        MainFixture f;
        f.frm->Form_Load();
        f.frm->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.frm.get()));
        FillSample(f);
        auto *tabs = f.frm->findChild<QTabWidget *>(QStringLiteral("SSTab1"));
        for (int i = 1; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QCoreApplication::processEvents();
            auto *page = tabs->currentWidget()->findChild<QScrollArea *>();
            QVERIFY(page);
            const QSize need = page->widget()->minimumSizeHint();
            const QSize room = page->maximumViewportSize();
            QVERIFY2(need.width() <= room.width() && need.height() <= room.height(),
                     qPrintable(QStringLiteral("%1 needs %2x%3 in %4x%5")
                                    .arg(tabs->tabText(i))
                                    .arg(need.width())
                                    .arg(need.height())
                                    .arg(room.width())
                                    .arg(room.height())));
        }
    }

    void smallFormsHoldTheirControls()
    {
        MainFixture f;
        f.frm->Form_Load();
        f.frm->show();
        QStringList faults;

        f.frm->mnuHelAbout_Click();
        QVERIFY(QTest::qWaitForWindowExposed(f.frm->AboutBox()));
        faults << Faults(f.frm->AboutBox(), QStringLiteral("about"));

        frmLoadingData popup(f.frm.get());
        popup.Form_Load(QStringLiteral("Switch"));
        popup.show();
        faults << Faults(&popup, QStringLiteral("loading"));
        popup.UnloadForm();

        frmTSDB catalogue;
        catalogue.show();
        QVERIFY(QTest::qWaitForWindowExposed(&catalogue));
        faults << Faults(&catalogue, QStringLiteral("touch-screen icons"));

        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void nameBoxesHoldThirtyOneWideCapitals_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("tab");
        for (const auto &[name, tab] : {std::pair{"tbEngineName", 1}, std::pair{"tbTrainName", 2},
                                        std::pair{"tbAccName", 3}, std::pair{"tbSwitchName", 4},
                                        std::pair{"tbRouteName", 5}, std::pair{"tbBaseName", 6}})
            QTest::newRow(name) << QString::fromLatin1(name) << tab;
    }
    void nameBoxesHoldThirtyOneWideCapitals()
    {
        QFETCH(QString, box);
        QFETCH(int, tab);
        MainFixture f;
        f.frm->Form_Load();
        f.frm->show();
        FillSample(f);
        f.frm->SetTab(tab);
        QCoreApplication::processEvents();
        auto *edit = f.frm->findChild<QLineEdit *>(box);
        QVERIFY(edit && edit->isVisible());
        for (const QChar wide : {u'W', u'M'}) {
            edit->setText(QString(31, wide));
            edit->end(false);
            // Had the text been scrolled to show its end, its start would no
            // longer sit at the box's left edge.
            QCOMPARE(edit->cursorPositionAt(QPoint(edit->contentsRect().left() + 3, edit->height() / 2)), 0);
        }
    }
};

QTEST_MAIN(TestFormLayout)
#include "tst_formLayout.moc"
