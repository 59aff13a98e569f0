// SPDX-License-Identifier: GPL-3.0-or-later
// Record packets and the two translations: a record loaded over the network
// and saved unchanged gives the base back its own bytes, and a record shows
// the same texts and values whichever link brought it.

#include "PdiRecords.h"
#include "RecordMap.h"

#include <QTest>
#include <memory>

namespace {

using Image = ImageBytes;

// Every byte starts at 0xFF, so any byte a load does not write stays 0xFF and can be told apart
// from written data.
std::unique_ptr<Image> ErasedImage()
{
    auto image = std::make_unique<Image>();
    image->fill(0xFF);
    return image;
}

// Writes `text` into `width` bytes from `first`, padding with zeros and cutting anything longer.
// For example, width 5 with text "7" gives '7',0,0,0,0.
void PutText(QByteArray &p, int first, int width, const QByteArray &text)
{
    for (int i = 0; i < width; ++i)
        p[first + i] = i < text.size() ? text[i] : '\0';
}

// An answer as the module sends it, built from the packet tables alone:
// the header, then every byte after it a value that says where it is,
// except where the kind's rules want something particular.
QByteArray Answer(RecordKind kind, int number, const QByteArray &name, const QByteArray &road)
{
    // The packet is spec.setLength bytes long, the same length a save builds;
    // loadThenSaveGivesTheBaseItsBytes compares the two sizes.
    const PdiKindSpec &spec = PdiKinds::Of(kind);
    QByteArray p(spec.setLength, '\0');
    // Each filler byte depends on its position and on the record number. For i=7 and number 7:
    // 259+77=336, and 336 & 0xFF = 0x50. A byte moved to another place, or taken from another
    // record, therefore shows up as a mismatch.
    for (int i = 7; i < p.size(); ++i)
        p[i] = char((i * 37 + number * 11) & 0xFF);
    p[0] = char(spec.command);
    p[1] = char(number);
    // An answer carries 0x02 here, while a save sends 0xCA. Tests that turn a saved packet into an
    // answer set this byte back to 0x02 first.
    p[2] = char(0x02);
    p[3] = 0;
    p[4] = 0;
    // The field mask goes low byte first, at 5, then high byte at 6.
    p[5] = char(spec.fieldMask & 0xFF);
    p[6] = char(spec.fieldMask >> 8);
    switch (kind) {
    case RecordKind::Engine:
    case RecordKind::Train:
        p[7] = 3; // the auxiliary word a save sends: 3 or 0
        p[8] = 0;
        PutText(p, 11, 33, name);
        PutText(p, 44, 5, road);
        p[57] = char(p[57] & 7); // record byte 12 in its two parts
        p[58] = char(p[58] & 31);
        break;
    case RecordKind::Acc:
        PutText(p, 9, 33, name);
        PutText(p, 42, 5, road);
        break;
    // Switch and route put their name and second text at the same offsets as an accessory.
    case RecordKind::Switch:
    case RecordKind::Route:
        PutText(p, 9, 33, name);
        PutText(p, 42, 5, road);
        break;
    // A base packet carries only the name, at 10; all other bytes keep the filler.
    case RecordKind::Base:
        PutText(p, 10, 33, name);
        break;
    }
    return p;
}

// The codec takes kind numbers, so the enum is mapped through PdiKinds first. If the parse fails,
// QVERIFY records the failure and returns, so the image is left untranslated.
void Load(PdiRecordCodec &codec, Image &image, RecordKind kind, int number, const QByteArray &answer)
{
    const int16_t k = PdiKinds::Of(kind).number;
    QVERIFY(codec.ParseAnswer(k, answer));
    codec.TranslateStructToBasedata(image, int16_t(number), k);
}

// The image is translated into the codec's struct first, so the set packet reflects exactly what
// that translation made of the record.
QByteArray Save(PdiRecordCodec &codec, const Image &image, RecordKind kind, int number)
{
    const int16_t k = PdiKinds::Of(kind).number;
    codec.TranslateBasedataToStruct(image, int16_t(number), k);
    return codec.BuildSetPacket(int16_t(number), k);
}

int Addr(RecordKind kind, int number)
{
    return RecordMap::RecordAddress(kind, number);
}

// Copies `count` image bytes from `address` so they can be compared with a QByteArray.
QByteArray Span(const Image &image, int address, int count)
{
    return QByteArray(reinterpret_cast<const char *>(image.data()) + address, count);
}

} // namespace

