// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated Wi-Fi module against the devices' contract, in-process on the
// virtual clock: requests are framed by hand (ModuleLine.h), answers taken
// apart by hand and checked byte by byte.

#include "ModuleLine.h"
#include "ModuleRecords.h"
#include "PdiWire.h"

#include <QRandomGenerator>
#include <QTest>

using basesim::BaseModel;
using basesim::ModuleRecords;
using basesim::NetModule;

namespace {

// Database image addresses. Engine records start at EngineArea, and engine 1 sits 256 bytes in, as
// recordAnswersCarryTheRecord uses. BaseRecord is the address the memory tests read back.
constexpr int EngineArea = 0x11E00;
constexpr int TrainArea = 0x0B600;
constexpr int AccArea = 0x01A00;
constexpr int RouteArea = 0x08200;
constexpr int BaseRecord = 0x18600;

// Image address of a record of the kind the command selects: the kind's area plus number times its
// stride. recordSetsChangeOnlyTheirFields uses it to turn database changes back into offsets
// inside the record.
int RecordAddress(int command, int number)
{
    const basesim::RecordForm *form = ModuleRecords::Form(uint8_t(command));
    return form->area + form->stride * number;
}

// Bytes per record of the command's kind; it bounds the slice compared between database and
// working memory.
int Stride(int command)
{
    return ModuleRecords::Form(uint8_t(command))->stride;
}

// Reads from the base's working memory rather than its database, so a test can see whether a
// change is in use yet.
QByteArray Ram(const BaseModel &base, int imageAddress, int length)
{
    return base.liveRecord(imageAddress, length);
}

// Reads a byte as unsigned, so 0xFF compares as 255 and not as the -1 a signed char would give.
uint8_t U8(const QByteArray &bytes, int i)
{
    return uint8_t(bytes[i]);
}

} // namespace

// Drives a NetModule through ModuleLine. Each test sends hand-framed text, advances the virtual
// clock so answers can leave, then checks bodies, status bytes and both memories of the base. A
// slot ending in _data supplies the rows for the test of the same name.
class TestNetModule : public QObject {
    Q_OBJECT

private slots:
    void framesOnTheWire_data();
    void framesOnTheWire();
    void receiverRules_data();
    void receiverRules();
    void answersLeaveOnlyFromTheClock();
    void keepAliveEverySecondWhileConnected();
    void memoryReadsAndWrites();
    void badMemoryRequestsAreRefused_data();
    void badMemoryRequestsAreRefused();
    void recordAnswersCarryTheRecord();
    void unchangedRecordSentBackIsSameData_data();
    void unchangedRecordSentBackIsSameData();
    void recordSetsChangeOnlyTheirFields_data();
    void recordSetsChangeOnlyTheirFields();
    void badRecordRequestsAreRefused_data();
    void badRecordRequestsAreRefused();
    void answerFaultsSpoilTheNextAnswers_data();
    void answerFaultsSpoilTheNextAnswers();
    void packagingFaultsKeepTheStreamReadable_data();
    void packagingFaultsKeepTheStreamReadable();
    void muteSaysNothingButStillActs();
    void cutClosesTheConnectionMidOperation();
    void newClientReplacesTheOld();
    void garbageNeverWritesAndTheReaderRecovers();
};

// The frame rules' own examples, and the three checksum escapes.
void TestNetModule::framesOnTheWire_data()
{
    // Each row pairs a request body with its exact wire text: D1, the body in upper-case hex with
    // any D1, DE or DF byte preceded by a DE, a checksum byte, then DF. The checksum makes the
    // bytes between D1 and DF sum to zero mod 256. For example, 0x37 + 0xC9 = 0x100.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("ping") << NetBytes({0x37}) << QByteArray("D137C9DF");
    QTest::newRow("keep-alive") << NetBytes({0x29}) << QByteArray("D129D7DF");
    // The escape byte counts in the sum: 0x26 + 0xDE + 0xDF + 0x1D = 0x200, which is zero mod 256.
    QTest::newRow("body 0xDF escaped, escape summed") << NetBytes({0x26, 0xDF}) << QByteArray("D126DEDF1DDF");
    QTest::newRow("body 0xD1 escaped") << NetBytes({0x20, 0xD1}) << QByteArray("D120DED131DF");
    QTest::newRow("body 0xDE escaped") << NetBytes({0xDE}) << QByteArray("D1DEDE44DF");
    // A checksum that would itself be D1, DE or DF goes out as DE plus a byte that still brings
    // the sum to zero. For example, 0x22 + 0xDE + 0x00 = 0x100 and 0x2F + 0xDE + 0xF3 = 0x200.
    QTest::newRow("checksum 0xDE -> DE 00") << NetBytes({0x22}) << QByteArray("D122DE00DF");
    QTest::newRow("checksum 0xD1 -> DE F3") << NetBytes({0x2F}) << QByteArray("D12FDEF3DF");
    QTest::newRow("checksum 0xDF -> DE 01") << NetBytes({0x21}) << QByteArray("D121DE01DF");
    // 0x80 + 0x80 = 0x100, so the checksum is 0 and needs no escape.
    QTest::newRow("checksum 0") << NetBytes({0x80, 0x80}) << QByteArray("D1808000DF");
}

