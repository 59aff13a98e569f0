// The record tabs in the real program: the main window joined to the serial
// action stack, talking to the simulated base (its sample database) through
// an in-memory port on the virtual clock. What the tabs show after a load
// is what the user sees in the demo.

#include "WiredEditors.h"
#include "ActionCodes.h"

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

    void trainTabReadsTheEnginesForItsPictures_data()
    {
        QTest::addColumn<bool>("engineReadFails");
        QTest::newRow("engines read") << false;
        QTest::newRow("engine read fails") << true;
    }

    void trainTabReadsTheEnginesForItsPictures()
    {
        // The train tab opened first reads the engines too, under the same
        // command: the units have their pictures the first time. A failed
        // engine read leaves the trains shown with numbers, and says why.
        QFETCH(bool, engineReadFails);
        WiredEditors e;
        auto watch = e.clock.createTimer(QStringLiteral("testWatch"));
        watch->setInterval(2);
        watch->setHandler([&e, engineReadFails] {
            if (engineReadFails && e.state.actionCode == ActionCode::LoadEngine)
                e.base.faults().silent = true;
        });
        watch->setEnabled(true);
        e.Tab(2);
        QVERIFY(e.Idle());
        watch->setEnabled(false);
        QVERIFY(e.state.isLoaded(RecordKind::Train));
        QCOMPARE(e.w<QTabWidget>("SSTab1")->currentIndex(), 2);
        QCOMPARE(e.w<QLineEdit>("tbTrainName")->text(), QStringLiteral("EVENING MAIL"));
        QToolButton *unit = e.w<QToolButton>("cmdTrEngine_15");
        if (engineReadFails) {
            QVERIFY(!e.state.isLoaded(RecordKind::Engine));
            QCOMPARE(unit->text(), QStringLiteral("1"));
            QVERIFY(unit->icon().isNull());
            QCOMPARE(e.frm->StatusBar()->PanelText(QStringLiteral("Status")),
                     QStringLiteral("Status: Error - No response from base"));
            QCOMPARE(e.messages.size(), 1);
        } else {
            QVERIFY(e.state.isLoaded(RecordKind::Engine));
            QVERIFY(!unit->icon().isNull());
            QVERIFY(e.messages.isEmpty());
            // The unit's engine, from the engines just read.
            unit->click();
            QVERIFY(e.Idle());
            QCOMPARE(e.w<QGroupBox>("frmEngineInfo")->title(), QStringLiteral("Engine 1 info:"));
            QCOMPARE(e.w<QLabel>("lblTrEngineName")->text(), QStringLiteral("ASHFORD FREIGHT GP9"));
        }
    }

    void unitClickedBeforeTheEnginesWereRead()
    {
        // The engine read after the trains failed; a unit clicked then reads
        // the engines itself.
        WiredEditors e;
        auto watch = e.clock.createTimer(QStringLiteral("testWatch"));
        watch->setInterval(2);
        watch->setHandler([&e] {
            if (e.state.actionCode == ActionCode::LoadEngine)
                e.base.faults().silent = true;
        });
        watch->setEnabled(true);
        e.Tab(2);
        QVERIFY(e.Idle());
        watch->setEnabled(false);
        e.base.faults().silent = false;
        e.clock.advance(2500);
        QVERIFY(!e.state.isLoaded(RecordKind::Engine));
        QToolButton *unit = e.w<QToolButton>("cmdTrEngine_15");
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
