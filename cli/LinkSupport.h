// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every command that talks to the base shares: the link options and
// their help text, opening the line, running one action on it and turning
// the action's outcome into the exit status. LinkCommands.cpp defines these;
// a command group of its own (EditCommands) builds on them.

#include "CliCommand.h"
#include "LinkSession.h"

#include <QCommandLineParser>
#include <QString>
#include <functional>

struct CliContext;

namespace LinkCli {

// A check of the command's own input, run before the line is opened so that
// a wrong path fails at once and not after the base has been read for a
// minute; gives the exit status (Ok to go on).
using LocalCheck = std::function<int()>;

// A command with the link options (--device, --port, --host, --low-speed,
// --settings, --verbose) and their help text after `details`.
CliCommand LinkCommand(const QString &name, const QString &synopsis, const QString &summary, const QString &details);

// Where a command may find its line when none is given on the command line:
// fills the options, or says (one line, exit 1) why it cannot.
using LinkFallback = std::function<QString(LinkOptions &)>;

// Opens the line named by the options and hands the session to `body`; the
// usage and open errors common to every link command are handled here.
int WithLink(CliContext &ctx, const QCommandLineParser &p, const std::function<int(LinkSession &)> &body,
             const LocalCheck &before = {}, const LinkFallback &noLink = {});

// Calls `starter` once the base has shown itself (serial link) and waits for
// the action it started to end with the link idle again.
LinkSession::Outcome RunAction(LinkSession &session, const std::function<void()> &starter);

// The exit status of an action's outcome (the reason on stderr when it is
// not 0); `notStarted` is the reason when the starter started nothing (its
// own message is on stderr already).
int Verdict(CliContext &ctx, const LinkSession::Outcome &outcome, const QString &notStarted);

} // namespace LinkCli
