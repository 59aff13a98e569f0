// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the engine editor's control type and sound type lists follow the
// chosen loco type: entries the locomotive cannot use are worded
// "(... not supported)" or the whole list is disabled, and the Korvex
// ACELA fills its own name and road number. Only entry texts change; the
// entries stay, so the stored codes (list positions) never move.

#include <QString>
#include <array>
#include <optional>

namespace TypeListRules {

struct Lists {
    bool controlEnabled = true;
    bool soundEnabled = true;
    std::array<QString, 4> controlTexts; // entries 0..3 of tbControlType
    std::array<QString, 4> soundTexts;   // entries 0..3 of tbSoundType
    bool acelaName = false;              // name "ACELA", road "2026" (user choices only)
};

// The list texts and enabling for a loco type code (any code; those without
// further rules get the reset state).
Lists ForLocoType(int locoCode);

constexpr int AcelaCode = 8;
inline QString AcelaName() { return QStringLiteral("ACELA"); }
inline QString AcelaRoad() { return QStringLiteral("2026"); }
// Road number an ACELA gets when the user chooses its control type: "2026"
// for VRAX (position 1), "2037" for CORVANE (position 2), none otherwise.
std::optional<QString> AcelaRoadForControl(int controlPosition);

} // namespace TypeListRules
