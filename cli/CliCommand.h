// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command table of dorvik-cli. Every command group (the offline file
// commands, the link commands) has one source file with a Register...
// function that adds its commands here; CliMain dispatches on the first
// argument, parses the command's options with QCommandLineParser and hands
// the parsed line to the command's run function.
//
// A command may come in several forms under one name (engine-module
// compiles from a backup with --from, and from the base's image without).
// Each form is added as its own CliCommand with an `accepts` test; the
// parser knows the options of all forms, and the first form whose test
// accepts the parsed line runs, else the first form without a test (without any accepting form, the last one added
// runs and reports what is missing).
//
// Exit codes: 0 the work was done, 1 the work failed or was cancelled by
// one Ctrl-C (the reason is on stderr), 2 the command line was wrong. A
// second Ctrl-C ends the program by the signal itself (the shell shows 130).

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class ConsoleHost;
class QTextStream;

namespace CliExit {
constexpr int Ok = 0;
constexpr int Failed = 1;
constexpr int Usage = 2;
} // namespace CliExit

// What a running command may use: the console host (messages of the core go
// to stderr through it) and the two output streams.
// Where the installed reference of the --json outputs is: beside the
// programs' prefix when it is there, otherwise where the package puts it.
QString JsonReferencePath();

struct CliContext {
    ConsoleHost &host;
    QTextStream &out;
    QTextStream &err;
    QString program; // "dorvik-cli"
    QString command; // the command's name

    // Writes "dorvik-cli CMD: text" and the help hint to stderr; returns 2.
    int UsageError(const QString &text) const;
    // Writes "dorvik-cli CMD: text" to stderr; returns 1.
    int Failure(const QString &text) const;
};

struct CliCommand {
    QString name;      // "show"
    QString synopsis;  // "BACKUP.hex [KIND] [--json]"
    QString summary;   // one line for the command list
    QString details;   // the rest of the command's --help text
    QList<QCommandLineOption> options;
    // Positional arguments allowed: minimum and maximum (-1 = no limit).
    int minPositional = 0;
    int maxPositional = 0;
    std::function<int(CliContext &, const QCommandLineParser &)> run;
    // Whether this form handles the parsed line; empty = always.
    std::function<bool(const QCommandLineParser &)> accepts;
    // An option of another form of the command on this form's line is a
    // usage error; this text (with %1 for the option's name) says why.
    QString strayOption;
};

class CommandTable {
public:
    void Add(CliCommand command);
    // The forms of a command in the order they were added; empty when unknown.
    std::vector<const CliCommand *> Forms(const QString &name) const;
    // The options of all forms, each name once.
    static QList<QCommandLineOption> Options(const std::vector<const CliCommand *> &forms);
    // The form that runs for a parsed line (see above).
    static const CliCommand *Choose(const std::vector<const CliCommand *> &forms, const QCommandLineParser &parser);
    // The first option set on the line that `command` does not take (empty
    // when there is none); `ignored` are options every command takes.
    static QString StrayOption(const CliCommand &command, const QCommandLineParser &parser,
                               const QStringList &ignored);

    // The general usage text, and the --help text of one command.
    QString Usage(const QString &program) const;
    static QString CommandHelp(const QString &program, const std::vector<const CliCommand *> &forms);

private:
    std::vector<CliCommand> m_commands;
};