// Lets RecordKind be used as a QTest data column and read back with QFETCH.
Q_DECLARE_METATYPE(RecordKind)

class TestPdiRecords : public QObject {
    Q_OBJECT
private slots:
    void loadThenSaveGivesTheBaseItsBytes_data();
    void loadThenSaveGivesTheBaseItsBytes();
    void sameRecordOverBothLinks_data();
    void sameRecordOverBothLinks();
    void nameOnLoad_data();
    void nameOnLoad();
    void roadNumberOnLoad_data();
    void roadNumberOnLoad();
    void iconRule_data();
    void iconRule();
    void textsOnSave();
    void byte12TravelsInTwoParts();
    void switchSecondTextAsReceived();
    void routeLoadLeavesItsMiddleAlone();
    void switchAndRouteBytesPerRecord();
    void keyIconsOutOfReach();
    void shortAnswerRejected();
};

void TestPdiRecords::loadThenSaveGivesTheBaseItsBytes_data()
{
    QTest::addColumn<RecordKind>("kind");
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("road");
    QTest::newRow("engine") << RecordKind::Engine << 7 << QByteArray("SANTA FE 3751") << QByteArray("3751");
    QTest::newRow("engine, full name") << RecordKind::Engine << 0 << QByteArray(31, 'N') << QByteArray("0042");
    QTest::newRow("engine, erased texts") << RecordKind::Engine << 99 << QByteArray() << QByteArray();
    QTest::newRow("train") << RecordKind::Train << 12 << QByteArray("COAL DRAG") << QByteArray("0001");
    QTest::newRow("train head") << RecordKind::Train << 100 << QByteArray() << QByteArray();
    QTest::newRow("accessory") << RecordKind::Acc << 3 << QByteArray("CRANE") << QByteArray("0765");
    QTest::newRow("switch") << RecordKind::Switch << 4 << QByteArray("YARD LEAD") << QByteArray("SW-4A");
    QTest::newRow("switch, short second text") << RecordKind::Switch << 5 << QByteArray("X") << QByteArray("7");
    QTest::newRow("route") << RecordKind::Route << 9 << QByteArray("MAIN TO YARD") << QByteArray("R\x01\x02");
    QTest::newRow("base") << RecordKind::Base << 0 << QByteArray("CLUB LAYOUT") << QByteArray();
}

// Loads a record, then loads a different record of the same kind (1 when number is 0, otherwise 0)
// through the same codec, and only then saves the first. The save must carry the same header apart
// from byte 2 (0xCA) and bytes 3 and 4 (zero), plus every answer byte from 7 on.
void TestPdiRecords::loadThenSaveGivesTheBaseItsBytes()
{
    QFETCH(RecordKind, kind);
    QFETCH(int, number);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, road);
    const QByteArray answer = Answer(kind, number, name, road);
    auto image = ErasedImage();
    PdiRecordCodec codec;
    Load(codec, *image, kind, number, answer);
    // Another record's transfer in between must not leak into this one.
    Load(codec, *image, kind, number == 0 ? 1 : 0, Answer(kind, number == 0 ? 1 : 0, "OTHER", "0009"));
    const QByteArray set = Save(codec, *image, kind, number);

    QCOMPARE(set.size(), answer.size());
    QCOMPARE(uint8_t(set[0]), uint8_t(answer[0]));
    QCOMPARE(uint8_t(set[1]), uint8_t(number));
    QCOMPARE(uint8_t(set[2]), uint8_t(0xCA));
    QCOMPARE(uint8_t(set[3]), uint8_t(0));
    QCOMPARE(uint8_t(set[4]), uint8_t(0));
    QCOMPARE(set.mid(5, 2), answer.mid(5, 2)); // the kind's field mask
    // Compares byte by byte so a failure names the first differing position together with both
    // values.
    for (int i = 7; i < answer.size(); ++i) {
        if (set[i] != answer[i])
            QFAIL(qPrintable(QStringLiteral("packet byte %1: sent %2, the base had %3")
                                 .arg(i)
                                 .arg(uint8_t(set[i]))
                                 .arg(uint8_t(answer[i]))));
    }
}

