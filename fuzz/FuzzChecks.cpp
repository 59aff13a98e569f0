// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuzzChecks.h"

#include "EngineData.h"
#include "Host.h"
#include "IntelHex.h"
#include "RecordDecoder.h"
#include "RecordPrinter.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>

namespace FuzzChecks {

namespace {

// The module compiler reads bytes 0..107 of an engine record (and the
// strings from their length bytes on).
constexpr int RecordEnd = RecordMap::EngineOffset::IconCheck + 4;

// Shows nothing and answers nothing: the compiler's messages are part of
// what is checked only through its results.
class QuietHost : public Host {
public:
    void messageBox(const QString &, const QString &, MsgIcon) override {}
    bool askYesNo(const QString &, const QString &, MsgIcon) override { return true; }
    bool askOkCancel(const QString &, const QString &, MsgIcon) override { return true; }
    QString openFileDialog(const FileDialogRequest &) override { return QString(); }
    QString saveFileDialog(const FileDialogRequest &) override { return QString(); }
    void showLoadingPopup(const QString &) override {}
    void unloadLoadingPopup() override {}
    void setPanel(const QString &, const QString &, int, bool) override {}
    QString panelText(const QString &) const override { return QString(); }
    void setPanelBold(const QString &, bool) override {}
    void setPercent(int) override {}
    void setPercentVisible(bool) override {}
    void appendDebug(const QString &) override {}
    bool debugOption(const QString &) const override { return false; }
    void setCaption(const QString &, const QString &) override {}
    QString caption(const QString &) const override { return QString(); }
    void setEnabled(const QString &, bool) override {}
    bool isEnabled(const QString &) const override { return true; }
    void setVisible(const QString &, bool) override {}
    void setBackColor(const QString &, const QColor &) override {}
    QColor backColor(const QString &) const override { return QColor(); }
    bool isChecked(const QString &) const override { return false; }
    void setChecked(const QString &, bool) override {}
};

IntelHex::ReadResult ReadText(const QByteArray &text, ImageBytes &image, int32_t &length)
{
    QByteArray copy = text;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return IntelHex::Read(buffer, image, length);
}

uint16_t Word(const QByteArray &m, int offset)
{
    return static_cast<uint16_t>(uint8_t(m[offset]) | uint8_t(m[offset + 1]) << 8);
}

QString CheckModule(const QByteArray &module, const ImageBytes &image, const std::vector<int> &engines)
{
    const int count = int(engines.size());
    if (module.size() != EngineData::ModuleSize(count))
        return QStringLiteral("module of %1 records is %2 bytes").arg(count).arg(module.size());
    for (int b = 0; b <= count; ++b) {
        uint32_t sum = 0;
        for (int w = 0; w < 64; ++w)
            sum += Word(module, b * 128 + 2 * w);
        if ((sum & 0xFFFF) != 0xFFFF)
            return QStringLiteral("block %1 of the module does not add up to FFFF").arg(b);
    }
    const int dataStart = (count + 1) * 128;
    for (int m = 0; m < count; ++m) {
        const int dir = (m + 1) * 128;
        for (int i = 82; i < 126; ++i) {
            if (module[dir + i] != 0)
                return QStringLiteral("directory %1 byte %2 is not zero").arg(m).arg(i);
        }
        const int offset = int(uint8_t(module[dir + 21]) | uint8_t(module[dir + 22]) << 8 | uint8_t(module[dir + 23]) << 16);
        if (offset != dataStart + m * EngineData::RecordLength)
            return QStringLiteral("directory %1 gives data offset %2").arg(m).arg(offset);
        const int r = RecordMap::RecordAddress(RecordKind::Engine, engines[m]);
        const int d = dataStart + m * EngineData::RecordLength;
        for (int i = 1; i <= 32; ++i) {
            const uint8_t want = i <= image[r + 30] ? image[r + 30 + i] : 0;
            if (uint8_t(module[d + 22 + i]) != want)
                return QStringLiteral("engine %1 name byte %2 is wrong").arg(engines[m]).arg(i);
        }
        for (int i = 1; i <= 5; ++i) {
            const uint8_t want = i <= image[r + 62] ? image[r + 62 + i] : 0;
            if (uint8_t(module[d + 54 + i]) != want)
                return QStringLiteral("engine %1 road number byte %2 is wrong").arg(engines[m]).arg(i);
        }
        for (int i = 0; i < 30; ++i) {
            if (uint8_t(module[d + 64 + i]) != image[r + 75 + i])
                return QStringLiteral("engine %1 icon byte %2 is wrong").arg(engines[m]).arg(i);
        }
    }
    return QString();
}

QString CheckWalk(const std::vector<int> &order, const RecordMap::ValidTable &valid, const char *which)
{
    std::set<int> seen;
    for (int n : order) {
        if (n < 0 || n >= RecordMap::EditorRecords)
            return QStringLiteral("%1 list holds record %2").arg(QLatin1String(which)).arg(n);
        if (!seen.insert(n).second)
            return QStringLiteral("%1 list holds record %2 twice").arg(QLatin1String(which)).arg(n);
    }
    for (int n = 0; n < RecordMap::EditorRecords; ++n) {
        if (valid[n] != (seen.count(n) == 1))
            return QStringLiteral("%1 table and list disagree on record %2").arg(QLatin1String(which)).arg(n);
    }
    return QString();
}

// A plain scan of up to 128 KiB per input: kept out of the coverage
// feedback, which would otherwise spend most of the fuzzer's time here.
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
int FirstStoredFrom(const ImageBytes &image, int from)
{
    for (int a = std::max(from, 0); a < AppConst::ImageSize; ++a) {
        if (image[a] != AppConst::Erased)
            return a;
    }
    return -1;
}

// 64 bytes at a time: most inputs leave most of the record space erased,
// and every input has it scanned (within the image, which the bounds keep
// it to, so without the address checks).
#if defined(__clang__)
__attribute__((no_sanitize("coverage", "address")))
#endif
bool AllErased(const ImageBytes &image, int from, int end)
{
    static_assert(AppConst::Erased == 0xFF, "an erased word is all ones");
    int a = std::max(from, 0);
    end = std::min(end, AppConst::ImageSize);
    for (; a + 64 <= end; a += 64) {
        uint64_t all = ~uint64_t(0);
        for (int i = 0; i < 64; i += 8) {
            uint64_t word;
            std::memcpy(&word, image.data() + a + i, sizeof word);
            all &= word;
        }
        if (all != ~uint64_t(0))
            return false;
    }
    for (; a < end; ++a) {
        if (image[a] != AppConst::Erased)
            return false;
    }
    return true;
}

// The length bytes of a kind's string fields, from the record's start.
std::vector<int> StringFields(RecordKind kind)
{
    using namespace RecordMap;
    switch (kind) {
    case RecordKind::Engine:
    case RecordKind::Train: return {EngineOffset::NameLength, EngineOffset::RoadLength};
    case RecordKind::Acc: return {AccOffset::NameLength, AccOffset::RoadLength};
    case RecordKind::Switch: return {SwitchOffset::NameLength, SwitchOffset::SecondString};
    case RecordKind::Route: return {RouteOffset::NameLength};
    case RecordKind::Base: return {BaseOffset::NameLength};
    }
    return {};
}

// What a record prints from, as a 64-bit fingerprint: a tag (what is made
// of it), its number, whether it is listed and every byte its readers can
// reach: the bytes of the record that carry data (the decoders and the
// module compiler read no others) and its strings, which may run past them
// as far as their length bytes say. Printing is a function of exactly
// these, so a record whose fingerprint was printed before prints the same
// again.
uint64_t Fingerprint(const ImageBytes &image, int tag, int number, bool listed, RecordKind kind)
{
    static const std::array<std::vector<int>, RecordKindCount> strings = [] {
        std::array<std::vector<int>, RecordKindCount> s;
        for (int k = 0; k < RecordKindCount; ++k)
            s[size_t(k)] = StringFields(static_cast<RecordKind>(k));
        return s;
    }();
    std::array<char, 3 + 2 * 256> key{};
    key[0] = char(tag);
    key[1] = char(number);
    key[2] = char(listed);
    size_t n = 3;
    const int address = RecordMap::RecordAddress(kind, number);
    if (address >= 0) {
        int end = address + RecordMap::Area(kind).transferLength;
        for (int field : strings[size_t(kind)]) {
            const uint8_t count = image[address + field];
            if (count != 255)
                end = std::max(end, address + field + 1 + count);
        }
        end = std::min({end, AppConst::ImageSize, address + int(key.size() - n)});
        std::memcpy(key.data() + n, image.data() + address, size_t(end - address));
        n += size_t(end - address);
    }
    return std::hash<std::string_view>()(std::string_view(key.data(), n));
}

// Fingerprints of what was printed, one per slot (a newer one takes the
// slot): a fingerprint is printed when it is not found, so nothing is ever
// skipped that was not printed and checked before; a lost slot only costs
// a second print. No allocation per input, 8 MiB in all.
class Printed {
public:
    // True when `fingerprint` was not printed before (and it is from now).
    bool Fresh(uint64_t fingerprint)
    {
        fingerprint |= 1; // 0 marks an empty slot
        uint64_t &slot = m_slots[fingerprint >> 40 & (Slots - 1)];
        if (slot == fingerprint)
            return false;
        slot = fingerprint;
        return true;
    }

private:
    static constexpr size_t Slots = size_t(1) << 20;
    std::vector<uint64_t> m_slots = std::vector<uint64_t>(Slots, 0);
};

Printed &PrintedRecords()
{
    static Printed printed;
    return printed;
}

RecordKind KindOf(RecordPrinter::Section section)
{
    using RecordPrinter::Section;
    switch (section) {
    case Section::Engines: return RecordKind::Engine;
    case Section::Trains: return RecordKind::Train;
    case Section::Accessories: return RecordKind::Acc;
    case Section::Switches: return RecordKind::Switch;
    case Section::Routes: return RecordKind::Route;
    case Section::Base: break;
    }
    return RecordKind::Base;
}

bool HasControlCharacter(const QString &text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\n') || (u >= 0x7F && u <= 0x9F))
            return true;
    }
    return false;
}

// Whether a JSON value reads back unchanged from the text QJsonDocument
// writes of it. The writer escapes every character a string can hold and
// writes integers and finite doubles exactly, so what is lost is a broken
// surrogate pair (written as U+FFFD) and a NaN or infinity (written as
// null); an undefined value cannot be stored in an object or array.
bool ReadsBack(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString().isValidUtf16();
    case QJsonValue::Double:
        return std::isfinite(value.toDouble());
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return ReadsBack(v); });
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.key().isValidUtf16() || !ReadsBack(it.value()))
                return false;
        }
        return true;
    }
    case QJsonValue::Null:
    case QJsonValue::Bool:
        return true;
    case QJsonValue::Undefined:
        break;
    }
    return false;
}

