// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliCommand.h"

#include "Host.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <algorithm>

// The reference is looked for relative to the running program first: for a program in /opt/x/bin,
// cleanPath turns the joined path into /opt/x/share/doc/dorvik/cli-json.md. Only when that file is
// absent is the fixed system path returned, and it is returned whether or not that file exists.
QString JsonReferencePath()
{
    const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                              QStringLiteral("/../share/doc/dorvik/cli-json.md"));
    if (QFileInfo::exists(installed))
        return installed;
    return QStringLiteral("/usr/share/doc/dorvik/cli-json.md");
}

// Both lines carry the program and the command, as in "dorvik-cli show: text". The stream is
// flushed here so the message is written before the caller hands back the exit code.
int CliContext::UsageError(const QString &text) const
{
    err << program << ' ' << command << ": " << text << '\n'
        << "Try '" << program << ' ' << command << " --help'.\n";
    err.flush();
    return CliExit::Usage;
}

int CliContext::Failure(const QString &text) const
{
    // A message made for a window ends its lines with character 13; on a
    // terminal that would print one line over the other.
    err << program << ' ' << command << ": " << Host::DisplayLines(text) << '\n';
    err.flush();
    // The value is the exit code for failed work, so a run function can return this call directly.
    return CliExit::Failed;
}

// A name already in the table is added again rather than replaced; that is how one command gets
// several forms, and the order of these calls is the order Forms returns them in.
void CommandTable::Add(CliCommand command)
{
    m_commands.push_back(std::move(command));
}

// The pointers point into m_commands and stay valid only while no later Add makes the vector grow,
// so the table has to be complete before Forms is called.
std::vector<const CliCommand *> CommandTable::Forms(const QString &name) const
{
    std::vector<const CliCommand *> forms;
    for (const CliCommand &c : m_commands) {
        if (c.name == name)
            forms.push_back(&c);
    }
    return forms;
}

// When two forms declare the same option, the first form's object is kept, with its description
// and value name. For forms A {--from, --json} and B {--json, --all}, the result is --from, A's
// --json, --all.
QList<QCommandLineOption> CommandTable::Options(const std::vector<const CliCommand *> &forms)
{
    QList<QCommandLineOption> options;
    QStringList seen;
    for (const CliCommand *c : forms) {
        for (const QCommandLineOption &o : c->options) {
            if (seen.contains(o.names().first()))
                continue;
            seen << o.names();
            options << o;
        }
    }
    return options;
}

// For forms [X without a test, Y with a test], Y runs when its test accepts the line; otherwise X
// runs. When every form has a test and none accepts, the last form runs. nullptr comes back only
// for an empty list.
const CliCommand *CommandTable::Choose(const std::vector<const CliCommand *> &forms, const QCommandLineParser &parser)
{
    // A form with a test of its own comes before a form that takes any
    // line, whatever their order in the table.
    for (const CliCommand *c : forms) {
        if (c->accepts && c->accepts(parser))
            return c;
    }
    for (const CliCommand *c : forms) {
        if (!c->accepts)
            return c;
    }
    return forms.empty() ? nullptr : forms.back();
}

// optionNames lists the options in the order they were parsed, so the first one found that the
// command does not take is reported. A name matches any name of the command's option, so -f and
// --from count alike.
QString CommandTable::StrayOption(const CliCommand &command, const QCommandLineParser &parser,
                                  const QStringList &ignored)
{
    for (const QString &name : parser.optionNames()) {
        if (ignored.contains(name))
            continue;
        const bool known = std::any_of(command.options.begin(), command.options.end(),
                                       [&name](const QCommandLineOption &o) { return o.names().contains(name); });
        if (!known)
            return name;
    }
    return QString();
}

QString CommandTable::Usage(const QString &program) const
{
    QString text;
    QTextStream s(&text);
    s << "Usage: " << program << " COMMAND [ARGUMENTS] [OPTIONS]\n"
      << "       " << program << " COMMAND --help\n\n"
      << "Dorvik's command line: the base's backup files and engine modules, and the base\n"
      << "itself over its serial line or its network module, without a window.\n\n"
      << "Commands:\n";
    // The column width comes from the longest name, so every summary starts in the same column.
    // With "show" and "engine-module", width is 13 and each summary starts after 2 + 15
    // characters.
    int width = 0;
    for (const CliCommand &c : m_commands)
        width = std::max(width, int(c.name.size()));
    QStringList listed;
    for (const CliCommand &c : m_commands) {
        // A name with several forms is listed once, with the summary of the form added first.
        if (listed.contains(c.name))
            continue;
        listed << c.name;
        s << "  " << c.name.leftJustified(width + 2) << c.summary << '\n';
    }
    s << "\nOptions:\n"
      << "  --help     this text, or with a command the command's own help\n"
      << "  --version  the program's version\n"
      << "  --log FILE with any command: its link's debug text, each line time-stamped,\n"
      << "             written to FILE\n\n"
      << "Exit status: 0 done, 1 the work failed (reason on stderr), 2 wrong usage.\n"
      << "'diff' follows diff(1) instead: 0 nothing differs, 1 something differs, 2 trouble.\n"
      << "Ctrl-C during a link command cancels the action at the base's next answer and\n"
      << "locks the base again: exit status 1, \"Cancelled\" on stderr. A second Ctrl-C ends\n"
      << "the program at once, without locking the base (killed by SIGINT: the shell shows\n"
      << "130; SIGTERM likewise, 143).\n";
    return text;
}

QString CommandTable::CommandHelp(const QString &program, const std::vector<const CliCommand *> &forms)
{
    QString text;
    QTextStream s(&text);
    if (forms.empty())
        return text;
    // Each form gets its own usage line, and the later lines are indented to sit under the text
    // after "Usage: ".
    for (size_t i = 0; i < forms.size(); ++i) {
        s << (i == 0 ? "Usage: " : "       ") << program << ' ' << forms[i]->name;
        if (!forms[i]->synopsis.isEmpty())
            s << ' ' << forms[i]->synopsis;
        s << '\n';
    }
    s << '\n' << forms.front()->summary << '\n';
    for (const CliCommand *c : forms) {
        if (c->details.isEmpty())
            continue;
        s << '\n' << c->details;
        if (!c->details.endsWith(QLatin1Char('\n')))
            s << '\n';
    }

    QList<QPair<QString, QString>> rows;
    for (const QCommandLineOption &o : Options(forms)) {
        QStringList names;
        // Single-letter names get one dash: names {"f", "from"} with value name FILE give "-f,
        // --from FILE".
        for (const QString &n : o.names())
            names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
        QString left = names.join(QStringLiteral(", "));
        if (!o.valueName().isEmpty())
            left += QLatin1Char(' ') + o.valueName();
        rows.append({left, o.description()});
    }
    // --help is added to the rows by hand because no form declares it; Run adds it to the parser
    // itself.
    rows.append({QStringLiteral("--help"), QStringLiteral("this text")});
    int width = 0;
    for (const auto &r : rows)
        width = std::max(width, int(r.first.size()));
    s << "\nOptions:\n";
    for (const auto &r : rows)
        s << "  " << r.first.leftJustified(width + 2) << r.second << '\n';
    return text;
}
