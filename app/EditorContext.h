// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every record tab works with: the shared state of the main window,
// the host that asks the user, the editors' own state, the touch-screen
// keys, and the calls the tabs make into the rest of the program (filled by
// the wiring; empty when that part is absent).

#include "AppState.h"
#include "EditorState.h"

#include <QString>
#include <functional>

class Host;
class TouchScreenKeys;

struct EditorContext {
    AppState &state;
    Host &host;
    EditorState &editors;
    TouchScreenKeys &keys;

    // The load entry points of the action sequencer (LoadEngineData ...).
    std::function<void(RecordKind)> LoadData;
    // The engine-module selection, recomputed whenever an engine is shown.
    std::function<void(const RecordMap::ValidTable &)> EngineShown;
    // The writers (WriteDataToBase and its twins): the record is encoded in
    // the image; the active link writes it, or nothing happens when the
    // link is not open.
    // The record number is the one of the click.
    std::function<void(RecordKind, int number)> WriteRecord;
    // True while an action runs on either link (filled by the wiring).
    std::function<bool()> ActionRunning;
    // The end of a save's write (filled by RecordEditors): success, and how
    // many of its pieces the base acknowledged; returns the lines a failed
    // write's message gains.
    std::function<QString(RecordKind, bool success, int confirmed)> EndWrite;
};
