// SPDX-License-Identifier: GPL-3.0-or-later
// The network link form: connecting and reconnecting, the "Port" and "Base"
// panels, the keep-alive, the receive text path and the debug echo.

#include "NetRig.h"
#include "HostText.h"
#include "NetworkConstants.h"

#include <QTest>

class TestWiFiLink : public QObject {
    Q_OBJECT
private slots:
    void portPanelFollowsTheSocket();
    void portPanelTexts_data();
    void portPanelTexts();
    void errorClosesAndReconnects();
    void serialLinkSelectedLeavesTheSocketAlone();
    void searchKeepsThePortPanel();
    void hostTextCarriesThePort_data();
    void hostTextCarriesThePort();
    void hostTextsThatCannotBeSplit_data();
    void hostTextsThatCannotBeSplit();
    void keepAlivePingPausesForRequests();
    void everyPacketShowsTheBase();
    void echoFilter_data();
    void echoFilter();
    void decodesAllDataRead();
    void packetsSplitAndJoinedAcrossArrivals();
    void frameSplitAtEveryCharacter_data();
    void frameSplitAtEveryCharacter();
    void strayDigitNeverDeafens_data();
    void strayDigitNeverDeafens();
    void strayDigitInTheSameReadAsTheAnswer_data();
    void strayDigitInTheSameReadAsTheAnswer();
    void floodWhileAHandlerWaitsIsReadInPieces();
    void packetsNotRoutedAreOnlyDecoded();
    void reconnectForgetsHalfAFrame();
    void arrivalsWhileAHandlerWaitsKeepTheirOrder();
};

void TestWiFiLink::portPanelFollowsTheSocket()
{
    NetRig rig;
    // The connection takes its time: pending first, accepted later.
    rig.device.onConnect = [](const QString &, uint16_t) {};
    rig.connect();
    QCOMPARE(rig.comPortCloses, 1); // one link at a time
    QCOMPARE(rig.host.panels.value("Port").text, QStringLiteral("Wi-Fi: Connecting..."));
    QCOMPARE(rig.host.panels.value("Port").foreColor, 0);
    QVERIFY(!rig.wifi->tmrWiFiPing().isEnabled());
    rig.device.accept();
    rig.clock.advance(200);
    QCOMPARE(rig.host.panels.value("Port").text, QStringLiteral("Wi-Fi: Connected"));
    QVERIFY(!rig.host.panels.value("Port").bold);
    QVERIFY(rig.wifi->tmrWiFiPing().isEnabled());
    QCOMPARE(rig.wifi->lastSocketState(), int16_t(7));
    // A connection in progress is left alone; a steady one is not reopened.
    QCOMPARE(rig.device.connects(), 1);
    rig.clock.advance(2000);
    QCOMPARE(rig.device.connects(), 1);
    // The far end closes: shown, and connected again at the next tick.
    rig.device.remoteClose();
    rig.clock.advance(200);
    QVERIFY(rig.host.panelHistory.contains("Port=Wi-Fi: Socket closed"));
    QCOMPARE(rig.device.connects(), 2);
}

void TestWiFiLink::portPanelTexts_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("alarm"); // red and bold
    QTest::newRow("0") << 0 << "Wi-Fi: Socket closed" << false;
    QTest::newRow("1") << 1 << "Wi-Fi: Open" << false;
    QTest::newRow("2") << 2 << "Wi-Fi: Listening" << false;
    QTest::newRow("3") << 3 << "Wi-Fi: Connection pending, 127.0.0.1:50123" << false;
    QTest::newRow("4") << 4 << "Wi-Fi: Resolving host" << false;
    QTest::newRow("5") << 5 << "Wi-Fi: Host resolved" << false;
    QTest::newRow("6") << 6 << "Wi-Fi: Connecting..." << false;
    QTest::newRow("7") << 7 << "Wi-Fi: Connected" << false;
    QTest::newRow("8") << 8 << "Wi-Fi: Closing" << false;
    QTest::newRow("9") << 9 << "Wi-Fi: Error" << true;
    QTest::newRow("12") << 12 << "Wi-Fi: Unknown (12)" << true;
}

void TestWiFiLink::portPanelTexts()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(bool, alarm);
    NetRig rig;
    rig.state.hostAddress = QStringLiteral("127.0.0.1:50123");
    rig.connect();
    rig.device.forceState(state);
    rig.wifi->tmrState_Timer();
    QCOMPARE(rig.host.panels.value("Port").text, text);
    QCOMPARE(rig.host.panels.value("Port").foreColor, alarm ? 255 : 0);
    QCOMPARE(rig.host.panels.value("Port").bold, alarm);
}

