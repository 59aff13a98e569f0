// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which status texts the command line writes to a log or a pipe. A job made
// of many like steps (a record restore over the network writes one record
// per operation) would otherwise print the same two lines a hundred times:
// once a run of texts repeats a cycle already shown, the repeats are held
// back, and the last one held back is written when the run ends, so the
// reader still sees where the cycle stopped.

#include <QString>
#include <QStringList>

class StatusEcho {
public:
    // The lines to write now for a new status text (none, or one, or the
    // held-back end of a cycle followed by the new text).
    QStringList Take(const QString &text);
    // The held-back line, if any, before something else is written.
    QStringList Flush();

private:
    bool RepeatsCycle(const QString &text) const;

    QStringList m_seen; // the most recent texts, printed or not
    QString m_held;
    QString m_lastPrinted;
};
