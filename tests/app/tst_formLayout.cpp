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

void FillSample(MainFixture &f)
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
    if (auto *unit = f.frm->findChild<QToolButton *>(QStringLiteral("cmdTrEngine_14")))
        unit->click();
}

} // namespace

class TestFormLayout : public QObject {
    Q_OBJECT
private slots:
    void mainWindowTabsHoldTheirControls_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<int>("heightTwips");
        QTest::addColumn<int>("widthTwips");
        QTest::newRow("nothing read, folded") << false << MainConst::HeightFolded << MainConst::Width;
        QTest::newRow("records, folded") << true << MainConst::HeightFolded << MainConst::Width;
        QTest::newRow("records, debug shown") << true << MainConst::HeightUnfolded << MainConst::Width;
        QTest::newRow("records, enlarged") << true << 15000 << 16000;
    }
    void mainWindowTabsHoldTheirControls()
    {
        QFETCH(bool, loaded);
        QFETCH(int, heightTwips);
        QFETCH(int, widthTwips);
        MainFixture f;
        f.frm->Form_Load();
        f.frm->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.frm.get()));
        if (loaded)
            FillSample(f);
        f.frm->resize(Twips::toPixels(widthTwips), Twips::toPixels(heightTwips));
        auto *tabs = f.frm->findChild<QTabWidget *>(QStringLiteral("SSTab1"));
        QStringList faults;
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            faults << Faults(f.frm.get(), tabs->tabText(i));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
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
