// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the record tabs remember between decoding a record and saving it:
// the values each record had when it was shown (change detection compares
// the controls with them; the encoders that write a record back start from
// them), the icon block copies, the valid-engine and valid-train tables and
// the flags the tabs share. Plain data, no widgets.

#include "IconCatalogue.h"
#include "LocoDefaults.h"
#include "RecordMap.h"
#include "SaveRollback.h"

#include <QString>
#include <array>
#include <cstdint>

namespace EditorValues {

// Icon numbers of touch-screen keys 9, 11, 12 and 14, in that order.
using KeyIcons = std::array<uint8_t, RecordMap::ShownControlKeys.size()>;
inline constexpr KeyIcons BlankKeys{255, 255, 255, 255};

struct EngineLoaded {
    QString name;
    QString roadNumber;
    QString locoTypeText; // the lists' texts as they read after decoding
    QString controlTypeText;
    QString soundTypeText;
    KeyIcons keys = BlankKeys;
};

struct TrainLoaded {
    QString name;
    QString roadNumber;
    KeyIcons keys = BlankKeys;
};

struct AccLoaded {
    QString name;
    QString roadNumber;
};

struct SwitchLoaded {
    QString name;
    QString secondString; // read with the switch, shown nowhere
};

struct RouteLoaded {
    QString name;
};

struct BaseLoaded {
    QString name;
    int throwRatePosition = -1; // -1: no entry selected
};

// A unit button clicked before the engines were read: served once the
// engine tab has shown its first record after the read.
struct PendingUnitRequest {
    bool set = false;
    int button = 0;
};

} // namespace EditorValues

struct EditorState {
    // True while a record is decoded into the controls: change detection,
    // the scroll bars and the icon lists stand still meanwhile.
    bool loadingRecord = false;

    RecordMap::ValidTable validEngines{};
    RecordMap::ValidTable validTrains{};

    EditorValues::EngineLoaded engine;
    EditorValues::TrainLoaded train;
    EditorValues::AccLoaded acc;
    EditorValues::SwitchLoaded sw;
    EditorValues::RouteLoaded route;
    EditorValues::BaseLoaded base;

    // The icon blocks (record offsets 75..103) of the engine and of the
    // train last decoded, as the touch-screen lists and the loco type
    // defaults leave them. One per tab: a train shown in between must not
    // change what an engine save writes.
    IconBlock engineIcons{};
    IconBlock trainIcons{};

    // Shared by all four icon lists.
    IconCatalogue::IconPair iconPair;
    EditorValues::PendingUnitRequest pendingUnit;
    LocoDefaults locoDefaults;

    // True while an action runs: no save may encode into an image a write
    // is still sending from, nor change the flags it walks.
    bool savesBlocked = false;
    // The save whose write runs (or was just refused by a closed link).
    SaveRollback write;
    // How many records each tab has decoded so far: a tab that decoded
    // while its save ran shows the image, not what the user typed.
    std::array<int, RecordKindCount> decodes{};
    int decodesAtSave = 0; // of the pending save's kind, at its click
};
