// SPDX-License-Identifier: GPL-3.0-or-later
// The PDI frame both ways: framing vectors with their escapes and
// checksums, the receive state machine, and hex text arriving in pieces.

#include "PdiFrame.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// Feeds arrivals through a fresh decoder and receiver; the bodies delivered.
QList<QByteArray> Receive(const QList<QByteArray> &arrivals, PdiReceiver *keep = nullptr)
{
    HexTextDecoder hex;
    PdiReceiver local;
    PdiReceiver &rx = keep ? *keep : local;
    QList<QByteArray> got;
    rx.onPacket = [&got](const QByteArray &body) { got << body; };
    for (const QByteArray &a : arrivals) {
        for (char b : hex.Decode(a))
            rx.ProcessReceiveByte_PDI(uint8_t(b));
    }
    return got;
}

QList<QByteArray> ReceiveBytes(const QByteArray &bytes, PdiReceiver *keep = nullptr)
{
    return Receive({PdiFrame::ToHexText(bytes)}, keep);
}

} // namespace

class TestPdiFrame : public QObject {
    Q_OBJECT
private slots:
    void encode_data();
    void encode();
    void roundTripEveryByteValue();
    void receiver_data();
    void receiver();
    void bufferCap_data();
    void bufferCap();
    void splitArrivals();
    void oddDigitCarriesOver();
    void textOtherThanHexDigits();
};

void TestPdiFrame::encode_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("ping") << Bytes({0x37}) << QByteArray("D137C9DF");
    QTest::newRow("module keep-alive") << Bytes({0x29}) << QByteArray("D129D7DF");
    // Each escape counts in the sum: 26 + DE + DF = 0x1E3, checksum 0x1D.
    QTest::newRow("body 0xDF escaped") << Bytes({0x26, 0xDF}) << QByteArray("D126DEDF1DDF");
    QTest::newRow("body 0xD1 and 0xDE escaped") << Bytes({0xD1, 0xDE}) << QByteArray("D1DED1DEDE95DF");
    QTest::newRow("checksum 0xDE becomes DE 00") << Bytes({0x22}) << QByteArray("D122DE00DF");
    QTest::newRow("checksum 0xD1 becomes DE F3") << Bytes({0x2F}) << QByteArray("D12FDEF3DF");
    QTest::newRow("checksum 0xDF becomes DE 01") << Bytes({0x21}) << QByteArray("D121DE01DF");
    QTest::newRow("leading zero digits") << Bytes({0x01, 0x0A}) << QByteArray("D1010AF5DF");
}

void TestPdiFrame::encode()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, text);
    QCOMPARE(PdiFrame::ToHexText(PdiFrame::Encode(body)), text);
    // And the receiver takes the frame back to the body.
    const QList<QByteArray> got = Receive({text});
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first(), body);
}

void TestPdiFrame::roundTripEveryByteValue()
{
    // Bodies full of frame bytes, and one body per checksum value: the
    // escape rules and the checksum hold for every case, in one stream.
    QRandomGenerator rng(12);
    QList<QByteArray> bodies;
    for (int c = 0; c < 256; ++c)
        bodies << Bytes({0x20, c});
    for (int i = 0; i < 300; ++i) {
        QByteArray b(1 + int(rng.bounded(120)), '\0');
        for (char &x : b) {
            const int pick = int(rng.bounded(6));
            x = char(pick < 3 ? 0xD1 + (pick == 1 ? 0x0D : pick == 2 ? 0x0E : 0) : int(rng.bounded(256)));
        }
        bodies << b;
    }
    QByteArray stream;
    for (const QByteArray &b : bodies)
        stream += PdiFrame::ToHexText(PdiFrame::Encode(b));
    QCOMPARE(Receive({stream}), bodies);
}

