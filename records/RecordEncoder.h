// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Encoders: a record's values written into the memory image in the base's
// own layout, the engine list rebuilt after a rename, and the blocks that
// must reach the base marked. They are plain functions over the image and
// the values a tab (or the command line) collected, with no widget in them,
// so the window, dorvik-cli and the tests save through the same code.
//
// Only the engine and train saves clear and mark block flags: the other
// kinds travel as whole records of their transfer length.

#include "AppState.h"
#include "RecordMap.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace RecordEncoder {

using BlockFlags = std::array<bool, AppConst::BlockFlagCount>;

struct EngineValues {
    QString name;
    QString roadNumber;
    // An empty optional is a list without a selection: its byte stays.
    std::optional<uint8_t> locoType;
    std::optional<uint8_t> controlType;
    std::optional<uint8_t> soundType;
    std::array<uint8_t, RecordMap::EngineOffset::IconBlockLength> iconBlock{};
    std::array<uint8_t, 4> controlKeys{}; // keys 9, 11, 12, 14; win over the icon block
};

struct TrainValues {
    QString name;
    QString roadNumber;
    std::array<uint8_t, RecordMap::EngineOffset::IconBlockLength> iconBlock{};
    std::array<uint8_t, 4> controlKeys{};
};

struct NamedValues { // accessories: name and road number
    QString name;
    QString roadNumber;
};

struct RouteComponentValue {
    int type = 255;   // 0..3, 255 for none
    int number = 0;   // the component's switch or route number
};

struct RouteValues {
    QString name;
    std::array<RouteComponentValue, RecordMap::RouteOffset::SlotCount> components{};
};

struct BaseValues {
    QString name;
    int throwRatePosition = 0; // list position counted from 1; 0 for none
};

// Values as the record holds them now (a save of these changes nothing but
// the bytes every save writes: kind code, check byte, modified flag).
EngineValues EngineValuesOf(const ImageBytes &image, int number);
TrainValues TrainValuesOf(const ImageBytes &image, int number);
NamedValues AccValuesOf(const ImageBytes &image, int number);
QString SwitchNameOf(const ImageBytes &image, int number);
RouteValues RouteValuesOf(const ImageBytes &image, int number);
BaseValues BaseValuesOf(const ImageBytes &image);

// Each returns false (and changes nothing) for a record number outside
// 0..99. `rebuildList` is the serial link's engine list rebuild; over the
// network the module keeps its own list and the link bytes stay alone.
bool EncodeEngine(ImageBytes &image, BlockFlags &flags, int number, const EngineValues &values,
                  bool rebuildList);
bool EncodeTrain(ImageBytes &image, BlockFlags &flags, int number, const TrainValues &values);
bool EncodeAcc(ImageBytes &image, int number, const NamedValues &values);
bool EncodeSwitch(ImageBytes &image, int number, const QString &name);
bool EncodeRoute(ImageBytes &image, int number, const RouteValues &values);
void EncodeBase(ImageBytes &image, const BaseValues &values);

// "Clear Engine": the record emptied in place, links untouched, no rebuild.
bool EncodeEngineClear(ImageBytes &image, BlockFlags &flags, int number);

// The engine list built anew from record 0 upwards in sort-key order, and
// the blocks of every record whose link bytes changed marked. The walk is
// bounded and ends at the tail sentinel whatever the names hold, so names
// at or above DEL and damaged links cannot make it run for ever.
void RebuildEngineList(ImageBytes &image, BlockFlags &flags);
// The train list the same way (head 100, tail 101 of the train area, name
// order). No save rebuilds it; a partial restore does, so that trains put
// back from a backup stand in the base's list as the engines do.
void RebuildTrainList(ImageBytes &image, BlockFlags &flags);

// The 16 route slots from the editor's components: used ones first in
// ascending number (equal numbers keep button order), the rest 255,255.
// A component numbered 256 or more (or below 0) is not stored; one
// numbered 255 reads back as an unused slot.
std::array<std::pair<uint8_t, uint8_t>, RecordMap::RouteOffset::SlotCount>
SortRouteComponents(const std::array<RouteComponentValue, RecordMap::RouteOffset::SlotCount> &components);

} // namespace RecordEncoder
