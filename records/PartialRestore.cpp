// SPDX-License-Identifier: GPL-3.0-or-later
#include "PartialRestore.h"

#include <algorithm>

using namespace RecordMap;

namespace PartialRestore {

bool Selection::empty() const
{
    // count sums the numbers over all kinds, so the selection is empty only when no kind holds any
    // number.
    return count() == 0;
}

int Selection::count() const
{
    int n = 0;
    for (const auto &numbers : records)
        n += int(numbers.size());
    return n;
}

void Selection::add(RecordKind kind, const std::vector<int> &numbers)
{
    // Appending, then sorting and removing repeats, keeps the list ascending and unique whatever
    // order or duplicates come in. For example, {2, 5} plus {5, 1} gives {1, 2, 5}.
    std::vector<int> &list = of(kind);
    list.insert(list.end(), numbers.begin(), numbers.end());
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

int RecordCount(RecordKind kind)
{
    return kind == RecordKind::Base ? 1 : EditorRecords;
}

QString KindWord(RecordKind kind)
{
    switch (kind) {
    case RecordKind::Engine: return QStringLiteral("engine");
    case RecordKind::Train: return QStringLiteral("train");
    case RecordKind::Acc: return QStringLiteral("accessory");
    case RecordKind::Switch: return QStringLiteral("switch");
    case RecordKind::Route: return QStringLiteral("route");
    case RecordKind::Base: return QStringLiteral("base");
    }
    // Reached only for a value outside the enumerators, which gets an empty word.
    return {};
}

std::vector<RecordKind> KindsToRead(const Selection &selection)
{
    std::array<bool, RecordKindCount> wanted{};
    for (int k = 0; k < RecordKindCount; ++k)
        wanted[size_t(k)] = selection.has(RecordKind(k));
    // A train's units name engines and a route's slots name switches or other routes. Routes are
    // already wanted through the selection itself, so only engines and switches are added here for
    // Active to judge those references. The result follows enum order.
    if (selection.has(RecordKind::Train))
        wanted[size_t(RecordKind::Engine)] = true;
    if (selection.has(RecordKind::Route))
        wanted[size_t(RecordKind::Switch)] = true;
    std::vector<RecordKind> kinds;
    for (int k = 0; k < RecordKindCount; ++k) {
        if (wanted[size_t(k)])
            kinds.push_back(RecordKind(k));
    }
    return kinds;
}

Range RestoredRange(RecordKind kind, int number)
{
    // The range starts at the record's first byte and covers only its transfer length, not its
    // whole stride.
    return {RecordAddress(kind, number), Area(kind).transferLength};
}

namespace {

bool Chained(RecordKind kind)
{
    return kind != RecordKind::Base;
}

// Records 0..103 of a list kind whose link bytes differ between two images.
std::vector<int> Relinked(const ImageBytes &before, const ImageBytes &after, RecordKind kind)
{
    // Only the two link bytes are compared. Numbers above the user's 0..99 can appear here, so
    // sentinel records whose links a rebuild moved are written as well.
    std::vector<int> changed;
    for (int n = 0; n < RecordsPerKind; ++n) {
        const int a = RecordAddress(kind, n);
        if (before[a] != after[a] || before[a + 1] != after[a + 1])
            changed.push_back(n);
    }
    return changed;
}

} // namespace

Plan Merge(const ImageBytes &backup, const ImageBytes &base, const Selection &selection, bool rebuildLists)
{
    Plan plan;
    // Starting from the base means every byte outside the chosen ranges keeps the base's value.
    plan.image = base;
    for (int k = 0; k < RecordKindCount; ++k) {
        const RecordKind kind = RecordKind(k);
        for (int n : selection.of(kind)) {
            // Numbers outside the kind's range are skipped silently and never reach plan.write.
            if (n < 0 || n >= RecordCount(kind))
                continue;
            const Range r = RestoredRange(kind, n);
            std::copy_n(backup.begin() + r.address, r.length, plan.image.begin() + r.address);
            if (Chained(kind)) {
                // The backup's links are overwritten with the base's, so the copy cannot splice
                // the base's lists into the backup's old order.
                plan.image[r.address + EngineOffset::Previous] = base[r.address + EngineOffset::Previous];
                plan.image[r.address + EngineOffset::Next] = base[r.address + EngineOffset::Next];
            }
            // plan.write follows the selection's order, which is ascending when the selection was
            // built through add.
            plan.write.of(kind).push_back(n);
        }
    }

    if (rebuildLists) {
        if (selection.has(RecordKind::Engine)) {
            const ImageBytes before = plan.image;
            // The rebuild reports through plan.engineBlocks which engine blocks it touched. The
            // loop below then adds the blocks of every written engine.
            RecordEncoder::RebuildEngineList(plan.image, plan.engineBlocks);
            // Comparing images from before and after the rebuild finds every record whose links
            // moved. add merges these into the write list without repeats.
            plan.write.add(RecordKind::Engine, Relinked(before, plan.image, RecordKind::Engine));
        }
        if (selection.has(RecordKind::Train)) {
            const ImageBytes before = plan.image;
            RecordEncoder::BlockFlags unused{};
            // The train rebuild's block flags are discarded. The train records to write come only
            // from Relinked.
            RecordEncoder::RebuildTrainList(plan.image, unused);
            plan.write.add(RecordKind::Train, Relinked(before, plan.image, RecordKind::Train));
        }
    }
    for (int n : plan.write.of(RecordKind::Engine))
        plan.engineBlocks[size_t(BlockIndex(RecordAddress(RecordKind::Engine, n)))] = true;

    // Judged on the merged image, so a reference counts as satisfied when the base already holds
    // the target or when the same restore brings it in.
    plan.warnings = DanglingReferences(plan.image, selection);
    return plan;
}

bool Active(const ImageBytes &image, RecordKind kind, int number)
{
    // Numbers 100 and above are never active, including the list sentinels.
    if (number < 0 || number >= EditorRecords)
        return false;
    switch (kind) {
    case RecordKind::Engine:
    // A non-empty list key counts as active.
    case RecordKind::Train: return !ListKey(image, kind, number).isEmpty();
    case RecordKind::Switch: {
        const int length = image[RecordAddress(kind, number) + SwitchOffset::NameLength];
        // A name length of 0, or one above NameRoom, counts as unused.
        return length >= 1 && length <= NameRoom;
    }
    case RecordKind::Route: return CheckIfRouteActive(image, RecordAddress(kind, number));
    // Accessories and the base record always count as active.
    default: return true;
    }
}

QStringList DanglingReferences(const ImageBytes &image, const Selection &selection)
{
    QStringList warnings;
    const auto missing = [&image](RecordKind kind, int number) { return !Active(image, kind, number); };
    for (int t : selection.of(RecordKind::Train)) {
        const int a = RecordAddress(RecordKind::Train, t);
        for (int slot = 0; slot < TrainOffset::UnitCount; ++slot) {
            // Each unit takes two bytes. The second holds the engine number, and NoLink marks an
            // empty unit.
            const int engine = image[a + TrainOffset::Units + 2 * slot + 1];
            if (engine != NoLink && missing(RecordKind::Engine, engine))
                warnings << QStringLiteral("train %1 unit %2 names engine %3, which is not in the base")
                                .arg(t).arg(slot + 1).arg(engine);
        }
    }
    for (int r : selection.of(RecordKind::Route)) {
        const int a = RecordAddress(RecordKind::Route, r);
        for (int slot = 0; slot < RouteOffset::SlotCount; ++slot) {
            const int type = image[a + RouteOffset::Slots + 2 * slot];
            const int number = image[a + RouteOffset::Slots + 2 * slot + 1];
            if (number == NoLink)
                continue;
            // Type 3 (RecordCodes::RouteComponentAnotherRoute) names a route. Every other type,
            // including undefined ones, is checked as a switch.
            const RecordKind target = type == 3 ? RecordKind::Route : RecordKind::Switch;
            if (missing(target, number))
                warnings << QStringLiteral("route %1 component %2 names %3 %4, which is not in the base")
                                .arg(r).arg(slot + 1).arg(KindWord(target)).arg(number);
        }
    }
    return warnings;
}

} // namespace PartialRestore
