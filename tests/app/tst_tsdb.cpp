// SPDX-License-Identifier: GPL-3.0-or-later
// The hidden touch-screen catalogue and UpdateTDSB: what a key takes from
// the catalogue's button or from the custom template.

#include "ControlLook.h"
#include "IconCatalogue.h"
#include "TouchScreenKeys.h"
#include "frmTSDB.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class TestTSDB : public QObject {
    Q_OBJECT
private slots:
    void catalogueIsLoadedOnFirstUseAndStaysHidden()
    {
        QWidget owner;
        TouchScreenKeys keys(&owner);
        QPushButton k9, k11, k12, k14;
        keys.SetKeys(TouchScreenKeys::EngineGrid, {&k9, &k11, &k12, &k14});
        // The start look of every key: the blank icon 255 on white.
        QCOMPARE(ControlLook::Tag(&k12), QStringLiteral("255"));
        QCOMPARE(k12.toolTip(), QStringLiteral(" 255 - Blank icon "));
        QVERIFY(!k12.icon().isNull());
        QCOMPARE(k12.palette().color(QPalette::Button), QColor(Qt::white));
        QVERIFY(!keys.CatalogueLoaded());

        keys.UpdateTDSB(2, 11, TouchScreenKeys::EngineGrid);
        QVERIFY(keys.CatalogueLoaded());
        frmTSDB &tsdb = keys.Catalogue();
        QVERIFY(!tsdb.isVisible());
        QCOMPARE(tsdb.windowTitle(), QStringLiteral("TSDB Select"));
        QCOMPARE(tsdb.findChild<QGroupBox *>(QStringLiteral("frmIconSelect"))->title(), QStringLiteral("Icon Select"));
        QCOMPARE(keys.TargetKey(), 11);
        QCOMPARE(keys.TargetGrid(), 1);

        for (const IconCatalogue::CatalogueIcon &icon : IconCatalogue::Icons) {
            QPushButton *b = tsdb.cmdIcon(icon.number);
            QVERIFY(b);
            QVERIFY(b->text().isEmpty());
            QCOMPARE(b->toolTip(), QString::fromLatin1(icon.toolTip));
            QCOMPARE(ControlLook::TagValue(b), int(icon.number));
        }
        QVERIFY(!tsdb.cmdIcon(12));

        // A catalogue icon: picture, tool tip, tag, the button face, no caption.
        QCOMPARE(ControlLook::Tag(&k11), QStringLiteral("2"));
        QCOMPARE(k11.toolTip(), QStringLiteral(" 2 - Hazard On "));
        QVERIFY(!k11.icon().isNull());
        QVERIFY(k11.text().isEmpty());
        QVERIFY(!ControlLook::Back(&k11).isValid());
    }

    void customIconsComeFromTheTemplate()
    {
        QWidget owner;
        TouchScreenKeys keys(&owner);
        QPushButton k9, k11, k12, k14, t9, t11, t12, t14;
        keys.SetKeys(TouchScreenKeys::EngineGrid, {&k9, &k11, &k12, &k14});
        keys.SetKeys(TouchScreenKeys::TrainGrid, {&t9, &t11, &t12, &t14});
        keys.UpdateTDSB(12, 9, TouchScreenKeys::TrainGrid);
        QCOMPARE(t9.text(), QStringLiteral("12"));
        QCOMPARE(t9.toolTip(), QStringLiteral(" 12 - Custom icon "));
        QCOMPARE(ControlLook::Tag(&t9), QStringLiteral("12"));
        QVERIFY(t9.icon().isNull());
        QCOMPARE(ControlLook::Back(&t9), QColor(Qt::white));
        QCOMPARE(ControlLook::Tag(&k9), QStringLiteral("255")); // the other grid untouched

        // From a custom icon back to a catalogued one: the caption goes.
        keys.UpdateTDSB(29, 9, TouchScreenKeys::TrainGrid);
        QVERIFY(t9.text().isEmpty());
        QVERIFY(!t9.icon().isNull());

        // The template's number box: 256 or more only paints it light red.
        frmTSDB &tsdb = keys.Catalogue();
        QLineEdit *box = tsdb.tbIconCustom();
        box->clear();
        QTest::keyClicks(box, "3x00");
        QCOMPARE(box->text(), QStringLiteral("300"));
        QCOMPARE(box->palette().color(QPalette::Base), ControlLook::LightRed());
        QCOMPARE(tsdb.cmdIconCustom()->text(), QStringLiteral("30"));
        QTest::keyClick(box, Qt::Key_Backspace);
        QCOMPARE(tsdb.cmdIconCustom()->text(), QStringLiteral("30"));
        QCOMPARE(tsdb.cmdIconCustom()->toolTip(), QStringLiteral(" 30 - Custom icon "));
        QVERIFY(box->palette().color(QPalette::Base) != ControlLook::LightRed());
    }
};

QTEST_MAIN(TestTSDB)
#include "tst_tsdb.moc"
