// SPDX-License-Identifier: GPL-3.0-or-later
#include "AddressSearch.h"

#include "Clock.h"

#include <algorithm>

// maxInFlight and attemptMs are clamped to at least 1, so a search with maxInFlight 0 still gets
// one pool timer. The pool size equals m_maxInFlight, and Pump launches only while m_inFlight is
// below it, so a free timer is always found there.
AddressSearch::AddressSearch(Clock &clock, SearchConnector &connector, quint16 port, int maxInFlight,
                             int attemptMs)
    : m_clock(clock)
    , m_connector(connector)
    , m_port(port)
    , m_maxInFlight(std::max(1, maxInFlight))
    , m_attemptMs(std::max(1, attemptMs))
{
    // A fixed pool: a timer is never destroyed while its own handler runs,
    // however an attempt ends.
    for (int k = 0; k < m_maxInFlight; ++k) {
        auto timer = m_clock.createTimer(QStringLiteral("tmrIPSearchTimeout"));
        timer->setInterval(m_attemptMs);
        // The handler finds which slot timer k serves at the time it fires. After CloseSlot or
        // CloseAll that is -1, so a tick left over from a closed attempt does nothing.
        timer->setHandler([this, k] {
            const int index = m_poolSlot[k];
            if (index >= 0)
                Settle(m_generation, index, false);
        });
        m_pool.push_back(std::move(timer));
        m_poolSlot.push_back(-1);
    }
}

AddressSearch::~AddressSearch()
{
    Abort();
}

// With text box T, default D and one prefix P, this gives stage 0 = {T, D} (just {T} when T equals
// D), then P.0 to P.255 less T and D. That is 254 entries when both lie in P.
std::vector<QStringList> AddressSearch::CandidateOrder(const QString &textHost, const QString &defaultHost,
                                                       const QStringList &prefixes)
{
    std::vector<QStringList> stages;
    QStringList first{textHost};
    if (textHost != defaultHost)
        first << defaultHost;
    stages.push_back(first);
    for (const QString &prefix : prefixes) {
        QStringList stage;
        for (int n = 0; n <= 255; ++n) {
            const QString candidate = prefix + QLatin1Char('.') + QString::number(n);
            if (candidate != textHost && candidate != defaultHost)
                stage << candidate;
        }
        stages.push_back(stage);
    }
    return stages;
}

void AddressSearch::Start(std::vector<QStringList> stages)
{
    // Any earlier search is closed without a report. The generation bump makes its late
    // completions and ticks fall through Settle's check.
    Abort();
    m_stages = std::move(stages);
    m_stage = 0;
    m_running = true;
    ++m_generation;
    // With no stages BeginStage leaves no slots, and Pump moves past the last stage at once and
    // finishes with an empty host.
    BeginStage();
    Pump();
}

void AddressSearch::BeginStage()
{
    m_slots.clear();
    if (m_stage < m_stages.size()) {
        for (const QString &host : m_stages[m_stage]) {
            Slot slot;
            slot.host = host;
            m_slots.push_back(std::move(slot));
        }
    }
    m_next = 0;
    m_firstOpen = 0;
    m_best = -1;
    m_inFlight = 0;
}

