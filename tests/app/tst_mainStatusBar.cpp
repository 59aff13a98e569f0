// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's status bar: at the default window size every text the
// links and actions write is shown whole, whatever the other panels hold;
// a text that still cannot fit (a narrowed window) is whole in its panel's
// tool tip.

#include "MainFixture.h"

#include "enhStatusBar.h"

#include <QFontMetrics>
#include <QtTest>

namespace {

// The widest texts each link writes to the port and base panels.
const QString SerialPort = QStringLiteral("Com Port: Can't open COM99");
const QString NetworkPort = QStringLiteral("Wi-Fi: Connection pending, 255.255.255.255");
const QString WidestBase = QStringLiteral("Base: Not detected");

// Every status text: running (both links) and ended (their results).
const QStringList StatusTexts{
    QStringLiteral("Status: Idle"),
    QStringLiteral("Status: Connecting"),
    QStringLiteral("Status: Reading database"),
    QStringLiteral("Status: Restoring database"),
    QStringLiteral("Status: Making HX module"),
    QStringLiteral("Status: Making base module"),
    QStringLiteral("Status: Reading accessory data"),
    QStringLiteral("Status: Writing accessory data"),
    QStringLiteral("Status: Writing memory module"),
    QStringLiteral("Status: Writing engine module"),
    QStringLiteral("Status: Cancelled"),
    QStringLiteral("Status: Error - No response from base"),
    QStringLiteral("Status: Error - Incorrect response"),
    QStringLiteral("Status: Error - Authentication failed"),
    QStringLiteral("Status: Error - Flow control"),
    QStringLiteral("Status: Error - Baud change"),
    QStringLiteral("Status: Error - Port reopen failed"),
    QStringLiteral("Status: Error - Base read failed"),
    QStringLiteral("Status: Error - Base write failed"),
    QStringLiteral("Status: Error - Base NVM update failed"),
    QStringLiteral("Status: Error - Base RAM update failed"),
    QStringLiteral("Status: Error - Read failed"),
    QStringLiteral("Status: Error - Write failed"),
    QStringLiteral("Status: Error - Same data"),
    QStringLiteral("Status: Error - Save failed"),
};

// Whether the panel at `position` shows its whole text: the text from its
// indent to its end lies inside both the panel and the bar.
bool ShownWhole(const enhStatusBar &bar, int position)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    bar.GetPanelRect(position, left, top, right, bottom);
    QFont font = bar.StatusFont();
    font.setBold(bar.PanelBold(position));
    const int end = left + 5 + QFontMetrics(font, &bar).horizontalAdvance(bar.PanelText(position));
    return end <= right && right <= bar.SurfaceRect().right() + 1;
}

} // namespace

class TestMainStatusBar : public QObject {
    Q_OBJECT
private slots:
    void everyTextIsShownWholeAtTheDefaultSize_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("status");
        for (const QString &port : {SerialPort, NetworkPort})
            for (const QString &status : StatusTexts)
                QTest::newRow(qPrintable(port.left(8) + QLatin1Char(' ') + status)) << port << status;
    }

    void everyTextIsShownWholeAtTheDefaultSize()
    {
        QFETCH(QString, port);
        QFETCH(QString, status);
        MainFixture f;
        f.frm->Form_Load();
        f.frm->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.frm.get()));
        f.frm->setPanel(QStringLiteral("Port"), port, 0x0000FF, true);
        f.frm->setPanel(QStringLiteral("Base"), WidestBase, 0x0000FF, true);
        f.frm->setPanel(QStringLiteral("Status"), status, 0, true);
        f.frm->setPanelBold(QStringLiteral("Progress"), true);
        const enhStatusBar &bar = *f.frm->StatusBar();
        for (int i = 1; i <= bar.PanelCount(); ++i) {
            QVERIFY2(ShownWhole(bar, i), qPrintable(bar.PanelText(i)));
            QCOMPARE(bar.PanelToolTip(i), QString());
        }
    }

    void panelsFollowTheirTextsBothWays()
    {
        // A port panel that grew for a long text shrinks back for a short
        // one, and the status panel takes the room.
        MainFixture f;
        f.frm->Form_Load();
        f.frm->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.frm.get()));
        const enhStatusBar &bar = *f.frm->StatusBar();
        f.frm->setPanel(QStringLiteral("Port"), NetworkPort, 0, true);
        const int wide = bar.PanelIdealWidth(QStringLiteral("Port"));
        int l = 0, t = 0, statusRightWide = 0, b = 0, statusLeftWide = 0;
        bar.GetPanelRect(QStringLiteral("Status"), statusLeftWide, t, statusRightWide, b);
        f.frm->setPanel(QStringLiteral("Port"), QStringLiteral("Com Port: COM1 Open"), 0, false);
        QVERIFY(bar.PanelIdealWidth(QStringLiteral("Port")) < wide);
        int statusLeft = 0, statusRight = 0;
        bar.GetPanelRect(QStringLiteral("Status"), statusLeft, t, statusRight, b);
        QVERIFY(statusLeft < statusLeftWide);
        QCOMPARE(statusRight, statusRightWide);
        Q_UNUSED(l);
    }

    void aTextThatCannotFitIsWholeInTheToolTip()
    {
        MainFixture f;
        f.frm->Form_Load();
        f.frm->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.frm.get()));
        const QString status = QStringLiteral("Status: Error - No response from base");
        f.frm->setPanel(QStringLiteral("Status"), status, 0, true);
        enhStatusBar &bar = *f.frm->StatusBar();
        QCOMPARE(bar.PanelToolTip(QStringLiteral("Status")), QString());

        f.frm->resize(420, f.frm->height());
        QTRY_VERIFY(!ShownWhole(bar, bar.PanelIndex(QStringLiteral("Status"))));
        QCOMPARE(bar.PanelToolTip(QStringLiteral("Status")), status);

        // Wide again: the tip goes with the need for it.
        f.frm->resize(900, f.frm->height());
        QTRY_VERIFY(ShownWhole(bar, bar.PanelIndex(QStringLiteral("Status"))));
        QCOMPARE(bar.PanelToolTip(QStringLiteral("Status")), QString());
    }
};

QTEST_MAIN(TestMainStatusBar)
#include "tst_mainStatusBar.moc"