void TestPdiRecords::sameRecordOverBothLinks_data()
{
    QTest::addColumn<RecordKind>("kind");
    QTest::newRow("engine") << RecordKind::Engine;
    QTest::newRow("train") << RecordKind::Train;
    QTest::newRow("accessory") << RecordKind::Acc;
    QTest::newRow("switch") << RecordKind::Switch;
    QTest::newRow("route") << RecordKind::Route;
    QTest::newRow("base") << RecordKind::Base;
}

void TestPdiRecords::sameRecordOverBothLinks()
{
    // A record as the serial link reads it from the base. The module keeps
    // the base's own bytes and answers in its packet form, which is what a
    // save builds; loading that answer must give the serial view again for
    // every byte the packet carries.
    QFETCH(RecordKind, kind);
    // Records 5 use number 5, the base 0. Each of the area's transferLength bytes from the record
    // start gets (i*29+3) & 0xFF, so no two nearby offsets hold the same value.
    auto serial = ErasedImage();
    const int number = kind == RecordKind::Base ? 0 : 5;
    const int a = Addr(kind, number);
    const int length = RecordMap::Area(kind).transferLength;
    for (int i = 0; i < length; ++i)
        (*serial)[a + i] = uint8_t((i * 29 + 3) & 0xFF);
    // Writes a length byte, then 31 characters padded with zeros: a 32-byte field, which for "BIG
    // BOY 4014" holds length 12.
    auto setName = [&](int offset, const char *text) {
        const int n = int(qstrlen(text));
        (*serial)[a + offset] = uint8_t(n);
        for (int i = 0; i < 31; ++i)
            (*serial)[a + offset + 1 + i] = i < n ? uint8_t(text[i]) : 0;
    };
    // Writes length 4 followed by four digit characters.
    auto setRoad = [&](int offset, const char *digits) {
        (*serial)[a + offset] = 4;
        for (int i = 0; i < 4; ++i)
            (*serial)[a + offset + 1 + i] = uint8_t(digits[i]);
    };
    // Only the offsets listed here are compared after the round trip; all other record bytes are
    // left out.
    QList<int> carried; // record offsets the packet carries
    switch (kind) {
    case RecordKind::Engine:
    case RecordKind::Train:
        // Byte 11 gets bit 2 set. Bytes 92 and 94 are set one above 89 and 91, matching the +1
        // that iconRule shows a load producing. Byte 8 copies 7, and 104 gets the check byte
        // computed over the record. These relations are set so that the derived bytes in `carried`
        // can match after the round trip.
        setName(30, "BIG BOY 4014");
        setRoad(62, "4014");
        (*serial)[a + 11] = 0x04;
        (*serial)[a + 92] = uint8_t((*serial)[a + 89] + 1);
        (*serial)[a + 94] = uint8_t((*serial)[a + 91] + 1);
        (*serial)[a + 8] = (*serial)[a + 7];
        (*serial)[a + 104] = RecordMap::IconCheckByte(*serial, a);
        // Byte 11 travels as its bit 2 only; the icon block as keys 9 and 11.
        carried = {0, 1, 7, 8, 9, 12, 13, 14, 15, 24, 28, 29, 67, 68, 69, 70, 89, 91, 92, 94, 105, 106, 107, 109};
        for (int i = 30; i <= 66; ++i)
            carried << i;
        // A train record also carries byte 108 and offsets 110 to 141.
        if (kind == RecordKind::Train) {
            carried << 108;
            for (int i = 110; i <= 141; ++i)
                carried << i;
        }
        break;
    case RecordKind::Acc:
        setName(30, "WATER TOWER");
        setRoad(62, "0012");
        carried = {0, 1};
        for (int i = 30; i <= 66; ++i)
            carried << i;
        break;
    // A switch has its name at 4 and a second text at 36: length 3 with "EL1", then two zeros, so
    // offsets 4 to 41 are compared.
    case RecordKind::Switch:
        setName(4, "EAST LADDER");
        (*serial)[a + 36] = 3;
        (*serial)[a + 37] = 'E';
        (*serial)[a + 38] = 'L';
        (*serial)[a + 39] = '1';
        (*serial)[a + 40] = 0;
        (*serial)[a + 41] = 0;
        for (int i = 4; i <= 41; ++i)
            carried << i;
        break;
    // A route carries its name block, 4 to 35, and offsets 96 to 127. Bytes 36 to 95 are not
    // compared here; routeLoadLeavesItsMiddleAlone checks them.
    case RecordKind::Route:
        setName(4, "PASSING SIDING");
        for (int i = 4; i <= 35; ++i)
            carried << i;
        for (int i = 96; i <= 127; ++i)
            carried << i;
        break;
    // A base carries offsets 4 to 6 and its 32-byte name block from 8.
    case RecordKind::Base:
        setName(8, "HOME BASE");
        carried = {4, 5, 6};
        for (int i = 8; i <= 39; ++i)
            carried << i;
        break;
    }
    // The saved packet becomes an answer once byte 2 is set to 0x02. A fresh codec loads it, so
    // nothing kept from the save can make the bytes match.
    PdiRecordCodec codec;
    QByteArray answer = Save(codec, *serial, kind, number);
    answer[2] = 0x02;
    auto network = ErasedImage();
    PdiRecordCodec fresh;
    Load(fresh, *network, kind, number, answer);
    for (int offset : carried) {
        if ((*network)[a + offset] != (*serial)[a + offset])
            QFAIL(qPrintable(QStringLiteral("record byte %1: network %2, serial %3")
                                 .arg(offset)
                                 .arg((*network)[a + offset])
                                 .arg((*serial)[a + offset])));
    }
    // Byte 11 is only checked for bit 2, the one part of it the packet carries.
    if (kind == RecordKind::Engine || kind == RecordKind::Train)
        QCOMPARE((*network)[a + 11] & 0x04, 0x04);
    // The name's offset in the record depends on the kind: 4 for switch and route, 8 for the base,
    // 30 otherwise. Both images must read back the same string.
    const int nameAt = kind == RecordKind::Switch || kind == RecordKind::Route ? 4 : kind == RecordKind::Base ? 8 : 30;
    QCOMPARE(RecordMap::ReadString(*network, a + nameAt), RecordMap::ReadString(*serial, a + nameAt));
}

