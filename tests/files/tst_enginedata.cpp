// SPDX-License-Identifier: GPL-3.0-or-later
#include "../records/ImageBuilder.h"
#include "EngineData.h"
#include "ScriptedHost.h"

#include <QtTest>

using namespace ImageBuilder;
using namespace RecordMap;

namespace {

// Builds the value least-significant byte first by walking from the highest byte down, so each
// shift moves earlier bytes up; for example, the bytes 61 00 00 with bytes = 3 give 0x61 = 97. At
// most four bytes fit in the result.
uint32_t Le(const QByteArray &m, int offset, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(m[offset + i]);
    return v;
}

// QByteArray::mid returns fewer bytes when the field runs past the end, so a comparison against a
// full-width expected value then fails instead of reading outside the module.
QByteArray Field(const QByteArray &m, int offset, int width)
{
    return m.mid(offset, width);
}

// Adds zero bytes up to width so expected texts match fixed-width fields that the module fills
// with zeros after the text.
QByteArray Padded(const QByteArray &text, int width)
{
    return text + QByteArray(width - text.size(), '\0');
}

// A complete engine record: name, road number, codes, icons, bytes 106/107.
void PutEngine(ImageBytes &image, int n, const QByteArray &name, const QByteArray &road)
{
    // Offsets are relative to the engine's record address; the name and the road number start at
    // their length bytes, which PutField writes.
    const int a = EngineAddress(n);
    PutField(image, a + 30, name);
    PutField(image, a + 62, road);
    PutBytes(image, a + 67, QByteArray::fromHex("0A020301"));
    // Gives every byte of this 30-byte range a value that depends on both its position and the
    // engine number, so the data-record check can tell which byte of which engine was copied; with
    // n = 17, byte 75 holds 92.
    for (int i = 75; i <= 104; ++i)
        image[a + i] = static_cast<uint8_t>(i + n);
    image[a + 106] = 0x66;
    // The engine number lands in the last copied byte, so a record taken from the wrong engine
    // shows up in the final three bytes of the data record.
    image[a + 107] = static_cast<uint8_t>(n);
}

// The compiler keeps references to state and host, so they are declared before it and are
// therefore constructed first.
struct Fixture {
    std::unique_ptr<AppState> state = std::make_unique<AppState>();
    ScriptedHost host;
    EngineData compiler{*state, host};
    // CompileEngineModule replaces this buffer, and a refused compile empties it.
    const QByteArray &module() const { return state->moduleBuffer; }
};

// Reads each 128-byte block as 64 little-endian 16-bit words, whose sum modulo 65536 must be
// 0xFFFF. Callers pass only the header and directory blocks (two for one engine, four for three),
// so the data records after them are not checked.
void VerifyBlockChecksums(const QByteArray &m, int blocks)
{
    for (int b = 0; b < blocks; ++b) {
        uint32_t sum = 0;
        for (int w = 0; w < 64; ++w)
            sum += Le(m, b * 128 + 2 * w, 2);
        QCOMPARE(sum & 0xFFFF, 0xFFFFu);
    }
}

} // namespace

