// SPDX-License-Identifier: GPL-3.0-or-later
// The record tabs in the real program: the main window joined to the serial
// action stack, talking to the simulated base (its sample database) through
// an in-memory port on the virtual clock. What the tabs show after a load
// is what the user sees in the demo.

#include "WiredEditors.h"
#include "ActionCodes.h"
#include "LoadWatch.h"
#include "RecordMap.h"
#include "Percent.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

namespace {

QString RunText(const QList<int> &values)
{
    QStringList parts;
    for (int v : values)
        parts << QString::number(v);
    return parts.join(QLatin1Char(' '));
}

QByteArray EngineRegion(const ImageBytes &image)
{
    const LoadRegion &engines = LoadRegions::Of(RecordKind::Engine);
    return QByteArray(reinterpret_cast<const char *>(image.data()) + engines.start, engines.end - engines.start);
}

} // namespace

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
        // The train tab opened first reads the engines too, as one load: one
        // popup, one run of the bar from 0 to 100 %, at most one message;
        // the units have their pictures the first time. A failed engine read
        // leaves the trains shown with numbers, and the status says why.
        QFETCH(bool, engineReadFails);
        WiredEditors e;
        LoadWatch watch(e.clock, *e.frm);
        watch.during = [&e, engineReadFails] {
            if (engineReadFails && e.state.actionCode == ActionCode::LoadEngine)
                e.base.faults().silent = true;
        };
        // The user reads the message a while; the link goes on meanwhile.
        e.frm->setMessagePresenter([&e](frmMain::MessageKind, const QString &text, const QString &, MsgIcon) {
            e.messages << text;
            e.clock.advance(3000);
            return true;
        });
        e.Tab(2);
        // The popup has come down: what the user sees first.
        QToolButton *unit = e.w<QToolButton>("cmdTrEngine_15");
        QCOMPARE(unit->icon().isNull(), engineReadFails);
        QVERIFY(e.Idle());
        watch.stop();
        QCOMPARE(watch.popups, QStringList{QStringLiteral("Loading Train Data...")});
        QCOMPARE(watch.runs.size(), 1);
        QVERIFY2(LoadWatch::Rising(watch.runs[0]), qPrintable(RunText(watch.runs[0])));
        QCOMPARE(watch.runs[0].count(100), engineReadFails ? 0 : 1);
        QVERIFY(watch.runs[0].last() >= 50);

        // The load is over: bar hidden, panels in normal weight.
        QVERIFY(!e.w("Percent1")->isVisible());
        QVERIFY(!e.frm->StatusBar()->PanelBold(QStringLiteral("Status")));
        QVERIFY(!e.frm->StatusBar()->PanelBold(QStringLiteral("Progress")));
        QVERIFY(e.state.isLoaded(RecordKind::Train));
        QCOMPARE(e.w<QTabWidget>("SSTab1")->currentIndex(), 2);
        QCOMPARE(e.w<QLineEdit>("tbTrainName")->text(), QStringLiteral("EVENING MAIL"));
        QVERIFY(!e.w("frmNoTrainDataAvailable")->isVisible());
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
            QCOMPARE(e.frm->StatusBar()->PanelText(QStringLiteral("Status")), QStringLiteral("Status: Download done"));
            QVERIFY(e.messages.isEmpty());
            // The unit's engine, from the engines just read.
            unit->click();
            QVERIFY(e.Idle());
            QCOMPARE(e.w<QGroupBox>("frmEngineInfo")->title(), QStringLiteral("Engine 1 info:"));
            QCOMPARE(e.w<QLabel>("lblTrEngineName")->text(), QStringLiteral("ASHFORD FREIGHT GP9"));
        }
    }

    void trainAndEngineReadCancelled_data()
    {
        // Where the program is closed: while trains come in, while the base
        // is locked after them, while engines come in.
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("atPercent");
        QTest::addColumn<bool>("trainsLoaded");
        QTest::newRow("in the train part") << int(ActionCode::LoadTrain) << 13 << 20 << false;
        QTest::newRow("between the parts") << int(ActionCode::LoadTrain) << 15 << 0 << true;
        QTest::newRow("in the engine part") << int(ActionCode::LoadEngine) << 12 << 70 << true;
    }

    void trainAndEngineReadCancelled()
    {
        // Closing the program cancels the whole read: once the cancel has
        // been carried out the base is not unlocked again, and only a kind
        // read whole is marked loaded.
        QFETCH(int, code);
        QFETCH(int, step);
        QFETCH(int, atPercent);
        QFETCH(bool, trainsLoaded);
        WiredEditors e;
        const QByteArray enginesBefore = EngineRegion(e.state.image);
        LoadWatch watch(e.clock, *e.frm);
        auto *bar = e.frm->findChild<Percent *>(QStringLiteral("Percent1"));
        bool closed = false, carriedOut = false, sentMore = false;
        watch.during = [&] {
            if (!closed && e.state.actionCode == code && e.state.serialStep == step && bar->Value() >= atPercent) {
                closed = true;
                e.frm->mnuFilExit_Click();
            } else if (closed && !carriedOut && e.state.serialStep <= 1) {
                carriedOut = true;
            } else if (carriedOut && e.state.serialStep >= 2) {
                sentMore = true;
            }
        };
        e.Tab(2);
        QVERIFY(e.Idle());
        e.clock.advance(15000);
        QVERIFY(closed);
        QVERIFY(carriedOut);
        QVERIFY(!sentMore);
        QVERIFY(!e.base.isUnlocked());
        QCOMPARE(e.state.isLoaded(RecordKind::Train), trainsLoaded);
        QVERIFY(!e.state.isLoaded(RecordKind::Engine));
        if (code == ActionCode::LoadTrain)
            QCOMPARE(EngineRegion(e.state.image), enginesBefore);
        QCOMPARE(e.frm->StatusBar()->PanelText(QStringLiteral("Status")), QStringLiteral("Status: Cancelled"));
        QVERIFY(e.messages.isEmpty());
        QCOMPARE(watch.popups.size(), 1);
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
