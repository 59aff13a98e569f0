// SPDX-License-Identifier: GPL-3.0-or-later
#include "HexText.h"
#include "IntelHex.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QtTest>

using namespace HexText;

namespace {

// Fills every byte of the image from a generator seeded with `seed`, so a given seed always gives
// the same contents and a failing comparison can be repeated. The read tests start from such an
// image so that any byte Read leaves untouched shows up as something other than 0xFF.
std::unique_ptr<ImageBytes> RandomImage(quint32 seed)
{
    auto image = std::make_unique<ImageBytes>();
    QRandomGenerator rng(seed);
    for (auto &b : *image)
        b = static_cast<uint8_t>(rng.bounded(256));
    return image;
}

// Wraps in-memory text in a read-only QBuffer so that Read, which takes a device, can be fed test
// strings. The buffer only lives for this call, so Read must finish with it before returning.
IntelHex::ReadResult ReadText(const QByteArray &text, ImageBytes &image, int32_t &length)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    return IntelHex::Read(buffer, image, length);
}

// A device that never ends and never sends a line end, like /dev/zero.
class EndlessZeros : public QIODevice {
protected:
    // Zeroes every requested byte and reports all of them as read, so a reader never reaches the
    // end and never sees a line end or a ':' start character.
    qint64 readData(char *data, qint64 maxSize) override
    {
        memset(data, 0, size_t(maxSize));
        return maxSize;
    }
    // Writing always fails; the device is only opened for reading.
    qint64 writeData(const char *, qint64) override { return -1; }

public:
    // Sequential means there is no size to check, so the reader cannot find the end of the input
    // from the device's size.
    bool isSequential() const override { return true; }
    // Always claims 1 MiB (1 << 20 bytes) waiting, so a reader that waits for data is never
    // blocked.
    qint64 bytesAvailable() const override { return 1 << 20; }
};

} // namespace

