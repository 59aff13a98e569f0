// SPDX-License-Identifier: GPL-3.0-or-later
#include "TypeListRules.h"

#include "RecordCodes.h"

namespace TypeListRules {

namespace {

QString NotSupported(const char *text)
{
    return QStringLiteral("(%1 not supported)").arg(QLatin1String(text));
}

} // namespace

Lists ForLocoType(int locoCode)
{
    using RecordCodes::ControlTypeListTexts;
    using RecordCodes::SoundTypeListTexts;
    Lists lists;
    // Every entry starts as the plain list text; only the rules below replace texts or disable
    // lists.
    for (size_t i = 0; i < 4; ++i) {
        lists.controlTexts[i] = QLatin1String(ControlTypeListTexts[i]);
        lists.soundTexts[i] = QLatin1String(SoundTypeListTexts[i]);
    }
    // Q450 control is offered without remark only to the two plain types.
    lists.controlTexts[3] = NotSupported(ControlTypeListTexts[3]);

    // Codes without a case here, any out-of-range code included, keep this state, with control
    // entry 3 marked unsupported.
    switch (locoCode) {
    case 0:
    case 1:
        lists.controlTexts[3] = QLatin1String(ControlTypeListTexts[3]);
        break;
    case 5:
    case 6:
        lists.soundTexts[0] = NotSupported(SoundTypeListTexts[0]);
        break;
    // The ACELA flags its own name and road, and marks control 0 and sounds 0 and 1 unsupported.
    case AcelaCode:
        lists.acelaName = true;
        lists.controlTexts[0] = NotSupported(ControlTypeListTexts[0]);
        lists.soundTexts[0] = NotSupported(SoundTypeListTexts[0]);
        lists.soundTexts[1] = NotSupported(SoundTypeListTexts[1]);
        break;
    case 9:
        // Disabling a list leaves its texts as set above, so control entry 3 here still carries
        // the remark.
        lists.controlEnabled = false;
        lists.soundTexts[0] = NotSupported(SoundTypeListTexts[0]);
        lists.soundTexts[1] = NotSupported(SoundTypeListTexts[1]);
        break;
    case 12:
        lists.controlEnabled = false;
        lists.soundEnabled = false;
        break;
    case 13:
    case 14:
    case 15:
        lists.soundEnabled = false;
        break;
    default:
        break;
    }
    return lists;
}

std::optional<QString> AcelaRoadForControl(int controlPosition)
{
    // Any other position, 0 and 3 included, yields no road number.
    if (controlPosition == 1)
        return QStringLiteral("2026");
    if (controlPosition == 2)
        return QStringLiteral("2037");
    return std::nullopt;
}

} // namespace TypeListRules