// Stored bytes 30 to 61 are a length byte followed by 31 characters. A 32- or 33-character name is
// cut to 31, so byte 62 is never reached. A field of all 0xFF, or an empty field sent as 33 zero
// bytes, leaves the whole stored block at 0xFF.
void TestPdiRecords::nameOnLoad_data()
{
    QTest::addColumn<QByteArray>("field"); // the 33 bytes as received
    QTest::addColumn<QByteArray>("stored"); // record bytes 30..61
    const QByteArray erased(32, char(0xFF));
    QTest::newRow("short name, zeros after") << QByteArray("ABC") << (QByteArray("\x03" "ABC") + QByteArray(28, '\0'));
    QTest::newRow("31 characters fill the field") << QByteArray(31, 'Q') << (QByteArray(1, char(31)) + QByteArray(31, 'Q'));
    // The field holds 31 characters; a longer name must not run into the
    // road number's length byte.
    QTest::newRow("32 characters") << QByteArray(32, 'R') << (QByteArray(1, char(31)) + QByteArray(31, 'R'));
    QTest::newRow("33 characters") << QByteArray(33, 'S') << (QByteArray(1, char(31)) + QByteArray(31, 'S'));
    QTest::newRow("erased field") << QByteArray(33, char(0xFF)) << erased;
    QTest::newRow("empty field") << QByteArray() << erased;
}

