// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineData.h"

#include "Host.h"

// The header's 16-byte field gets RightsNotice plus the NUL from WithNul, so 15 characters fill it
// exactly; a longer notice would be cut by PutString and lose its terminator.
static_assert(sizeof(EngineData::RightsNotice) - 1 == 15, "the rights notice fills 15 of its 16 bytes");

using namespace RecordMap;

namespace {
// CompileModule checks the record count against this, so the header never claims more records than
// there are editor records.
constexpr int HeaderRecordCountLimit = EditorRecords;
// CompileEngineRecord accepts an address only when recordAddress + RecordEnd still fits in the
// image.
constexpr int RecordEnd = EngineOffset::IconCheck + 4; // bytes 0..107 are read

// The added NUL survives in the field only when the text is shorter than the width: "DVK created"
// (11 bytes) becomes 12, and PutString pads it to 16.
QByteArray WithNul(const char *text)
{
    QByteArray t(text);
    t.append('\0');
    return t;
}
} // namespace

EngineData::EngineData(AppState &state, Host &host)
    : m_state(state)
    , m_host(host)
{
}

void EngineData::Message(const QString &text)
{
    m_host.messageBox(text, QString::fromLatin1(AppConst::AppTitle), MsgIcon::None);
}

// Size is judged by the hex digit count, two per byte. 0x7FFF has 4 digits and fits 3 bytes, while
// 0x1234 in 1 byte (4 > 2) is refused with a message and ok false. Bytes are appended lowest
// first, so 0x1234 in 2 bytes becomes 34 12.
void EngineData::PutNumber(QByteArray &target, uint32_t value, int bytes, bool &ok)
{
    QString digits = QString::number(value, 16).toUpper();
    if (digits.size() > 2 * bytes) {
        Message(QStringLiteral("input string bigger than wanted size: ") + digits);
        ok = false;
        return;
    }
    for (int i = 0; i < bytes; ++i)
        target.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    ok = true;
}

bool EngineData::PutModuleNumber(uint32_t value, int bytes)
{
    bool ok = false;
    PutNumber(Module(), value, bytes, ok);
    // Keeps the state's module length in step with the buffer after every append, failed or not.
    m_state.moduleLength = Module().size();
    return ok;
}

bool EngineData::PutRecordNumber(uint32_t value, int bytes)
{
    bool ok = false;
    PutNumber(m_record, value, bytes, ok);
    return ok;
}

// Cuts the text to width and pads it with NUL bytes, so every field takes exactly width bytes and
// later fields keep fixed offsets.
static void PutString(QByteArray &target, const QByteArray &text, int width)
{
    const QByteArray field = text.left(width);
    target.append(field);
    target.append(QByteArray(width - field.size(), '\0'));
}

void EngineData::PutModuleString(const QByteArray &text, int width)
{
    PutString(Module(), text, width);
    m_state.moduleLength = Module().size();
}

void EngineData::PutRecordString(const QByteArray &text, int width)
{
    if (text.size() > width)
        Message(QStringLiteral("String to record bigger than specified field: ") + QString::fromLatin1(text));
    PutString(m_record, text, width);
}

// Sums length/2 little-endian words and leaves out an odd last byte. The sum wraps at 16 bits. 126
// zero bytes give 0xFFFF, and 63 words of 0x0001 give 0xFFFF - 63 = 0xFFC0.
uint16_t EngineData::BlockChecksum(const uint8_t *block, int length)
{
    uint32_t sum = 0;
    for (int i = 0; i + 1 < length; i += 2)
        sum += uint32_t(block[i]) | (uint32_t(block[i + 1]) << 8);
    return static_cast<uint16_t>(0xFFFF - (sum & 0xFFFF));
}

void EngineData::PadModuleToChecksum()
{
    // This relies on every block starting at a multiple of BlockSize. The buffer grows until it is
    // two bytes short of the next boundary, so a 41-byte header is padded to 126, leaving room for
    // the checksum.
    while ((Module().size() + 2) % BlockSize != 0)
        Module().append('\0');
}

