// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The long operations the program runs one at a time (the action codes),
// what each one shows in the status panel, and the regions of the memory
// image the record loads read. The serial engine, the sequencer and the
// maintenance commands all read these tables from here.

#include "AppState.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace ActionCode {
constexpr int16_t Backup = 1;
constexpr int16_t Restore = 2;
constexpr int16_t WriteEngine = 3;
constexpr int16_t LoadEngine = 4;
constexpr int16_t WriteTrain = 5;
constexpr int16_t LoadTrain = 6;
constexpr int16_t WriteAcc = 7;
constexpr int16_t LoadAcc = 8;
constexpr int16_t WriteSwitch = 9;
constexpr int16_t LoadSwitch = 10;
constexpr int16_t WriteRoute = 11;
constexpr int16_t LoadRoute = 12;
constexpr int16_t WriteBase = 13;
constexpr int16_t LoadBase = 14;
constexpr int16_t HxModule = 15;
constexpr int16_t BaseModule = 16;
constexpr int16_t EngineModule = 17;
// The whole database read into a buffer of its own (for a comparison, a
// partial restore): the image is not touched and no file is written.
constexpr int16_t ReadDatabase = 18;

constexpr bool IsLoad(int16_t code) { return code >= 4 && code <= 14 && code % 2 == 0; }
constexpr bool IsRecordWrite(int16_t code) { return code >= 3 && code <= 13 && code % 2 == 1; }

// Record kind of a load or record write (codes 3..14).
constexpr RecordKind KindOf(int16_t code)
{
    return static_cast<RecordKind>((code - 3) / 2);
}
constexpr int16_t LoadCodeOf(RecordKind kind) { return static_cast<int16_t>(4 + 2 * static_cast<int>(kind)); }
constexpr int16_t WriteCodeOf(RecordKind kind) { return static_cast<int16_t>(3 + 2 * static_cast<int>(kind)); }

// "Status: ..." while the action runs on the serial link; empty for codes
// outside 1..18.
inline QString StatusText(int16_t code)
{
    static const char *const texts[] = {
        "Status: Reading database",     "Status: Restoring database",
        "Status: Writing engine data",  "Status: Reading engine data",
        "Status: Writing train data",   "Status: Reading train data",
        "Status: Writing accessory data", "Status: Reading accessory data",
        "Status: Writing switch data",  "Status: Reading switch data",
        "Status: Writing route data",   "Status: Reading route data",
        "Status: Writing base data",    "Status: Reading base data",
        "Status: Writing memory module", "Status: Writing memory module",
        "Status: Writing engine module", "Status: Reading database",
    };
    if (code < 1 || code > 18)
        return QString();
    return QString::fromLatin1(texts[code - 1]);
}

// The phases a restore adds around its writes, on either link.
inline const QString SafetyBackupStatus = QStringLiteral("Status: Saving a safety backup");
inline const QString ReadBackStatus = QStringLiteral("Status: Verifying the restore");
} // namespace ActionCode

// One record kind as the loads and the tab strip see it.
struct LoadRegion {
    RecordKind kind;
    int16_t code;         // the load's action code
    int32_t start;        // first image address read
    int32_t end;          // image length: the load is complete at or past it
    int16_t recordLength; // bytes per read
    int16_t stride;       // address step between reads
    const char *name;     // loading popup: "Loading " + name + " Data..."
    int tab;              // SSTab1 tab of the kind
};

namespace LoadRegions {
// Engines read only the first 128 bytes of each 256-byte slot; the base
// record is one 40-byte read, stepped past with the slot size.
inline constexpr std::array<LoadRegion, RecordKindCount> Table{{
    {RecordKind::Engine, ActionCode::LoadEngine, 0x11E00, 0x18600, 128, 256, "Engine", 1},
    {RecordKind::Train, ActionCode::LoadTrain, 0x0B600, 0x11E00, 142, 256, "Train", 2},
    {RecordKind::Acc, ActionCode::LoadAcc, 0x01A00, 0x08200, 67, 256, "Acc", 3},
    {RecordKind::Switch, ActionCode::LoadSwitch, 0x00000, 0x01A00, 42, 64, "Switch", 4},
    {RecordKind::Route, ActionCode::LoadRoute, 0x08200, 0x0B600, 128, 128, "Route", 5},
    {RecordKind::Base, ActionCode::LoadBase, 0x18600, 0x18628, 40, 256, "Base", 6},
}};

inline const LoadRegion &Of(RecordKind kind) { return Table[static_cast<int>(kind)]; }

inline std::optional<LoadRegion> ForCode(int16_t code)
{
    if (!ActionCode::IsLoad(code))
        return std::nullopt;
    return Table[(code - 4) / 2];
}

inline std::optional<LoadRegion> ForTab(int tab)
{
    if (tab < 1 || tab > RecordKindCount)
        return std::nullopt;
    return Table[tab - 1];
}
} // namespace LoadRegions
