// SPDX-License-Identifier: GPL-3.0-or-later
#include "OfflineCommands.h"

#include "CliCommand.h"
#include "ConsoleHost.h"
#include "EngineData.h"
#include "FileNumbers.h"
#include "IntelHex.h"
#include "RecordDecoder.h"
#include "RecordPrinter.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QTextStream>
#include <algorithm>
#include <memory>

QString HexReadFailure(const QString &path, const IntelHex::ReadResult &r)
{
    // The line the reader stopped on; an empty file has none.
    const QString where = r.lineCount > 0 ? QStringLiteral(", line %1").arg(r.lineCount) : QString();
    return path + where + QStringLiteral(": ") + r.message;
}

// Goes through the file layer in order: open, hand its device to the Intel HEX reader, close, then
// report. The critical message is shown here, so callers only map a false return to an exit
// status.
bool LoadHexImage(Host &host, const QString &path, AppState &state, IntelHex::ReadResult *details)
{
    const QString title = QString::fromLatin1(AppConst::AppTitle);
    // Cleared before anything is read and never set again here, so a failed open or read leaves
    // the engine kind marked as not loaded.
    state.setLoaded(RecordKind::Engine, false);
    // A handle of 0 is how the file layer reports a failed open.
    const int file = OpenFileForInput(path);
    if (file == 0) {
        // "PATH: reason", as the file layer words it after its status line.
        const QString named = FileFailureText(QString(), path).mid(1);
        host.messageBox(QStringLiteral("cannot open ") + named, title, MsgIcon::Critical);
        return false;
    }
    // Without a device nothing is read: the result carries only the file-incomplete text, and the
    // other fields keep the values ReadResult starts with.
    QIODevice *in = FileDevice(file);
    IntelHex::ReadResult r;
    if (in)
        r = IntelHex::Read(*in, state.image, state.imageLength);
    else
        r.message = IntelHex::FileIncompleteText();
    // Closed before the outcome is reported, on success and failure alike, so no path leaves the
    // handle open.
    CloseFile(file);
    if (!r.ok)
        host.messageBox(HexReadFailure(path, r), title, MsgIcon::Critical);
    // Filled even when the read failed; RunCheck reads its line count, data record count and gaps,
    // and RunPartialRestore reads its gaps.
    if (details)
        *details = r;
    return r.ok;
}

// Silent when the engine is in use, one line on `err` otherwise; `prefix` is the "program command"
// text that starts each message, as RunEngineModule passes it.
void WarnIfEngineUnused(QTextStream &err, const QString &prefix, const ImageBytes &image, int engine)
{
    // The false is the same flag show passes without --all-records, so "in use" here means what a
    // plain show lists among the engines.
    const std::vector<int> used = RecordPrinter::ShownRecords(image, RecordPrinter::Section::Engines, false);
    if (std::find(used.begin(), used.end(), engine) != used.end())
        return;
    err << prefix << ": warning: engine " << engine
        << " is not in use (not in the engine list, no name); the module holds an empty engine\n";
    err.flush();
}

// Example: a 1234-byte module holding engine 3 named "BIG BOY" with road number 4014 prints "1234
// bytes, 1 engine" and then "   3  BIG BOY  #4014". A record with no name prints UNNAMED, and the
// road number part is left off when it is empty.
void PrintModuleEngines(QTextStream &out, const ImageBytes &image, qint64 moduleSize, const std::vector<int> &engines)
{
    out << moduleSize << " bytes, " << engines.size() << (engines.size() == 1 ? " engine\n" : " engines\n");
    // Built once and passed to every DecodeEngine call of the loop.
    const RecordMap::ValidTable valid = RecordMap::ValidEngineWalk(image);
    for (int n : engines) {
        const RecordDecoder::EngineInfo e = RecordDecoder::DecodeEngine(image, n, valid);
        out << "  " << QString::number(n).rightJustified(2) << "  "
            << RecordPrinter::Printable(e.name.text.isEmpty() ? QStringLiteral("UNNAMED") : e.name.text);
        if (!e.roadNumber.text.isEmpty())
            out << "  #" << RecordPrinter::Printable(e.roadNumber.text);
        out << '\n';
    }
}

