// SPDX-License-Identifier: GPL-3.0-or-later
#include "VirtualClock.h"

#include <algorithm>

// A timer for tests: its deadline and sequence are set by the clock's arm, and it fires only when
// the clock is driven.
class VirtualTimer : public Timer {
public:
    VirtualTimer(VirtualClock *clock, const QString &name)
        : m_clock(clock)
        , m_name(name)
    {
    }
    // The timer removes itself from the clock's list, unless the clock was destroyed first and
    // cleared m_clock.
    ~VirtualTimer() override
    {
        if (m_clock)
            m_clock->forget(this);
    }

    void setInterval(int ms) override
    {
        m_interval = ms;
        // A new interval on an enabled timer re-arms it from the current virtual time.
        if (m_enabled)
            m_clock->arm(this);
    }
    int interval() const override { return m_interval; }
    void setEnabled(bool on) override
    {
        if (on == m_enabled)
            return;
        m_enabled = on;
        // Disabling only clears the flag; the old deadline stays, but due() is false.
        if (on)
            m_clock->arm(this);
    }
    void restart(int ms) override
    {
        // Disable, set the interval, enable: what that leaves behind.
        m_interval = ms;
        m_enabled = true;
        m_clock->arm(this);
    }
    bool isEnabled() const override { return m_enabled; }
    QString name() const override { return m_name; }

    // An interval of 0 is never due, just as the Qt timer never starts with 0.
    bool due() const { return m_enabled && m_interval > 0; }
    void trigger()
    {
        // Re-arm before the handler runs, as a periodic timer would; the
        // handler may disable or re-arm it.
        m_clock->arm(this);
        fire();
    }

    VirtualClock *m_clock;
    QString m_name;
    int m_interval = 0;
    bool m_enabled = false;
    int64_t m_deadline = 0;
    uint64_t m_sequence = 0;
};

VirtualClock::VirtualClock() = default;

VirtualClock::~VirtualClock()
{
    // Timers that outlive the clock must not call forget on it, so their back pointers are
    // cleared.
    for (auto *t : m_timers)
        t->m_clock = nullptr;
}

std::unique_ptr<Timer> VirtualClock::createTimer(const QString &name)
{
    auto t = std::make_unique<VirtualTimer>(this, name);
    m_timers.push_back(t.get());
    return t;
}

void VirtualClock::arm(VirtualTimer *t)
{
    // The sequence breaks ties between equal deadlines. For example, at now 100, A armed with 50
    // and then B with 50 are both due at 150, and A fires first.
    t->m_deadline = m_now + t->m_interval;
    t->m_sequence = ++m_sequence;
}

void VirtualClock::forget(VirtualTimer *t)
{
    m_timers.erase(std::remove(m_timers.begin(), m_timers.end(), t), m_timers.end());
}

VirtualTimer *VirtualClock::nextDue() const
{
    VirtualTimer *best = nullptr;
    for (auto *t : m_timers) {
        if (!t->due())
            continue;
        if (!best || t->m_deadline < best->m_deadline
            || (t->m_deadline == best->m_deadline && t->m_sequence < best->m_sequence))
            best = t;
    }
    return best;
}

void VirtualClock::post(std::function<void()> work)
{
    m_posted.push_back(std::move(work));
}

// One posted item runs per call, oldest first, before any timer. Otherwise virtual time jumps to
// the earliest due timer. Returning false when nothing is pending lets a wait end instead of
// spinning.
bool VirtualClock::processEvents()
{
    if (!m_posted.empty()) {
        auto work = std::move(m_posted.front());
        m_posted.erase(m_posted.begin());
        work();
        return true;
    }
    VirtualTimer *t = nextDue();
    if (!t)
        return false;
    // The max keeps time from going backwards if a nested wait has already passed this deadline.
    m_now = std::max(m_now, t->m_deadline);
    t->trigger();
    return true;
}

void VirtualClock::advance(int64_t ms)
{
    // Every timer whose deadline is at or before end fires. For example, a 1000 ms timer at now 0
    // with advance(2500) fires at 1000 and 2000, and time ends at 2500.
    const int64_t end = m_now + ms;
    for (;;) {
        if (!m_posted.empty()) {
            processEvents();
            continue;
        }
        VirtualTimer *t = nextDue();
        if (!t || t->m_deadline > end)
            break;
        m_now = std::max(m_now, t->m_deadline);
        t->trigger();
    }
    // A nested wait inside a handler may already have gone further.
    m_now = std::max(m_now, end);
}

bool VirtualClock::runUntil(const std::function<bool()> &condition, int64_t limitMs)
{
    // On a false result, time stays at the last fired deadline rather than moving on to the limit.
    const int64_t end = m_now + limitMs;
    while (!condition()) {
        if (!m_posted.empty()) {
            processEvents();
            continue;
        }
        VirtualTimer *t = nextDue();
        if (!t || t->m_deadline > end)
            return false;
        m_now = std::max(m_now, t->m_deadline);
        t->trigger();
    }
    return true;
}

Timer *VirtualClock::findTimer(const QString &name) const
{
    // The search runs from newest to oldest, so the timer most recently created under a shared
    // name is found.
    for (auto it = m_timers.rbegin(); it != m_timers.rend(); ++it)
        if ((*it)->m_name == name)
            return *it;
    return nullptr;
}
