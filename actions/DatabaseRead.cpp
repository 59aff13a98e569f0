// SPDX-License-Identifier: GPL-3.0-or-later
#include "DatabaseRead.h"

#include "ActionCodes.h"
#include "ActionSequencer.h"
#include "AppState.h"
#include "NetworkConstants.h"
#include "SerialActionEngine.h"
#include "WiFiActionEngine.h"
#include "frmComPort.h"

DatabaseRead::DatabaseRead(AppState &state, frmComPort &com, ActionSequencer &sequencer, SerialActionEngine &engine,
                           WiFiActionEngine &wifi)
    : m_state(state)
    , m_com(com)
    , m_sequencer(sequencer)
    , m_engine(engine)
    , m_wifi(wifi)
{
}

const ImageBytes &DatabaseRead::buffer() const
{
    if (m_buffer)
        return *m_buffer;
    // Nothing read yet: the buffer looks as an erased database would,
    // without every owner of an action stack paying for an image of its own.
    static const ImageBytes erased = [] {
        ImageBytes b;
        b.fill(AppConst::Erased);
        return b;
    }();
    return erased;
}

void DatabaseRead::PrepareReading()
{
    // Allocated only when a read starts; kept for the next one.
    if (!m_reading)
        m_reading = std::make_unique<ImageBytes>();
    m_reading->fill(AppConst::Erased);
}

bool DatabaseRead::Start()
{
    if (m_running)
        return false;
    if (!m_state.useComPort) {
        if (!m_wifi.Admit(WiFiCode::ReadDatabase, [this] { Start(); }))
            return false;
        m_running = true;
        m_complete = false;
        PrepareReading();
        m_wifi.BeginBufferRead(*m_reading, AppConst::ImageSize, WiFiCode::ReadDatabase, [this] { Finish(); });
        return true;
    }
    if (!m_com.IsComPortOpen() || m_sequencer.ActionRunning())
        return false;
    m_running = true;
    m_complete = false;
    PrepareReading();
    m_state.actionCode = ActionCode::ReadDatabase;
    m_sequencer.BeginSerialAction();
    return true;
}

void DatabaseRead::SerialStart()
{
    if (!m_running) {
        // Nobody asked for this read: end it as a program fault would.
        m_engine.End(EngineText::PgmNotComplete, QString(), false);
        return;
    }
    m_engine.BeginBufferRead(*m_reading, AppConst::ImageSize, BufferReadStep::Plain, [this] { Finish(); });
}

void DatabaseRead::Finish()
{
    // The whole database is in: only now does it replace the last read.
    std::swap(m_reading, m_buffer);
    m_complete = true;
    if (m_state.useComPort)
        m_engine.End(QString(), EngineText::DownloadDone, true);
    else
        m_wifi.WiFiEnd(QString(), WiFiText::DownloadDone, true);
}

void DatabaseRead::Cancel()
{
    if (!m_running)
        return;
    if (m_state.useComPort)
        m_state.cancelRequest = true;
    else
        m_wifi.Cancel();
}

void DatabaseRead::Ended()
{
    if (!m_running)
        return;
    m_running = false;
    if (finished)
        finished(m_complete);
}

void DatabaseRead::NetworkCancelled()
{
    Ended();
}
