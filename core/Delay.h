// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Delay: the program's one "wait this long while the user interface keeps
// working". It runs on a single timer, tmrDelay, whose handler only stops it;
// the wait itself spins the clock until the timer is off again. The main
// window, the action machinery and the command line all wait through one of
// these, so there is one rule for a wait of zero or less: it returns at once
// (a timer with interval 0 never fires, and the wait would never end).

#include <QString>
#include <memory>

class Clock;
class Timer;

class DelayTimer {
public:
    explicit DelayTimer(Clock &clock, const QString &timerName = QStringLiteral("tmrDelay"));
    ~DelayTimer();
    DelayTimer(const DelayTimer &) = delete;
    DelayTimer &operator=(const DelayTimer &) = delete;

    void Delay(int ms);
    void tmrDelay_Timer();

    Timer &timer() { return *m_tmrDelay; }
    const Timer &timer() const { return *m_tmrDelay; }

private:
    Clock &m_clock;
    std::unique_ptr<Timer> m_tmrDelay;
};
