// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuirkOptions.h"

#include <QCommandLineParser>

namespace basesim {

namespace {

// "A:B" as two numbers, A at least 1 and B at least 0.
bool Pair(const QString &text, int &a, int &b)
{
    // "3:250" gives two parts, while "3", "3:2:1" or an empty text does not. A part that is not a
    // whole number makes toInt fail.
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return false;
    bool okA = false;
    bool okB = false;
    a = parts[0].toInt(&okA);
    b = parts[1].toInt(&okB);
    return okA && okB && a >= 1 && b >= 0;
}

} // namespace

QuirkOptions::QuirkOptions()
    : m_readLatency(QStringLiteral("read-latency"),
                    QStringLiteral("Answer memory reads <ms> after hearing them (writes and commands keep the "
                                   "response delay)."),
                    QStringLiteral("ms"))
    , m_delayAnswer(QStringLiteral("delay-answer"),
                    QStringLiteral("The answer to the Nth framed request (commands, reads, writes, remote "
                                   "update; from 1) leaves <ms> later; N:lost never sends it, though the request "
                                   "still takes effect (repeatable)."),
                    QStringLiteral("n:ms"))
    , m_chatter(QStringLiteral("chatter"),
                QStringLiteral("While unlocked, put <n> noise bytes (0xA5) on the line every <ms>."),
                QStringLiteral("n:ms"))
    , m_wrongRateGarbage(QStringLiteral("wrong-rate-garbage"),
                         QStringLiteral("Bytes sent at a rate the base is not talking reach its parser as the "
                                        "garbage its UART makes of them, instead of being dropped."))
{
}

QList<QCommandLineOption> QuirkOptions::options() const
{
    // The parser must have these same option objects added and must have processed the command
    // line before apply() can query them.
    return {m_readLatency, m_delayAnswer, m_chatter, m_wrongRateGarbage};
}

bool QuirkOptions::apply(const QCommandLineParser &parser, LineQuirks &quirks, QString *error) const
{
    // When the option is absent the existing quirk value stays as it was.
    if (parser.isSet(m_readLatency)) {
        bool ok = false;
        quirks.readLatencyMs = parser.value(m_readLatency).toInt(&ok);
        if (!ok || quirks.readLatencyMs < 1) {
            *error = QStringLiteral("--read-latency needs a number of milliseconds (at least 1)");
            return false;
        }
    }
    // Each occurrence is handled in turn, and a repeated N keeps the last value given. A failure
    // returns at once, leaving earlier options already written into `quirks`.
    for (const QString &spec : parser.values(m_delayAnswer)) {
        int n = 0;
        int ms = 0;
        if (spec.endsWith(QLatin1String(":lost"))) {
            bool ok = false;
            // chopped(5) removes ":lost", so "3:lost" leaves "3" and marks the third answer as
            // never sent.
            n = spec.chopped(5).toInt(&ok);
            if (!ok || n < 1) {
                *error = QStringLiteral("--delay-answer needs N:MS or N:lost (N from 1), not '%1'").arg(spec);
                return false;
            }
            quirks.answerDelays[n] = LineQuirks::LostAnswer;
            continue;
        }
        // Pair allows a delay of 0 ms, so "2:0" is accepted, while "0:100" is rejected because N
        // starts at 1.
        if (!Pair(spec, n, ms)) {
            *error = QStringLiteral("--delay-answer needs N:MS or N:lost (N from 1), not '%1'").arg(spec);
            return false;
        }
        quirks.answerDelays[n] = ms;
    }
    if (parser.isSet(m_chatter)) {
        int n = 0;
        int ms = 0;
        // Pair already requires N of at least 1; the extra check raises the interval's minimum
        // from 0 to 1. For example, "4:100" means four noise bytes every 100 ms.
        if (!Pair(parser.value(m_chatter), n, ms) || ms < 1) {
            *error = QStringLiteral("--chatter needs N:MS (bytes, then milliseconds, both at least 1)");
            return false;
        }
        quirks.chatterBytes = n;
        quirks.chatterEveryMs = ms;
    }
    // This option takes no value, so it is a plain flag. It is assigned on every call, which means
    // leaving it out clears it.
    quirks.wrongRateGarbage = parser.isSet(m_wrongRateGarbage);
    return true;
}

} // namespace basesim