// The table carries no control character (names are escaped) and the JSON
// reads back from its text unchanged (what ReadsBack checks, without the
// text: writing and parsing every dump cost more than printing it).
QString CheckDumps(const QString &table, const QJsonObject &json)
{
    if (HasControlCharacter(table))
        return QStringLiteral("the table carries a control character");
    if (!ReadsBack(json))
        return QStringLiteral("the JSON dump does not read back");
    return QString();
}

// One section's table and JSON as the whole-image dumps print it, with the
// records shown that were not printed before (the other rows and objects
// would come out as they did then). The section head (counts, the list in
// list order) is printed whenever its list is new.
QString CheckSectionDump(const ImageBytes &image, RecordPrinter::Section section,
                         const RecordMap::ValidTable &engines, const RecordMap::ValidTable &trains)
{
    using RecordPrinter::Section;
    const int tag = 16 + int(section);
    const RecordKind kind = KindOf(section);
    const RecordMap::KindArea area = RecordMap::Area(kind);
    // A section whose records are all erased prints alike every time (the
    // same fingerprints): looking for its records to show is skipped then.
    static std::array<bool, 6> erasedSeen{};
    const int length = section == Section::Base ? RecordMap::BlockSize : RecordMap::RecordsPerKind * area.stride;
    if (AllErased(image, area.start, area.start + length + 256)) {
        if (erasedSeen[size_t(section)])
            return QString();
        erasedSeen[size_t(section)] = true;
    }
    bool fresh = false;
    std::vector<int> shown;
    RecordMap::ValidTable listed{};
    if (section == Section::Base) {
        fresh = PrintedRecords().Fresh(Fingerprint(image, tag, 0, false, kind));
    } else {
        if (section == Section::Engines || section == Section::Trains) {
            listed = section == Section::Engines ? engines : trains;
            const std::vector<int> order = section == Section::Engines ? RecordMap::EngineListOrder(image)
                                                                       : RecordMap::TrainListOrder(image);
            fresh = PrintedRecords().Fresh(std::hash<std::string_view>()(std::string_view(
                        reinterpret_cast<const char *>(order.data()), order.size() * sizeof(int))) ^
                    uint64_t(tag) << 56);
        }
        for (int n : RecordPrinter::ShownRecords(image, section, false)) {
            if (PrintedRecords().Fresh(Fingerprint(image, tag, n, listed[n], kind)))
                shown.push_back(n);
        }
        fresh = fresh || !shown.empty();
    }
    if (!fresh)
        return QString();
    return CheckDumps(RecordPrinter::Table(image, section, shown, listed),
                      RecordPrinter::Json(image, section, shown, listed));
}

} // namespace