void AddressSearch::Pump()
{
    // onTrying, Connect or Settle can lead back here. The inner call returns and the outer loop
    // sees their changes on its next pass.
    if (m_pumping)
        return;
    m_pumping = true;
    while (m_running) {
        const int count = int(m_slots.size());
        // Launch in order while there is room, never beyond an acceptance.
        while (m_running && m_inFlight < m_maxInFlight && m_next < count && (m_best < 0 || m_next < m_best)) {
            const int index = m_next++;
            Slot &slot = m_slots[index];
            if (onTrying)
                onTrying(slot.host);
            // onTrying may have cancelled or aborted the search, and nothing more may be launched
            // then.
            if (!m_running)
                break;
            const uint64_t generation = m_generation;
            slot.attempt = m_connector.Connect(slot.host, m_port, [this, generation, index](bool accepted) {
                Settle(generation, index, accepted);
            });
            // A refused attempt fails at once and uses neither a pool timer nor an in-flight
            // place.
            if (!slot.attempt) {
                slot.state = State::Failed;
                continue;
            }
            slot.state = State::InFlight;
            ++m_inFlight;
            const auto free = std::find(m_poolSlot.begin(), m_poolSlot.end(), -1);
            const int k = int(free - m_poolSlot.begin());
            m_poolSlot[k] = index;
            slot.timer = k;
            m_pool[k]->setEnabled(false);
            m_pool[k]->setEnabled(true);
        }
        if (!m_running)
            break;

        // m_firstOpen stops at the first slot that is pending, in flight or accepted.
        while (m_firstOpen < count && m_slots[m_firstOpen].state == State::Failed)
            ++m_firstOpen;
        if (m_best >= 0) {
            // Everything before the acceptance has failed: it is the answer.
            if (m_firstOpen == m_best)
                Finish(m_slots[m_best].host);
            break;
        }
        if (m_next < count || m_inFlight > 0)
            break; // wait for attempts to end
        // Nothing in this stage accepted: on to the next one.
        ++m_stage;
        if (m_stage >= m_stages.size()) {
            Finish(QString());
            break;
        }
        BeginStage();
    }
    m_pumping = false;
    // The result goes out once the loop above is left, so a receiver may
    // start the next search at once.
    if (m_haveResult) {
        m_haveResult = false;
        Report(m_result);
    }
}

void AddressSearch::Settle(uint64_t generation, int index, bool accepted)
{
    // Late reports are dropped: those from an earlier search, and a second end of the same attempt
    // (its timer and the connector both reporting), because the slot is no longer in flight.
    if (!m_running || generation != m_generation || index < 0 || index >= int(m_slots.size()))
        return;
    Slot &slot = m_slots[index];
    if (slot.state != State::InFlight)
        return;
    // CloseSlot runs while the state is still InFlight, so m_inFlight goes down by one.
    CloseSlot(slot);
    slot.state = accepted ? State::Accepted : State::Failed;
    if (accepted && (m_best < 0 || index < m_best)) {
        m_best = index;
        // Later candidates can no longer win.
        for (int j = index + 1; j < int(m_slots.size()); ++j) {
            if (m_slots[j].state == State::InFlight) {
                CloseSlot(m_slots[j]);
                m_slots[j].state = State::Failed;
            }
        }
    }
    // Pump fills the freed places and checks whether the answer is now settled.
    Pump();
}

void AddressSearch::CloseSlot(Slot &slot)
{
    if (slot.timer >= 0) {
        m_pool[slot.timer]->setEnabled(false);
        m_poolSlot[slot.timer] = -1;
        slot.timer = -1;
    }
    if (slot.state == State::InFlight)
        --m_inFlight;
    // The attempt is destroyed here, and a destroyed attempt never reports, so no callback reaches
    // a closed slot.
    slot.attempt.reset();
}

void AddressSearch::CloseAll()
{
    for (Slot &slot : m_slots) {
        if (slot.state == State::InFlight) {
            CloseSlot(slot);
            slot.state = State::Failed;
        }
    }
    for (size_t k = 0; k < m_pool.size(); ++k) {
        m_pool[k]->setEnabled(false);
        m_poolSlot[k] = -1;
    }
    m_inFlight = 0;
}

void AddressSearch::Finish(const QString &host)
{
    CloseAll();
    m_running = false;
    ++m_generation;
    // Inside Pump the report waits until the loop is left. Otherwise onFinished could start a new
    // search while the old loop still runs.
    if (m_pumping) {
        m_haveResult = true;
        m_result = host;
    } else {
        Report(host);
    }
}

void AddressSearch::Report(const QString &host)
{
    if (onFinished)
        onFinished(host);
}

void AddressSearch::Cancel()
{
    // Unlike Abort, this reports an empty host, but only while a search is running.
    if (m_running)
        Finish(QString());
}

void AddressSearch::Abort()
{
    if (!m_running)
        return;
    CloseAll();
    m_running = false;
    ++m_generation;
}
