// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgressSpanHost.h"

#include "ActionSequencer.h"

#include <algorithm>

void ProgressSpanHost::setSpan(int from, int to)
{
    // Only the first span of a read resets the shown value; the second span keeps it, so the bar
    // cannot drop back.
    if (!m_spanning)
        m_shown = from;
    m_spanning = true;
    m_from = from;
    m_to = to;
}

void ProgressSpanHost::release()
{
    // Outside a joint read there is nothing to restore and the popup is left alone.
    if (!m_spanning)
        return;
    m_spanning = false;
    // The bar and panels go back to what the links last asked for, which spanning had overridden.
    m_inner.setPercentVisible(m_askedVisible);
    m_inner.setPanelBold(SequencerConst::StatusPanel, m_askedStatusBold);
    m_inner.setPanelBold(SequencerConst::ProgressPanel, m_askedProgressBold);
    m_inner.unloadLoadingPopup();
}

void ProgressSpanHost::unloadLoadingPopup()
{
    // A part has ended; the read goes on under the same popup.
    if (!m_spanning)
        m_inner.unloadLoadingPopup();
}

bool ProgressSpanHost::ProgressPanel(const QString &key) const
{
    return key == SequencerConst::StatusPanel || key == SequencerConst::ProgressPanel;
}

void ProgressSpanHost::Asked(const QString &key, bool bold)
{
    if (key == SequencerConst::StatusPanel)
        m_askedStatusBold = bold;
    else if (key == SequencerConst::ProgressPanel)
        m_askedProgressBold = bold;
}

void ProgressSpanHost::setPanel(const QString &key, const QString &text, int foreColor, bool bold)
{
    Asked(key, bold);
    // The caller's bold is recorded first; while spanning, Status and Progress are shown bold
    // whatever was asked.
    m_inner.setPanel(key, text, foreColor, bold || (m_spanning && ProgressPanel(key)));
}

void ProgressSpanHost::setPanelBold(const QString &key, bool bold)
{
    Asked(key, bold);
    m_inner.setPanelBold(key, bold || (m_spanning && ProgressPanel(key)));
}

void ProgressSpanHost::setPercent(int value)
{
    if (!m_spanning) {
        m_inner.setPercent(value);
        return;
    }
    // The links count each part from 0 again (their unlock, their end); the
    // bar only moves on.
    const int clamped = std::clamp(value, 0, 100);
    // Rounds to the nearest step: in span 50..100, value 37 gives 50 + (1850 + 50) / 100 = 69.
    const int mapped = m_from + (clamped * (m_to - m_from) + 50) / 100;
    // Keeps the highest value shown, so a part restarting from 0 does not move the bar back.
    m_shown = std::max(m_shown, mapped);
    m_inner.setPercent(m_shown);
}

void ProgressSpanHost::setPercentVisible(bool visible)
{
    m_askedVisible = visible;
    // The bar stays visible while spanning; the asked value returns on release.
    m_inner.setPercentVisible(visible || m_spanning);
}