void TestPdiRecords::nameOnLoad()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, stored);
    // The answer is built with an empty name, and the 33-byte name field at packet offsets 11 to
    // 43 is then overwritten with the row's bytes, padded with zeros.
    QByteArray answer = Answer(RecordKind::Engine, 2, QByteArray(), "0001");
    for (int i = 0; i < 33; ++i)
        answer[11 + i] = i < field.size() ? field[i] : '\0';
    auto image = ErasedImage();
    PdiRecordCodec codec;
    Load(codec, *image, RecordKind::Engine, 2, answer);
    const int a = Addr(RecordKind::Engine, 2);
    QCOMPARE(Span(*image, a + 30, 32), stored);
    QCOMPARE((*image)[a + 62], uint8_t(4)); // the road number's length byte untouched by the name
}

// Stored bytes 62 to 66 are length 4 plus four characters. One digit is padded with leading zeros
// ("7" becomes "0007"), and five characters keep the last four ("12345" becomes "2345"). Erased
// and empty fields leave all five bytes at 0xFF.
void TestPdiRecords::roadNumberOnLoad_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("stored"); // record bytes 62..66
    QTest::newRow("one digit") << QByteArray("7") << QByteArray("\x04" "0007");
    QTest::newRow("four digits") << QByteArray("3751") << QByteArray("\x04" "3751");
    QTest::newRow("five characters keep the last four") << QByteArray("12345") << QByteArray("\x04" "2345");
    QTest::newRow("erased") << QByteArray(5, char(0xFF)) << QByteArray(5, char(0xFF));
    QTest::newRow("empty") << QByteArray() << QByteArray(5, char(0xFF));
}

void TestPdiRecords::roadNumberOnLoad()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, stored);
    // An accessory's road field sits at packet offsets 42 to 46, and the loop overwrites all five.
    QByteArray answer = Answer(RecordKind::Acc, 6, "SIGNAL", QByteArray());
    for (int i = 0; i < 5; ++i)
        answer[42 + i] = i < field.size() ? field[i] : '\0';
    auto image = ErasedImage();
    PdiRecordCodec codec;
    Load(codec, *image, RecordKind::Acc, 6, answer);
    QCOMPARE(Span(*image, Addr(RecordKind::Acc, 6) + 62, 5), stored);
}

// Packet byte 53 loads into record byte 89, and 92 becomes one above it. For example, 0x10 gives
// 0x11, while 0xFF and 0 stay as they are. Packet byte 54 (0x20) loads into 91, and 94 becomes
// 0x21.
void TestPdiRecords::iconRule_data()
{
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("derived");
    QTest::newRow("0x10") << 0x10 << 0x11;
    QTest::newRow("0xFF stays") << 0xFF << 0xFF;
    QTest::newRow("0 stays") << 0 << 0;
}

void TestPdiRecords::iconRule()
{
    QFETCH(int, icon);
    QFETCH(int, derived);
    QByteArray answer = Answer(RecordKind::Engine, 1, "X", "0001");
    answer[53] = char(icon);
    answer[54] = char(0x20);
    auto image = ErasedImage();
    const int a = Addr(RecordKind::Engine, 1);
    (*image)[a + 80] = 0x33; // an icon byte the packet does not carry
    PdiRecordCodec codec;
    Load(codec, *image, RecordKind::Engine, 1, answer);
    QCOMPARE(int((*image)[a + 89]), icon);
    QCOMPARE(int((*image)[a + 92]), derived);
    QCOMPARE(int((*image)[a + 91]), 0x20);
    QCOMPARE(int((*image)[a + 94]), 0x21);
    // Byte 80 is not in the packet, so the load must leave it at the 0x33 set beforehand.
    QCOMPARE(int((*image)[a + 80]), 0x33);
    // Byte 104 must equal the check byte recomputed from the record as loaded.
    QCOMPARE((*image)[a + 104], RecordMap::IconCheckByte(*image, a));
}

