// SPDX-License-Identifier: GPL-3.0-or-later
#include "CTCcrc.h"

#include <QtTest>

// Checks CalcCRC16 against fixed values and checks how it pads an odd length, what it does with
// zero or negative counts, and what it does with a count longer than the array.
class TestCtcCrc : public QObject {
    Q_OBJECT
private slots:
    void knownValues_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("expected");
        // Odd lengths are padded with one zero byte.
        QTest::newRow("123456789 (odd, padded)") << QByteArray("123456789") << 0x6A07;
        // The explicit size keeps the trailing zero byte. The value equals the odd-length row
        // above, so the pad is one zero byte appended to the data.
        QTest::newRow("123456789 + 00 (same)") << QByteArray("123456789\0", 10) << 0x6A07;
        QTest::newRow("12345678 (even)") << QByteArray("12345678") << 0x95FD;
        QTest::newRow("abc") << QByteArray("abc") << 0xD9BC;
        // Data that is all zeros gives a zero result, so the checksum starts from nothing that
        // would show up in this case.
        QTest::newRow("two zero bytes") << QByteArray(2, '\0') << 0x0000;
        QTest::newRow("command 5 header") << QByteArray::fromHex("0005050000") << 0x4598;
        QTest::newRow("unlock verdict")
            << (QByteArray::fromHex("001A0210") + QByteArray("CORVANE BASE UNLOCKED!")) << 0x84CA;
    }
    void knownValues()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, expected);
        // The raw overload takes a byte pointer and a 32-bit signed count, hence both casts.
        QCOMPARE(CalcCRC16(reinterpret_cast<const uint8_t *>(data.constData()),
                           static_cast<int32_t>(data.size())),
                 expected);
    }

    // The pad is a zero whatever lies behind the data: a routine that read
    // the byte after the last one would give another value here.
    void padIsNotReadFromBehindTheData()
    {
        // The array holds ten bytes and the count is nine, so 0xFF sits exactly where the pad byte
        // would go; the result must still match the padded value.
        const QByteArray withJunk = QByteArray("123456789") + char(0xFF);
        QCOMPARE(CalcCRC16(reinterpret_cast<const uint8_t *>(withJunk.constData()), 9), 0x6A07);
        const QByteArray one = QByteArray("\x41\xFF", 2);
        // The same check on one byte: a count of 1 over 41 FF must equal a count of 2 over 41 00.
        QCOMPARE(CalcCRC16(reinterpret_cast<const uint8_t *>(one.constData()), 1),
                 CalcCRC16(QByteArray("\x41\x00", 2), 2));
    }

    void emptyCountsAreZeroAndTouchNothing()
    {
        // A null pointer with a zero or negative count returns 0, so the routine reads nothing
        // when the count is below 1.
        QCOMPARE(CalcCRC16(nullptr, 0), 0);
        QCOMPARE(CalcCRC16(nullptr, -5), 0);
        const uint8_t junk[2] = {0xAB, 0xCD};
        // A real buffer with count 0 also gives 0, and its bytes are not read.
        QCOMPARE(CalcCRC16(junk, 0), 0);
    }

    void countBeyondArrayIsCut()
    {
        // The QByteArray overload clamps the count to the array size: 100 over the three bytes of
        // "abc" gives the same 0xD9BC as the abc row.
        QCOMPARE(CalcCRC16(QByteArray("abc"), 100), 0xD9BC);
    }
};

QTEST_GUILESS_MAIN(TestCtcCrc)
#include "tst_ctccrc.moc"