QString CheckHexRead(const QByteArray &text)
{
    constexpr int32_t RoundTripLimit = 0x4000;
    static auto image = std::make_unique<ImageBytes>();
    int32_t length = -1;
    const IntelHex::ReadResult r = ReadText(text, *image, length);
    if (length < 0 || length > AppConst::ImageSize)
        return QStringLiteral("image length %1").arg(length);
    if (r.ok != r.message.isEmpty())
        return QStringLiteral("result %1 with message '%2'").arg(r.ok).arg(r.message);
    if (!r.ok && !r.message.startsWith(QLatin1String("Aborted - ")))
        return QStringLiteral("unexpected message '%1'").arg(r.message);
    const int stored = FirstStoredFrom(*image, length);
    if (stored >= 0)
        return QStringLiteral("byte stored at %1, past the image length %2").arg(stored).arg(length);
    // What we read, we write and read back unchanged. Writing costs time in
    // proportion to the length, so the fuzzer keeps to files whose data
    // ends in the first 16 KiB (the full image has its own round trip test).
    const int32_t whole = (length + 15) / 16 * 16;
    if (!r.ok || whole > RoundTripLimit)
        return QString();
    static auto again = std::make_unique<ImageBytes>();
    int32_t againLength = -1;
    const IntelHex::ReadResult back = ReadText(IntelHex::EncodeImage(*image, whole), *again, againLength);
    if (!back.ok)
        return QStringLiteral("our own file does not read back: ") + back.message;
    if (againLength != whole || *again != *image)
        return QStringLiteral("round trip of %1 bytes changed the image").arg(whole);
    return QString();
}