void TestNetModule::framesOnTheWire()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, text);
    QCOMPARE(basesim::pdi::FrameText(body), text);
    QCOMPARE(PdiText(body), text); // the tests' own framing agrees

    // And the module's reader gets the body back from any split, lower case
    // included.
    for (const QByteArray &variant : {text, text.toLower()}) {
        // Fresh readers for each variant, so no half byte or open frame carries over from the
        // upper-case pass.
        basesim::pdi::HexReader hex;
        basesim::pdi::FrameReader frames;
        QList<QByteArray> got;
        frames.onFrame = [&](const QByteArray &b) { got.append(b); };
        // One character per feed. The hex reader must hold the first digit of each pair and pass a
        // byte on only when the pair completes. holdsHalfByte being false afterwards shows the
        // even-length text left no digit over.
        for (char c : variant)
            frames.feed(hex.feed(QByteArray(1, c)));
        QCOMPARE(got, QList<QByteArray>{body});
        QVERIFY(!hex.holdsHalfByte());
    }
}

// What the module makes of the text it receives: only good frames are
// requests, and it finds its feet again after damage.
void TestNetModule::receiverRules_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("pingsHeard");
    QTest::addColumn<int>("badFrames");
    // Rows give the text, the pings the module should count as requests, and the frames it should
    // count as bad.
    const QByteArray ping = PdiText(Ping());
    QTest::newRow("one arrival, two frames") << ping + ping << 2 << 0;
    // A DE outside any frame swallows the next byte, here the first ping's D1. The rest of that
    // ping is noise, so only the second ping counts.
    QTest::newRow("escape outside a frame eats the start byte") << QByteArray("DE") + ping + ping << 1 << 0;
    QTest::newRow("escaped D1 outside does not open a frame") << QByteArray("DED137") + ping << 1 << 0;
    // Dropping the last two characters removes the DF, so the second ping's D1 arrives inside a
    // still-open frame. The damaged frame counts as bad and the second ping is still heard.
    QTest::newRow("lost end byte") << ping.left(ping.size() - 2) + ping << 1 << 1;
    // C8 instead of C9 leaves the sum at 0xFF, not zero.
    QTest::newRow("bad checksum") << QByteArray("D137C8DF") + ping << 1 << 1;
    QTest::newRow("noise between frames") << QByteArray("0042FF") + ping + QByteArray("\r\n") + ping << 2 << 0;
    // 2100 hex digits are 1050 body bytes, past the 1024 limit the row names. The frame counts as
    // bad, and the reader is ready for the ping that follows.
    QTest::newRow("frame longer than 1024 bytes")
        << QByteArray("D1") + QByteArray(2100, '0') + QByteArray("00DF") + ping << 1 << 1;
}

void TestNetModule::receiverRules()
{
    QFETCH(QByteArray, text);
    QFETCH(int, pingsHeard);
    QFETCH(int, badFrames);
    ModuleLine line;
    line.module.receive(text.left(7)); // a split inside a hex pair on the way
    line.module.receive(text.mid(7));
    // Answers leave only on the clock, so time is advanced before counting. Each ping heard is
    // answered with the same body, which is what the last line counts.
    line.clock.advance(100);
    QCOMPARE(line.module.requestsOf(0x37), pingsHeard);
    QCOMPARE(line.module.badFramesReceived(), badFrames);
    QCOMPARE(Parse(line.takeText()).bodies.count(Ping()), pingsHeard);
}

void TestNetModule::answersLeaveOnlyFromTheClock()
{
    ModuleLine line;
    line.module.receive(PdiText(MemRead(2, 0)));
    QVERIFY2(line.segments.isEmpty(), "nothing may leave inside receive()");
    // With the default response delay, one millisecond of clock is enough here for the read's
    // answer to go out.
    line.clock.advance(1);
    QCOMPARE(Parse(line.takeText()).bodies.size(), 1);

    // flush() sends what waits without moving time.
    line.module.setResponseDelayMs(500);
    line.module.receive(PdiText(Ping()));
    const int64_t before = line.clock.nowMs();
    line.module.flush();
    QCOMPARE(line.clock.nowMs(), before);
    QCOMPARE(line.takeText(), QByteArray("D137C9DF"));
}

void TestNetModule::keepAliveEverySecondWhileConnected()
{
    ModuleLine line;
    QList<int64_t> times;
    // Every transmission must be exactly the keep-alive frame D129D7DF, body 0x29; its send time
    // is recorded.
    line.module.transmit = [&](const QByteArray &text) {
        QCOMPARE(text, QByteArray("D129D7DF"));
        times.append(line.clock.nowMs());
    };
    // With no requests, 3500 ms bring keep-alives at 1000, 2000 and 3000, counted from time 0.
    line.clock.advance(3500);
    QCOMPARE(times, (QList<int64_t>{1000, 2000, 3000}));

    // While disconnected, the module sends nothing and takes no incoming text as a request.
    line.module.disconnectClient();
    line.clock.advance(3000);
    QCOMPARE(times.size(), 3);
    line.module.receive(PdiText(Ping())); // nobody is connected: nothing heard
    line.clock.advance(100);
    QCOMPARE(line.module.requestsOf(0x37), 0);

    line.module.connectClient();
    // An interval of 0 stops keep-alives. 250 ms then gives four in the next 1000 ms, taking the
    // count from 3 to 7.
    line.module.setKeepAliveMs(0);
    line.clock.advance(5000);
    QCOMPARE(times.size(), 3);
    line.module.setKeepAliveMs(250);
    line.clock.advance(1000);
    QCOMPARE(times.size(), 7);
}