// An erased name (length 255) goes out as 33 zero bytes. A road length of 5, more than the four
// characters the record holds, goes out as five zeros.
void TestPdiRecords::textsOnSave()
{
    auto image = ErasedImage();
    const int e = Addr(RecordKind::Engine, 3);
    (*image)[e + 30] = 255; // erased name
    (*image)[e + 62] = 5;   // a road number length the field has no room for
    PdiRecordCodec codec;
    const QByteArray set = Save(codec, *image, RecordKind::Engine, 3);
    QCOMPARE(set.size(), 69);
    QCOMPARE(set.mid(11, 33), QByteArray(33, '\0'));
    QCOMPARE(set.mid(44, 5), QByteArray(5, '\0'));

    // For the base, the name "YARD" at record offset 8 goes to packet bytes 10 to 42. The packet
    // is 43 bytes long, with low mask byte 0x0C.
    const int b = Addr(RecordKind::Base, 0);
    (*image)[b + 8] = 4;
    for (int i = 0; i < 4; ++i)
        (*image)[b + 9 + i] = uint8_t("YARD"[i]);
    const QByteArray base = Save(codec, *image, RecordKind::Base, 0);
    QCOMPARE(base.size(), 43);
    QCOMPARE(base.mid(10, 33), QByteArray("YARD") + QByteArray(29, '\0'));
    QCOMPARE(uint8_t(base[5]), uint8_t(0x0C));
}

// 0x1C is binary 11100. Its low three bits (4) go to packet byte 57 and the rest shifted down by
// three (3) to byte 58. Loading the packet back, after clearing byte 12, must rebuild 0x1C.
void TestPdiRecords::byte12TravelsInTwoParts()
{
    auto image = ErasedImage();
    const int a = Addr(RecordKind::Train, 8);
    (*image)[a + 12] = 0x1C;
    PdiRecordCodec codec;
    QByteArray set = Save(codec, *image, RecordKind::Train, 8);
    QCOMPARE(int(set[57]), 4);
    QCOMPARE(int(set[58]), 3);
    // Turns the saved packet into an answer form so that ParseAnswer takes it.
    set[2] = 0x02;
    (*image)[a + 12] = 0;
    Load(codec, *image, RecordKind::Train, 8, set);
    QCOMPARE(int((*image)[a + 12]), 0x1C);
}

// The switch's second text is stored with its received length. "AB1CD" is stored as length 5. "7"
// is stored as length 1 followed by the four zeros Answer padded the field with.
void TestPdiRecords::switchSecondTextAsReceived()
{
    auto image = ErasedImage();
    PdiRecordCodec codec;
    Load(codec, *image, RecordKind::Switch, 2, Answer(RecordKind::Switch, 2, "WEST", "AB1CD"));
    const int a = Addr(RecordKind::Switch, 2);
    QCOMPARE(Span(*image, a + 36, 6), QByteArray("\x05" "AB1CD"));
    Load(codec, *image, RecordKind::Switch, 2, Answer(RecordKind::Switch, 2, "WEST", "7"));
    QCOMPARE(Span(*image, a + 36, 6), QByteArray("\x01" "7\0\0\0\0", 6));
    // A switch's own second text goes out from its record.
    (*image)[a + 36] = 2;
    (*image)[a + 37] = 'Z';
    (*image)[a + 38] = '9';
    QCOMPARE(Save(codec, *image, RecordKind::Switch, 2).mid(42, 5), QByteArray("Z9\0\0\0", 5));
}

