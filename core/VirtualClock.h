// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tests' clock. Time only moves when someone waits: processEvents() jumps
// straight to the earliest due timer and fires it, so timing rules can be
// asserted to the millisecond and a test of "five seconds of silence" runs in
// microseconds. Timers due at the same instant fire in the order they were
// armed.

#include "Clock.h"

#include <functional>
#include <vector>

class VirtualTimer;

class VirtualClock : public Clock {
public:
    VirtualClock();
    ~VirtualClock() override;

    std::unique_ptr<Timer> createTimer(const QString &name) override;
    int64_t nowMs() const override { return m_now; }
    bool processEvents() override;

    // Run everything due up to now + ms, then leave the clock at now + ms.
    void advance(int64_t ms);
    // Fire due timers until `condition` is false or nothing is left; returns
    // whether the condition was reached. `limitMs` bounds the virtual time
    // spent, so a test of a hang fails instead of looping.
    bool runUntil(const std::function<bool()> &condition, int64_t limitMs = 3600000);

    // Work queued to run at the current instant on the next processEvents
    // (the stand-in for events posted to the loop, such as bytes arriving).
    void post(std::function<void()> work) override;

    // Timer by name (the most recently created one with that name), or null.
    Timer *findTimer(const QString &name) const;

private:
    friend class VirtualTimer;
    void arm(VirtualTimer *t);
    void forget(VirtualTimer *t);
    VirtualTimer *nextDue() const;

    int64_t m_now = 0;
    uint64_t m_sequence = 0;
    std::vector<VirtualTimer *> m_timers;
    std::vector<std::function<void()>> m_posted;
};