class TestEngineData : public QObject {
    Q_OBJECT
private slots:
    // 353 bytes are one header block and one directory block of 128 bytes each, plus one 97-byte
    // data record.
    void singleEngineModule()
    {
        Fixture f;
        PutEngine(f.state->image, 17, "BIG BOY", "4014");
        QVERIFY(f.compiler.CompileEngineModule(1, 17));
        const QByteArray &m = f.module();
        QCOMPARE(m.size(), 353);
        QCOMPARE(f.state->moduleLength, 353);
        QVERIFY(f.host.messages.empty());

        // Header block.
        QCOMPARE(Field(m, 0, 16), QByteArray("(C) DORVIK 2026") + '\0');
        QCOMPARE(Field(m, 16, 16), Padded("DVK created", 16));
        QCOMPARE(Field(m, 32, 9), QByteArray::fromHex("00000000FF7F000100"));
        QCOMPARE(Field(m, 41, 85), QByteArray(85, '\0'));

        // Directory block.
        QCOMPARE(Field(m, 128, 3), QByteArray::fromHex("140000"));
        QCOMPARE(Field(m, 131, 16), Padded("DVK created", 16));
        QCOMPARE(Field(m, 147, 2), QByteArray(2, '\0'));
        QCOMPARE(Field(m, 149, 3), QByteArray::fromHex("000100")); // data at 256
        QCOMPARE(Field(m, 152, 3), QByteArray::fromHex("610000")); // 97 bytes
        // The directory's checksum is the plain byte sum of the data record, cut to its low 16
        // bits.
        uint32_t sum = 0;
        for (int i = 256; i < 353; ++i)
            sum += static_cast<uint8_t>(m[i]);
        QCOMPARE(Le(m, 155, 2), sum & 0xFFFF);
        QCOMPARE(Field(m, 157, 21), Padded("DVK MODULE #4014", 21));
        QCOMPARE(Field(m, 178, 32), Padded("BIG BOY", 32));
        QCOMPARE(Field(m, 210, 44), QByteArray(44, '\0'));
        VerifyBlockChecksums(m, 2);

        // Data record.
        const QByteArray d = m.mid(256);
        QCOMPARE(Field(d, 0, 16), Padded("DVK created", 16));
        QCOMPARE(Field(d, 16, 7), QByteArray::fromHex("0400686E000000"));
        QCOMPARE(Field(d, 23, 32), Padded("BIG BOY", 32));
        QCOMPARE(Field(d, 55, 5), Padded("4014", 5));
        QCOMPARE(Field(d, 60, 4), QByteArray::fromHex("0203" "0A01")); // control, sound, loco, class
        // The 30 bytes at record offsets 75 to 104 are copied in order to data offsets 64 to 93,
        // so with engine 17, d[64] must be 75 + 17 = 92.
        for (int i = 0; i < 30; ++i)
            QCOMPARE(uint8_t(d[64 + i]), uint8_t(75 + i + 17));
        QCOMPARE(Field(d, 94, 3), QByteArray::fromHex("006611"));
    }

    void multiModuleTakesSelectedEnginesInAscendingOrder()
    {
        Fixture f;
        auto &image = f.state->image;
        PutEngine(image, 77, "ZEPHYR", "0077");
        PutEngine(image, 3, "ALCO", "0003");
        PutEngine(image, 40, "MIKADO", "0040");
        // ValidEngineWalk turns the linked list into a table of valid engines;
        // CalcNumOfEngineModulesSelected both counts them for the caption and keeps them as the
        // selection that AllSelected compiles.
        LinkList(image, RecordKind::Engine, EngineHead, {3, 40, 77}, EngineTail);
        const QString caption = f.compiler.CalcNumOfEngineModulesSelected(ValidEngineWalk(image));
        QCOMPARE(caption, QStringLiteral("Make Multi- Engine Module\r(3 selected)"));
        QCOMPARE(f.compiler.selectedCount(), int16_t(3));

        // List order is by name; the module takes engine numbers ascending.
        LinkList(image, RecordKind::Engine, EngineHead, {77, 40, 3}, EngineTail);
        f.compiler.CalcNumOfEngineModulesSelected(ValidEngineWalk(image));
        QVERIFY(f.compiler.CompileEngineModule(3, EngineData::AllSelected));
        const QByteArray &m = f.module();
        // 803 = 4 × 128 (a header block plus one directory block per engine) + 3 × 97, so the
        // first data record starts at 512 and each following one starts 97 bytes later.
        QCOMPARE(m.size(), 803);
        QCOMPARE(Le(m, 39, 2), 3u);
        const QList<int> offsets{512, 609, 706};
        const QList<QByteArray> names{"ALCO", "MIKADO", "ZEPHYR"};
        for (int r = 0; r < 3; ++r) {
            // Directory block r + 1 starts at 128 × (r + 1); its offsets 21 and 24 are the
            // data-offset and length fields, seen at 149 and 152 in the single-engine module.
            const int dir = 128 * (r + 1);
            QCOMPARE(Le(m, dir + 21, 3), uint32_t(offsets[r]));
            QCOMPARE(Le(m, dir + 24, 3), 97u);
            QCOMPARE(Field(m, dir + 50, 32), Padded(names[r], 32));
            QCOMPARE(Field(m, offsets[r] + 23, 32), Padded(names[r], 32));
        }
        VerifyBlockChecksums(m, 4);
    }