QString CheckImageDecoding(const ImageBytes &image)
{
    const RecordMap::ValidTable engines = RecordMap::ValidEngineWalk(image);
    const RecordMap::ValidTable trains = RecordMap::ValidTrainWalk(image);
    QString problem = CheckWalk(RecordMap::EngineListOrder(image), engines, "engine");
    if (problem.isEmpty())
        problem = CheckWalk(RecordMap::TrainListOrder(image), trains, "train");
    if (!problem.isEmpty())
        return problem;

    // Numbers outside 0..99 are decoded too: the sentinels and the unused
    // records lie in the image, -1 and 104 do not (those decode alike on
    // every input, so after the first only once).
    for (int n = -1; n <= RecordMap::RecordsPerKind; ++n) {
        const QString key = RecordMap::GetName(image, n);
        if (n >= RecordMap::EditorRecords && key != QString(QChar(0x7F)))
            return QStringLiteral("sort key of record %1 is not DEL").arg(n);
        if (n >= 0 && n < RecordMap::EditorRecords)
            continue;
        auto decode = [&](RecordKind kind, const auto &decoder) {
            if (PrintedRecords().Fresh(Fingerprint(image, int(kind), n, false, kind)))
                RecordDecoder::ToJson(decoder());
        };
        decode(RecordKind::Engine, [&] { return RecordDecoder::DecodeEngine(image, n, engines); });
        decode(RecordKind::Train, [&] { return RecordDecoder::DecodeTrain(image, n, trains); });
        decode(RecordKind::Acc, [&] { return RecordDecoder::DecodeAcc(image, n); });
        decode(RecordKind::Switch, [&] { return RecordDecoder::DecodeSwitch(image, n); });
        decode(RecordKind::Route, [&] { return RecordDecoder::DecodeRoute(image, n); });
    }

    // The dumps of the records in use (every record 0..99 that holds a
    // name, a list link or a route slot), as dorvik-cli show prints them:
    // whole on the first input, from then on section by section with the
    // records not printed before.
    static bool wholeDumpsPrinted = false;
    if (!wholeDumpsPrinted) {
        const auto sections = RecordPrinter::AllSections();
        const QJsonObject json = RecordPrinter::Json(image, sections, false);
        problem = CheckDumps(RecordPrinter::Table(image, sections, false), json);
        if (problem.isEmpty() && QJsonDocument::fromJson(QJsonDocument(json).toJson()).object() != json)
            problem = QStringLiteral("the JSON dump does not read back from its text");
        if (!problem.isEmpty())
            return problem;
        wholeDumpsPrinted = true;
    }
    for (RecordPrinter::Section section : RecordPrinter::AllSections()) {
        problem = CheckSectionDump(image, section, engines, trains);
        if (!problem.isEmpty())
            return problem;
    }

    // Made once: a fresh 128 KiB state per input costs more than the checks.
    // The compiler starts every module from an empty buffer, and the
    // selection is rebuilt below, so nothing of one input reaches the next.
    static const auto state = std::make_unique<AppState>();
    static QuietHost host;
    static EngineData compiler(*state, host);
    // The compiler reads the image from the state: copied only for an input
    // that has a module to compile.
    bool copied = &state->image == &image;
    const auto useImage = [&] {
        if (!copied)
            state->image = image;
        copied = true;
    };
    compiler.CalcNumOfEngineModulesSelected(engines);
    std::vector<int> selected;
    for (int n = 0; n < RecordMap::EditorRecords; ++n) {
        if (compiler.isSelected(n) != engines[n])
            return QStringLiteral("selection of engine %1 differs from the list").arg(n);
        if (engines[n])
            selected.push_back(n);
    }
    // A module is made of the selected records' bytes (0..107 and the road
    // number, which may reach 255 bytes past its length byte) and their
    // numbers: one whose records all compiled into a checked module before
    // comes out the same, so it is compiled and checked once.
    const auto engineBytes = [&](int n) {
        return Fingerprint(image, 32, n, false, RecordKind::Engine);
    };
    uint64_t multi = 33;
    for (int n : selected)
        multi = multi * 0x100000001B3ULL ^ engineBytes(n);
    if (PrintedRecords().Fresh(multi)) {
        useImage();
        const bool compiled = compiler.CompileEngineModule(compiler.selectedCount(), EngineData::AllSelected);
        if (compiled != !selected.empty())
            return QStringLiteral("multi module of %1 engines: compile result %2").arg(selected.size()).arg(compiled);
        if (compiled) {
            problem = CheckModule(state->moduleBuffer.left(state->moduleLength), image, selected);
            if (!problem.isEmpty())
                return QStringLiteral("multi module: ") + problem;
        }
    }
    // Single modules of every engine record that holds anything (and of an
    // erased one, which compiles alike every time, once).
    static bool erasedCompiled = false;
    for (int n = 0; n < RecordMap::EditorRecords; ++n) {
        const int r = RecordMap::RecordAddress(RecordKind::Engine, n);
        bool erased = true;
        for (int i = 0; i < RecordEnd && erased; ++i)
            erased = image[r + i] == AppConst::Erased;
        if (erased && (n != 0 || erasedCompiled))
            continue;
        if (!PrintedRecords().Fresh(engineBytes(n) ^ 1ULL << 63))
            continue;
        useImage();
        if (!compiler.CompileEngineModule(1, static_cast<int16_t>(n)))
            return QStringLiteral("single module of engine %1 not compiled").arg(n);
        problem = CheckModule(state->moduleBuffer.left(state->moduleLength), image, {n});
        if (!problem.isEmpty())
            return QStringLiteral("single module: ") + problem;
    }
    erasedCompiled = true;
    return QString();
}

void ImageFromPatches(const uint8_t *data, size_t size, ImageBytes &image)
{
    image.fill(AppConst::Erased);
    constexpr uint32_t RecordSpace = 0x18700;
    size_t pos = 0;
    while (pos + 4 <= size) {
        const uint32_t address = (uint32_t(data[pos]) << 16 | uint32_t(data[pos + 1]) << 8 | data[pos + 2]) % RecordSpace;
        size_t n = data[pos + 3];
        pos += 4;
        n = std::min(n, size - pos);
        n = std::min<size_t>(n, AppConst::ImageSize - address);
        std::copy(data + pos, data + pos + n, image.begin() + address);
        pos += n;
    }
}

} // namespace FuzzChecks