void TestWiFiLink::errorClosesAndReconnects()
{
    NetRig rig;
    rig.device.onConnect = [&rig](const QString &, uint16_t) { rig.device.refuse(); };
    rig.connect();
    QCOMPARE(rig.host.panels.value("Port").text, QStringLiteral("Wi-Fi: Error"));
    QCOMPARE(rig.host.panels.value("Port").foreColor, 255);
    QVERIFY(rig.host.panels.value("Port").bold);
    // Closed and tried again every 200 ms while it fails.
    const int before = rig.device.connects();
    rig.clock.advance(1000);
    QCOMPARE(rig.device.connects(), before + 5);
    rig.device.onConnect = nullptr; // the module is back
    rig.clock.advance(400);
    QCOMPARE(rig.host.panels.value("Port").text, QStringLiteral("Wi-Fi: Connected"));
    QCOMPARE(rig.host.panels.value("Port").foreColor, 0);
}

void TestWiFiLink::serialLinkSelectedLeavesTheSocketAlone()
{
    NetRig rig;
    rig.state.useComPort = true;
    rig.wifi->tmrState().setEnabled(true);
    rig.clock.advance(1000);
    QCOMPARE(rig.device.connects(), 0);
    QVERIFY(!rig.host.panels.contains("Port"));
}

void TestWiFiLink::searchKeepsThePortPanel()
{
    NetRig rig;
    rig.connect();
    rig.wifi->setSearching(true);
    rig.device.remoteClose();
    rig.clock.advance(200);
    QCOMPARE(rig.host.panels.value("Port").text, QStringLiteral("Wi-Fi: Connected"));
}

void TestWiFiLink::hostTextCarriesThePort_data()
{
    QTest::addColumn<QString>("hostText");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("no port: the module's") << "127.0.0.1" << "127.0.0.1" << 50001;
    QTest::newRow("with a port") << "127.0.0.1:50123" << "127.0.0.1" << 50123;
    QTest::newRow("spaces around") << " 127.0.0.3:7 " << "127.0.0.3" << 7;
    QTest::newRow("name") << "localhost:60000" << "localhost" << 60000;
    QTest::newRow("v6 in brackets") << "[::1]:50002" << "::1" << 50002;
    QTest::newRow("bare v6") << "::1" << "::1" << 50001;
}

void TestWiFiLink::hostTextCarriesThePort()
{
    QFETCH(QString, hostText);
    QFETCH(QString, host);
    QFETCH(int, port);
    NetRig rig;
    rig.wifi->OpenWiFi(hostText);
    QCOMPARE(rig.device.lastHost(), host);
    QCOMPARE(int(rig.device.lastPort()), port);
}

void TestWiFiLink::hostTextsThatCannotBeSplit_data()
{
    QTest::addColumn<QString>("hostText");
    QTest::newRow("empty") << "";
    QTest::newRow("port 0") << "127.0.0.1:0";
    QTest::newRow("port too large") << "127.0.0.1:70000";
    QTest::newRow("port not a number") << "127.0.0.1:5x";
    QTest::newRow("signed port") << "127.0.0.1:+5";
    QTest::newRow("colon, no port") << "127.0.0.1:";
    QTest::newRow("no host") << ":50001";
    QTest::newRow("unclosed bracket") << "[::1:5";
}

void TestWiFiLink::hostTextsThatCannotBeSplit()
{
    // Such a text is tried as written, and fails like any unreachable host.
    QFETCH(QString, hostText);
    QVERIFY(!HostText::Parse(hostText).valid);
}

void TestWiFiLink::keepAlivePingPausesForRequests()
{
    NetRig rig;
    rig.connect();
    rig.device.clearWritten();
    rig.clock.advance(3000);
    QCOMPARE(rig.device.writes(), (QList<QByteArray>{"D137C9DF", "D137C9DF", "D137C9DF"}));
    // A request restarts the ping's second, so pings come only after a
    // second without requests.
    rig.device.clearWritten();
    rig.clock.advance(600);
    rig.wifi->SendRequest(QByteArray("\x21\x00\x02", 3));
    rig.clock.advance(900);
    QCOMPARE(rig.device.writes().size(), 1);
    rig.clock.advance(100);
    QCOMPARE(rig.device.writes().size(), 2);
    QCOMPARE(rig.device.writes().last(), QByteArray("D137C9DF"));
}

