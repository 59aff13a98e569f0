// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowRecordRestore.h"

#include "ActionStack.h"
#include "AppState.h"
#include "Clock.h"
#include "RecordRestore.h"
#include "SafeRestore.h"
#include "WiFiActionEngine.h"

namespace {

QString List(const std::vector<RecordRestore::RecordRef> &records)
{
    QStringList names;
    for (const auto &r : records)
        names << RecordRestore::Describe(r);
    // An empty list reads "none", so the message never shows a bare label.
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

} // namespace

WindowRecordRestore::WindowRecordRestore(ActionStack &stack, AppState &state, Clock &clock)
    : m_stack(stack), m_state(state), m_clock(clock)
{
}

void WindowRecordRestore::Cancel()
{
    if (m_restore)
        m_restore->Cancel();
}

WindowRecordRestore::Outcome WindowRecordRestore::Run(const ImageBytes &backup,
                                                      const PartialRestore::Selection &selection,
                                                      const QString &fileName)
{
    Outcome outcome;
    // While one restore runs, m_restore is set, and a second Run returns a default Outcome at
    // once.
    if (m_restore)
        return outcome;
    ActionHooks &hooks = m_stack.hooks();
    // The network link is idle when its engine is not running; the serial link is idle at step 0
    // or 1 with no authentication retry pending.
    const auto idle = [this] {
        if (!m_state.useComPort)
            return !m_stack.wifiEngine().Running();
        return m_state.serialStep <= 1 && !m_stack.tmrAuthRetry().isEnabled();
    };
    RecordRestore restore(m_state, m_stack, [&](const std::function<void()> &starter) {
        // The action's end, taken from the hook a front end may also use.
        RecordRestore::StepOutcome step;
        bool ended = false;
        // The previous handler is saved, chained from the replacement, and put back after the
        // step, so a front end's own handler still sees every end.
        const auto before = hooks.ActionEnded;
        hooks.ActionEnded = [&](const QString &message, const QString &status, bool success) {
            ended = true;
            step.success = success;
            step.message = message;
            step.status = status;
            if (before)
                before(message, status, success);
        };
        starter();
        // The network link reports no end for a cancelled operation: it is
        // over once the link is idle. The serial link ends every action.
        const bool serial = m_state.useComPort;
        const auto over = [&] { return idle() && (ended || !serial); };
        // If the action neither ended at once nor left the link busy, nothing is waited for and
        // the step reports that it did not end.
        if (ended || !idle()) {
            while (!over()) {
                // If processEvents returns false, the wait stops even though the action has not
                // finished.
                if (!m_clock.processEvents())
                    break;
            }
        }
        hooks.ActionEnded = before;
        step.ended = ended;
        return step;
    });
    // The pointer to the local object lets Cancel reach this restore while events are processed
    // during the steps; it is cleared before the object goes out of scope.
    m_restore = &restore;
    RecordRestore::Options options;
    const SafeRestore::Options chosen = m_stack.safeRestore().options();
    options.verify = chosen.verify;
    options.safetyBackup = chosen.safetyBackup;
    const RecordRestore::Result result = restore.Run(backup, selection, options);
    m_restore = nullptr;

    outcome.success = result.success;
    outcome.cancelled = result.cancelled;
    QStringList lines;
    if (result.success) {
        int chosenCount = 0;
        for (int k = 0; k < RecordKindCount; ++k)
            chosenCount += int(selection.of(RecordKind(k)).size());
        const int written = int(result.written.size());
        // The count covers the chosen records of every kind. For example, with 3 chosen and 5
        // written, the line reads "3 records restored from f (2 more written to keep the lists in
        // name order)".
        QString line = (chosenCount == 1 ? QStringLiteral("1 record restored from %1")
                                         : QStringLiteral("%1 records restored from %2").arg(chosenCount))
                           .arg(fileName);
        if (written > chosenCount)
            line += QStringLiteral(" (%1 more written to keep the lists in name order)").arg(written - chosenCount);
        lines << line + (options.verify ? QStringLiteral(", read back and checked.") : QStringLiteral("."));
    } else {
        // On failure the error comes first, after it a blank line, then what was written, sent but
        // unconfirmed, and not sent.
        lines << result.error << QString() << QStringLiteral("Written: %1").arg(List(result.written));
        if (!result.unconfirmed.empty())
            lines << QStringLiteral("Sent but not confirmed: %1").arg(List(result.unconfirmed));
        if (!result.notSent.empty())
            lines << QStringLiteral("Not sent: %1").arg(List(result.notSent));
    }
    if (!result.warnings.isEmpty())
        lines << QString() << result.warnings;
    if (!result.safetyBackupPath.isEmpty())
        lines << QString() << SafeRestoreText::BeforeKeptIn(result.safetyBackupPath);
    // The lines are joined with carriage returns.
    outcome.message = lines.join(QLatin1Char('\r'));
    return outcome;
}