namespace {

// Only exactly 1 takes the singular, so 0 reads "0 bytes" and 2 reads "2 bytes".
QString Counted(qint64 n, const char *one, const char *many)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

// The last address is length-1 in upper-case hex, padded to five digits and never cut. Example:
// 131072 gives "extent 0x00000 to 0x1FFFF (131072 bytes)" and 16 gives "extent 0x00000 to 0x0000F
// (16 bytes)". Zero or a negative length gives "no data bytes".
QString Extent(int32_t length)
{
    if (length <= 0)
        return QStringLiteral("no data bytes");
    return QStringLiteral("extent 0x00000 to 0x%1 (%2)")
        .arg(QString::number(length - 1, 16).toUpper().rightJustified(5, QLatin1Char('0')),
             Counted(length, "byte", "bytes"));
}

// ---- show ----

int RunShow(CliContext &ctx, const QCommandLineParser &p)
{
    // The positional limits (1 to 2) guarantee args[0], the file; args[1], when given, names the
    // single kind to show.
    const QStringList args = p.positionalArguments();
    std::vector<RecordPrinter::Section> sections = RecordPrinter::AllSections();
    if (args.size() > 1) {
        RecordPrinter::Section s;
        // An unknown kind is a usage error raised before the file is opened, and its message lists
        // every valid name.
        if (!RecordPrinter::SectionFromName(args[1], s))
            return ctx.UsageError(QStringLiteral("unknown record kind '%1' (one of: %2)")
                                      .arg(args[1], RecordPrinter::SectionNames().join(QStringLiteral(", "))));
        sections = {s};
    }
    // Each run gets a fresh state, so the image holds nothing but what this file supplies.
    auto state = std::make_unique<AppState>();
    if (!LoadHexImage(ctx.host, args[0], *state))
        return CliExit::Failed; // the reader's one line says why
    if (state->imageLength < int32_t(AppConst::ImageSize)) {
        // An update file or a cut-off backup decodes, but its records past
        // the extent are only the erased fill.
        ctx.err << ctx.program << ' ' << ctx.command << ": warning: " << args[0]
                << " is not a database backup: it holds " << Extent(state->imageLength) << ", not the whole "
                << AppConst::ImageSize << "-byte database; records past its end show as erased\n";
        ctx.err.flush();
    }

    // Shared by both output forms; it decides whether unused records 0 to 99 are listed too.
    const bool every = p.isSet(QStringLiteral("all-records"));
    if (p.isSet(QStringLiteral("json"))) {
        // The JSON carries the file name and the raw image length as well, so a reader can spot a
        // short file without the warning on stderr.
        QJsonObject doc = RecordPrinter::Json(state->image, sections, every);
        doc[QStringLiteral("file")] = args[0];
        doc[QStringLiteral("imageLength")] = state->imageLength;
        ctx.out << QJsonDocument(doc).toJson(QJsonDocument::Indented);
    } else {
        ctx.out << args[0] << ": " << Extent(state->imageLength) << "\n\n"
                << RecordPrinter::Table(state->image, sections, every);
    }
    ctx.out.flush();
    return CliExit::Ok;
}

// Descriptor for "show": it takes one or two positionals and has no link options, so it never
// contacts a base.
CliCommand ShowCommand()
{
    CliCommand c;
    c.name = QStringLiteral("show");
    c.synopsis = QStringLiteral("BACKUP.hex [engines|trains|accessories|switches|routes|base] [--json] [--all-records]");
    c.summary = QStringLiteral("Decode the records of a backup file.");
    c.details = QStringLiteral(
        "Reads BACKUP.hex as a restore would and lists its records: every kind, or only the\n"
        "kind named. Records in use are shown (in a list, named, or for routes active);\n"
        "--all-records shows every record 0 to 99. With --json the output is one JSON\n"
        "document (fields: %1).\n")
                    .arg(JsonReferencePath());
    c.options = {
        QCommandLineOption(QStringLiteral("json"), QStringLiteral("print JSON instead of tables")),
        QCommandLineOption(QStringLiteral("all-records"), QStringLiteral("show every record 0 to 99, used or not")),
    };
    c.minPositional = 1;
    c.maxPositional = 2;
    c.run = RunShow;
    return c;
}

// ---- engine-module ----

int RunEngineModule(CliContext &ctx, const QCommandLineParser &p)
{
    // The checks below run in this order, so a command line with several problems reports only the
    // first: missing --from, missing --output, then the engine choice.
    const QString from = p.value(QStringLiteral("from"));
    const QString output = p.value(QStringLiteral("output"));
    const bool all = p.isSet(QStringLiteral("all"));
    const bool single = p.isSet(QStringLiteral("engine"));
    if (from.isEmpty())
        return ctx.UsageError(QStringLiteral("--from BACKUP.hex is required"));
    if (output.isEmpty())
        return ctx.UsageError(QStringLiteral("--output MODULE.bin is required"));
    // Equal means both --engine and --all were given, or neither; exactly one is required.
    if (all == single)
        return ctx.UsageError(QStringLiteral("give either --engine N or --all"));
    int engine = -1;
    if (single) {
        bool ok = false;
        engine = p.value(QStringLiteral("engine")).toInt(&ok);
        // Range and parse failures share one message. toInt fails on non-numbers, so "x" and ""
        // both end up here.
        if (!ok || engine < 0 || engine >= RecordMap::EditorRecords)
            return ctx.UsageError(QStringLiteral("--engine takes an engine number from 0 to 99, not '%1'")
                                      .arg(p.value(QStringLiteral("engine"))));
    }

    auto state = std::make_unique<AppState>();
    if (!LoadHexImage(ctx.host, from, *state))
        return CliExit::Failed; // the reader's one line says why

    // The compiler works on the loaded state and leaves its result in state->moduleBuffer and
    // moduleLength.
    EngineData compiler(*state, ctx.host);
    std::vector<int> engines;
    bool compiled = false;
    // With --all the compiler makes the selection itself from the validated engine walk; `engines`
    // is then rebuilt by scanning 0 upward, so the report lists the engines in ascending number.
    if (all) {
        // The multi-engine module takes the members of the engine list.
        const RecordMap::ValidTable valid = RecordMap::ValidEngineWalk(state->image);
        compiler.CalcNumOfEngineModulesSelected(valid);
        for (int n = 0; n < RecordMap::EditorRecords; ++n) {
            if (compiler.isSelected(n))
                engines.push_back(n);
        }
        compiled = compiler.CompileEngineModule(compiler.selectedCount(), EngineData::AllSelected);
    } else {
        engines.push_back(engine);
        WarnIfEngineUnused(ctx.err, ctx.program + QLatin1Char(' ') + ctx.command, state->image, engine);
        // The single form passes a count of 1 and the record number, and compiles even an unused
        // record after the warning above.
        compiled = compiler.CompileEngineModule(1, static_cast<int16_t>(engine));
    }
    if (!compiled)
        return ctx.Failure(QStringLiteral("no engine module was compiled"));

    // Only the first moduleLength bytes of the buffer belong to this module.
    const QByteArray module = state->moduleBuffer.left(state->moduleLength);
    // Each failing step (open, write, close) ends in saved == false; after a failed write the file
    // is discarded instead of closed, and the file layer's text for `output` gives the reason.
    const int file = OpenFileForOutput(output);
    bool saved = file != 0;
    if (saved && !WriteToFile(file, module)) {
        DiscardFile(file);
        saved = false;
    } else if (saved) {
        saved = CloseFile(file);
    }
    if (!saved) // "PATH: reason", as the file layer words it after its status line
        return ctx.Failure(QStringLiteral("cannot write ") + FileFailureText(QString(), output).mid(1));

    // Printed only after the file was written, so a success line always means the file is
    // complete.
    ctx.out << output << ": ";
    PrintModuleEngines(ctx.out, state->image, module.size(), engines);
    ctx.out.flush();
    return CliExit::Ok;
}

CliCommand EngineModuleCommand()
{
    CliCommand c;
    c.name = QStringLiteral("engine-module");
    c.synopsis = QStringLiteral("--from BACKUP.hex (--engine N | --all) --output MODULE.bin");
    c.summary = QStringLiteral("Compile an engine module: from a backup into a file, or into the base's module.");
    c.details = QStringLiteral(
        "--engine N puts engine record N (0 to 99) into the module; --all puts every engine\n"
        "of the backup's engine list, in ascending engine number. The module is written to\n"
        "MODULE.bin as the bytes a memory module receives; an existing file is replaced only\n"
        "when the new one is complete.\n");
    c.options = {
        QCommandLineOption(QStringLiteral("from"), QStringLiteral("the backup file to take the engines from"),
                           QStringLiteral("BACKUP.hex")),
        QCommandLineOption(QStringLiteral("engine"), QStringLiteral("one engine, by record number"),
                           QStringLiteral("N")),
        QCommandLineOption(QStringLiteral("all"), QStringLiteral("all engines of the engine list")),
        QCommandLineOption(QStringLiteral("output"), QStringLiteral("the module file to write"),
                           QStringLiteral("MODULE.bin")),
    };
    c.run = RunEngineModule;
    // Without --from the module is compiled from the base's own records,
    // which is the link commands' form of engine-module.
    // (--from without --output compiles from the backup and writes the
    // module to the base: the link form too.)
    c.accepts = [](const QCommandLineParser &p) {
        // Only the --from plus --output form is taken by this offline command; the comment above
        // names the forms left to the link commands.
        return p.isSet(QStringLiteral("from")) && p.isSet(QStringLiteral("output"));
    };
    c.strayOption = QStringLiteral("--%1 does not go with --output: the module goes either to a file "
                                   "(--output MODULE.bin) or to the base (no --output, the base's line)");
    return c;
}

// ---- check ----

int RunCheck(CliContext &ctx, const QCommandLineParser &p)
{
    // The positional limits of exactly 1 make at(0) valid.
    const QString path = p.positionalArguments().at(0);
    auto state = std::make_unique<AppState>();
    IntelHex::ReadResult r;
    // The ReadResult is needed for the counts and gaps in the report, which LoadHexImage alone
    // does not return.
    if (!LoadHexImage(ctx.host, path, *state, &r))
        return CliExit::Failed; // the reader's one line says why
    // Example: "a.hex: OK, 120 lines, 118 data records, extent 0x00000 to 0x1FFFF (131072 bytes)".
    ctx.out << path << ": OK, " << Counted(r.lineCount, "line", "lines") << ", "
            << Counted(r.dataRecords, "data record", "data records") << ", " << Extent(state->imageLength) << '\n';
    // Not an error (update files may have them), but a restore refuses a
    // database file with any.
    constexpr size_t GapsListed = 10;
    // At most 10 gaps are listed; with 13 gaps it prints 10 gap lines and then "  ... and 3 more
    // gaps".
    for (size_t i = 0; i < r.gaps.size() && i < GapsListed; ++i)
        ctx.out << "  gap: no data at 0x" << IntelHex::GapRange(r.gaps[i]).replace(QLatin1String(" to "), QLatin1String(" to 0x"))
                << '\n';
    if (r.gaps.size() > GapsListed)
        ctx.out << "  ... and " << Counted(qint64(r.gaps.size() - GapsListed), "more gap", "more gaps") << '\n';
    ctx.out.flush();
    return CliExit::Ok;
}

CliCommand CheckCommand()
{
    CliCommand c;
    c.name = QStringLiteral("check");
    c.synopsis = QStringLiteral("FILE");
    c.summary = QStringLiteral("Read an Intel HEX file (backup or update) and report its extent.");
    c.details = QStringLiteral(
        "Reads FILE with the reader that restores and updates use. On success prints the\n"
        "extent of its data (the image length a restore would send) and any gaps (addresses\n"
        "below the extent without data, which a restore refuses in a backup); otherwise the\n"
        "abort message, with the line where reading stopped, goes to stderr and the exit\n"
        "status is 1.\n");
    c.minPositional = 1;
    c.maxPositional = 1;
    c.run = RunCheck;
    return c;
}

} // namespace

// Adds show, engine-module (file form) and check to the table, in that order.
void RegisterOfflineCommands(CommandTable &table)
{
    table.Add(ShowCommand());
    table.Add(EngineModuleCommand());
    table.Add(CheckCommand());
}