void TestWiFiLink::everyPacketShowsTheBase()
{
    NetRig rig;
    rig.connect();
    rig.host.setPanel("Base", "Base: Not detected", 255, true);
    rig.tmrCheckForBase->restart(1000);
    rig.clock.advance(300);
    rig.device.feed("D129D7DF"); // the module's keep-alive counts too
    QCOMPARE(rig.host.panels.value("Base").text, QStringLiteral("Base: Connected"));
    QCOMPARE(rig.host.panels.value("Base").foreColor, 0);
    QVERIFY(!rig.host.panels.value("Base").bold);
    QCOMPARE(rig.tmrCheckForBase->interval(), 5000);
    QVERIFY(rig.tmrCheckForBase->isEnabled());
    // ... but is never decoded for the debug panel.
    QVERIFY(rig.host.debugText.isEmpty());
}

void TestWiFiLink::echoFilter_data()
{
    QTest::addColumn<bool>("full");
    QTest::addColumn<bool>("pings");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("echoed");
    const QByteArray ka = "D129D7DF";
    const QByteArray ping = "D137C9DF";
    QTest::newRow("raw data off") << false << true << ping << false;
    QTest::newRow("one keep-alive") << true << false << ka << false;
    QTest::newRow("three keep-alives") << true << false << ka + ka + ka << false;
    QTest::newRow("four keep-alives") << true << false << ka + ka + ka + ka << true;
    QTest::newRow("keep-alive with other data") << true << false << ka + ping << true;
    QTest::newRow("pings shown") << true << true << ka << true;
    QTest::newRow("other data") << true << false << ping << true;
}

void TestWiFiLink::echoFilter()
{
    QFETCH(bool, full);
    QFETCH(bool, pings);
    QFETCH(QByteArray, text);
    QFETCH(bool, echoed);
    NetRig rig;
    rig.host.debugOptions["chkShowFullPDI"] = full;
    rig.host.debugOptions["chkShowPDIPings"] = pings;
    rig.connect();
    rig.device.feed(text);
    QCOMPARE(rig.host.debugPieces.contains(QString::fromLatin1(text) + "\n"), echoed);
}

void TestWiFiLink::decodesAllDataRead()
{
    // Data that came after the event was raised is read with it and must
    // be decoded too, not dropped.
    NetRig rig;
    rig.connect();
    const QByteArray a = ScriptedModule::Text(QByteArray("\x36\x00\x12", 3));
    const QByteArray b = ScriptedModule::Text(QByteArray("\x27", 1));
    rig.device.feed(a, false);
    rig.device.feed(b, false);
    rig.wifi->sockMain_DataArrival(a.size()); // the event counts only the first
    QCOMPARE(rig.host.debugText, QStringLiteral("PDI_CMD_WIFIRESP  Action: Block broadcasts\r\nPDI_CMD_TXVRAXDATA\r\n"));
}

void TestWiFiLink::packetsSplitAndJoinedAcrossArrivals()
{
    NetRig rig;
    rig.connect();
    const QByteArray text = ScriptedModule::Text(QByteArray("\x37", 1)) + ScriptedModule::Text(QByteArray("\xF0", 1))
                            + ScriptedModule::Text(QByteArray("\x99", 1));
    // Cut inside the first pair of the second frame and after an odd digit.
    rig.device.feed(text.left(9));
    rig.device.feed(text.mid(9, 7));
    rig.device.feed(text.mid(16));
    QCOMPARE(rig.host.debugText,
             QStringLiteral("PDI_CMD_WIFIPING\r\nPDI_CMD_KORVEX_DIAG\r\nPDI command unknown (0x99)\r\n"));
}

void TestWiFiLink::frameSplitAtEveryCharacter_data()
{
    // What comes before the frame that is cut: a sound frame, or one whose
    // sum is wrong (the receiver is idle again either way).
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("after a sound frame") << ScriptedModule::Text(QByteArray("\x37", 1));
    QTest::newRow("after a bad-checksum frame") << QByteArray("D13700DF");
}

void TestWiFiLink::frameSplitAtEveryCharacter()
{
    QFETCH(QByteArray, before);
    const QByteArray frame = ScriptedModule::Text(QByteArray("\xF0", 1));
    const QString first = before.startsWith("D137C9") ? QStringLiteral("PDI_CMD_WIFIPING\r\n") : QString();
    for (int cut = 1; cut < frame.size(); ++cut) {
        NetRig rig;
        rig.connect();
        rig.device.feed(before + frame.left(cut));
        rig.device.feed(frame.mid(cut));
        QCOMPARE(rig.host.debugText, first + QStringLiteral("PDI_CMD_KORVEX_DIAG\r\n"));
    }
}