// A route load must leave record bytes 36 to 95 exactly as they were.
void TestPdiRecords::routeLoadLeavesItsMiddleAlone()
{
    auto image = ErasedImage();
    const int a = Addr(RecordKind::Route, 1);
    for (int i = 36; i <= 95; ++i)
        (*image)[a + i] = uint8_t(i);
    PdiRecordCodec codec;
    Load(codec, *image, RecordKind::Route, 1, Answer(RecordKind::Route, 1, "LOOP", "XYZ"));
    for (int i = 36; i <= 95; ++i)
        QCOMPARE(int((*image)[a + i]), i);
}

// Bytes 7 and 8 are kept per record. Saving route 4 after loading route 5 still sends 0x44 0x45
// and route 4's own second text. Route 6, never loaded, gets zeros, and so does switch 4, a
// different kind with the same number.
void TestPdiRecords::switchAndRouteBytesPerRecord()
{
    auto image = ErasedImage();
    PdiRecordCodec codec;
    QByteArray a4 = Answer(RecordKind::Route, 4, "FOUR", "R4");
    a4[7] = char(0x44);
    a4[8] = char(0x45);
    QByteArray a5 = Answer(RecordKind::Route, 5, "FIVE", "R5");
    a5[7] = char(0x55);
    a5[8] = char(0x56);
    Load(codec, *image, RecordKind::Route, 4, a4);
    Load(codec, *image, RecordKind::Route, 5, a5);
    // Each record gets back what its own get brought, whatever came last.
    const QByteArray s4 = Save(codec, *image, RecordKind::Route, 4);
    QCOMPARE(s4.mid(7, 2), QByteArray("\x44\x45"));
    QCOMPARE(s4.mid(42, 5), a4.mid(42, 5));
    QCOMPARE(Save(codec, *image, RecordKind::Route, 5).mid(7, 2), QByteArray("\x55\x56"));
    // A record never read sends zeros, not the last transfer's values.
    const QByteArray s6 = Save(codec, *image, RecordKind::Route, 6);
    QCOMPARE(s6.mid(7, 2), QByteArray(2, '\0'));
    QCOMPARE(s6.mid(42, 5), QByteArray(5, '\0'));
    QCOMPARE(Save(codec, *image, RecordKind::Switch, 4).mid(7, 2), QByteArray(2, '\0'));
}

// The check is false right after a load, and true once byte 94 is moved 5 away from the value the
// load gave it. For kind 3 it is false even then.
void TestPdiRecords::keyIconsOutOfReach()
{
    auto image = ErasedImage();
    PdiRecordCodec codec;
    Load(codec, *image, RecordKind::Engine, 0, Answer(RecordKind::Engine, 0, "A", "0001"));
    QVERIFY(!PdiRecordCodec::KeyIconsOutOfReach(*image, 0, 1));
    const int a = Addr(RecordKind::Engine, 0);
    (*image)[a + 94] = uint8_t((*image)[a + 94] + 5);
    QVERIFY(PdiRecordCodec::KeyIconsOutOfReach(*image, 0, 1));
    QVERIFY(!PdiRecordCodec::KeyIconsOutOfReach(*image, 0, 3)); // accessories have no icons
}

// An answer cut to 101 bytes is rejected and leaves the record's name as it was; the full answer
// is accepted. Kind number 7 is rejected even with a full answer.
void TestPdiRecords::shortAnswerRejected()
{
    PdiRecordCodec codec;
    codec.record().name = "KEEP";
    const QByteArray answer = Answer(RecordKind::Train, 1, "NEW", "0001");
    QVERIFY(!codec.ParseAnswer(2, answer.left(101)));
    QCOMPARE(codec.record().name, QByteArray("KEEP"));
    QVERIFY(codec.ParseAnswer(2, answer));
    QCOMPARE(codec.record().name, QByteArray("NEW"));
    QVERIFY(!codec.ParseAnswer(7, answer));
}

QTEST_GUILESS_MAIN(TestPdiRecords)
#include "tst_pdirecords.moc"
