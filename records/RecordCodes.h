// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The code tables stored in the base's records, defined once for every user:
// the editors fill their lists from here, the train tab takes its info texts,
// saves derive the class code, and the dumps print the texts.

#include <QString>
#include <array>
#include <cstdint>

namespace RecordCodes {

// Kind codes written at offset 2 on every save (the base record gets 3).
constexpr uint8_t KindCodeSwitch = 0;
constexpr uint8_t KindCodeAcc = 1;
constexpr uint8_t KindCodeRoute = 2;
constexpr uint8_t KindCodeTrain = 3;
constexpr uint8_t KindCodeEngine = 4;
constexpr uint8_t KindCodeBase = 3;

constexpr uint8_t NoCode = 255;

// ---- Loco types (engine/train offset 67) ----
struct LocoType {
    uint8_t code;
    const char *listText;  // nullptr: no entry in the editor's list
    int listPosition;      // -1 when there is no list entry
    const char *infoText;
    uint8_t classCode;
    bool steamPicture;
};

inline constexpr std::array<LocoType, 16> LocoTypes{{
    {0, "DIESEL", 0, "Diesel", 0, false},
    {1, "STEAM", 1, "Steam", 0, true},
    {2, "ELECTRIC", 4, "Electric", 255, false},
    {3, "SUBWAY", 5, "Subway", 2, false},
    {4, "ACCESSORY", 8, "Accessory", 255, false},
    {5, "PASSENGER CAR", 9, "Passenger car", 255, false},
    {6, "BREAKDOWN UNIT", 10, "Breakdown unit", 255, false},
    {7, nullptr, -1, "Undefined", 255, false},
    {8, "KORVEX ACELA", 12, "ACELA", 255, false},
    {9, "CRANE CAR", 13, "Crane car", 255, false},
    {10, "DIESEL SWITCHER", 2, "Diesel switcher", 1, false},
    {11, "STEAM SWITCHER", 3, "Steam switcher", 1, true},
    {12, "FREIGHT SNDS", 11, "Freight sounds", 255, false},
    {13, "GALVER/DREVLIN DIESEL", 6, "Drevlin diesel", 10, false},
    {14, "GALVER/DREVLIN STEAMER", 7, "Drevlin steamer", 10, true},
    {15, "TRANSFORMER", 14, "Transformer", 20, false},
}};
constexpr int LocoTypeListCount = 15; // codes 0..15 except 7

// Text for codes without a list entry (info texts of loco and control types).
inline QString UndefinedText() { return QStringLiteral("Undefined"); }

// Loco type list texts in list order (position 0 first), with their codes.
struct ListEntry {
    QString text;
    uint8_t code;
};
std::array<ListEntry, LocoTypeListCount> LocoTypeList();

// nullptr for codes 7 and 16..255.
const LocoType *FindLocoType(uint8_t code);
QString LocoTypeListText(uint8_t code); // empty when the code has no list entry
QString LocoTypeInfoText(uint8_t code); // "Undefined" for unknown codes
bool LocoTypeSteamPicture(uint8_t code);
// The class code a save stores at offset 70 for a loco type (255 when none).
uint8_t GetClassType(uint8_t locoType);

// ---- Control types (offset 68): code = list position ----
inline constexpr std::array<const char *, 4> ControlTypeListTexts{"HX1", "VRAX", "CORVANE", "Q450"};
inline constexpr std::array<const char *, 4> ControlTypeInfoTexts{"HX1", "VRAX", "Corvane", "Q450"};
QString ControlTypeListText(uint8_t code); // empty when no entry
QString ControlTypeInfoText(uint8_t code); // "Undefined" when no entry

// ---- Sound types (offset 69): code = list position ----
inline constexpr std::array<const char *, 4> SoundTypeListTexts{"NO SOUNDS", "VOXTRAK", "VOXTRAK 5",
                                                                "CORVANE VOXTRAK"};
QString SoundTypeListText(uint8_t code); // empty when no entry

// ---- Route throw rate (base offset 6): code = list position + 1 ----
inline constexpr std::array<const char *, 9> ThrowRateListTexts{"0.00", "0.25", "0.50", "0.75", "1.00",
                                                                "1.25", "1.50", "1.75", "2.00"};
QString ThrowRateText(uint8_t code); // empty for 0 and 10..255
// Seconds for codes 1..9, -1 otherwise.
double ThrowRateSeconds(uint8_t code);

// ---- Route component types (route slot byte 0) ----
inline constexpr std::array<const char *, 4> RouteComponentTexts{"Through", "Out left", "Out right",
                                                                 "Another route"};
constexpr uint8_t RouteComponentAnotherRoute = 3;
inline QString RouteNotUsedText() { return QStringLiteral("Not Used"); }
QString RouteComponentText(uint8_t type); // empty for 4..255

} // namespace RecordCodes