void TestWiFiLink::strayDigitNeverDeafens_data()
{
    // One lone digit of line noise must not shift the pairing of all that
    // follows: the receiver finds the next frame's start again.
    QTest::addColumn<QByteArrayList>("arrivals");
    QTest::addColumn<QString>("seen");
    const QByteArray ping = ScriptedModule::Text(QByteArray("\x37", 1));
    const QByteArray diag = ScriptedModule::Text(QByteArray("\xF0", 1));
    const QString both = QStringLiteral("PDI_CMD_WIFIPING\r\nPDI_CMD_KORVEX_DIAG\r\n");
    const QString second = QStringLiteral("PDI_CMD_KORVEX_DIAG\r\n");
    QTest::newRow("lone digit between two frames") << QByteArrayList{ping, "A", diag} << both;
    QTest::newRow("lone D between two frames") << QByteArrayList{ping, "D", diag} << both;
    QTest::newRow("digit behind a frame") << QByteArrayList{ping + "7", diag} << both;
    QTest::newRow("two lone digits") << QByteArrayList{ping, "A", "B", diag} << both;
    QTest::newRow("digit in front of a frame") << QByteArrayList{"A" + ping, diag} << both;
    QTest::newRow("digit between two frames in one read") << QByteArrayList{ping + "A" + diag} << both;
    QTest::newRow("noise then the next frame, many times")
        << QByteArrayList{ping, "3", diag, "C", diag.left(5), diag.mid(5), "E", diag}
        << QStringLiteral("PDI_CMD_WIFIPING\r\n") + second + second + second;
}

void TestWiFiLink::strayDigitNeverDeafens()
{
    QFETCH(QByteArrayList, arrivals);
    QFETCH(QString, seen);
    NetRig rig;
    rig.connect();
    for (const QByteArray &a : arrivals)
        rig.device.feed(a);
    QCOMPARE(rig.host.debugText, seen);
    // And the link still works: an operation after the noise ends right.
    rig.device.feed("B");
    rig.engine->WiFi_LoadAccData();
    QVERIFY(rig.runUntilEnded());
    QCOMPARE(rig.ends.at(0).status, QStringLiteral("Download done"));
}

void TestWiFiLink::strayDigitInTheSameReadAsTheAnswer_data()
{
    // A module that puts a lone digit of noise in front of every answer:
    // how the digit and the answer come in decides nothing.
    QTest::addColumn<int>("shape");
    QTest::newRow("digit and answer in one read") << 0;
    QTest::newRow("digit alone, then the answer") << 1;
    QTest::newRow("cut inside the start byte") << 2;
    QTest::newRow("cut after the start byte") << 3;
    QTest::newRow("cut inside the answer") << 4;
    QTest::newRow("behind a keep-alive in the same read") << 5;
    QTest::newRow("cut at the end of a keep-alive") << 6;
}

void TestWiFiLink::strayDigitInTheSameReadAsTheAnswer()
{
    QFETCH(int, shape);
    NetRig rig;
    rig.module.database = NetRig::Pattern();
    rig.connect();
    const QByteArray keepAlive = ScriptedModule::Text(QByteArray("\x29", 1));
    rig.module.pieces = [shape, keepAlive](const QByteArray &answer) {
        const QByteArray text = "A" + answer;
        switch (shape) {
        case 0: return QList<QByteArray>{text};
        case 1: return QList<QByteArray>{text.left(1), text.mid(1)};
        case 2: return QList<QByteArray>{text.left(2), text.mid(2)};
        case 3: return QList<QByteArray>{text.left(3), text.mid(3)};
        case 4: return QList<QByteArray>{text.left(12), text.mid(12)};
        case 5: return QList<QByteArray>{keepAlive + text};
        default: return QList<QByteArray>{keepAlive, text};
        }
    };
    rig.engine->WiFi_DatabaseBackup();
    QVERIFY(rig.runUntilEnded());
    QCOMPARE(rig.ends.size(), size_t(1));
    QCOMPARE(rig.ends[0].status, QStringLiteral("Download done"));
    // Every answer taken at the first try: no request was repeated.
    QCOMPARE(rig.module.requestsOf(0x26, 0x02).size(), 2048);
    QVERIFY(rig.Image() == rig.module.database);
    QCOMPARE(rig.wifi->receiver().dropped(), 0);
}

