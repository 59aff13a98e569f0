// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrainUnits.h"

namespace TrainUnits {

std::array<UnitButton, ButtonCount> Arrange(const RecordDecoder::TrainInfo &train)
{
    std::array<UnitButton, ButtonCount> buttons{};
    int count = 0;
    for (const RecordDecoder::TrainUnit &u : train.units)
        count += u.used ? 1 : 0;
    // The start index leaves the unused buttons on the left: used slots 2, 7 and 9 land on buttons
    // 13, 14 and 15 in that order.
    int k = ButtonCount - count;
    for (const RecordDecoder::TrainUnit &u : train.units) {
        if (!u.used)
            continue;
        buttons[size_t(k++)] = UnitButton{true, u.engine, u.flags};
    }
    return buttons;
}

} // namespace TrainUnits
