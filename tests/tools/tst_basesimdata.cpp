// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated base's own pieces: its check value, its RAM map, its HEX
// files and the sample database it starts from.

#include "BaseModel.h"
#include "Crc16.h"
#include "HexImage.h"
#include "SampleDatabase.h"
#include "VirtualClock.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using basesim::BaseModel;
using basesim::HexImage;
using basesim::SampleDatabase;

class TestBaseSimData : public QObject {
    Q_OBJECT

private slots:
    void crcVectors_data();
    void crcVectors();
    void ramMapMatchesTheProgramsTranslation_data();
    void ramMapMatchesTheProgramsTranslation();
    void ramMapIsOneToOne();
    void hexRoundTripAndLoad();
    void badHexIsRefusedWhole_data();
    void badHexIsRefusedWhole();
    void sampleEngineListIsWellFormed();
    void sampleTrainsRoutesAndBaseAreWellFormed();
};

// Each row pairs input bytes with the expected 16-bit check value. "123456789" and the same bytes
// with one zero byte appended give the same value, so Crc16 pads odd input with a zero byte. Both
// an empty input and two zero bytes give 0.
void TestBaseSimData::crcVectors_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");
    QTest::newRow("odd length is padded") << QByteArray("123456789") << 0x6A07;
    QTest::newRow("padded equals explicit zero") << QByteArray("123456789\0", 10) << 0x6A07;
    QTest::newRow("even length") << QByteArray("12345678") << 0x95FD;
    QTest::newRow("abc") << QByteArray("abc") << 0xD9BC;
    QTest::newRow("two zero bytes") << QByteArray(2, '\0') << 0x0000;
    QTest::newRow("nothing") << QByteArray() << 0x0000;
}

void TestBaseSimData::crcVectors()
{
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    QCOMPARE(int(basesim::Crc16(data, int(data.size()))), crc);
    // A count past the data never reads beyond it.
    QCOMPARE(int(basesim::Crc16(data, int(data.size()) + 100)), crc);
}

// Rows pin image addresses to RAM addresses at the start of each area and at the last byte of two
// of them. For example, image 0x019FF sits at RAM 0x02AFF, so the 0x1A00 switch bytes fill RAM
// 0x01100 to 0x02AFF, and the route area ends at RAM 0x05EFF, just below the accessory area at
// 0x05F00.
void TestBaseSimData::ramMapMatchesTheProgramsTranslation_data()
{
    QTest::addColumn<int>("image");
    QTest::addColumn<int>("ram");
    QTest::newRow("switch 0") << 0x00000 << 0x01100;
    QTest::newRow("accessory 0") << 0x01A00 << 0x05F00;
    QTest::newRow("route 0") << 0x08200 << 0x02B00;
    QTest::newRow("train 0") << 0x0B600 << 0x11100;
    QTest::newRow("engine 0") << 0x11E00 << 0x17900;
    QTest::newRow("last switch byte") << 0x019FF << 0x02AFF;
    QTest::newRow("last route byte") << 0x0B5FF << 0x05EFF;
}

void TestBaseSimData::ramMapMatchesTheProgramsTranslation()
{
    QFETCH(int, image);
    QFETCH(int, ram);
    // Both directions are checked, so RamAddress and ImageAddress must stay each other's inverse
    // on every row.
    QCOMPARE(BaseModel::RamAddress(image), ram);
    QCOMPARE(BaseModel::ImageAddress(ram), image);
}

// Every NVM address must land inside RAM, on a RAM address no other NVM address uses, and must map
// back to itself.
void TestBaseSimData::ramMapIsOneToOne()
{
    QSet<int> seen;
    for (int a = 0; a < BaseModel::NvmSize; ++a) {
        const int r = BaseModel::RamAddress(a);
        QVERIFY(r >= 0 && r < BaseModel::RamSize);
        QVERIFY(!seen.contains(r));
        seen.insert(r);
        QCOMPARE(BaseModel::ImageAddress(r), a);
    }
    // -1 marks an address outside the map: a negative or past-the-end image address, or a RAM
    // address that no NVM byte maps to.
    QCOMPARE(BaseModel::RamAddress(-1), -1);
    QCOMPARE(BaseModel::RamAddress(BaseModel::NvmSize), -1);
    QCOMPARE(BaseModel::ImageAddress(0x0000), -1);
    QCOMPARE(BaseModel::ImageAddress(0x10000), -1);

    // The model's RAM is the NVM put through that map.
    VirtualClock clock;
    // loadSample fills both database() and workingMemory(), which lets the loop compare every NVM
    // byte with the RAM byte the map sends it to.
    BaseModel model(clock);
    model.loadSample();
    const QByteArray nvm = model.database();
    const QByteArray ram = model.workingMemory();
    for (int a = 0; a < BaseModel::NvmSize; ++a)
        QCOMPARE(ram[BaseModel::RamAddress(a)], nvm[a]);
}