void TestNetModule::memoryReadsAndWrites()
{
    ModuleLine line;
    const QByteArray sample = basesim::SampleDatabase::Build();

    // A read answer is an 11-byte header and then the data. The header holds 0x26, 0, operation
    // 0x02, status 0, a 7, the address little-endian in four bytes (0x18600 as 00 86 01 00), the
    // area and the count, so 11 + 64 = 75.
    const QByteArray read = line.ask(MemRead(2, BaseRecord));
    QCOMPARE(read.size(), 75);
    QCOMPARE(read.left(11), NetBytes({0x26, 0, 0x02, 0, 7, 0x00, 0x86, 0x01, 0x00, 2, 64}));
    QCOMPARE(read.mid(11), sample.mid(BaseRecord, 64));

    // Area 2 is the database memory: written there, in use after a power cycle.
    const QByteArray data = QByteArray(64, char(0x5A));
    // The write answer repeats the header with operation 0x82 and carries no data; 0x1FFC0 appears
    // as C0 FF 01 00.
    const QByteArray wrote = line.ask(MemWrite(2, 0x1FFC0, data));
    QCOMPARE(wrote, NetBytes({0x26, 0, 0x82, 0, 7, 0xC0, 0xFF, 0x01, 0x00, 2, 64}));
    QCOMPARE(line.base.database().mid(0x1FFC0, 64), data);
    QCOMPARE(line.ask(MemRead(2, 0x1FFC0)).mid(11), data);
    const QByteArray engine = QByteArray(64, char(0x11));
    // A write into the engine records answers status 0, but working memory keeps the sample bytes
    // until powerCycle() brings the new database bytes into use.
    QCOMPARE(U8(line.ask(MemWrite(2, EngineArea, engine)), 3), 0);
    QCOMPARE(Ram(line.base, EngineArea, 64), sample.mid(EngineArea, 64));
    line.base.powerCycle();
    QCOMPARE(Ram(line.base, EngineArea, 64), engine);

    // Area 3 is the memory module.
    const QByteArray block = QByteArray("MODULE").leftJustified(32, '.');
    // An area 3 write lands in moduleMemory only; the same offset in the database stays as the
    // sample.
    QCOMPARE(U8(line.ask(MemWrite(3, 0x40, block)), 3), 0);
    QCOMPARE(line.base.moduleMemory().mid(0x40, 32), block);
    QCOMPARE(line.ask(MemRead(3, 0x40)).mid(11, 32), block);
    QCOMPARE(line.base.database().mid(0x40, 32), sample.mid(0x40, 32));
}

void TestNetModule::badMemoryRequestsAreRefused_data()
{
    // Each row gives a request, whether the base has no memory module, and the status expected
    // back. Malformed or out-of-range requests get 3, and area 3 with no module present gets 4.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("noModule");
    QTest::addColumn<int>("status");
    const QByteArray block(64, char(0x33));
    QTest::newRow("unknown area") << MemRead(5, 0) << false << 3;
    // A 64-byte read from 0x1FFC0 is accepted in memoryReadsAndWrites, so starting one byte later
    // runs past the end. A 64-byte write from 0x1FFF0 does the same.
    QTest::newRow("read past the end") << MemRead(2, 0x1FFC1) << false << 3;
    QTest::newRow("write past the end") << MemWrite(2, 0x1FFF0, block) << false << 3;
    QTest::newRow("address above 16 MiB") << MemWrite(2, 0x01000000, block) << false << 3;
    // MemRead's third argument sets the count; a count of zero is refused.
    QTest::newRow("count 0") << MemRead(2, 0, 0) << false << 3;
    QTest::newRow("read with trailing bytes") << MemRead(2, 0) + "xx" << false << 3;
    QTest::newRow("write shorter than its count") << MemWrite(2, 0, block).chopped(1) << false << 3;
    // Byte 4, the 7 found in every accepted request, is changed to 6.
    QByteArray header = MemWrite(2, 0, block);
    header[4] = 6;
    QTest::newRow("byte 4 not 7") << header << false << 3;
    // Byte 2 carries the operation; 0x42 is not one the module accepts.
    QByteArray op = MemWrite(2, 0, block);
    op[2] = 0x42;
    QTest::newRow("unknown operation") << op << false << 3;
    QTest::newRow("short header") << NetBytes({0x26, 0, 0x02, 0}) << false << 3;
    QTest::newRow("module write, no module") << MemWrite(3, 0, block) << true << 4;
    QTest::newRow("module read, no module") << MemRead(3, 0) << true << 4;
}

void TestNetModule::badMemoryRequestsAreRefused()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, noModule);
    QFETCH(int, status);
    ModuleLine line;
    // noModule is set before the request, so the base has nothing behind area 3.
    line.base.faults().noModule = noModule;
    const QByteArray nvm = line.base.database();
    const QByteArray module = line.base.moduleMemory();
    const QByteArray answer = line.ask(request);
    QCOMPARE(answer.size(), 11); // the header, never data
    QCOMPARE(U8(answer, 0), 0x26);
    QCOMPARE(int(U8(answer, 3)), status);
    // A refused request changes neither memory.
    QCOMPARE(line.base.database(), nvm);
    QCOMPARE(line.base.moduleMemory(), module);
}