void EngineData::AppendBlockChecksum(int blockStart)
{
    // Sums from the block's start to the current end. After PadModuleToChecksum, that is the 126
    // bytes before the checksum slot.
    const uint16_t sum = BlockChecksum(reinterpret_cast<const uint8_t *>(Module().constData()) + blockStart,
                                       Module().size() - blockStart);
    PutModuleNumber(sum, 2);
}

QByteArray EngineData::DirectoryModuleText(int recordAddress) const
{
    // A length of 0 or 255 (erased) means the road field is empty, and dashes are shown instead.
    const uint8_t length = m_state.image[recordAddress + EngineOffset::RoadLength];
    QByteArray text(ModuleNumberText);
    if (length == 0 || length == 255)
        return text + "----";
    return text + ReadStringBytes(m_state.image, recordAddress + EngineOffset::RoadLength);
}

QByteArray EngineData::DirectoryNameText(int recordAddress) const
{
    // An empty or erased name length gives the placeholder name instead of reading the field.
    const uint8_t length = m_state.image[recordAddress + EngineOffset::NameLength];
    if (length == 0 || length == 255)
        return QByteArrayLiteral("UNNAMED");
    return ReadStringBytes(m_state.image, recordAddress + EngineOffset::NameLength);
}

bool EngineData::CompileEngineRecord(int recordAddress)
{
    // Rejects addresses whose record would read past the image, because R below indexes the image
    // without its own check.
    if (recordAddress < 0 || recordAddress > AppConst::ImageSize - RecordEnd) {
        Message(QStringLiteral("Error occured while compiling record data: record address ") +
                QString::number(recordAddress) + QStringLiteral(" is outside the memory image"));
        return false;
    }
    const auto R = [this, recordAddress](int offset) { return m_state.image[recordAddress + offset]; };
    // The record's fixed lead-in is the created text, padded with NULs, and four constant fields:
    // 23 bytes before the name.
    PutRecordString(CreatedText, 16);
    PutRecordNumber(4, 1);
    PutRecordNumber(0, 1);
    PutRecordNumber(0x6E68, 3);
    PutRecordNumber(0, 2);
    // The length bytes are only limits: an erased length (255) lets all
    // field bytes through, as the module has always carried them.
    for (int i = 1; i <= 32; ++i)
        m_record.append(static_cast<char>(i <= R(EngineOffset::NameLength) ? R(30 + i) : 0));
    // Road bytes come from offsets 63..67, limited the same way by the road length.
    for (int i = 1; i <= 5; ++i)
        m_record.append(static_cast<char>(i <= R(EngineOffset::RoadLength) ? R(62 + i) : 0));
    m_record.append(static_cast<char>(R(EngineOffset::ControlType)));
    m_record.append(static_cast<char>(R(EngineOffset::SoundType)));
    m_record.append(static_cast<char>(R(EngineOffset::LocoType)));
    m_record.append(static_cast<char>(R(EngineOffset::ClassCode)));
    // Copies the icon bytes unchanged, up to and including the IconCheck offset.
    for (int i = EngineOffset::IconBlock; i <= EngineOffset::IconCheck; ++i)
        m_record.append(static_cast<char>(R(i)));
    // A zero byte, then the bytes at offsets 106 and 107, close the record.
    m_record.append('\0');
    m_record.append(static_cast<char>(R(106)));
    m_record.append(static_cast<char>(R(107)));
    return true;
}

bool EngineData::CompileEngineModule(int16_t count, int16_t engine)
{
    // On failure the partly built buffer is cleared here, so callers never see a half module; the
    // length is updated on both paths.
    const bool ok = CompileModule(count, engine);
    if (!ok)
        Module().clear();
    m_state.moduleLength = Module().size();
    return ok;
}

