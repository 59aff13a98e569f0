// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DatabaseRead: the base's whole database (0x00000 to 0x1FFFF) read over
// the selected link into a buffer of its own. The memory image, the image
// length and the block flags are never touched and no file is written:
// what to do with the bytes (compare them, restore some records from a
// file) is the caller's.
//
// How to use it
//   - Start() starts it as a command would (false, and nothing happens,
//     when the link is not ready or another action runs). It runs as one
//     action: "Status: Reading database" with progress, and it ends as every
//     action does (EndUnlock or WiFiEnd, then ActionHooks::ActionEnded):
//     on success without a message and with the status "Download done", on
//     failure with the link's usual failure texts.
//   - Once it has ended, complete() says whether buffer() holds the whole
//     database; `finished` (if set) is told the same at that moment, also
//     after a cancel. The buffer keeps the last complete read until the next
//     Start; before the first complete read it holds erased bytes (0xFF).
//   - Cancel() cancels it like a backup: over the serial link at the base's
//     next answer (then the base is locked again and the action ends
//     "Cancelled"), over the network at once.

#include "RecordMap.h"

#include <functional>
#include <memory>

class ActionSequencer;
class SerialActionEngine;
class WiFiActionEngine;
class frmComPort;
struct AppState;

class DatabaseRead {
public:
    DatabaseRead(AppState &state, frmComPort &com, ActionSequencer &sequencer, SerialActionEngine &engine,
                 WiFiActionEngine &wifi);

    bool Start();
    void Cancel();
    bool Running() const { return m_running; }
    bool complete() const { return m_complete; }
    const ImageBytes &buffer() const;

    std::function<void(bool complete)> finished;

    // Wiring (ActionStack): the serial engine's start once the base is
    // unlocked; every action's end; a cancelled network operation.
    void SerialStart();
    void Ended();
    void NetworkCancelled();

private:
    void PrepareReading();
    void Finish();

    AppState &m_state;
    frmComPort &m_com;
    ActionSequencer &m_sequencer;
    SerialActionEngine &m_engine;
    WiFiActionEngine &m_wifi;
    std::unique_ptr<ImageBytes> m_reading;
    std::unique_ptr<ImageBytes> m_buffer;
    bool m_running = false;
    bool m_complete = false;
};
