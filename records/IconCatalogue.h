// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The touch-screen icons an engine or train record can name: the catalogue
// of icons the handheld knows by picture, the on/off pairs offered by the
// "Left:" and "Right:" lists, and the comparison change detection uses.
// Tables only; the pictures and the key buttons live with the window.

#include <QString>
#include <array>
#include <cstdint>

namespace IconCatalogue {

constexpr uint8_t BlankIcon = 255;

struct CatalogueIcon {
    uint8_t number;
    const char *toolTip; // exactly as the handheld's catalogue words it
};

inline constexpr std::array<CatalogueIcon, 39> Icons{{
    {0, "0 - Blank icon "},
    {1, " 1 - Aux Horn "},
    {2, " 2 - Hazard On "},
    {3, " 3 - Hazard Off "},
    {4, " 4 - Strobe On "},
    {5, " 5 - Strobe Off "},
    {6, " 6 - Ground On "},
    {7, " 7 - Ground Off "},
    {8, " 8 - Mars On "},
    {9, " 9 - Mars Off "},
    {10, " 10 - Light 1 On "},
    {11, " 11 - Light 1 Off "},
    {19, "19 - Doors Open Left"},
    {20, "20 - Doors Closed Left"},
    {21, "21 - Doors Open Right"},
    {22, "22 - Doors Closed Right"},
    {23, " 23 - Dog House Light On "},
    {24, " 24 - Dog House Light Off "},
    {25, " 25 - Tender Marker Lights On "},
    {26, " 26 - Tender Marker Lights Off "},
    {27, " 27 - Engine Marker Lights On "},
    {28, " 28 - Engine Marker Lights Off "},
    {29, " 29 - Corvane Ditch On "},
    {30, " 30 - Corvane Ditch Off "},
    {32, " 32 - Zandor Rule 17 On "},
    {33, " 33 - Zandor Rule 17 Off "},
    {43, "43 - B Unit Breakdown "},
    {44, "44 - B Unit Reset Breakdown "},
    {45, "45 - B Unit Return Fail"},
    {46, "46 - B Unit Return Pass"},
    {53, "53 - ACELA Doors Open Left"},
    {54, "54 - ACELA Doors Closed Left"},
    {55, "55 - ACELA Doors Open Right"},
    {56, "56 - ACELA Doors Closed Right"},
    {61, "61 - Freight Sounds Option A On"},
    {62, "62 - Freight Sounds Option A Off"},
    {63, "63 - Freight Sounds Option B On"},
    {64, "64 - Freight Sounds Option B Off"},
    {255, " 255 - Blank icon "},
}};

// nullptr for a number the catalogue has no picture for (a custom icon).
const CatalogueIcon *Find(int number);
inline bool IsCatalogued(int number) { return Find(number) != nullptr; }
// " " + number + " - Custom icon ".
QString CustomToolTip(int number);
// The catalogue's tool tip, or the custom one.
QString ToolTip(int number);

// ---- The icon groups behind the "Left:" and "Right:" lists ----

struct IconGroup {
    const char *entry; // list text
    int16_t code;      // carried by the list entry
    bool hasPair;      // "Other" offers no pair
    uint8_t upper;     // icon of the column's upper key (9 or 11)
    uint8_t lower;     // icon of the column's lower key (12 or 14)
};

constexpr int16_t GroupOther = 0;
constexpr int16_t GroupBlank = 255;

// In list order.
inline constexpr std::array<IconGroup, 10> Groups{{
    {"Blank", 255, true, 255, 255},
    {"Ditch Lights", 1, true, 29, 30},
    {"Ground Lights", 2, true, 6, 7},
    {"MARS Lights", 3, true, 8, 9},
    {"Hazard Lights", 4, true, 2, 3},
    {"Strobe Lights", 5, true, 4, 5},
    {"RULE 17", 8, true, 32, 33},
    {"Engine Marker", 9, true, 27, 28},
    {"Tender Marker", 10, true, 25, 26},
    {"Other", 0, false, 0, 0},
}};

// The group whose pair starts with this upper-key icon: 29 gives 1, 6 gives
// 2, ... 0 and 255 give 255 (blank), anything else 0 ("Other").
int16_t GetIconGroup(uint8_t icon);
// List position of a group code, -1 when no entry carries it.
int GroupListPosition(int16_t code);

// The upper and lower icon last produced by GetIcons; shared by all four
// lists and kept between calls.
struct IconPair {
    uint8_t upper = 0;
    uint8_t lower = 0;
};
// Sets the pair for a group with a pair; "Other" and unknown codes leave it.
void GetIcons(int16_t code, IconPair &pair);

// True when two icon numbers show different icons; 0 and 255 both show a
// blank key and count as the same.
bool CompareTSDBIcons(int a, int b);

} // namespace IconCatalogue
