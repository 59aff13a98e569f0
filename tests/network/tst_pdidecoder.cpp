// SPDX-License-Identifier: GPL-3.0-or-later
// The debug lines of received packets.

#include "PdiDecoder.h"

#include <QTest>

namespace {
// Each int is cast to char, so values above 0x7F such as 0xF0 land as that byte in the QByteArray.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}
} // namespace

class TestPdiDecoder : public QObject {
    Q_OBJECT
private slots:
    void debugLine_data();
    void debugLine();
};

// Rows are keyed by the first byte. Some commands give a single letter with no line break, others
// a full line ending in CRLF. In the connection-info row, bytes 3, 4 and 5 are 2, 1 and 1, and the
// expected line reads "1/2 active connections, Infrastructure". With mode byte 7 the mode name is
// empty, but the comma and space stay.
void TestPdiDecoder::debugLine_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("line");
    QTest::newRow("engine record: one letter, no line break") << Bytes({0x20, 5, 2, 0}) << "e";
    QTest::newRow("memory block") << Bytes({0x26, 0, 2, 0}) << "m";
    QTest::newRow("switch") << Bytes({0x25}) << "s";
    QTest::newRow("0x2A adds nothing") << Bytes({0x2A, 1, 2}) << "";
    QTest::newRow("0x2B adds nothing") << Bytes({0x2B}) << "";
    QTest::newRow("connection info")
        << Bytes({0x36, 0, 0x10, 2, 1, 1})
        << "PDI_CMD_WIFIRESP  Action: Connection info - 1/2 active connections, Infrastructure\r\n";
    QTest::newRow("connection info, unknown mode")
        << Bytes({0x34, 0, 0x10, 3, 0, 7}) << "PDI_CMD_WIFIGET  Action: Connection info - 0/3 active connections, \r\n";
    // Action byte 9 has no name, so the line ends right after "Action: ".
    QTest::newRow("get-all, unnamed action") << Bytes({0x01, 0, 9}) << "PDI_CMD_ALLGET  Action: \r\n";
    QTest::newRow("set-all reset") << Bytes({0x02, 0, 6}) << "PDI_CMD_ALLSET  Action: Reset\r\n";
    QTest::newRow("wi-fi set unlock") << Bytes({0x35, 0, 0x13}) << "PDI_CMD_WIFISET  Action: Send unlock\r\n";
    // A packet too short to hold an action byte still gives the command name with an empty action.
    QTest::newRow("short wi-fi packet") << Bytes({0x36}) << "PDI_CMD_WIFIRESP  Action: \r\n";
    QTest::newRow("ping answer") << Bytes({0x37}) << "PDI_CMD_WIFIPING\r\n";
    QTest::newRow("diagnostics") << Bytes({0xF0, 1}) << "PDI_CMD_KORVEX_DIAG\r\n";
    QTest::newRow("txvrax") << Bytes({0x27}) << "PDI_CMD_TXVRAXDATA\r\n";
    // Unknown commands show their byte as two uppercase hex digits, 0x05 as "0x05".
    QTest::newRow("unknown 0x99") << Bytes({0x99}) << "PDI command unknown (0x99)\r\n";
    QTest::newRow("unknown 0x05") << Bytes({0x05, 0, 1}) << "PDI command unknown (0x05)\r\n";
    QTest::newRow("module family response")
        << Bytes({0x3E, 0, 0x21}) << "PDI_CMD_MODULE3_RESP  Action: 0x21\r\n";
    // 0x3B lies between named commands, yet it is reported as unknown.
    QTest::newRow("between families") << Bytes({0x3B}) << "PDI command unknown (0x3B)\r\n";
}

// The whole line is compared exactly, trailing CRLF included.
void TestPdiDecoder::debugLine()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, line);
    QCOMPARE(PdiDecoder::DebugLine(body), line);
}

QTEST_GUILESS_MAIN(TestPdiDecoder)
#include "tst_pdidecoder.moc"
