// SPDX-License-Identifier: GPL-3.0-or-later
// dorvik-cli: the work on the base and its files that needs no window.
//
// The first argument names the command; the command table (CliCommand.h)
// holds every command group's commands. A new group adds one
// Register...Commands call to BuildCommands below.

#include "AppState.h"
#include "CliCommand.h"
#include "ConsoleHost.h"
#include "DebugLog.h"
#include "DiffCommand.h"
#include "DoctorCommand.h"
#include "EditCommands.h"
#include "LibraryCommands.h"
#include "LinkCommands.h"
#include "OfflineCommands.h"
#include "PartialRestoreCommand.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

namespace {

// The order of these calls sets the order of the general command list. Among forms that share a
// name, it also decides which one Choose falls back on.
CommandTable BuildCommands()
{
    CommandTable table;
    RegisterOfflineCommands(table);
    RegisterLinkCommands(table);
    RegisterDoctorCommand(table);
    RegisterEditCommands(table);
    RegisterDiffCommand(table);
    RegisterLibraryCommands(table);
    RegisterPartialRestoreCommand(table);
    return table;
}

QString VersionText()
{
    return QStringLiteral("%1.%2.%3").arg(DORVIK_VERSION_MAJOR).arg(DORVIK_VERSION_MINOR).arg(DORVIK_VERSION_PATCH);
}

int Run(const QStringList &arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString program = QStringLiteral("dorvik-cli");
    const CommandTable table = BuildCommands();

    // With no command given, the usage goes to stderr with exit 2, whereas an explicit --help
    // prints it to stdout with exit 0.
    if (arguments.size() < 2) {
        err << table.Usage(program);
        return CliExit::Usage;
    }
    const QString first = arguments.at(1);
    if (first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help")) {
        // "help CMD" prints the same text as "CMD --help"; an unknown CMD is a usage error.
        if (first == QLatin1String("help") && arguments.size() > 2) {
            const auto forms = table.Forms(arguments.at(2));
            if (forms.empty()) {
                err << program << " help: unknown command '" << arguments.at(2) << "'\n";
                return CliExit::Usage;
            }
            out << CommandTable::CommandHelp(program, forms);
            return CliExit::Ok;
        }
        out << table.Usage(program);
        return CliExit::Ok;
    }
    if (first == QLatin1String("--version")) {
        out << program << ' ' << VersionText() << '\n' << AppConst::LicenceNotice << '\n';
        return CliExit::Ok;
    }

    // The command name must match exactly; no abbreviation is looked up.
    const auto forms = table.Forms(first);
    if (forms.empty()) {
        err << program << ": unknown command '" << first << "'\n"
            << "Try '" << program << " --help'.\n";
        return CliExit::Usage;
    }

    ConsoleHost host;
    // Offline commands have no status to report; the link commands turn it on.
    host.showStatus = false;
    host.linePrefix = program + QLatin1Char(' ') + first;
    CliContext ctx{host, out, err, program, first};

    QCommandLineParser parser;
    // With this mode, "-json" is read as "--json" rather than as the letters j, s, o, n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    parser.addOption(help);
    // Every command takes --log: its debug text, time-stamped, to a file.
    const QCommandLineOption logOption(QStringLiteral("log"), QString(), QStringLiteral("FILE"));
    parser.addOption(logOption);
    // The parser knows the options of every form, so a line meant for any form parses. Whether an
    // option belongs to the chosen form is checked afterwards by StrayOption.
    parser.addOptions(CommandTable::Options(forms));
    QStringList commandLine = arguments.mid(2);
    // parse skips its first element as the program name; "dorvik-cli CMD" fills that slot, so
    // everything after the command name is parsed as the command's own arguments.
    commandLine.prepend(program + QLatin1Char(' ') + first);
    if (!parser.parse(commandLine))
        return ctx.UsageError(parser.errorText());
    // --help is answered before the form is chosen or the arguments are counted, so it works even
    // on an otherwise incomplete line.
    if (parser.isSet(help)) {
        out << CommandTable::CommandHelp(program, forms);
        return CliExit::Ok;
    }

    const CliCommand *command = CommandTable::Choose(forms, parser);
    // (A form that runs without accepting the line reports what is missing
    // itself.)
    const bool accepted = !command->accepts || command->accepts(parser);
    // --help and --log are set on every line, so they are passed as ignored; a form that runs
    // without accepting the line skips this check.
    const QString stray = accepted ? CommandTable::StrayOption(*command, parser, help.names() + logOption.names()) : QString();
    if (!stray.isEmpty()) {
        const QString text = command->strayOption.isEmpty()
                                 ? QStringLiteral("--%1 does not go with this form of the command")
                                 : command->strayOption;
        // With the default text, a stray "from" gives "--from does not go with this form of the
        // command"; a form's own text places the name at its %1.
        return ctx.UsageError(text.arg(stray));
    }
    const int positional = int(parser.positionalArguments().size());
    if (positional < command->minPositional)
        return ctx.UsageError(QStringLiteral("missing argument (%1)").arg(command->synopsis));
    // A maximum of -1 means no limit. Otherwise the first surplus argument is named: with a
    // maximum of 1 and "a b", index 1 gives "unexpected argument 'b'".
    if (command->maxPositional >= 0 && positional > command->maxPositional)
        return ctx.UsageError(QStringLiteral("unexpected argument '%1'")
                                  .arg(parser.positionalArguments().at(command->maxPositional)));
    DebugLog log;
    // The log file is opened before the command runs, so its text is captured from the first step.
    // host.log points to a local, so it is valid only during this call.
    if (parser.isSet(logOption)) {
        const QString logFile = parser.value(logOption);
        if (!log.OpenFile(logFile)) {
            err << program << ' ' << first << ": cannot write the log " << logFile << ": " << log.errorString()
                << '\n';
            return CliExit::Failed;
        }
        host.log = &log;
    }
    const int code = command->run(ctx, parser);
    log.Flush();
    out.flush();
    err.flush();
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    // The application object must exist before arguments() is read, and the names set here are the
    // ones Qt reports for the program.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dorvik-cli"));
    QCoreApplication::setApplicationVersion(VersionText());
    return Run(QCoreApplication::arguments());
}
