// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The row of unit buttons of the train tab: the used unit slots of a train,
// in slot order, placed at the right end of the sixteen buttons.

#include "RecordDecoder.h"

#include <array>
#include <cstdint>

namespace TrainUnits {

constexpr int ButtonCount = RecordMap::TrainOffset::UnitCount;

struct UnitButton {
    bool used = false;
    uint8_t engine = 255;
    uint8_t flags = 0;
};

// With n used slots, buttons 16 - n .. 15 carry them in slot order; the
// others are unused.
std::array<UnitButton, ButtonCount> Arrange(const RecordDecoder::TrainInfo &train);

} // namespace TrainUnits
