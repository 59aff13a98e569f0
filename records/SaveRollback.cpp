// SPDX-License-Identifier: GPL-3.0-or-later
#include "SaveRollback.h"

#include "RecordDisplay.h"

#include <QStringList>

#include <algorithm>

using namespace RecordMap;

void SaveRollback::Begin(const ImageBytes &image, RecordKind kind, int number)
{
    // A second Begin before End replaces the copy and drops the earlier units.
    m_before = std::make_unique<ImageBytes>(image);
    m_kind = kind;
    m_number = number;
    m_units.clear();
}

std::vector<SaveRollback::Unit> SaveRollback::End(ImageBytes &image, bool success, int confirmed)
{
    std::vector<Unit> reached;
    // Without a pending Begin, End changes nothing and reports nothing.
    if (!m_before)
        return reached;
    if (!success) {
        // A negative or too large count is clamped to the known units.
        const int kept = std::clamp(confirmed, 0, int(m_units.size()));
        std::vector<bool> keep(image.size(), false);
        for (int u = 0; u < kept; ++u) {
            const Unit &unit = m_units[size_t(u)];
            // Ranges are cut to the image, so only a unit's bytes inside it are kept.
            const int from = std::clamp(unit.address, 0, int(image.size()));
            const int to = std::clamp(unit.address + unit.length, from, int(image.size()));
            std::fill(keep.begin() + from, keep.begin() + to, true);
            reached.push_back(unit);
        }
        const ImageBytes &before = *m_before;
        // Every byte outside the confirmed units returns to its value at Begin: with two confirmed
        // 128-byte units, only those 256 bytes keep the new content.
        for (size_t i = 0; i < image.size(); ++i) {
            if (!keep[i])
                image[i] = before[i];
        }
    }
    // Either way the save stops being pending; on success reached stays empty.
    m_before.reset();
    m_units.clear();
    return reached;
}

std::vector<SaveRollback::Unit> SaveRollback::UnitsOf(RecordKind kind, int number, const BlockFlags &flags,
                                                      bool serialLink)
{
    std::vector<Unit> units;
    const KindArea area = Area(kind);
    if (kind == RecordKind::Engine && serialLink) {
        std::vector<int> blocks;
        for (int b = 0; b < BlockCount; ++b) {
            if (flags[size_t(b)])
                blocks.push_back(b);
        }
        return EngineBlockUnits(blocks);
    }
    // The network link sends whole records: each engine or train record 0..99 whose block is
    // flagged gives one 128-byte unit, in number order.
    if ((kind == RecordKind::Engine || kind == RecordKind::Train) && !serialLink) {
        for (int n = 0; n < EditorRecords; ++n) {
            const int address = RecordAddress(kind, n);
            if (flags[size_t(BlockIndex(address))])
                units.push_back({address, BlockSize, kind, n});
        }
        return units;
    }
    // What remains, trains on the serial link included, is one unit of the kind's transfer length,
    // or none when the number has no address; the base always uses record 0.
    const int address = RecordAddress(kind, kind == RecordKind::Base ? 0 : number);
    if (address >= 0)
        units.push_back({address, area.transferLength, kind, kind == RecordKind::Base ? 0 : number});
    return units;
}

std::vector<SaveRollback::Unit> SaveRollback::EngineBlockUnits(const std::vector<int> &blocks)
{
    std::vector<Unit> units;
    const KindArea area = Area(RecordKind::Engine);
    for (int b : blocks) {
        const int address = b * BlockSize;
        const int offset = address - area.start;
        // Blocks inside the 104 engine records, sentinels included, get the record their offset
        // falls in (offset 2 × stride + 5 gives record 2); others get -1.
        const bool inEngines = offset >= 0 && offset < RecordsPerKind * area.stride;
        units.push_back({address, BlockSize, RecordKind::Engine, inEngines ? offset / area.stride : -1});
    }
    return units;
}

QString SaveRollback::UnitName(const Unit &unit)
{
    if (unit.kind == RecordKind::Base)
        return QStringLiteral("the base record");
    // Named by address in five upper-case hex digits: 0x1F80 reads "01F80".
    if (unit.number < 0)
        return QStringLiteral("the block at ") + QString::number(unit.address, 16).toUpper().rightJustified(5, QLatin1Char('0'));
    if (unit.kind == RecordKind::Engine && unit.number == EngineHead)
        return QStringLiteral("the head of the engine list");
    if (unit.kind == RecordKind::Engine && unit.number == EngineTail)
        return QStringLiteral("the tail of the engine list");
    // The first two space-separated words of the record's frame caption.
    return RecordDisplay::FrameCaption(unit.kind, unit.number).section(QLatin1Char(' '), 0, 1);
}

QString SaveRollback::ReachedNote(const std::vector<Unit> &reached)
{
    if (reached.empty())
        return {};
    QStringList names;
    for (const Unit &unit : reached)
        names << UnitName(unit);
    // Starts with two carriage returns so it can be appended to the failure message.
    return QStringLiteral("\r\rThese reached the base before the failure and are kept: ")
           + names.join(QStringLiteral(", ")) + QStringLiteral(".");
}