void TestPdiFrame::receiver_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("packets");
    const QByteArray ping = PdiFrame::Encode(Bytes({0x37}));
    const QByteArray mem = PdiFrame::Encode(Bytes({0x26, 0x00, 0x02, 0x00}));

    QTest::newRow("escape outside a frame skips the start byte")
        << (Bytes({0xDE}) + ping + mem) << QList<QByteArray>{Bytes({0x26, 0x00, 0x02, 0x00})};
    QTest::newRow("bytes outside a frame are ignored")
        << (Bytes({0x00, 0x37, 0xDF, 0x55}) + ping) << QList<QByteArray>{Bytes({0x37})};
    // The lost end runs the first frame into the second, which fails the
    // sum; the third is delivered again.
    QTest::newRow("lost end byte")
        << (ping.left(ping.size() - 1) + mem + ping) << QList<QByteArray>{Bytes({0x37})};
    QTest::newRow("bad checksum dropped")
        << (Bytes({0xD1, 0x37, 0xC8, 0xDF}) + mem) << QList<QByteArray>{Bytes({0x26, 0x00, 0x02, 0x00})};
    QTest::newRow("start byte inside a frame is data")
        << PdiFrame::Encode(Bytes({0x20, 0xD1, 0x01})) << QList<QByteArray>{Bytes({0x20, 0xD1, 0x01})};
    QTest::newRow("frame without a command byte")
        << (Bytes({0xD1, 0x00, 0xDF, 0xD1, 0xDF}) + ping) << QList<QByteArray>{Bytes({0x37})};
}

void TestPdiFrame::receiver()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArray>, packets);
    PdiReceiver rx;
    QCOMPARE(ReceiveBytes(bytes, &rx), packets);
    QCOMPARE(rx.state(), int16_t(PdiReceiver::Idle));
}

void TestPdiFrame::bufferCap_data()
{
    QTest::addColumn<int>("bodyLength");
    QTest::addColumn<bool>("delivered");
    // The buffer holds 1024 bytes: body and checksum.
    QTest::newRow("1023-byte body fits") << 1023 << true;
    QTest::newRow("1024-byte body does not") << 1024 << false;
    QTest::newRow("far longer") << 3000 << false;
}

void TestPdiFrame::bufferCap()
{
    QFETCH(int, bodyLength);
    QFETCH(bool, delivered);
    QByteArray body(bodyLength, char(0x11));
    body[0] = char(0x26);
    PdiReceiver rx;
    const QList<QByteArray> got = ReceiveBytes(PdiFrame::Encode(body) + PdiFrame::Encode(Bytes({0x37})), &rx);
    // Never delivered cut short; the receiver is ready for the next frame.
    QCOMPARE(got.size(), delivered ? 2 : 1);
    if (delivered)
        QCOMPARE(got.first(), body);
    QCOMPARE(got.last(), Bytes({0x37}));
}

void TestPdiFrame::splitArrivals()
{
    // Two frames in one piece of text, split at every place (inside a hex
    // pair too) into two arrivals, and into single characters.
    const QByteArray a = Bytes({0x26, 0x00, 0xDF, 0x00, 0x07});
    const QByteArray b = Bytes({0x29});
    const QByteArray text = PdiFrame::ToHexText(PdiFrame::Encode(a) + PdiFrame::Encode(b));
    const QList<QByteArray> want{a, b};
    for (int cut = 0; cut <= text.size(); ++cut)
        QCOMPARE(Receive({text.left(cut), text.mid(cut)}), want);
    QList<QByteArray> single;
    for (char c : text)
        single << QByteArray(1, c);
    QCOMPARE(Receive(single), want);
}

void TestPdiFrame::oddDigitCarriesOver()
{
    HexTextDecoder hex;
    QCOMPARE(hex.Decode("D13"), Bytes({0xD1}));
    QVERIFY(hex.HasPendingDigit());
    QCOMPARE(hex.Decode("7c9df"), Bytes({0x37, 0xC9, 0xDF}));
    QVERIFY(!hex.HasPendingDigit());
    hex.Decode("A");
    hex.Reset();
    QCOMPARE(hex.Decode("D1"), Bytes({0xD1}));
}

void TestPdiFrame::textOtherThanHexDigits()
{
    // Line breaks or stray characters between digits do not shift the pairs.
    const QList<QByteArray> got = Receive({"D137\r\nC9DF\nD1 29 D7 DF", "zz"});
    QCOMPARE(got, (QList<QByteArray>{Bytes({0x37}), Bytes({0x29})}));
}

QTEST_GUILESS_MAIN(TestPdiFrame)
#include "tst_pdiframe.moc"