void TestNetModule::recordAnswersCarryTheRecord()
{
    ModuleLine line;
    // Give engine 1 the bytes that travel in odd forms.
    QByteArray db = basesim::SampleDatabase::Build();
    const int e1 = EngineArea + 256;
    db[e1 + 11] = char(0x04 | 0x01); // auxiliary bit
    db[e1 + 12] = char(0x1C);        // low part 4, high part 3
    db[e1 + 13] = char(0x13);
    db[e1 + 14] = char(0x14);
    db[e1 + 7] = char(0x77);
    line.base.setDatabase(db);

    // The engine answer is 69 bytes. It begins with the command and number echoed, 0x02, status 0,
    // a 0 and the kind's bytes FC 03, then fields taken from the record in a different order and
    // form.
    const QByteArray e = line.ask(RecordGet(0x20, 1));
    QCOMPARE(e.size(), 69);
    QCOMPARE(e.left(7), NetBytes({0x20, 1, 0x02, 0, 0, 0xFC, 0x03}));
    QCOMPARE(e.mid(7, 4), NetBytes({3, 0, 7, 100})); // aux word, next, previous
    QCOMPARE(e.mid(11, 33), QByteArray("ASHFORD FREIGHT GP9").leftJustified(33, '\0'));
    QCOMPARE(e.mid(44, 5), QByteArray("0716").leftJustified(5, '\0'));
    QCOMPARE(e.mid(49, 6), NetBytes({0, 2, 1, 0, 29, 2})); // types, class, keys 9 and 11
    QCOMPARE(U8(e, 56), 0x77);
    // Record byte 12, 0x1C, splits into its low three bits, 4, and the bits above them, 3: 0x1C =
    // 4 + 3 * 8.
    QCOMPARE(e.mid(57, 2), NetBytes({4, 3}));
    QCOMPARE(e.mid(61, 2), NetBytes({0x13, 0x14}));

    // An erased engine: texts come out erased.
    const QByteArray erased = line.ask(RecordGet(0x20, 50));
    QCOMPARE(erased.mid(11, 33), QByteArray(33, char(0xFF)));
    QCOMPARE(erased.mid(44, 5), QByteArray(5, char(0xFF)));

    const QByteArray t = line.ask(RecordGet(0x21, 3));
    QCOMPARE(t.size(), 102);
    QCOMPARE(t.mid(11, 10), QByteArray("COAL DRAG\0", 10));
    QCOMPARE(t.mid(70, 6), NetBytes({0x00, 7, 0x10, 1, 0x14, 7}));
    QCOMPARE(t.mid(76, 26), QByteArray(26, char(0xFF)));

    const QByteArray a = line.ask(RecordGet(0x22, 5));
    QCOMPARE(a.size(), 47);
    QCOMPARE(a.mid(9, 12), QByteArray("WATER TOWER\0", 12));
    QCOMPARE(a.mid(42, 5), QByteArray(5, '\0')); // empty (length 0), not erased

    const QByteArray s = line.ask(RecordGet(0x25, 10));
    QCOMPARE(s.size(), 47);
    QCOMPARE(s.left(7), NetBytes({0x25, 10, 0x02, 0, 0, 0x04, 0x00}));
    QCOMPARE(s.mid(9, 14), QByteArray("INDUSTRY SPUR\0", 14));
    // Switch 10's second text is three characters, zero-padded to five.
    QCOMPARE(s.mid(42, 5), QByteArray("D10\0\0", 5));

    const QByteArray r = line.ask(RecordGet(0x24, 2));
    QCOMPARE(r.size(), 79);
    QCOMPARE(r.mid(9, 12), QByteArray("TO INDUSTRY\0", 12));
    QCOMPARE(r.mid(42, 5), QByteArray(5, '\0'));
    QCOMPARE(r.mid(47, 8), NetBytes({3, 0, 2, 4, 1, 10, 0xFF, 0xFF}));

    const QByteArray b = line.ask(RecordGet(0x23, 0));
    QCOMPARE(b.size(), 43);
    // Only base record 0 exists; asking for record 1 is refused in badRecordRequestsAreRefused.
    QCOMPARE(b.mid(5, 5), NetBytes({0x0C, 0x00, 1, 6, 3}));
    QCOMPARE(b.mid(10, 17), QByteArray("RIVERBEND LAYOUT\0", 17));
}

void TestNetModule::unchangedRecordSentBackIsSameData_data()
{
    // Rows include erased records, a list head and empty texts, all of which must survive a round
    // trip unchanged.
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("number");
    QTest::newRow("engine") << 0x20 << 4;
    QTest::newRow("erased engine") << 0x20 << 50;
    QTest::newRow("engine list head") << 0x20 << 100;
    QTest::newRow("train") << 0x21 << 0;
    QTest::newRow("accessory, empty road number") << 0x22 << 5;
    QTest::newRow("erased accessory") << 0x22 << 60;
    QTest::newRow("base") << 0x23 << 0;
    QTest::newRow("route") << 0x24 << 0;
    QTest::newRow("switch, empty second text") << 0x25 << 4;
    QTest::newRow("switch") << 0x25 << 2;
}

// A record sent back exactly as it was read changes nothing in either
// memory, and the module says so.
void TestNetModule::unchangedRecordSentBackIsSameData()
{
    QFETCH(int, command);
    QFETCH(int, number);
    ModuleLine line;
    const QByteArray nvm = line.base.database();
    const QByteArray ram = line.base.workingMemory();
    const QByteArray answer = line.ask(RecordGet(command, number));
    QVERIFY(!answer.isEmpty());
    // SetFromAnswer turns a get answer into a set request. Sending it back unchanged must be
    // reported as StatusSame, with neither memory changed.
    const QByteArray reply = line.ask(SetFromAnswer(answer));
    QCOMPARE(reply.size(), 7);
    // A set reply is 7 bytes: the command, the number, 0xCA, the status at byte 3, and more bytes
    // after it.
    QCOMPARE(reply.left(3), NetBytes({command, number, 0xCA}));
    QCOMPARE(int(U8(reply, 3)), int(NetModule::StatusSame));
    QCOMPARE(line.base.database(), nvm);
    QCOMPARE(line.base.workingMemory(), ram);
}

