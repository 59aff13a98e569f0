// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiffCommand.h"

#include "CliCommand.h"
#include "ConsoleHost.h"
#include "DatabaseRead.h"
#include "IntelHex.h"
#include "LinkSession.h"
#include "LinkSupport.h"
#include "OfflineCommands.h"
#include "RecordComparer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <memory>

namespace {

namespace DiffExit {
constexpr int Same = 0;
constexpr int Differ = 1;
constexpr int Trouble = 2;
} // namespace DiffExit

// Any positional argument equal to this word names the base, so a backup file called base in the
// current directory must be given with a path such as ./base.
const QString BaseWord = QStringLiteral("base");

// "dorvik-cli diff: text" on stderr; the trouble status.
int Trouble(CliContext &ctx, const QString &text)
{
    ctx.Failure(text);
    return DiffExit::Trouble;
}

// A backup file read as a restore reads it; the reader's message is on
// stderr when it fails.
bool ReadFile(CliContext &ctx, const QString &path, ImageBytes &image)
{
    // The file is loaded into a throwaway AppState so no session state is involved; only its image
    // is kept.
    auto scratch = std::make_unique<AppState>();
    if (!LoadHexImage(ctx.host, path, *scratch))
        return false;
    image = scratch->image;
    return true;
}

// The base's whole database, read into a buffer of its own: no file is
// written and nothing goes into the backup library.
bool ReadBase(CliContext &ctx, LinkSession &session, ImageBytes &image)
{
    DatabaseRead &read = session.stack().databaseRead();
    bool started = false;
    // Start runs inside RunAction. A Start that returns false, or a read that stops short of
    // complete, counts as failure below even when the link reported no trouble.
    const auto outcome = LinkCli::RunAction(session, [&] { started = read.Start(); });
    if (LinkCli::Verdict(ctx, outcome, QStringLiteral("the base was not read")) != CliExit::Ok)
        return false;
    if (!started || !read.complete()) {
        ctx.Failure(QStringLiteral("the base's database was not read completely"));
        return false;
    }
    image = read.buffer();
    return true;
}

int Report(CliContext &ctx, const QCommandLineParser &p, const QString &a, const QString &b, const ImageBytes &before,
           const ImageBytes &after, bool hasKind, RecordDiff::DiffKind kind)
{
    // Compare covers every kind; --kind filters the finished comparison, so the exit status
    // reflects only the kind that is shown.
    RecordDiff::Comparison c = RecordComparer::Compare(before, after);
    if (hasKind)
        c = c.Only(kind);
    if (p.isSet(QStringLiteral("json"))) {
        QJsonObject doc;
        doc[QStringLiteral("before")] = a;
        doc[QStringLiteral("after")] = b;
        doc[QStringLiteral("differences")] = c.Json();
        // The two sides are named as they were typed, a file path or the word base.
        ctx.out << QJsonDocument(doc).toJson(QJsonDocument::Indented);
    } else {
        for (const QString &line : c.Lines())
            ctx.out << line << '\n';
    }
    ctx.out.flush();
    // Report returns only Same or Differ; it is reached only after both images are in hand.
    return c.Empty() ? DiffExit::Same : DiffExit::Differ;
}

int RunDiff(CliContext &ctx, const QCommandLineParser &p)
{
    // minPositional and maxPositional are both 2, so both indices exist.
    const QString a = p.positionalArguments().at(0);
    const QString b = p.positionalArguments().at(1);
    bool hasKind = p.isSet(QStringLiteral("kind"));
    // This is only a starting value: kind is used only when hasKind is set, and KindFromName has
    // then filled it.
    RecordDiff::DiffKind kind = RecordDiff::DiffKind::Engine;
    if (hasKind && !RecordDiff::KindFromName(p.value(QStringLiteral("kind")), kind))
        return ctx.UsageError(QStringLiteral("unknown kind '%1' (one of: engine, train, accessory, switch, route, "
                                             "base, memory)")
                                  .arg(p.value(QStringLiteral("kind"))));

    auto before = std::make_unique<ImageBytes>();
    auto after = std::make_unique<ImageBytes>();
    const bool baseA = a == BaseWord;
    const bool baseB = b == BaseWord;
    // The files first: a wrong path fails before the base is read for a minute.
    if (!baseA && !ReadFile(ctx, a, *before))
        return Trouble(ctx, QStringLiteral("cannot read %1").arg(a));
    // b is read only after a succeeds, so the first unreadable file is the one reported.
    if (!baseB && !ReadFile(ctx, b, *after))
        return Trouble(ctx, QStringLiteral("cannot read %1").arg(b));
    // Two files need no link, so no --device, --port or --host is required.
    if (!baseA && !baseB)
        return Report(ctx, p, a, b, *before, *after, hasKind, kind);

    int result = DiffExit::Trouble;
    const int linkCode = LinkCli::WithLink(ctx, p, [&](LinkSession &session) {
        // The base's image goes into the side that named it; when both name it, it goes into
        // before and is copied below.
        ImageBytes &target = baseA ? *before : *after;
        if (!ReadBase(ctx, session, target))
            return int(CliExit::Failed);
        // The base is read once, also when both sides name it.
        if (baseA && baseB)
            *after = *before;
        result = Report(ctx, p, a, b, *before, *after, hasKind, kind);
        return int(CliExit::Ok);
    });
    // A failed or cancelled link maps to Trouble. result also keeps its Trouble start value when
    // the lambda returns before Report.
    return linkCode == CliExit::Ok ? result : DiffExit::Trouble;
}

CliCommand DiffCommand()
{
    const QString details = QStringLiteral(
        "A and B are Intel HEX backup files or the word 'base': the base's whole database,\n"
        "read once over the line given with --device, --port or --host (only then is a\n"
        "line needed). Prints, kind by kind and record by record, what differs from A to B:\n"
        "  engine 12 \"ACELA\": name \"ACELA\" -> \"ACELA 2\"\n"
        "  engine 40: added \"GP9 1750\"\n"
        "  train 2 \"COAL DRAG\": removed\n"
        "  engine 12 \"ACELA\": bytes 110\u2013113 differ\n"
        "  memory outside the records: 37 bytes differ in 0x18700\u20130x187FF\n"
        "List links that change only because another record moved in the list are not\n"
        "shown; every other differing byte is. --kind KIND (engine, train, accessory,\n"
        "switch, route, base, memory) shows one kind only. --json prints one object per\n"
        "difference (%1).\n\n"
        "Exit status, as diff(1) and unlike the other commands: 0 nothing differs, 1\n"
        "something differs, 2 trouble (wrong usage, an unreadable file, the base not\n"
        "read; the reason on stderr).\n\n"
        "While the base is read, messages and status go to stderr; Ctrl-C cancels the\n"
        "read (on the serial line at the base's next answer, locking the base again) and\n"
        "the program ends with exit status 2.\n")
            .arg(JsonReferencePath());
    CliCommand c = LinkCli::LinkCommand(QStringLiteral("diff"), QString(),
                                        QStringLiteral("Compare two databases record by record (backup files or the base)."),
                                        details);
    // Not the link paragraph every link command shares: it gives Ctrl-C the
    // exit status 1, which means "they differ" here.
    c.details = details;
    c.synopsis = QStringLiteral("A B [--json] [--kind KIND] [--device PATH | --port N | --host ADDR[:PORT]] "
                                "[--low-speed]");
    c.options << QCommandLineOption(QStringLiteral("json"), QStringLiteral("print JSON instead of lines"))
              << QCommandLineOption(QStringLiteral("kind"), QStringLiteral("show only this kind of record"),
                                    QStringLiteral("KIND"));
    // Exactly two positionals, A and B.
    c.minPositional = 2;
    c.maxPositional = 2;
    c.run = RunDiff;
    return c;
}

} // namespace

void RegisterDiffCommand(CommandTable &table)
{
    table.Add(DiffCommand());
}
