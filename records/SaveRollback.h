// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SaveRollback: what one save changed in the memory image, kept from the
// click until the link reports the end of the write.
//
// How this works: before the encoder runs, Begin takes a copy of the image.
// Once the encoder has run, SetUnits names the pieces the link will send,
// in the order it sends them (128-byte blocks of the engine list on the
// serial link, one record otherwise). When the write ends, the link says how
// many of those pieces the base acknowledged. On success nothing happens;
// on failure every byte that changed since Begin and lies outside the
// acknowledged pieces is put back, so the image again holds what the base
// holds: an abandoned save cannot ride along with a later one, and the next
// engine save rebuilds its list links from the base's own. Pieces the base
// did take stay, and are named to the user.

#include "AppState.h"
#include "RecordMap.h"

#include <QString>
#include <memory>
#include <vector>

class SaveRollback {
public:
    struct Unit {
        int address = 0;
        int length = 0;
        RecordKind kind = RecordKind::Engine;
        int number = 0; // the record the piece belongs to
    };
    using BlockFlags = std::array<bool, AppConst::BlockFlagCount>;

    // Before the encoder: the image as the base holds it.
    void Begin(const ImageBytes &image, RecordKind kind, int number);
    // After the encoder: the pieces the write sends, in sending order.
    void SetUnits(std::vector<Unit> units) { m_units = std::move(units); }

    bool pending() const { return m_before != nullptr; }
    RecordKind kind() const { return m_kind; }
    int number() const { return m_number; }
    int unitCount() const { return int(m_units.size()); }
    const std::vector<Unit> &units() const { return m_units; }

    // The write ended; its first `confirmed` pieces reached the base. On
    // failure the rest is put back. Returns the pieces that reached the base
    // (empty on success: nothing to tell). The save is no longer pending.
    std::vector<Unit> End(ImageBytes &image, bool success, int confirmed);

    // The pieces a write of record `number` of `kind` sends. The serial
    // engine write sends every flagged 128-byte block in address order; the
    // network link sends every flagged engine or train record in number
    // order; every other write is the one record.
    static std::vector<Unit> UnitsOf(RecordKind kind, int number, const BlockFlags &flags, bool serialLink);
    // 128-byte blocks of the engine area (block numbers), in this order.
    static std::vector<Unit> EngineBlockUnits(const std::vector<int> &blocks);

    // "Engine #3"; the engine list's sentinels by their role.
    static QString UnitName(const Unit &unit);
    // The lines added to a failed write's message: which records reached
    // the base before it failed. Empty when none did.
    static QString ReachedNote(const std::vector<Unit> &reached);

private:
    std::unique_ptr<ImageBytes> m_before;
    RecordKind m_kind = RecordKind::Engine;
    int m_number = 0;
    std::vector<Unit> m_units;
};