void TestNetModule::recordSetsChangeOnlyTheirFields_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("at");           // packet position to patch
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<QList<int>>("expect"); // record offset, new value, ...

    // Pads or cuts a text to its packet field width with zeros. In the engine name row, 19
    // characters shrink to 11: record offset 30 holds the length (19 to 11) and the text starts at
    // 31. So 'G', 'P', '9' land at 39 to 41, and 42 to 49 become 0xFF.
    auto text = [](const char *s, int field) { return QByteArray(s).leftJustified(field, '\0', true); };
    // Engine 1: name 19 characters, icons 29/2 (keys 12/14 hold 30/3), check byte.
    QTest::newRow("engine name")
        << 0x20 << 1 << 11 << text("ASHFORD GP9", 33)
        << QList<int>{30, 11, 39, 'G', 40, 'P', 41, '9', 42, 0xFF, 43, 0xFF, 44, 0xFF, 45, 0xFF, 46, 0xFF,
                      47, 0xFF, 48, 0xFF, 49, 0xFF};
    // Emptying engine 12's name sets its length at offset 30 to 0 and turns its text bytes from 31
    // on into 0xFF.
    QTest::newRow("engine name emptied")
        << 0x20 << 12 << 11 << QByteArray(33, '\0')
        << QList<int>{30, 0, 31, 0xFF, 32, 0xFF, 33, 0xFF, 34, 0xFF, 35, 0xFF, 36, 0xFF, 37, 0xFF, 38, 0xFF,
                      39, 0xFF, 40, 0xFF, 41, 0xFF, 42, 0xFF, 43, 0xFF, 44, 0xFF, 45, 0xFF, 46, 0xFF, 47, 0xFF,
                      48, 0xFF};
    // Only the last digit differs, so only record offset 66 changes.
    QTest::newRow("engine road number") << 0x20 << 1 << 44 << text("0717", 5) << QList<int>{66, '7'};
    // Key 9's icon also sets key 12 (value + 1) and the icon check byte:
    // old sum of 75..103 has 29 + 30 at 89/92; new 0x10 + 0x11.
    QTest::newRow("engine icon key 9")
        << 0x20 << 1 << 53 << NetBytes({0x10}) << QList<int>{89, 0x10, 92, 0x11, 104, -1};
    // No icon (0xFF) for key 11 is written to both 91 and 94, and the check byte at 104 is
    // recomputed.
    QTest::newRow("engine icon key 11 none")
        << 0x20 << 1 << 54 << NetBytes({0xFF}) << QList<int>{91, 0xFF, 94, 0xFF, 104, -1};
    // The parts go back as 4 | 3 << 3 = 0x1C into record byte 12.
    QTest::newRow("engine byte 12 from its parts") << 0x20 << 1 << 57 << NetBytes({4, 3}) << QList<int>{12, 0x1C};
    QTest::newRow("engine auxiliary word sets bit 2") << 0x20 << 1 << 7 << NetBytes({3, 0}) << QList<int>{11, 0x04};
    // A single answer byte is stored twice, in record bytes 7 and 8.
    QTest::newRow("engine byte 56 is bytes 7 and 8") << 0x20 << 1 << 56 << NetBytes({9}) << QList<int>{7, 9, 8, 9};
    QTest::newRow("engine bytes 13 and 14") << 0x20 << 1 << 61 << NetBytes({1, 2}) << QList<int>{13, 1, 14, 2};
    // Answer bytes 9 and 10 land in record bytes 1 and 0, in that order.
    QTest::newRow("engine links") << 0x20 << 1 << 9 << NetBytes({12, 4}) << QList<int>{1, 12, 0, 4};
    QTest::newRow("engine plain bytes")
        << 0x20 << 1 << 63 << NetBytes({1, 2, 3, 4, 5, 6})
        << QList<int>{28, 1, 29, 2, 105, 3, 109, 4, 9, 5, 24, 6};
    QTest::newRow("train byte 108 and a unit")
        << 0x21 << 6 << 69 << NetBytes({0x42, 0x01, 2, 0x04, 9})
        << QList<int>{108, 0x42, 112, 0x04, 113, 9};
    QTest::newRow("accessory links") << 0x22 << 1 << 7 << NetBytes({2, 0}) << QList<int>{1, 2, 0, 0};
    // The accessory road number's length, 4, goes to record offset 62, and its digits follow from
    // 63.
    QTest::newRow("accessory road number")
        << 0x22 << 5 << 42 << text("0033", 5) << QList<int>{62, 4, 63, '0', 64, '0', 65, '3', 66, '3'};
    QTest::newRow("base throw rate") << 0x23 << 0 << 9 << NetBytes({9}) << QList<int>{6, 9};
    QTest::newRow("base name") << 0x23 << 0 << 10 << text("RIVERBEND LAYOUX", 33) << QList<int>{24, 'X'};
    QTest::newRow("route component") << 0x24 << 1 << 51 << NetBytes({3, 2}) << QList<int>{100, 3, 101, 2};
    QTest::newRow("route name") << 0x24 << 1 << 9 << text("MAINLINE EASX", 33) << QList<int>{17, 'X'};
    // Five characters fill the field with no terminator; offset 36 holds the length 5.
    QTest::newRow("switch second text, five characters")
        << 0x25 << 10 << 42 << QByteArray("XY123", 5) << QList<int>{36, 5, 37, 'X', 38, 'Y', 39, '1', 40, '2', 41, '3'};
    QTest::newRow("switch links") << 0x25 << 0 << 7 << NetBytes({4, 100}) << QList<int>{1, 4, 0, 100};
}

