// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusEcho.h"

namespace {
// Cycles of up to this many texts are recognised (a job's steps show a
// status while they run and another when they end, maybe one more).
constexpr int LongestCycle = 3;
} // namespace

bool StatusEcho::RepeatsCycle(const QString &text) const
{
    const int n = int(m_seen.size());
    for (int p = 2; p <= LongestCycle; ++p) {
        // The new text continues a cycle of length p when the last 2p - 1
        // texts and it form the same p texts twice.
        if (n < 2 * p - 1 || m_seen[n - p] != text)
            continue;
        bool same = true;
        for (int i = 1; i < p && same; ++i)
            same = m_seen[n - i] == m_seen[n - i - p];
        if (same)
            return true;
    }
    return false;
}

QStringList StatusEcho::Take(const QString &text)
{
    QStringList out;
    if (RepeatsCycle(text)) {
        m_held = text;
    } else {
        out = Flush();
        out << text;
        m_lastPrinted = text;
    }
    m_seen << text;
    if (m_seen.size() > 2 * LongestCycle)
        m_seen.removeFirst();
    return out;
}

QStringList StatusEcho::Flush()
{
    QStringList out;
    if (!m_held.isEmpty() && m_held != m_lastPrinted)
        out << m_held;
    if (!m_held.isEmpty())
        m_lastPrinted = m_held;
    m_held.clear();
    return out;
}