bool EngineData::CompileModule(int16_t count, int16_t engine)
{
    // Starts from an empty buffer and zero length, so a failed range check leaves nothing behind.
    Module().clear();
    m_state.moduleLength = 0;
    const QString fault = QStringLiteral("Error occured while compiling module output file: ");
    if (count < 0 || count > HeaderRecordCountLimit) {
        Message(fault + QStringLiteral("record count %1 is out of range").arg(count));
        return false;
    }
    // AllSelected is the only negative engine value accepted.
    if (engine != AllSelected && (engine < 0 || engine >= EditorRecords)) {
        Message(fault + QStringLiteral("engine number %1 is out of range").arg(engine));
        return false;
    }

    // The header block is 41 bytes of fields, padded to 126 and closed by its checksum, so the
    // first directory block starts at byte 128.
    PutModuleString(WithNul(RightsNotice), 16);
    PutModuleString(WithNul(CreatedText), 16);
    PutModuleNumber(0, 2);
    PutModuleNumber(0, 2);
    PutModuleNumber(0x7FFF, 3);
    PutModuleNumber(static_cast<uint32_t>(count), 2);
    // Data records follow the header and one directory block per record. With count 2, they start
    // at 3 * 128 = 384.
    const int dataStart = (count + 1) * BlockSize;
    PadModuleToChecksum();
    AppendBlockChecksum(0);

    // The header is already in the buffer here, but CompileEngineModule clears it on this failure.
    if (count == 0) {
        Message(QStringLiteral("no records selected"));
        return false;
    }

    // The record buffer collects each record's bytes in order and is appended only after all
    // directory blocks.
    m_record.clear();
    // Starts at -1 so the first increment tests engine 0. Each later search resumes after the last
    // engine used, which gives ascending order with no repeats.
    int number = -1;
    for (int m = 0; m < count; ++m) {
        if (engine == AllSelected) {
            do
                ++number;
            while (number < EditorRecords && !m_selection[number]);
            // The list ran out after m selected engines, fewer than count.
            if (number >= EditorRecords) {
                Message(fault + QStringLiteral("only %1 engines are selected").arg(m));
                return false;
            }
        } else {
            // A single engine is compiled count times, each copy with its own directory block and
            // data record.
            number = engine;
        }
        const int address = RecordAddress(RecordKind::Engine, number);
        // The directory block begins here at a multiple of 128, which PadModuleToChecksum and
        // AppendBlockChecksum need.
        const int blockStart = Module().size();
        const int recordStart = m_record.size();
        if (!CompileEngineRecord(address))
            return false;
        // The byte sum covers only this record's bytes; the directory stores its low 16 bits.
        uint32_t dataSum = 0;
        for (int i = recordStart; i < m_record.size(); ++i)
            dataSum += static_cast<uint8_t>(m_record[i]);

        PutModuleNumber(0x0014, 2);
        PutModuleNumber(0, 1);
        PutModuleString(WithNul(CreatedText), 16);
        PutModuleNumber(0, 2);
        // This is the record's offset in the module. For count 2, record 0 sits at 384 and record
        // 1 at 384 + 97 = 481.
        PutModuleNumber(static_cast<uint32_t>(dataStart + m * RecordLength), 3);
        PutModuleNumber(RecordLength, 3);
        PutModuleNumber(dataSum & 0xFFFF, 2);
        PutModuleString(DirectoryModuleText(address), 21);
        PutModuleString(DirectoryNameText(address), 32);
        PadModuleToChecksum();
        AppendBlockChecksum(blockStart);
    }
    // The records go after the whole directory, matching the layout ModuleSize(count) computes for
    // 97-byte records.
    Module().append(m_record);
    return true;
}

QString EngineData::MultiCaption(int count)
{
    // The \r splits the caption over two lines.
    if (count > 0)
        return QStringLiteral("Make Multi- Engine Module\r(%1 selected)").arg(count);
    return QStringLiteral("Make Multi- Engine Module (none selected)");
}

QString EngineData::CalcNumOfEngineModulesSelected(const ValidTable &validEngines)
{
    // Recounts from scratch on each call: every valid engine becomes selected (1) and all others
    // 0.
    m_selectedCount = 0;
    for (int i = 0; i < EditorRecords; ++i) {
        m_selection[i] = validEngines[i] ? 1 : 0;
        m_selectedCount = static_cast<int16_t>(m_selectedCount + m_selection[i]);
    }
    return MultiCaption(m_selectedCount);
}

bool EngineData::isSelected(int engine) const
{
    // Numbers outside the range are reported as unselected instead of indexing the array.
    return engine >= 0 && engine < EditorRecords && m_selection[engine] == 1;
}