void TestNetModule::recordSetsChangeOnlyTheirFields()
{
    QFETCH(int, command);
    QFETCH(int, number);
    QFETCH(int, at);
    QFETCH(QByteArray, patch);
    QFETCH(QList<int>, expect);
    ModuleLine line;
    const int address = RecordAddress(command, number);
    const int stride = Stride(command);
    const QByteArray before = line.base.database();

    // The set starts as an exact copy of the current record, so any change after the patch comes
    // from the patch alone.
    QByteArray set = SetFromAnswer(line.ask(RecordGet(command, number)));
    set.replace(at, patch.size(), patch);
    const QByteArray reply = line.ask(set);
    QCOMPARE(int(U8(reply, 3)), int(NetModule::StatusOk));

    const QByteArray after = line.base.database();
    QMap<int, int> changed;
    // Each differing database byte is keyed by its offset from the record's address. A write
    // anywhere else shows up as an extra key and fails the comparison.
    for (int a = 0; a < before.size(); ++a)
        if (before[a] != after[a])
            changed[a - address] = U8(after, a);
    QMap<int, int> wanted;
    // The flat expect list becomes offset-to-value pairs.
    for (int i = 0; i + 1 < expect.size(); i += 2)
        wanted[expect[i]] = expect[i + 1];
    // When expect gives -1 for offset 104, the wanted value is the icon check computed from the
    // new record. It must differ from the old value, or the map of changes would not contain it.
    if (wanted.value(104) == -1) {
        wanted[104] = ModuleRecords::IconCheck(after.mid(address, stride));
        QVERIFY(wanted[104] != U8(before, address + 104));
    }
    QCOMPARE(changed, wanted);
    // The base uses the new record at once: working memory agrees.
    QCOMPARE(Ram(line.base, address, stride), after.mid(address, stride));
}

void TestNetModule::badRecordRequestsAreRefused_data()
{
    QTest::addColumn<QByteArray>("request");
    // A separate line gives a real engine 1 set packet for the malformed rows to alter.
    ModuleLine line;
    const QByteArray engineSet = SetFromAnswer(line.ask(RecordGet(0x20, 1)));
    QTest::newRow("engine 104") << RecordGet(0x20, 104);
    QTest::newRow("base record 1") << RecordGet(0x23, 1);
    // A get is exactly its header, so one extra byte gets it refused.
    QTest::newRow("get with a trailing byte") << RecordGet(0x22, 0) + '\0';
    QTest::newRow("unknown action") << NetBytes({0x25, 0, 0x55});
    QTest::newRow("set one byte short") << engineSet.chopped(1);
    QTest::newRow("set one byte long") << engineSet + '\0';
    QByteArray mask = engineSet;
    // Byte 5 is one of the kind's two bytes (FC 03 for engines); another value is refused.
    mask[5] = char(0xFF);
    QTest::newRow("set with another kind's mask") << mask;
    QByteArray high = engineSet;
    // Packet byte 58 is byte 12's high part. 32 shifted three bits left is 256, which no longer
    // fits in the record byte.
    high[58] = 32;
    QTest::newRow("byte 12 high part 32") << high;
    QByteArray trainAsEngine = engineSet;
    // The packet keeps its engine size and content while byte 0 names the train command.
    trainAsEngine[0] = 0x21;
    QTest::newRow("engine packet under the train command") << trainAsEngine;
}

void TestNetModule::badRecordRequestsAreRefused()
{
    QFETCH(QByteArray, request);
    ModuleLine line;
    const QByteArray nvm = line.base.database();
    const QByteArray reply = line.ask(request);
    // A refusal is a 7-byte reply that echoes the command and carries StatusBadRequest; the
    // database stays as it was.
    QCOMPARE(reply.size(), 7);
    QCOMPARE(reply[0], request[0]);
    QCOMPARE(int(U8(reply, 3)), int(NetModule::StatusBadRequest));
    QCOMPARE(line.base.database(), nvm);
}

// Each switch spoils the next answer only (N = 1) and never a ping; the
// client sees it in the text it receives.
void TestNetModule::answerFaultsSpoilTheNextAnswers_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("silent") << QStringLiteral("silent");
    QTest::newRow("failure status") << QStringLiteral("failStatus");
    QTest::newRow("same data on a set") << QStringLiteral("sameData");
    QTest::newRow("bad checksum") << QStringLiteral("badChecksum");
    QTest::newRow("lost end byte") << QStringLiteral("lostEnd");
}

