// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// JointRead: the train records and then the engine records read as one
// load, for a window that draws a train's units from the engine records.
// The user sees one load: one popup ("Loading Train Data..."), one run of
// the bar from 0 to 100 % (trains the first half, engines the second, the
// same number of records each), at most one message, one status.
//
// How this works
//   - The train part is an ordinary load. After its end (PartEnded, told of
//     every action's end) the engine part starts once the link is free (on
//     the serial line the base is being locked again): a timer of its own
//     looks every FollowOnPollMs, for at most FollowOnWaitMs.
//   - The engine part is an ordinary load too, started without a popup of
//     its own. Its end, like a failed or cancelled train part, ends the read:
//     the popup comes down and Run returns, which then shows the train
//     again, with its pictures when the engines came in.
//   - A failed engine part leaves the trains loaded and shown (units as
//     numbers); its status and message say why.
//   - Cancel (a program closed meanwhile calls it) stops the whole read: a
//     part running is cancelled as any load of its link, and no part starts
//     after a cancel; a cancel between the parts is carried out at once.
//   - A kind is marked loaded only when all its records came in: the
//     network link's cancel leaves the kind it was reading not loaded (the
//     serial link's cancel ends its part as failed anyway).

#include "AppState.h"

class ActionSequencer;
class ProgressSpanHost;
class Timer;
class WiFiActionEngine;
struct ActionHooks;

class JointRead {
public:
    JointRead(AppState &state, ProgressSpanHost &host, ActionSequencer &sequencer, WiFiActionEngine &wifi,
              ActionHooks &hooks, Timer &tmrNextPart);

    // Reads the trains, then the engines; returns once the read has ended.
    void Run();
    bool Running() const { return m_phase != Phase::Idle; }
    void Cancel();

    // Wiring (ActionStack): every action's end; a cancelled network operation.
    void PartEnded();
    void NetworkCancelled();

private:
    enum class Phase { Idle, Trains, Between, Engines };
    void tmrNextPart_Timer();
    bool LinkBusy() const;
    void CancelledBetween();
    void Finish();

    AppState &m_state;
    ProgressSpanHost &m_host;
    ActionSequencer &m_sequencer;
    WiFiActionEngine &m_wifi;
    ActionHooks &m_hooks;
    Timer &m_tmrNextPart;
    Phase m_phase = Phase::Idle;
    bool m_cancelled = false;
    int m_waitedMs = 0;
};
