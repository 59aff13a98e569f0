// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// WindowRecordRestore: the Backups window's "Write Selected To Base" joined
// to RecordRestore. Each record goes out as its tab's save sends it (the
// save's progress, its failure message); between the saves this waits on
// the clock's events until the save has ended and the link is idle. It is
// started only from a button's click, never from within a data event, so
// the link's data keeps being announced while it waits.
//
// The safety backup and the read-back follow the settings "SafetyBackup"
// and "VerifyRestore" (section "Files") as a database restore does. The end
// message says what the base holds now: the records written, and on a
// failure or cancel also the ones sent but not confirmed and the ones not
// sent.

#include "PartialRestore.h"
#include "RecordMap.h"

#include <QString>

class ActionStack;
class Clock;
struct AppState;

class WindowRecordRestore {
public:
    WindowRecordRestore(ActionStack &stack, AppState &state, Clock &clock);

    struct Outcome {
        bool success = false;
        bool cancelled = false;
        QString message; // for the end's message box
    };
    // Puts the chosen records of `backup` (read from the file `fileName`)
    // back into the base.
    Outcome Run(const ImageBytes &backup, const PartialRestore::Selection &selection, const QString &fileName);
    // Stops the run at the running save; no further record is started.
    void Cancel();
    bool running() const { return m_restore != nullptr; }

private:
    ActionStack &m_stack;
    AppState &m_state;
    Clock &m_clock;
    class RecordRestore *m_restore = nullptr;
};