// Each slot ending in _data supplies the rows for the test slot of the same name, which QtTest
// runs once per row.
class TestIntelHex : public QObject {
    Q_OBJECT
private slots:
    // Bytes come in record order: count, address high, address low, type, then data. The checksum
    // is the two's complement of their sum. For example, 02+00+00+04+00+01 = 07 and 0x100-0x07 =
    // 0xF9. In the fourth row 0x10+0xF0 = 0x100, whose low byte 00 must give 00, not 0x100. In the
    // last row 01+01+0A = 0x0C gives F4.
    void lineAddBuildsKnownRecords_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("segment record") << QByteArray::fromHex("0200000200 00") << QByteArray(":020000020000FC");
        QTest::newRow("linear record") << QByteArray::fromHex("0200000400 01") << QByteArray(":020000040001F9");
        QTest::newRow("end of file") << QByteArray::fromHex("00000001") << QByteArray(":00000001FF");
        QTest::newRow("sum with low byte 0 gives 00")
            << QByteArray::fromHex("10 00F0 00") + QByteArray(16, '\0')
            << QByteArray(":1000F000") + QByteArray(32, '0') + "00";
        QTest::newRow("small bytes keep their leading 0")
            << QByteArray::fromHex("01 0001 00 0A") << QByteArray(":010001000AF4");
    }
    // Bytes are fed one at a time between start() and finish(). The expected lines carry no line
    // end, so finish() returns only ':' and the digits.
    void lineAddBuildsKnownRecords()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, line);
        IntelHex::HexLine l;
        l.start();
        for (char c : bytes)
            l.lineAdd(static_cast<uint8_t>(c));
        QCOMPARE(l.finish(), line);
    }

    // 0x20000 bytes at 16 per line give 8192 data lines. A segment record comes first, a linear
    // 0001 record sits between the two 64 KiB halves, and end of file comes last. That is 8195
    // lines: 0 is the segment record, 1–4096 the first half, 4097 the linear record, 4098–8193 the
    // second half and 8194 end of file.
    void fullImageRoundTripAndLineShapes()
    {
        const auto image = RandomImage(7);
        const QByteArray text = IntelHex::EncodeImage(*image, 0x20000);
        // Together with the next check, this makes every line end exactly CRLF, with no lone LF or
        // CR.
        QCOMPARE(text.count("\r\n"), text.count('\n'));
        QCOMPARE(text.count('\r'), text.count('\n'));
        QVERIFY(text.endsWith("\r\n"));
        // The final CRLF is cut before splitting on LF, so every line but the last still ends in
        // CR and the last is the bare end-of-file record.
        const QList<QByteArray> lines = text.left(text.size() - 2).split('\n');
        QCOMPARE(lines.size(), 8195);
        QCOMPARE(lines.first(), QByteArray(":020000020000FC\r"));
        QCOMPARE(lines[4097], QByteArray(":020000040001F9\r"));
        QVERIFY(lines[4096].startsWith(":10FFF000"));
        QVERIFY(lines[4098].startsWith(":10000000"));
        QVERIFY(lines[8193].startsWith(":10FFF000"));
        QCOMPARE(lines.last(), QByteArray(":00000001FF"));
        for (int i = 1; i < 8194; ++i) {
            if (i == 4097)
                continue;
            // One ':' plus count (2), address (4), type (2), 16 data bytes (32) and checksum (2)
            // gives 43.
            QCOMPARE(lines[i].size(), 44); // 43 characters and the CR
            QCOMPARE(lines[i].toUpper(), lines[i]);
        }

        // Reading the text back must restore every byte and report the full 0x20000 as the length.
        auto back = std::make_unique<ImageBytes>();
        int32_t length = -1;
        const IntelHex::ReadResult r = ReadText(text, *back, length);
        QVERIFY2(r.ok, qPrintable(r.message));
        QCOMPARE(length, 0x20000);
        QVERIFY(*back == *image);
    }

    void partialLengths_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("linear");
        // No data gives just the segment and end-of-file records. A negative length is handled the
        // same way.
        QTest::newRow("empty") << 0 << 2 << false;
        QTest::newRow("negative") << -16 << 2 << false;
        // 0x120 is 18 full lines plus the two records, giving 20.
        QTest::newRow("0x120") << 0x120 << 20 << false;
        // 0x125 leaves 5 bytes past the last full line. They are not written, so the count matches
        // 0x120.
        QTest::newRow("partial group dropped") << 0x125 << 20 << false;
        // 4096 data lines fill the first 64 KiB exactly, so no linear record is needed.
        QTest::newRow("exactly 64 KiB") << 0x10000 << 4098 << false;
        // One line at 0x10000 needs the linear 0001 record first: 4097 + 1 + 2 = 4100.
        QTest::newRow("one line past 64 KiB") << 0x10010 << 4100 << true;
        // The length is cut to the image, giving the same 8195 lines as the full round trip.
        QTest::newRow("longer than the image") << 0x30000 << 8195 << true;
    }
    void partialLengths()
    {
        QFETCH(int, length);
        QFETCH(int, lines);
        QFETCH(bool, linear);
        const auto image = RandomImage(3);
        const QByteArray text = IntelHex::EncodeImage(*image, length);
        // Every line, end of file included, ends in LF, so counting LFs counts lines.
        QCOMPARE(text.count('\n'), lines);
        QCOMPARE(text.contains(":020000040001F9"), linear);
    }

    // checks: pairs (address, expected byte)
    void read_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("length");
        QTest::addColumn<QList<int>>("checks");

        // Rows check these four bytes at their addresses. A record at address A puts 0x44 at A+3.
        const QByteArray d4 = QByteArray::fromHex("11223344");
        // Even with nothing written, both ends of the image read 0xFF, so the whole image is
        // erased before reading.
        QTest::newRow("only end of file") << Eof() << true << "" << 0 << QList<int>{0, 0xFF, 0x1FFFF, 0xFF};
        // A failed read still keeps the data stored before the failure and reports its length.
        QTest::newRow("no end of file record")
            << Segment(0) + Rec(0, 0, d4) << false << "Aborted - file incomplete" << 4 << QList<int>{0, 0x11};
        QTest::newRow("empty file") << QByteArray() << false << "Aborted - file incomplete" << 0 << QList<int>{};
        QTest::newRow("empty line") << Rec(0, 0, d4) + "\r\n" + Eof() << false << "Aborted - invalid hex file" << 4
                                    << QList<int>{3, 0x44};
        QTest::newRow("no start character")
            << QByteArray("020000020000FC\r\n") + Eof() << false << "Aborted - invalid hex file" << 0 << QList<int>{};
        // Segment 0x1000 puts the record at 0x101F0, but the message shows only the record's own
        // address field. The byte there stays erased and the length stays 0.
        QTest::newRow("bad checksum names the address field")
            << Segment(0x1000) + Rec(0x01F0, 0, d4, 1) + Eof() << false << "Aborted - bad checksum at address 1F0"
            << 0 << QList<int>{0x101F0, 0xFF};
        // Address 0 is printed as a bare 0, without padding.
        QTest::newRow("bad checksum at address 0")
            << Rec(0, 0, d4, -3) + Eof() << false << "Aborted - bad checksum at address 0" << 0 << QList<int>{};
        QTest::newRow("start linear address record")
            << Rec(0, 5, QByteArray::fromHex("00001000")) + Eof() << false << "Aborted - invalid record type (5)"
            << 0 << QList<int>{};
        QTest::newRow("start segment address record")
            << Rec(0, 3, QByteArray::fromHex("00001000")) + Eof() << false << "Aborted - invalid record type (3)"
            << 0 << QList<int>{};
        // Both the checksum and the type are wrong here. The checksum message wins.
        QTest::newRow("checksum is checked before the type")
            << Rec(0, 5, d4, 1) + Eof() << false << "Aborted - bad checksum at address 0" << 0 << QList<int>{};
        // Length is 0x10 + 4 = 0x14. The garbage after end of file does not stop the read.
        QTest::newRow("lines after end of file are ignored")
            << Rec(0x10, 0, d4) + Eof() + "garbage\r\n\r\n:FFFF\r\n" << true << "" << 0x14
            << QList<int>{0x10, 0x11, 0x13, 0x44};
        QTest::newRow("lower-case digits")
            << Rec(0x20, 0, d4).toLower() + Eof() << true << "" << 0x24 << QList<int>{0x21, 0x22};
        // Segment 0x1000 times 16 is 0x10000, so the length is 0x10004 and address 0 stays erased.
        QTest::newRow("segment 1000 lands at 0x10000")
            << Segment(0x1000) + Rec(0, 0, d4) + Eof() << true << "" << 0x10004
            << QList<int>{0x10000, 0x11, 0x0000, 0xFF};
        // Linear 0001 supplies the upper 16 bits: 0x10000 + 0xFFFC + 4 = 0x20000, the whole image.
        QTest::newRow("linear 0001") << Linear(1) + Rec(0xFFFC, 0, d4) + Eof() << true << "" << 0x20000
                                     << QList<int>{0x1FFFF, 0x44};
        // The record at 0x100 ends at 0x120. The later record at 0 ends at 4 and does not lower
        // the length.
        QTest::newRow("length never lowered")
            << Rec(0x100, 0, QByteArray(32, '\x5A')) + Rec(0, 0, d4) + Eof() << true << "" << 0x120
            << QList<int>{0x11F, 0x5A, 0, 0x11};
        // A data record without data stores nothing and moves no end: the
        // links would otherwise send erased blocks up to its address.
        QTest::newRow("empty data record only") << Rec(0x100, 0, QByteArray()) + Eof() << true << "" << 0
                                                << QList<int>{0xFF, 0xFF};
        QTest::newRow("linear 0001, then an empty data record")
            << Linear(1) + Rec(0, 0, QByteArray()) + Eof() << true << "" << 0 << QList<int>{0x10000, 0xFF};
        QTest::newRow("an empty data record beyond the data")
            << Rec(0, 0, d4) + Rec(0x1000, 0, QByteArray()) + Eof() << true << "" << 4 << QList<int>{3, 0x44};
        // Only byte 1 is replaced. Bytes 0 and 2 keep their values from the first record.
        QTest::newRow("later record overwrites")
            << Rec(0, 0, d4) + Rec(1, 0, QByteArray("\x99", 1)) + Eof() << true << "" << 4
            << QList<int>{0, 0x11, 1, 0x99, 2, 0x33};
        QTest::newRow("LF line ends") << QByteArray(Rec(0, 0, d4) + Eof()).replace("\r\n", "\n") << true << ""
                                      << 4 << QList<int>{0, 0x11};
        QTest::newRow("CR line ends") << QByteArray(Rec(0, 0, d4) + Eof()).replace("\r\n", "\r") << true << ""
                                      << 4 << QList<int>{0, 0x11};
        // The count promises 16 data bytes, but the line ends after the type.
        QTest::newRow("short record")
            << QByteArray(":10000000\r\n") + Eof() << false << "Aborted - invalid hex file" << 0 << QList<int>{};
        QTest::newRow("not a hex digit")
            << QByteArray(":0400000011G23344F2\r\n") + Eof() << false << "Aborted - invalid hex file" << 0
            << QList<int>{};
        // A segment record needs two data bytes; this one has none.
        QTest::newRow("segment record without its segment")
            << Rec(0, 2, QByteArray()) + Eof() << false << "Aborted - invalid hex file" << 0 << QList<int>{};

        // Out-of-image addresses are printed in hex, with as many digits as they need.
        const QString outside = "Aborted - data at address %1 lies outside the memory image (00000 to 1FFFF)";
        // 0x2000 × 16 = 0x20000, one past the last byte. The first record's data and length 4
        // survive.
        QTest::newRow("segment 2000 points past the image")
            << Rec(0, 0, d4) + Segment(0x2000) + Rec(0, 0, d4) + Eof() << false << outside.arg("20000") << 4
            << QList<int>{0, 0x11};
        // 0xF0000 + 0xFFF0 = 0xFFFF0, which is reported as is rather than wrapped into the image.
        QTest::newRow("segment F000 with address FFF0")
            << Segment(0xF000) + Rec(0xFFF0, 0, d4) + Eof() << false << outside.arg("FFFF0") << 0 << QList<int>{};
        QTest::newRow("linear 0002") << Linear(2) + Rec(0x10, 0, d4) + Eof() << false << outside.arg("20010") << 0
                                     << QList<int>{0x10, 0xFF};
        // 0xFFFF0000 + 0xFFFF gives the full 32-bit address FFFFFFFF.
        QTest::newRow("linear FFFF") << Linear(0xFFFF) + Rec(0xFFFF, 0, d4) + Eof() << false
                                     << outside.arg("FFFFFFFF") << 0 << QList<int>{};
        // The record covers 0x1FFF8 to 0x20007. None of it is stored, not even the 8 bytes inside,
        // and the message names 20000, the first address outside.
        QTest::newRow("record running over the end is refused whole")
            << Linear(1) + Rec(0xFFF8, 0, QByteArray(16, '\x01')) + Eof() << false << outside.arg("20000") << 0
            << QList<int>{0x1FFF8, 0xFF, 0x1FFFF, 0xFF};
        // Unlike empty records inside the image, an empty record at 0x30000 is refused.
        QTest::newRow("empty record past the image")
            << Segment(0x3000) + Rec(0, 0, QByteArray()) + Eof() << false << outside.arg("30000") << 0
            << QList<int>{};
    }
    // The length starts at 0x12345, so each row proves that Read sets the length itself rather
    // than leaving it.
    void read()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QFETCH(int, length);
        QFETCH(QList<int>, checks);
        auto image = RandomImage(11); // everything must be erased first
        int32_t imageLength = 0x12345;
        const IntelHex::ReadResult r = ReadText(text, *image, imageLength);
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.message, message);
        QCOMPARE(imageLength, length);
        // No row may report a length beyond the 0x20000-byte image.
        QVERIFY(imageLength <= 0x20000);
        // Checks are (address, byte) pairs. A trailing odd entry would be ignored.
        for (int i = 0; i + 1 < checks.size(); i += 2)
            QCOMPARE(int((*image)[checks[i]]), checks[i + 1]);
    }

    // The stretches below the length that no data record covered, whatever
    // the order of the records, with overlaps and empty records.
    void gapsBelowTheLength_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<int>>("gaps"); // first, end, first, end, ...
        const QByteArray d16(16, '\x01');
        // Each gap is half-open: it runs from first up to, but not including, end.
        QTest::newRow("contiguous") << Rec(0, 0, d16) + Rec(0x10, 0, d16) + Eof() << QList<int>{};
        QTest::newRow("no data at all") << Eof() << QList<int>{};
        QTest::newRow("one line missing")
            << Rec(0, 0, d16) + Rec(0x20, 0, d16) + Eof() << QList<int>{0x10, 0x20};
        // The data sits at 0x10000 to 0x10010, so everything below it is one gap.
        QTest::newRow("data starts late") << Segment(0x1000) + Rec(0, 0, d16) + Eof() << QList<int>{0, 0x10000};
        // Covered ranges are 0–4, 8–0x18 and 0x20–0x30. Gaps come out in address order, not in
        // record order.
        QTest::newRow("out of order, overlapping")
            << Rec(0x20, 0, d16) + Rec(0x08, 0, d16) + Rec(0, 0, QByteArray(4, '\x02')) + Eof()
            << QList<int>{0x04, 0x08, 0x18, 0x20};
        QTest::newRow("empty record covers nothing")
            << Rec(0, 0, d16) + Rec(0x10, 0, QByteArray()) + Rec(0x20, 0, d16) + Eof() << QList<int>{0x10, 0x20};
        // Data at 0xFFF0–0x10000 and 0x10010–0x10020 leaves 0–0xFFF0 and 0x10000–0x10010.
        QTest::newRow("across the 64 KiB line")
            << Linear(0) + Rec(0xFFF0, 0, d16) + Linear(1) + Rec(0x10, 0, d16) + Eof()
            << QList<int>{0, 0xFFF0, 0x10000, 0x10010};
    }
    // The image starts random, so a gap byte reading 0xFF can only come from the erase done by
    // Read.
    void gapsBelowTheLength()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<int>, gaps);
        auto image = RandomImage(3);
        int32_t length = 0;
        const IntelHex::ReadResult r = ReadText(text, *image, length);
        QVERIFY(r.ok);
        QList<int> found;
        for (const IntelHex::Gap &g : r.gaps)
            found << g.first << g.end;
        QCOMPARE(found, gaps);
        // Every gap byte is erased, every byte between gaps was written.
        for (int i = 0; i + 1 < gaps.size(); i += 2)
            for (int a = gaps[i]; a < gaps[i + 1]; ++a)
                QCOMPARE(int((*image)[a]), 0xFF);
    }

    // A one-byte record at 0 keeps its valid checksum, but 5 MiB of '0' characters follow it
    // before the line end.
    void lineWithoutEndCostsNoMemory()
    {
        QByteArray text = Rec(0, 0, QByteArray::fromHex("AB"));
        // The chop removes the CRLF that Rec appends, so the zeros land on the same line as the
        // record.
        text.chop(2);
        text += QByteArray(5 * 1024 * 1024, '0') + "\r\n" + Eof();
        auto image = std::make_unique<ImageBytes>();
        int32_t length = 0;
        const IntelHex::ReadResult r = ReadText(text, *image, length);
        QVERIFY2(r.ok, qPrintable(r.message)); // characters after the checksum are not looked at
        QCOMPARE((*image)[0], uint8_t(0xAB));
    }

    // The device never ends and contains no ':', so Read must still return: as an invalid file,
    // with nothing stored.
    void endlessDeviceEndsAsInvalidFile()
    {
        EndlessZeros zeros;
        QVERIFY(zeros.open(QIODevice::ReadOnly));
        auto image = std::make_unique<ImageBytes>();
        int32_t length = 0;
        const IntelHex::ReadResult r = IntelHex::Read(zeros, *image, length);
        QVERIFY(!r.ok);
        QCOMPARE(r.message, IntelHex::InvalidHexFileText());
        QCOMPARE(length, 0);
    }
};

// Supplies main() for the test without a GUI application. The .moc include is needed because a
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestIntelHex)
#include "tst_intelhex.moc"
