// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordEncoder.h"

#include "RecordCodes.h"

#include <algorithm>

namespace RecordEncoder {

namespace {

using namespace RecordMap;
using namespace RecordCodes;

// This accepts only editor records 0..EditorRecords-1, although RecordAddress accepts higher
// numbers, so no encoder can overwrite the list head or tail records.
int EditorRecordAddress(RecordKind kind, int number)
{
    if (number < 0 || number >= EditorRecords)
        return -1;
    return RecordAddress(kind, number);
}

void ClearSerialBlocks(BlockFlags &flags)
{
    // Only the first BlockCount flags are reset; any further flags of the array keep their state.
    std::fill(flags.begin(), flags.begin() + BlockCount, false);
}

void Mark(BlockFlags &flags, int address)
{
    // An address whose block index falls outside 0..BlockCount-1 marks nothing.
    const int block = BlockIndex(address);
    if (block >= 0 && block < BlockCount)
        flags[block] = true;
}

template <size_t N>
void WriteIcons(ImageBytes &image, int a, const std::array<uint8_t, EngineOffset::IconBlockLength> &block,
                const std::array<uint8_t, N> &keys)
{
    // The control keys are written after the block so that they win where they share bytes with
    // it. The check byte comes last so that it sums the final contents.
    std::copy(block.begin(), block.end(), image.begin() + a + EngineOffset::IconBlock);
    for (size_t k = 0; k < ShownControlKeys.size() && k < N; ++k)
        image[a + EngineOffset::ControlKeyIcon + ShownControlKeys[k]] = keys[k];
    image[a + EngineOffset::IconCheck] = IconCheckByte(image, a);
}

void ReadIcons(const ImageBytes &image, int a, std::array<uint8_t, EngineOffset::IconBlockLength> &block,
               std::array<uint8_t, 4> &keys)
{
    // This is the reverse of WriteIcons: the keys are read back from the same positions that
    // WriteIcons overwrote.
    std::copy_n(image.begin() + a + EngineOffset::IconBlock, block.size(), block.begin());
    for (size_t k = 0; k < ShownControlKeys.size(); ++k)
        keys[k] = image[a + EngineOffset::ControlKeyIcon + ShownControlKeys[k]];
}

} // namespace

EngineValues EngineValuesOf(const ImageBytes &image, int number)
{
    EngineValues v;
    const int a = EditorRecordAddress(RecordKind::Engine, number);
    if (a < 0)
        return v;
    v.name = ReadString(image, a + EngineOffset::NameLength);
    v.roadNumber = ReadString(image, a + EngineOffset::RoadLength);
    const uint8_t loco = image[a + EngineOffset::LocoType];
    // A byte with no list text leaves the optional empty, so EncodeEngine then keeps the unknown
    // byte as it is rather than replacing it.
    if (!LocoTypeListText(loco).isEmpty())
        v.locoType = loco;
    const uint8_t control = image[a + EngineOffset::ControlType];
    if (control < ControlTypeListTexts.size())
        v.controlType = control;
    const uint8_t sound = image[a + EngineOffset::SoundType];
    if (sound < SoundTypeListTexts.size())
        v.soundType = sound;
    ReadIcons(image, a, v.iconBlock, v.controlKeys);
    return v;
}

TrainValues TrainValuesOf(const ImageBytes &image, int number)
{
    TrainValues v;
    const int a = EditorRecordAddress(RecordKind::Train, number);
    if (a < 0)
        return v;
    // Trains use the engine offsets for name, road number and icons; the record layouts agree
    // there.
    v.name = ReadString(image, a + EngineOffset::NameLength);
    v.roadNumber = ReadString(image, a + EngineOffset::RoadLength);
    ReadIcons(image, a, v.iconBlock, v.controlKeys);
    return v;
}

NamedValues AccValuesOf(const ImageBytes &image, int number)
{
    NamedValues v;
    const int a = EditorRecordAddress(RecordKind::Acc, number);
    if (a < 0)
        return v;
    v.name = ReadString(image, a + AccOffset::NameLength);
    v.roadNumber = ReadString(image, a + AccOffset::RoadLength);
    return v;
}

QString SwitchNameOf(const ImageBytes &image, int number)
{
    const int a = EditorRecordAddress(RecordKind::Switch, number);
    return a < 0 ? QString() : ReadString(image, a + SwitchOffset::NameLength);
}

RouteValues RouteValuesOf(const ImageBytes &image, int number)
{
    RouteValues v;
    const int a = EditorRecordAddress(RecordKind::Route, number);
    if (a < 0)
        return v;
    v.name = ReadString(image, a + RouteOffset::NameLength);
    // As the route tab shows them: used sorted in order, types above 3 dropped.
    size_t k = 0;
    for (int i = 0; i < RouteOffset::SlotCount; ++i) {
        const uint8_t type = image[a + RouteOffset::Slots + 2 * i];
        const uint8_t num = image[a + RouteOffset::Slots + 2 * i + 1];
        if (num == NoLink)
            continue;
        if (type <= 3)
            v.components[k] = {type, num};
        ++k;
    }
    return v;
}

BaseValues BaseValuesOf(const ImageBytes &image)
{
    BaseValues v;
    const int a = RecordAddress(RecordKind::Base, 0);
    v.name = ReadString(image, a + BaseOffset::NameLength);
    const uint8_t rate = image[a + BaseOffset::ThrowRate];
    // Only a byte from 1 to the list size names a list position; 0 and anything larger read as 0,
    // meaning none.
    v.throwRatePosition = (rate >= 1 && rate <= int(ThrowRateListTexts.size())) ? rate : 0;
    return v;
}

bool EncodeEngine(ImageBytes &image, BlockFlags &flags, int number, const EngineValues &values,
                  bool rebuildList)
{
    const int a = EditorRecordAddress(RecordKind::Engine, number);
    if (a < 0)
        return false;
    // Flags left over from an earlier save are reset first, so only this record's block and any
    // blocks that the rebuild marks go out.
    ClearSerialBlocks(flags);
    Mark(flags, a);
    image[a + EngineOffset::KindCode] = KindCodeEngine;
    WriteName(image, a + EngineOffset::NameLength, values.name);
    WriteRoadNumber(image, a + EngineOffset::RoadLength, values.roadNumber);
    if (values.locoType) {
        image[a + EngineOffset::LocoType] = *values.locoType;
        // The class code is always derived from the loco type in the same step, so the two bytes
        // never disagree after a save.
        image[a + EngineOffset::ClassCode] = GetClassType(*values.locoType);
    }
    if (values.controlType)
        image[a + EngineOffset::ControlType] = *values.controlType;
    if (values.soundType)
        image[a + EngineOffset::SoundType] = *values.soundType;
    WriteIcons(image, a, values.iconBlock, values.controlKeys);
    // Only bit 0 is cleared; the other status bits stay as read.
    image[a + EngineOffset::HardStatus] &= 0xFE; // saved by this program
    // The rebuild runs after WriteName because it sorts by the names it reads from the image.
    if (rebuildList)
        RebuildEngineList(image, flags);
    return true;
}

bool EncodeTrain(ImageBytes &image, BlockFlags &flags, int number, const TrainValues &values)
{
    const int a = EditorRecordAddress(RecordKind::Train, number);
    if (a < 0)
        return false;
    ClearSerialBlocks(flags);
    Mark(flags, a);
    image[a + EngineOffset::KindCode] = KindCodeTrain;
    WriteName(image, a + EngineOffset::NameLength, values.name);
    WriteRoadNumber(image, a + EngineOffset::RoadLength, values.roadNumber);
    // No list rebuild happens here, so a renamed train keeps its old place in the train list.
    WriteIcons(image, a, values.iconBlock, values.controlKeys);
    return true;
}

bool EncodeAcc(ImageBytes &image, int number, const NamedValues &values)
{
    const int a = EditorRecordAddress(RecordKind::Acc, number);
    if (a < 0)
        return false;
    image[a + EngineOffset::KindCode] = KindCodeAcc;
    WriteName(image, a + AccOffset::NameLength, values.name);
    WriteRoadNumber(image, a + AccOffset::RoadLength, values.roadNumber);
    return true;
}

bool EncodeSwitch(ImageBytes &image, int number, const QString &name)
{
    const int a = EditorRecordAddress(RecordKind::Switch, number);
    if (a < 0)
        return false;
    image[a + EngineOffset::KindCode] = KindCodeSwitch;
    WriteName(image, a + SwitchOffset::NameLength, name);
    return true;
}

bool EncodeRoute(ImageBytes &image, int number, const RouteValues &values)
{
    const int a = EditorRecordAddress(RecordKind::Route, number);
    if (a < 0)
        return false;
    image[a + EngineOffset::KindCode] = KindCodeRoute;
    WriteName(image, a + RouteOffset::NameLength, values.name);
    // All slots are rewritten in sorted order, so any slot without a valid component becomes
    // 255,255.
    const auto sorted = SortRouteComponents(values.components);
    for (int i = 0; i < RouteOffset::SlotCount; ++i) {
        image[a + RouteOffset::Slots + 2 * i] = sorted[i].first;
        image[a + RouteOffset::Slots + 2 * i + 1] = sorted[i].second;
    }
    return true;
}

void EncodeBase(ImageBytes &image, const BaseValues &values)
{
    const int a = RecordAddress(RecordKind::Base, 0);
    image[a + BaseOffset::KindCode] = KindCodeBase;
    WriteName(image, a + BaseOffset::NameLength, values.name);
    // This uses the same range rule as BaseValuesOf: a position outside 1..list size is stored as
    // 0.
    image[a + BaseOffset::ThrowRate] = static_cast<uint8_t>(
        (values.throwRatePosition >= 1 && values.throwRatePosition <= int(ThrowRateListTexts.size())) ? values.throwRatePosition
                                                                                           : 0);
}

bool EncodeEngineClear(ImageBytes &image, BlockFlags &flags, int number)
{
    const int a = EditorRecordAddress(RecordKind::Engine, number);
    if (a < 0)
        return false;
    ClearSerialBlocks(flags);
    Mark(flags, a);
    image[a + EngineOffset::KindCode] = KindCodeEngine;
    std::fill_n(image.begin() + a + EngineOffset::Name, NameRoom, AppConst::Erased);
    // Both length bytes are set to 0 rather than 255. A length of 0 gives an empty list key, so a
    // later rebuild leaves this engine out of the list. The Next and Previous bytes are not
    // touched here.
    image[a + EngineOffset::NameLength] = 0;
    image[a + EngineOffset::RoadLength] = 0;
    std::fill_n(image.begin() + a + EngineOffset::Road, RoadRoom, AppConst::Erased);
    for (int offset : {EngineOffset::LocoType, EngineOffset::ClassCode, EngineOffset::ControlType,
                       EngineOffset::SoundType})
        image[a + offset] = AppConst::Erased;
    std::fill_n(image.begin() + a + EngineOffset::IconBlock, EngineOffset::IconBlockLength, AppConst::Erased);
    image[a + EngineOffset::IconCheck] = AppConst::Erased;
    image[a + EngineOffset::HardStatus] = AppConst::Erased;
    return true;
}

namespace {

// Engines and trains are chained the same way between records 100 and 101
// of their area; both lists are ordered by the name at the engine offsets.
void RebuildList(RecordKind kind, ImageBytes &image, BlockFlags &flags)
{
    // Both lambdas return references into the image, so each assignment through them writes the
    // link byte directly.
    auto prev = [&image, kind](int n) -> uint8_t & {
        return image[RecordAddress(kind, n) + EngineOffset::Previous];
    };
    auto next = [&image, kind](int n) -> uint8_t & {
        return image[RecordAddress(kind, n) + EngineOffset::Next];
    };

    // The links of every record, head and tail included, are saved so that the end of the function
    // can mark only the records whose links changed.
    std::array<uint8_t, RecordsPerKind> oldPrev{};
    std::array<uint8_t, RecordsPerKind> oldNext{};
    for (int n = 0; n < RecordsPerKind; ++n) {
        oldPrev[n] = prev(n);
        oldNext[n] = next(n);
    }

    // Head and tail pointing at each other form the empty list that the insertions below grow.
    prev(EngineHead) = EngineTail;
    next(EngineHead) = EngineTail;
    prev(EngineTail) = EngineHead;
    next(EngineTail) = EngineHead;

    // All keys are read before any relinking. ListKey gives DEL for head and tail and an empty key
    // for a name length outside 1..32.
    std::array<QString, EditorRecords> keys;
    for (int i = 0; i < EditorRecords; ++i)
        keys[i] = ListKey(image, kind, i);

    for (int i = 0; i < EditorRecords; ++i) {
        // A record with an empty key is not inserted, and its own link bytes are left as they
        // were.
        if (keys[i].isEmpty())
            continue;
        // The walk only meets records this loop linked, so it reaches the
        // tail within as many steps as there are members; it inserts before
        // the tail by record number, not by the tail's key, so a name at or
        // above DEL still ends at the tail instead of running past it.
        int c = next(EngineHead);
        for (int steps = 0; c != EngineTail && c < EditorRecords && steps <= EditorRecords; ++steps) {
            // The walk stops at the first member whose key is greater, so equal keys go after the
            // ones already linked and ties keep record-number order. Example: names "B" at 0 and
            // "A" at 1 give the order 1, 0.
            if (keys[i] < keys[c])
                break;
            c = next(c);
        }
        // A link beyond the editor records is treated as the tail, so the insertion always has a
        // valid record to stand before.
        if (c >= EditorRecords)
            c = EngineTail;
        const int before = prev(c);
        next(i) = static_cast<uint8_t>(c);
        prev(i) = static_cast<uint8_t>(before);
        // This splices i in between before and c; all four link bytes are needed to keep both
        // directions consistent.
        next(before) = static_cast<uint8_t>(i);
        prev(c) = static_cast<uint8_t>(i);
    }

    for (int n = 0; n < RecordsPerKind; ++n) {
        // The block is marked only when a link byte actually differs, so an unchanged order sends
        // no blocks beyond the saved record's own.
        if (prev(n) != oldPrev[n] || next(n) != oldNext[n])
            Mark(flags, RecordAddress(kind, n));
    }
}

} // namespace

void RebuildEngineList(ImageBytes &image, BlockFlags &flags)
{
    RebuildList(RecordKind::Engine, image, flags);
}

void RebuildTrainList(ImageBytes &image, BlockFlags &flags)
{
    RebuildList(RecordKind::Train, image, flags);
}

std::array<std::pair<uint8_t, uint8_t>, RecordMap::RouteOffset::SlotCount>
SortRouteComponents(const std::array<RouteComponentValue, RecordMap::RouteOffset::SlotCount> &components)
{
    std::array<std::pair<uint8_t, uint8_t>, RouteOffset::SlotCount> sorted;
    std::array<bool, RouteOffset::SlotCount> taken{};
    // Each output slot takes the unused valid component with the smallest number. The strict <
    // keeps the lowest index among equal numbers, so {7, 3, 3} comes out as indices 1, 2, 0.
    for (auto &out : sorted) {
        int best = -1;
        for (int j = 0; j < RouteOffset::SlotCount; ++j) {
            const auto &c = components[j];
            // Only a type from 0 to 254 and a number from 0 to 255 can be stored; anything else is
            // skipped as if the slot were unused.
            if (taken[j] || c.type < 0 || c.type >= 255 || c.number < 0 || c.number > 255)
                continue;
            if (best < 0 || c.number < components[best].number)
                best = j;
        }
        // Once no valid component is left, the remaining slots are filled with 255,255.
        if (best < 0) {
            out = {NoLink, NoLink};
            continue;
        }
        taken[best] = true;
        out = {static_cast<uint8_t>(components[best].type), static_cast<uint8_t>(components[best].number)};
    }
    return sorted;
}

} // namespace RecordEncoder
