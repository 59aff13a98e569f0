// SPDX-License-Identifier: GPL-3.0-or-later
#include "Delay.h"

#include "Clock.h"

DelayTimer::DelayTimer(Clock &clock, const QString &timerName)
    : m_clock(clock)
    , m_tmrDelay(clock.createTimer(timerName))
{
    m_tmrDelay->setHandler([this] { tmrDelay_Timer(); });
}

DelayTimer::~DelayTimer()
{
    m_tmrDelay->setEnabled(false);
    m_tmrDelay->setHandler(nullptr);
}

void DelayTimer::Delay(int ms)
{
    // An interval of 0 would never fire and the wait would never end.
    if (ms <= 0)
        return;
    m_tmrDelay->restart(ms);
    m_clock.waitWhile([this] { return m_tmrDelay->isEnabled(); });
}

void DelayTimer::tmrDelay_Timer()
{
    m_tmrDelay->setEnabled(false);
}
