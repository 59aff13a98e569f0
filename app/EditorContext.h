#pragma once
// What every record tab works with: the shared state of the main window,
// the host that asks the user, the editors' own state, the touch-screen
// keys, and the calls the tabs make into the rest of the program (filled by
// the wiring; empty when that part is absent).

#include "AppState.h"
#include "EditorState.h"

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
    std::function<void(RecordKind)> WriteRecord;
};
