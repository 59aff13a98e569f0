// SPDX-License-Identifier: GPL-3.0-or-later
#include "JointRead.h"

#include "ActionHooks.h"
#include "ActionSequencer.h"
#include "Clock.h"
#include "ProgressSpanHost.h"
#include "SerialActionEngine.h"
#include "WiFiActionEngine.h"

using namespace SequencerConst;

JointRead::JointRead(AppState &state, ProgressSpanHost &host, ActionSequencer &sequencer, WiFiActionEngine &wifi,
                     ActionHooks &hooks, Timer &tmrNextPart)
    : m_state(state)
    , m_host(host)
    , m_sequencer(sequencer)
    , m_wifi(wifi)
    , m_hooks(hooks)
    , m_tmrNextPart(tmrNextPart)
{
    m_tmrNextPart.setHandler([this] { tmrNextPart_Timer(); });
}

void JointRead::Run()
{
    if (Running())
        return;
    m_cancelled = false;
    m_phase = Phase::Trains;
    m_host.setSpan(0, 50);
    if (!m_sequencer.StartLoad(RecordKind::Train, false)) {
        Finish();
        return;
    }
    // The popup goes only once the whole read has ended (an end that came
    // first would leave it up for good).
    if (Running()) {
        m_sequencer.ShowNoDataFrame(RecordKind::Train);
        m_sequencer.ShowLoadingPopup(RecordKind::Train);
    }
    // The train shown so far had numbers for its units.
    if (m_state.isLoaded(RecordKind::Train) && m_state.isLoaded(RecordKind::Engine) && m_hooks.records.LoadRecord)
        m_hooks.records.LoadRecord(RecordKind::Train);
}

void JointRead::Cancel()
{
    if (!Running())
        return;
    m_cancelled = true;
    if (m_phase == Phase::Between) {
        CancelledBetween();
        return;
    }
    if (m_state.useComPort) {
        // Carried out at the base's next answer; the part's end ends the read.
        m_state.cancelRequest = true;
        return;
    }
    m_wifi.Cancel();
    // A part that was still waiting for the link to settle never started:
    // nothing of it came in, and no end is told.
    if (Running())
        Finish();
}

void JointRead::PartEnded()
{
    if (m_phase == Phase::Trains && m_state.isLoaded(RecordKind::Train) && !m_cancelled) {
        m_phase = Phase::Between;
        m_waitedMs = 0;
        m_tmrNextPart.restart(FollowOnPollMs);
        return;
    }
    if (m_phase == Phase::Trains || m_phase == Phase::Engines)
        Finish();
}

void JointRead::NetworkCancelled()
{
    if (m_phase != Phase::Trains && m_phase != Phase::Engines)
        return;
    // Some of the kind's records are new, some are not: it is not loaded.
    const RecordKind kind = m_phase == Phase::Trains ? RecordKind::Train : RecordKind::Engine;
    m_cancelled = true;
    m_state.setLoaded(kind, false);
    if (m_hooks.records.InitData)
        m_hooks.records.InitData(kind);
    Finish();
    m_host.setPanel(StatusPanel, StatusPrefix + EngineText::Cancelled, 0, false);
}

bool JointRead::LinkBusy() const
{
    return m_state.useComPort ? m_sequencer.ActionRunning() : m_hooks.network.Running();
}

void JointRead::tmrNextPart_Timer()
{
    if (m_phase != Phase::Between) {
        m_tmrNextPart.setEnabled(false);
        return;
    }
    if (m_cancelled || m_state.cancelRequest) {
        CancelledBetween();
        return;
    }
    if (LinkBusy()) {
        // Bounded: a base that never answers the lock leaves the trains as
        // they are.
        m_waitedMs += FollowOnPollMs;
        if (m_waitedMs >= FollowOnWaitMs)
            Finish();
        return;
    }
    m_tmrNextPart.setEnabled(false);
    m_phase = Phase::Engines;
    m_host.setSpan(50, 100);
    if (m_hooks.records.ClearEngineShowRequest)
        m_hooks.records.ClearEngineShowRequest();
    m_sequencer.ShowNoDataFrame(RecordKind::Engine);
    if (!m_sequencer.StartLoad(RecordKind::Engine, false))
        Finish();
}

void JointRead::CancelledBetween()
{
    // Carried out here: the engine part is never sent. On the serial line
    // the status shows once the base is locked again.
    if (m_state.useComPort && !m_sequencer.ActionRunning())
        m_state.cancelRequest = false;
    m_state.lastStatus = EngineText::Cancelled;
    Finish();
    m_host.setPanel(StatusPanel, StatusPrefix + EngineText::Cancelled, 0, LinkBusy());
}

void JointRead::Finish()
{
    m_tmrNextPart.setEnabled(false);
    m_phase = Phase::Idle;
    m_host.release();
}