    // Each field starts with a length byte; erased (0xFF) or zero lengths give placeholder texts.
    // In the damaged row the 32-byte name width runs into the road's length byte 0xC8, which is
    // why the expected name ends in that byte.
    void directoryTexts_data()
    {
        QTest::addColumn<QByteArray>("nameField"); // length byte + characters
        QTest::addColumn<QByteArray>("roadField");
        QTest::addColumn<QByteArray>("moduleText");
        QTest::addColumn<QByteArray>("nameText");
        QTest::newRow("road number 765")
            << QByteArray("\x02GG") << QByteArray("\x03" "765") << QByteArray("DVK MODULE #765") << QByteArray("GG");
        QTest::newRow("erased road number and name")
            << QByteArray("\xFF") << QByteArray("\xFF") << QByteArray("DVK MODULE #----") << QByteArray("UNNAMED");
        QTest::newRow("empty road number and name") << QByteArray(1, '\0') << QByteArray(1, '\0')
                                                    << QByteArray("DVK MODULE #----") << QByteArray("UNNAMED");
        QTest::newRow("damaged lengths keep the field widths")
            << QByteArray("\xC8") + QByteArray(31, 'N') << QByteArray("\xC8" "1234") + QByteArray(40, '9')
            << QByteArray("DVK MODULE #123499999") << QByteArray(31, 'N') + "\xC8";
    }
    void directoryTexts()
    {
        QFETCH(QByteArray, nameField);
        QFETCH(QByteArray, roadField);
        QFETCH(QByteArray, moduleText);
        QFETCH(QByteArray, nameText);
        Fixture f;
        // Engine 9 gets only name and road fields, and its other bytes stay as the fresh image has
        // them; the directory texts depend on nothing else.
        const int a = EngineAddress(9);
        PutBytes(f.state->image, a + 62, roadField);
        PutBytes(f.state->image, a + 30, nameField);
        QVERIFY(f.compiler.CompileEngineModule(1, 9));
        const QByteArray &m = f.module();
        QCOMPARE(m.size(), 353);
        // 128 + 29 is the same module-number text field as offset 157 in the single-engine test,
        // and 128 + 50 is the name at 178.
        QCOMPARE(Field(m, 128 + 29, 21), Padded(moduleText, 21));
        QCOMPARE(Field(m, 128 + 50, 32), Padded(nameText, 32));
        QCOMPARE(Field(m, 128 + 82, 44), QByteArray(44, '\0'));
        VerifyBlockChecksums(m, 2);
        QVERIFY(f.host.messages.empty());
    }

    // In the data record the length byte only limits how many bytes are copied: a length above the
    // width (255) takes the whole field, which is 32 name bytes and 5 road bytes.
    void lengthBytesAreOnlyLimitsInTheDataRecord_data()
    {
        QTest::addColumn<int>("nameLength");
        QTest::addColumn<int>("roadLength");
        QTest::addColumn<int>("nameBytes"); // raw bytes taken
        QTest::addColumn<int>("roadBytes");
        QTest::newRow("short fields") << 3 << 2 << 3 << 2;
        QTest::newRow("erased lengths take every byte") << 255 << 255 << 32 << 5;
        QTest::newRow("empty") << 0 << 0 << 0 << 0;
        QTest::newRow("full") << 31 << 4 << 31 << 4;
    }
    void lengthBytesAreOnlyLimitsInTheDataRecord()
    {
        QFETCH(int, nameLength);
        QFETCH(int, roadLength);
        QFETCH(int, nameBytes);
        QFETCH(int, roadBytes);
        Fixture f;
        const int a = EngineAddress(0);
        // Fills name bytes a+31..a+61 with letters and road bytes a+63..a+67 with digits, so every
        // copied byte is non-zero and differs from the zero padding. The 32nd name byte is a+62,
        // the road length byte, so with length 255 d[54] must be 255.
        for (int i = 31; i <= 61; ++i)
            f.state->image[a + i] = static_cast<uint8_t>('A' + i - 31);
        for (int i = 63; i <= 67; ++i)
            f.state->image[a + i] = static_cast<uint8_t>('0' + i - 63);
        f.state->image[a + 30] = static_cast<uint8_t>(nameLength);
        f.state->image[a + 62] = static_cast<uint8_t>(roadLength);
        QVERIFY(f.compiler.CompileEngineModule(1, 0));
        const QByteArray d = f.module().mid(256);
        QCOMPARE(d.size(), 97);
        // The name field of the data record spans d[23] to d[54], and the road field spans d[55]
        // to d[59].
        for (int i = 1; i <= 32; ++i)
            QCOMPARE(uint8_t(d[22 + i]), i <= nameBytes ? f.state->image[a + 30 + i] : uint8_t(0));
        for (int i = 1; i <= 5; ++i)
            QCOMPARE(uint8_t(d[54 + i]), i <= roadBytes ? f.state->image[a + 62 + i] : uint8_t(0));
    }

