// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// dorvik-basesim's switches for a slow or noisy base (LineQuirks): kept
// apart from the fault switches so each can grow on its own.

#include "LineQuirks.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>

class QCommandLineParser;

namespace basesim {

class QuirkOptions {
public:
    QuirkOptions();

    QList<QCommandLineOption> options() const;
    // Sets `quirks` from the parsed command line; false (with `error` set)
    // when a value does not parse.
    bool apply(const QCommandLineParser &parser, LineQuirks &quirks, QString *error) const;

private:
    QCommandLineOption m_readLatency;
    QCommandLineOption m_delayAnswer;
    QCommandLineOption m_chatter;
    QCommandLineOption m_wrongRateGarbage;
};

} // namespace basesim
