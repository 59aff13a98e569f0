// The record tabs in the real program: the main window joined to the serial
// action stack, talking to the simulated base (its sample database) through
// an in-memory port on the virtual clock. What the tabs show after a load
// is what the user sees in the demo.

#include "WiredEditors.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

class TestRecordsWired : public QObject {
    Q_OBJECT
private slots:
    void engineTabShowsTheEnginesRead()
    {
        WiredEditors e;
        e.Tab(1);
        QVERIFY(e.Idle());
        QVERIFY(e.state.isLoaded(RecordKind::Engine));
        QVERIFY(!e.w("frmNoDataAvailable")->isVisible());
        // The lowest active engine, with its keys; the count; the module button.
        QCOMPARE(e.w<QGroupBox>("frmEngineData")->title(), QStringLiteral("Engine #0 Data:"));
        QCOMPARE(e.w<QLineEdit>("tbEngineName")->text(), QStringLiteral("MILLBROOK MIKADO"));
        QCOMPARE(e.w<QLineEdit>("tbNumOfRecords")->text(), QStringLiteral("8 "));
        QCOMPARE(e.w<QAbstractButton>("cmdMemModuleMulti")->text(), QStringLiteral("Make Multi- Engine Module\n(8 selected)"));
        QVERIFY(!e.w<QAbstractButton>("cmdModify")->isEnabled());
        e.w<QLineEdit>("tbEngineNum")->setText("1");
        QCOMPARE(e.w<QAbstractButton>("cmdControlKey_9")->toolTip(), QStringLiteral(" 29 - Corvane Ditch On "));

        // Back from another tab: shown again without a transfer.
        e.Tab(0);
        e.Tab(1);
        QCOMPARE(e.state.serialStep <= 1, true);
        QCOMPARE(e.w<QLineEdit>("tbEngineName")->text(), QStringLiteral("ASHFORD FREIGHT GP9"));
        QVERIFY(e.messages.isEmpty());
    }

    void reloadAsksAboutEngineChanges_data()
    {
        QTest::addColumn<bool>("answerYes");
        QTest::newRow("yes: read again") << true;
        QTest::newRow("no: keep the changes") << false;
    }
    void reloadAsksAboutEngineChanges()
    {
        QFETCH(bool, answerYes);
        WiredEditors e;
        e.Tab(1);
        QVERIFY(e.Idle());
        QTest::keyClicks(e.w<QLineEdit>("tbEngineName"), "X");
        e.answerYes = answerYes;
        e.frm->mnuFilReloadData_Click();
        QVERIFY(e.Idle());
        QCOMPARE(e.messages.size(), 1);
        QVERIFY(e.messages[0].startsWith(QStringLiteral("Engine #0 data has been modified")));
        if (answerYes) {
            QCOMPARE(e.w<QLineEdit>("tbEngineName")->text(), QStringLiteral("MILLBROOK MIKADO"));
            QVERIFY(!e.w<QAbstractButton>("cmdModify")->isEnabled());
        } else {
            QCOMPARE(e.w<QLineEdit>("tbEngineName")->text(), QStringLiteral("MILLBROOK MIKADOX"));
            QVERIFY(e.w<QAbstractButton>("cmdModify")->isEnabled());
        }
    }

    void failedLoadOffersTheRetryAgain()
    {
        WiredEditors e;
        e.base.faults().silent = true;
        e.Tab(3);
        QVERIFY(e.Idle());
        QVERIFY(!e.state.isLoaded(RecordKind::Acc));
        QVERIFY(e.w("frmNoAccDataAvailable")->isVisible());
        QVERIFY(e.w("lblNoAccDataAvailable")->isVisible());
        QVERIFY(e.w("cmdReloadAccData")->isVisible());

        e.base.faults().silent = false;
        e.clock.advance(2500);
        e.w<QAbstractButton>("cmdReloadAccData")->click();
        QVERIFY(e.Idle());
        QVERIFY(!e.w("frmNoAccDataAvailable")->isVisible());
        QCOMPARE(e.w<QLineEdit>("tbAccName")->text(), QStringLiteral("CROSSING GATE"));
    }

    void unitClickedBeforeTheEnginesWereRead()
    {
        WiredEditors e;
        e.Tab(2);
        QVERIFY(e.Idle());
        QCOMPARE(e.w<QLineEdit>("tbTrainName")->text(), QStringLiteral("EVENING MAIL"));
        QToolButton *unit = e.w<QToolButton>("cmdTrEngine_15");
        QCOMPARE(unit->text(), QStringLiteral("1"));
        QVERIFY(unit->icon().isNull());

        unit->click(); // reads the engines, then shows the unit's engine
        QVERIFY(e.Idle());
        QVERIFY(e.state.isLoaded(RecordKind::Engine));
        QCOMPARE(e.w<QTabWidget>("SSTab1")->currentIndex(), 2);
        QCOMPARE(e.w<QGroupBox>("frmEngineInfo")->title(), QStringLiteral("Engine 1 info:"));
        QCOMPARE(e.w<QLabel>("lblTrEngineName")->text(), QStringLiteral("ASHFORD FREIGHT GP9"));
        QCOMPARE(e.w<QLabel>("lblTrLocoType")->text(), QStringLiteral("Diesel"));
        QVERIFY(!e.w<QToolButton>("cmdTrEngine_15")->icon().isNull());
    }
};

QTEST_MAIN(TestRecordsWired)
#include "tst_recordsWired.moc"