    // A count of zero is refused with its own text, with no fault prefix; every other refusal
    // shares the prefix.
    void refusedModules_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("message");
        const QString fault = "Error occured while compiling module output file: ";
        QTest::newRow("no records") << 0 << int(EngineData::AllSelected) << "no records selected";
        QTest::newRow("engine 100") << 1 << 100 << fault + "engine number 100 is out of range";
        QTest::newRow("engine -2") << 1 << -2 << fault + "engine number -2 is out of range";
        QTest::newRow("more records than selected")
            << 2 << int(EngineData::AllSelected) << fault + "only 1 engines are selected";
        QTest::newRow("negative count") << -1 << 5 << fault + "record count -1 is out of range";
    }
    void refusedModules()
    {
        QFETCH(int, count);
        QFETCH(int, engine);
        QFETCH(QString, message);
        Fixture f;
        LinkList(f.state->image, RecordKind::Engine, EngineHead, {4}, EngineTail);
        f.compiler.CalcNumOfEngineModulesSelected(ValidEngineWalk(f.state->image));
        // A stale buffer shows that a refused compile clears both the buffer and its length
        // instead of leaving an older module in place.
        f.state->moduleBuffer = "an older module";
        QVERIFY(!f.compiler.CompileEngineModule(int16_t(count), int16_t(engine)));
        QCOMPARE(f.state->moduleLength, 0);
        QVERIFY(f.module().isEmpty());
        QCOMPARE(int(f.host.messages.size()), 1);
        QCOMPARE(f.host.messages[0].text, message);
        QCOMPARE(f.host.messages[0].icon, MsgIcon::None);
        QCOMPARE(f.host.messages[0].title, QStringLiteral("Dorvik"));
    }

    void fieldWriters()
    {
        Fixture f;
        // Numbers are appended little-endian at the given width, so 0x7FFF in 3 bytes gives FF 7F
        // 00. 0x1234 does not fit in one byte and is refused with its hex value in the message and
        // nothing appended.
        QVERIFY(f.compiler.PutModuleNumber(0x7FFF, 3));
        QVERIFY(!f.compiler.PutModuleNumber(0x1234, 1));
        QCOMPARE(f.host.messages.back().text, QStringLiteral("input string bigger than wanted size: 1234"));
        QVERIFY(f.compiler.PutModuleNumber(0xFF, 1));
        // Short strings are zero-padded to the width and long ones are cut to it, so "TOO LONG" at
        // width 3 appends only "TOO".
        f.compiler.PutModuleString("AB", 4);
        f.compiler.PutModuleString("TOO LONG", 3);
        QCOMPARE(f.module(), QByteArray::fromHex("FF7F00FF") + QByteArray("AB\0\0TOO", 7));
        QCOMPARE(f.state->moduleLength, f.module().size());

        // Record writers reject in the same way, and a too-long record string is still written,
        // cut to the field width (16 bytes), after the message.
        QVERIFY(!f.compiler.PutRecordNumber(0x10000, 2));
        QCOMPARE(f.host.messages.back().text, QStringLiteral("input string bigger than wanted size: 10000"));
        f.compiler.PutRecordString("DVK created, too long", 16);
        QCOMPARE(f.host.messages.back().text,
                 QStringLiteral("String to record bigger than specified field: DVK created, too long"));
        QCOMPARE(f.compiler.recordBuffer(), QByteArray("DVK created, too"));
    }

    void multiButtonCaptions_data()
    {
        QTest::addColumn<QList<int>>("members");
        QTest::addColumn<QString>("caption");
        // With nothing selected the caption keeps a space and a "none" wording instead of the \r
        // line break used for counts.
        QTest::newRow("none") << QList<int>{} << "Make Multi- Engine Module (none selected)";
        QTest::newRow("one") << QList<int>{0} << "Make Multi- Engine Module\r(1 selected)";
        // Twelve members, including 99, check the highest engine index as well as a count above
        // ten.
        QTest::newRow("twelve") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 99}
                                << "Make Multi- Engine Module\r(12 selected)";
    }
    void multiButtonCaptions()
    {
        QFETCH(QList<int>, members);
        QFETCH(QString, caption);
        Fixture f;
        // Value-initialized, so every engine that is not listed reads as not valid.
        RecordMap::ValidTable valid{};
        for (int n : members)
            valid[n] = true;
        QCOMPARE(f.compiler.CalcNumOfEngineModulesSelected(valid), caption);
        QCOMPARE(int(f.compiler.selectedCount()), members.size());
        for (int n = 0; n < 100; ++n)
            QCOMPARE(f.compiler.isSelected(n), members.contains(n));
    }
};

QTEST_GUILESS_MAIN(TestEngineData)
#include "tst_enginedata.moc"