void TestNetModule::answerFaultsSpoilTheNextAnswers()
{
    QFETCH(QString, fault);
    ModuleLine line;
    basesim::NetFaults &f = line.module.faults();
    const QByteArray data(64, char(0x66));
    QByteArray request = MemWrite(2, 0x100, data);
    // Most rows spoil a 64-byte write, so the database shows whether it was carried out. sameData
    // sends a base record set instead.
    if (fault == QLatin1String("silent")) {
        f.silent = 1;
    } else if (fault == QLatin1String("failStatus")) {
        f.failStatus = 1;
    } else if (fault == QLatin1String("sameData")) {
        // Changing packet byte 9, the throw rate, makes a real change. failWith = 1 makes the
        // spoiled answer carry status 1 instead of the 2 that failStatus gives alone.
        QByteArray set = SetFromAnswer(line.ask(RecordGet(0x23, 0)));
        set[9] = 8;
        request = set;
        f.failStatus = 1;
        f.failWith = 1;
    } else if (fault == QLatin1String("badChecksum")) {
        f.badChecksum = 1;
    } else {
        f.lostEnd = 1;
    }
    const QByteArray nvm = line.base.database();

    // A ping before it is not touched.
    QCOMPARE(line.ask(Ping()), Ping());

    // Drops the ping's answer text, so the parse below sees only the answer to this request.
    line.takeText();
    line.module.receive(PdiText(request));
    line.clock.advance(100);
    const QByteArray text = line.takeText();
    const Heard heard = Parse(text);
    // Tells whether the request reached the database even though its answer was spoiled.
    const bool carriedOut = line.base.database() != nvm;
    if (fault == QLatin1String("silent")) {
        QVERIFY(text.isEmpty());
        QVERIFY(!carriedOut);
    } else if (fault == QLatin1String("failStatus") || fault == QLatin1String("sameData")) {
        QCOMPARE(heard.bodies.size(), 1);
        QCOMPARE(U8(heard.bodies[0], 0), U8(request, 0));
        QCOMPARE(int(U8(heard.bodies[0], 3)), fault == QLatin1String("sameData") ? 1 : 2);
        QVERIFY(!carriedOut);
    } else if (fault == QLatin1String("badChecksum")) {
        // The frame arrives whole but fails its sum, while the write itself was done.
        QCOMPARE(heard.bodies.size(), 0);
        QCOMPARE(heard.badFrames, 1);
        QVERIFY(text.startsWith("D126") && text.endsWith("DF"));
        QVERIFY(carriedOut);
    } else {
        QVERIFY(text.startsWith("D126") && !text.endsWith("DF"));
        QCOMPARE(heard.bodies.size(), 0);
        QCOMPARE(heard.leftover.size(), 12); // eleven header bytes and the checksum
        QVERIFY(carriedOut);
    }

    // The next answer is sound again.
    const QByteArray again = line.ask(MemRead(2, 0x100));
    QCOMPARE(again.size(), 75);
    QCOMPARE(int(U8(again, 3)), 0);
}

// Packaging switches change how the text is cut, never what it says (but
// for the noise digit in front); the client still reads the answer.
void TestNetModule::packagingFaultsKeepTheStreamReadable_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("split") << QStringLiteral("split");
    QTest::newRow("join") << QStringLiteral("join");
    QTest::newRow("stray escape") << QStringLiteral("stray");
    QTest::newRow("stray digit") << QStringLiteral("digit");
}

void TestNetModule::packagingFaultsKeepTheStreamReadable()
{
    QFETCH(QString, fault);
    ModuleLine line;
    basesim::NetFaults &f = line.module.faults();
    // Exactly one packaging switch is on in each row.
    f.splitFrames = fault == QLatin1String("split");
    f.joinFrames = fault == QLatin1String("join");
    f.strayEscape = fault == QLatin1String("stray");
    f.strayDigit = fault == QLatin1String("digit");
    QList<int64_t> times;
    // Records each segment's send time as well as its text.
    line.module.transmit = [&](const QByteArray &text) {
        line.segments.append(text);
        times.append(line.clock.nowMs());
    };
    // The full read answer for 0x18600, built by hand: the header, then 64 database bytes, framed.
    const QByteArray expected = PdiText(line.base.database().mid(0x18600, 64).prepend(
        NetBytes({0x26, 0, 0x02, 0, 7, 0x00, 0x86, 0x01, 0x00, 2, 64})));
    line.module.receive(PdiText(MemRead(2, 0x18600)));
    line.clock.advance(100);

    if (fault == QLatin1String("split")) {
        QVERIFY(line.segments.size() >= 2);
        QCOMPARE(line.segments.first().size() % 2, 1); // cut inside a hex pair
        QCOMPARE(line.segments.join(), expected);
        // Pieces leave at strictly rising times, not all in the same tick.
        for (int i = 1; i < times.size(); ++i)
            QVERIFY(times[i] > times[i - 1]);
    } else if (fault == QLatin1String("join")) {
        QCOMPARE(line.segments.size(), 1);
        // Under join, the answer goes out in one segment between two keep-alive frames. That is
        // why three bodies are parsed, with the answer in the middle.
        QCOMPARE(line.segments.first(), QByteArray("D129D7DF") + expected + "D129D7DF");
    } else if (fault == QLatin1String("digit")) {
        // Noise, not a stream: the answer shares its segment with the digit.
        QCOMPARE(line.segments.size(), 1);
        QCOMPARE(line.segments.first(), QByteArray("A") + expected);
        // The odd digit would shift every hex pair after it, so it is removed before parsing.
        line.segments.first().remove(0, 1);
    } else {
        QCOMPARE(line.segments.size(), 1);
        // The DE before D1 makes the reader swallow that D1 outside a frame, and the answer's own
        // D1 then opens the frame.
        QCOMPARE(line.segments.first(), QByteArray("DED1") + expected);
    }
    const Heard heard = Parse(line.takeText());
    QCOMPARE(heard.badFrames, 0);
    QCOMPARE(heard.bodies.size(), fault == QLatin1String("join") ? 3 : 1);
    QCOMPARE(PdiText(heard.bodies[fault == QLatin1String("join") ? 1 : 0]), expected);

    // Keep-alives are cut up as well under the split switch.
    line.clock.advance(1000);
    // takeText joins all pieces, so the split keep-alive still reads whole.
    QCOMPARE(line.takeText(), QByteArray("D129D7DF"));
}

