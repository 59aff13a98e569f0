// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What choosing a loco type in the engine editor fills in: the control and
// sound type list positions, the class code and the touch-screen icon block
// the handheld expects for that kind of locomotive. InitEngineIcons fills
// the table once, one SetIcon per loco type code 0..15.

#include "RecordMap.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

using IconBlock = std::array<uint8_t, RecordMap::EngineOffset::IconBlockLength>;

class LocoDefaults {
public:
    static constexpr int TypeCount = 16; // loco type codes 0..15

    struct Entry {
        int controlPosition = 0;
        int soundPosition = 0;
        uint8_t classCode = 255;
        IconBlock icons{};
    };

    // Fills every entry; until then no code has defaults.
    void InitEngineIcons();
    // Stores the 32 values of one loco type: control, sound, class and the
    // 29 bytes of the icon block. A code outside 0..15 is ignored.
    void SetIcon(int code, int control, int sound, uint8_t classCode, const IconBlock &icons);

    // nullptr outside 0..15 or before InitEngineIcons.
    const Entry *Of(int code) const;

    // Icon block byte of touch-screen key k (record offset 80 + k).
    static constexpr int KeyByte(int key) { return RecordMap::EngineOffset::ControlKeyIcon + key - RecordMap::EngineOffset::IconBlock; }
    // A block with the given (key, icon) pairs set and every other byte 0.
    static IconBlock Keys(std::initializer_list<std::pair<int, uint8_t>> keys);

private:
    std::array<Entry, TypeCount> m_entries{};
    bool m_filled = false;
};