void TestBaseSimData::hexRoundTripAndLoad()
{
    const QByteArray image = SampleDatabase::Build();
    // Write emits Intel HEX with CRLF line ends. It starts with a type 02 segment record for base
    // 0, and a type 04 linear record for the upper 64 KiB precedes the data at 0x10000; a type 01
    // record ends the file.
    const QByteArray text = HexImage::Write(image);
    const QList<QByteArray> lines = text.split('\n');
    QCOMPARE(lines.first(), QByteArray(":020000020000FC\r"));
    QVERIFY(text.contains(":020000040001F9\r\n:10000000"));
    QVERIFY(text.endsWith(":00000001FF\r\n"));
    // 0x20000 bytes at 16 per record make 8192 data records; the two address records and the end
    // record bring this to 8195. The split on '\n' leaves one empty piece after the final CRLF,
    // hence the minus one.
    QCOMPARE(lines.size() - 1, 8195);

    QByteArray back;
    QString error;
    QVERIFY2(HexImage::Read(text, &back, &error), qPrintable(error));
    QCOMPARE(back, image);

    // A sparse file: what it does not mention is erased memory; lower-case
    // digits and LF-only lines are fine.
    QTemporaryDir dir;
    // The segment record's 0x1000 times 16 gives base 0x10000, so the 4-byte record at offset
    // 0x0010 lands at 0x10010, where `expected` gets its bytes.
    const QString path = dir.filePath(QStringLiteral("small.hex"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(":020000021000EC\n:0400100001a2b3c4d2\n:00000001FF\n");
    file.close();
    VirtualClock clock;
    BaseModel model(clock);
    // The sample is loaded first, so the check proves that loadHexDatabase fills with 0xFF
    // wherever the file is silent instead of keeping sample bytes there.
    model.loadSample();
    QVERIFY2(model.loadHexDatabase(path, &error), qPrintable(error));
    QByteArray expected(BaseModel::NvmSize, char(0xFF));
    expected.replace(0x10010, 4, QByteArray::fromHex("01A2B3C4"));
    QCOMPARE(model.database(), expected);
    // The loaded bytes also appear in working memory at the mapped RAM address, so loading
    // refreshes RAM from the new NVM.
    QCOMPARE(model.workingMemory().mid(BaseModel::RamAddress(0x10010), 4), QByteArray::fromHex("01A2B3C4"));
}

// Each row breaks one rule: the end record is missing, the checksum is off by one, or a line does
// not start with ':'. The others give a byte count of 5 over four data bytes, a non-hex digit, a
// linear base of 0x20000 or a segment base of 0xF0000 (both at or past the 128 KiB image), or
// record type 06.
void TestBaseSimData::badHexIsRefusedWhole_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("no end record") << QByteArray(":0400000001020304F2\r\n");
    QTest::newRow("bad checksum") << QByteArray(":0400000001020304F3\r\n:00000001FF\r\n");
    QTest::newRow("not a record") << QByteArray("hello\r\n:00000001FF\r\n");
    QTest::newRow("count disagrees") << QByteArray(":0500000001020304F1\r\n:00000001FF\r\n");
    QTest::newRow("bad digit") << QByteArray(":04000000010203G4F2\r\n:00000001FF\r\n");
    QTest::newRow("past 128 KiB") << QByteArray(":020000040002F8\r\n:0100000055AA\r\n:00000001FF\r\n");
    QTest::newRow("segment past the end") << QByteArray(":02000002F0000C\r\n:0100000055AA\r\n:00000001FF\r\n");
    QTest::newRow("unknown record type") << QByteArray(":00000006FA\r\n:00000001FF\r\n");
}

void TestBaseSimData::badHexIsRefusedWhole()
{
    QFETCH(QByteArray, text);
    // The output starts with a known value, so a failed Read is shown not to have written into it
    // at all, not even in part.
    QByteArray image("untouched");
    QString error;
    QVERIFY(!HexImage::Read(text, &image, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(image, QByteArray("untouched"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.hex"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    VirtualClock clock;
    BaseModel model(clock);
    // A bad file must leave the previously loaded sample database exactly as it was.
    model.loadSample();
    QVERIFY(!model.loadHexDatabase(path, &error));
    QCOMPARE(model.database(), SampleDatabase::Build());
}

namespace {

// The byte is read as unsigned, so an erased 0xFF compares as 255 rather than -1.
uint8_t At(const QByteArray &image, int address)
{
    return uint8_t(image[address]);
}

// A string is a length byte followed by that many bytes. A length of 255, the erased value, counts
// as no string.
QByteArray StringAt(const QByteArray &image, int address)
{
    const int length = At(image, address);
    return length == 255 ? QByteArray() : image.mid(address + 1, length);
}

// Follows the next links from the head sentinel; returns the members or
// fails on a cycle.
QList<int> Walk(const QByteArray &image, int area, bool *ok)
{
    QList<int> members;
    // In a 256-byte record, byte 1 is the next link and byte 0 the previous link. Record 100 is
    // the head sentinel, and the walk stops at the first link of 100 or more, such as the tail
    // sentinel 101 or an erased 255.
    int current = At(image, area + 100 * 256 + 1);
    *ok = true;
    while (current < 100) {
        // A record reached twice means a cycle; the members found so far are returned with ok
        // cleared.
        if (members.contains(current) || members.size() > 100) {
            *ok = false;
            return members;
        }
        members.append(current);
        current = At(image, area + current * 256 + 1);
    }
    return members;
}

} // namespace

void TestBaseSimData::sampleEngineListIsWellFormed()
{
    const QByteArray image = SampleDatabase::Build();
    // Two builds must give equal bytes, so the sample is deterministic.
    QCOMPARE(image, SampleDatabase::Build());
    QCOMPARE(image.size(), 0x20000);
    const int area = SampleDatabase::EngineArea;
    bool ok = false;
    const QList<int> engines = Walk(image, area, &ok);
    QVERIFY(ok);
    QVERIFY(engines.size() >= 5);
    // The sentinels close the list both ways. Head 100's previous is tail 101, the tail's next is
    // the head, the tail's previous is the last member, and that member's next is the tail.
    QCOMPARE(At(image, area + 100 * 256 + 0), uint8_t(101));
    QCOMPARE(At(image, area + 101 * 256 + 1), uint8_t(100));
    QCOMPARE(At(image, area + 101 * 256 + 0), uint8_t(engines.last()));
    QCOMPARE(At(image, area + engines.last() * 256 + 1), uint8_t(101));

    QByteArray previousName;
    int previous = 100;
    for (int n : engines) {
        const int record = area + n * 256;
        // Each member's previous link names the member before it, or the head 100 for the first
        // member.
        QCOMPARE(At(image, record + 0), uint8_t(previous));
        QCOMPARE(At(image, record + 2), uint8_t(4));
        const QByteArray name = StringAt(image, record + 30);
        QVERIFY(!name.isEmpty() && name.size() <= 31);
        QCOMPARE(name, name.toUpper());
        // Names must rise strictly in byte order, so the links sort engines by name and no two
        // engines share a name. The first name is compared with an empty one.
        QVERIFY2(previousName < name, name.constData()); // binary order, no duplicates
        // The part of the 31-byte name field past the name stays erased.
        for (int i = name.size(); i < 31; ++i)
            QCOMPARE(At(image, record + 31 + i), uint8_t(0xFF));
        const QByteArray road = StringAt(image, record + 62);
        QCOMPARE(road.size(), 4);
        for (char c : road)
            QVERIFY(c >= '0' && c <= '9');
        int sum = 0;
        for (int i = 75; i <= 103; ++i)
            sum += At(image, record + i);
        // Byte 104 balances bytes 75 to 103: it is the low byte of 255 minus their sum. For
        // example, a sum of 300 needs (255 - 300) & 0xFF = 211.
        QCOMPARE(At(image, record + 104), uint8_t((255 - sum) & 0xFF));
        QCOMPARE(At(image, record + 25) & 1, 0);
        previousName = name;
        previous = n;
    }
    // Engines outside the list are erased, so no stray name shows up.
    for (int n = 0; n < 100; ++n)
        if (!engines.contains(n))
            QCOMPARE(image.mid(area + n * 256, 256), QByteArray(256, char(0xFF)));
    // The list is not simply in record order.
    QList<int> sorted = engines;
    // Names are sorted but record numbers are not, so this proves the links are followed rather
    // than the record order.
    std::sort(sorted.begin(), sorted.end());
    QVERIFY(sorted != engines);
}

void TestBaseSimData::sampleTrainsRoutesAndBaseAreWellFormed()
{
    const QByteArray image = SampleDatabase::Build();
    bool ok = false;
    // Engines are walked here only to learn which engine numbers a train may name.
    const QList<int> engines = Walk(image, SampleDatabase::EngineArea, &ok);
    const QList<int> trains = Walk(image, SampleDatabase::TrainArea, &ok);
    QVERIFY(ok);
    QVERIFY(!trains.isEmpty());
    for (int n : trains) {
        const int record = SampleDatabase::TrainArea + n * 256;
        // Train records use the same link bytes, name at 30 and road number at 62 as engines, but
        // hold 3 at byte 2 instead of 4.
        QCOMPARE(At(image, record + 2), uint8_t(3));
        QVERIFY(!StringAt(image, record + 30).isEmpty());
        QCOMPARE(StringAt(image, record + 62).size(), 4);
        int units = 0;
        for (int slot = 0; slot < 16; ++slot) {
            // Sixteen two-byte unit slots start at byte 111. The first byte of a slot is an engine
            // number, and 255 marks an empty slot.
            const int engine = At(image, record + 111 + 2 * slot);
            if (engine == 255)
                continue;
            ++units;
            QVERIFY2(engines.contains(engine), "a unit names an engine of the list");
        }
        QVERIFY(units > 0);
    }

    int activeRoutes = 0;
    for (int n = 0; n < 100; ++n) {
        // Route records are 128 bytes long. Sixteen two-byte slots from byte 96 each hold a type
        // and a number.
        const int record = SampleDatabase::RouteArea + n * 128;
        int lastNumber = -1;
        bool unusedSeen = false;
        for (int slot = 0; slot < 16; ++slot) {
            const int type = At(image, record + 96 + 2 * slot);
            const int number = At(image, record + 97 + 2 * slot);
            // An unused slot has both bytes at 255, and every slot after it must be unused too.
            // Used slots must keep their numbers non-decreasing and their types between 0 and 3.
            if (number == 255) {
                unusedSeen = true;
                QCOMPARE(type, 255);
                continue;
            }
            QVERIFY2(!unusedSeen, "used slots come first");
            QVERIFY(number >= lastNumber);
            QVERIFY(type <= 3);
            lastNumber = number;
        }
        // lastNumber stays -1 only when all 16 slots are unused, so any route with a used slot
        // must have a name at byte 4.
        if (lastNumber >= 0) {
            ++activeRoutes;
            QVERIFY(!StringAt(image, record + 4).isEmpty());
        }
    }
    QVERIFY(activeRoutes >= 2);

    int switches = 0, accessories = 0;
    for (int n = 0; n < 100; ++n) {
        // Switch records are 64 bytes with the name at byte 4, and accessory records are 256 bytes
        // with it at byte 30. A non-empty name counts the record as in use.
        switches += !StringAt(image, SampleDatabase::SwitchArea + n * 64 + 4).isEmpty();
        accessories += !StringAt(image, SampleDatabase::AccArea + n * 256 + 30).isEmpty();
    }
    QVERIFY(switches >= 3);
    QVERIFY(accessories >= 3);

    const int base = SampleDatabase::BaseRecord;
    QCOMPARE(At(image, base + 2), uint8_t(3));
    QVERIFY(At(image, base + 6) >= 1 && At(image, base + 6) <= 9);
    QVERIFY(!StringAt(image, base + 8).isEmpty());
    // Everything from 40 bytes past the base record to the end of the 0x20000-byte image must be
    // erased.
    QCOMPARE(image.mid(base + 40), QByteArray(0x20000 - base - 40, char(0xFF)));
}

QTEST_GUILESS_MAIN(TestBaseSimData)
#include "tst_basesimdata.moc"