void TestWiFiLink::floodWhileAHandlerWaitsIsReadInPieces()
{
    // The first answer fails; during its 500 ms retry pause (a wait inside
    // the data event, where no data is announced) the module sends 8 MB of
    // keep-alives. They wait in the connection (the module blocked once the
    // socket's 64 KiB are full), and the program takes them in pieces of at
    // most 64 KiB afterwards: nothing is dropped (the load's answers behind
    // the flood are whole) and nothing piles up.
    NetRig rig;
    rig.FillRecords(0x22);
    rig.connect();
    rig.module.statuses = {6};
    const QByteArray keepAlive = ScriptedModule::Text(QByteArray("\x29", 1));
    const QByteArray chunk = keepAlive.repeated(64 * 1024 / keepAlive.size() + 1);
    int left = 128;
    auto flood = rig.clock.createTimer(QStringLiteral("testFlood"));
    flood->setHandler([&] {
        flood->setEnabled(false);
        QCOMPARE(rig.delays, std::vector<int>{500});
        rig.device.setSource([&left, chunk] { return left-- > 0 ? chunk : QByteArray(); });
        QCOMPARE(rig.device.bytesAvailable(), int64_t(64 * 1024));
    });
    rig.engine->WiFi_LoadAccData();
    flood->restart(200);
    QVERIFY(rig.runUntilEnded());
    QCOMPARE(rig.ends.at(0).status, QStringLiteral("Download done"));
    QCOMPARE(left, -1);
    QVERIFY(rig.device.largestRead() <= 64 * 1024);
    QCOMPARE(rig.device.largestBuffered(), int64_t(64 * 1024));
    QCOMPARE(rig.device.bytesAvailable(), int64_t(0));
    QCOMPARE(rig.device.onItsWay(), int64_t(0));
    QCOMPARE(rig.wifi->receiver().dropped(), 0);
}

void TestWiFiLink::packetsNotRoutedAreOnlyDecoded()
{
    // A memory answer with no operation running changes nothing.
    NetRig rig;
    rig.connect();
    QByteArray answer(75, '\x5A');
    answer[0] = 0x26;
    answer[3] = 0;
    rig.device.feed(ScriptedModule::Text(answer));
    QCOMPARE(rig.host.debugText, QStringLiteral("m"));
    QCOMPARE(rig.state.image[0], uint8_t(0xFF));
}

void TestWiFiLink::reconnectForgetsHalfAFrame()
{
    NetRig rig;
    rig.connect();
    // Half a frame and half a pair, then the connection is made anew.
    rig.device.feed("D136001");
    rig.wifi->OpenWiFi(rig.state.hostAddress);
    rig.device.feed(ScriptedModule::Text(QByteArray("\x37", 1)));
    QCOMPARE(rig.host.debugText, QStringLiteral("PDI_CMD_WIFIPING\r\n"));
}

void TestWiFiLink::arrivalsWhileAHandlerWaitsKeepTheirOrder()
{
    // The end of an operation shows its message from inside the data
    // event; while the box is up more packets come, some in the same
    // arrival as the answer that ended it. As with Qt's socket nothing is
    // announced while the box is up; afterwards everything is read in
    // stream order, and the keep-alive shows the base again.
    NetRig rig;
    rig.connect();
    rig.module.statuses = {1};
    rig.state.currentAcc = 3;
    QString seenInBox = QStringLiteral("<box not shown>");
    rig.host.onMessage = [&rig, &seenInBox] {
        rig.host.setPanel("Base", "Base: Not detected", 255, true);
        rig.device.feed(ScriptedModule::Text(QByteArray("\x29", 1)) + ScriptedModule::Text(QByteArray("\xF0", 1)));
        seenInBox = rig.host.debugText;
    };
    // The answer and a packet behind it in one arrival.
    rig.module.pieces = [](const QByteArray &text) {
        return QList<QByteArray>{text + ScriptedModule::Text(QByteArray("\x27", 1))};
    };
    rig.engine->WiFi_WriteAccData();
    QVERIFY(rig.runUntilEnded());
    QCOMPARE(rig.ends.at(0).status, QStringLiteral("Error - Same data"));
    QCOMPARE(seenInBox, QString());
    QCOMPARE(rig.host.panels.value("Base").text, QStringLiteral("Base: Connected"));
    QCOMPARE(rig.host.debugText, QStringLiteral("aPDI_CMD_TXVRAXDATA\r\nPDI_CMD_KORVEX_DIAG\r\n"));
    QCOMPARE(rig.device.bytesAvailable(), int64_t(0));
}

QTEST_GUILESS_MAIN(TestWiFiLink)
#include "tst_wifilink.moc"