void TestNetModule::muteSaysNothingButStillActs()
{
    ModuleLine line;
    // Mute holds back all text, keep-alives included, over these 5000 ms; the write still reaches
    // the database.
    line.module.faults().mute = true;
    line.module.receive(PdiText(MemWrite(2, 0x200, QByteArray(64, char(0x44)))));
    line.module.receive(PdiText(Ping()));
    line.clock.advance(5000);
    QVERIFY(line.segments.isEmpty());
    QCOMPARE(line.base.database().mid(0x200, 64), QByteArray(64, char(0x44)));
    line.module.faults().mute = false;
    // Once mute is cleared, answering resumes at once.
    QCOMPARE(line.ask(Ping()), Ping());
}

void TestNetModule::cutClosesTheConnectionMidOperation()
{
    ModuleLine line;
    // cutAfter 2 lets two counted operations be answered. The third is neither answered nor
    // carried out, and the connection is dropped.
    line.module.faults().cutAfter = 2;
    QCOMPARE(line.ask(Ping()), Ping()); // pings do not count
    // exchange returns the bodies heard for one request, so one body means one answer.
    QCOMPARE(line.exchange(MemRead(2, 0)).size(), 1);
    QCOMPARE(line.exchange(MemRead(2, 64)).size(), 1);
    QCOMPARE(line.hangUps, 0);
    QCOMPARE(line.exchange(MemWrite(2, 128, QByteArray(64, '\0'))).size(), 0);
    QCOMPARE(line.hangUps, 1);
    QVERIFY(!line.module.isConnected());
    // The third request's zeros never reached the database.
    QCOMPARE(line.base.database().mid(128, 64), basesim::SampleDatabase::Build().mid(128, 64));
    line.clock.advance(3000);
    QVERIFY(line.segments.isEmpty()); // no keep-alive to nobody

    // A fresh connection is served normally: the cut happens once.
    line.module.connectClient();
    // Four operations pass the count of two without a second hang-up.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(line.exchange(MemRead(2, 64 * i)).size(), 1);
    QCOMPARE(line.hangUps, 1);
}

void TestNetModule::newClientReplacesTheOld()
{
    ModuleLine line;
    // The old client's answer still waiting and half a frame are forgotten.
    line.module.setResponseDelayMs(50);
    line.module.receive(PdiText(MemRead(2, 0)));
    // Five characters, D137C, leave a ping frame open with half a byte held.
    line.module.receive(PdiText(Ping()).left(5));
    line.clock.advance(10);
    line.module.connectClient();
    // After the reset no frame is open, so these bytes do not complete a ping.
    line.module.receive(QByteArray("C9DF")); // the rest of the old ping: noise now
    line.clock.advance(100);
    QVERIFY(line.segments.isEmpty());
    QCOMPARE(line.module.requestsOf(0x37), 0);
    // Keep-alives count from the new connection.
    line.clock.advance(890);
    QVERIFY(line.segments.isEmpty());
    line.clock.advance(10);
    QCOMPARE(line.takeText(), QByteArray("D129D7DF"));
    QCOMPARE(line.exchange(Ping()), QList<QByteArray>{Ping()});
}

// Random bytes rich in start, escape and end bytes, in arrivals of random
// size: nothing is written, and a frame after them is heard (one 00 first,
// since the garbage may end on an escape that swallows the next byte).
void TestNetModule::garbageNeverWritesAndTheReaderRecovers()
{
    ModuleLine line;
    // A fixed seed gives every run the same garbage, so a failing round can be replayed by its
    // number.
    QRandomGenerator random(20261214);
    const QByteArray nvm = line.base.database();
    const QByteArray module = line.base.moduleMemory();
    // One byte in three is drawn from this list of frame-control and header bytes.
    const uint8_t favourites[] = {0xD1, 0xDE, 0xDF, 0x26, 0x82, 0x00, 0x07};
    for (int round = 0; round < 200; ++round) {
        QByteArray bytes;
        const int n = random.bounded(1, 300);
        for (int i = 0; i < n; ++i)
            bytes += char(random.bounded(3) == 0 ? favourites[random.bounded(7)] : random.bounded(256));
        const QByteArray text = bytes.toHex().toUpper();
        // Arrivals are 1 to 39 characters long and often split a hex pair.
        for (int at = 0; at < text.size();) {
            const int piece = random.bounded(1, 40);
            line.module.receive(text.mid(at, piece));
            at += piece;
        }
        line.clock.advance(5);
        // Whatever the garbage provoked is thrown away before the ping is sent.
        line.takeText();
        line.module.receive(QByteArray("00") + PdiText(Ping()));
        line.clock.advance(100);
        // The round number is printed with a failing check.
        QVERIFY2(Parse(line.takeText()).bodies.contains(Ping()), qPrintable(QString::number(round)));
    }
    // After all 200 rounds, neither memory may hold any change.
    QCOMPARE(line.base.database(), nvm);
    QCOMPARE(line.base.moduleMemory(), module);
}

QTEST_GUILESS_MAIN(TestNetModule)
#include "tst_netmodule.moc"
