// SPDX-License-Identifier: GPL-3.0-or-later
#include "PartialRestoreCommand.h"

#include "CliCommand.h"
#include "ConsoleHost.h"
#include "IntelHex.h"
#include "LinkSupport.h"
#include "OfflineCommands.h"
#include "RecordPrinter.h"
#include "RecordRestore.h"
#include "SafeRestore.h"

#include <QTextStream>
#include <algorithm>
#include <memory>

namespace {

using namespace LinkCli;
using PartialRestore::Selection;

// Each option name is declared once and used both for the option itself and for every isSet/values
// lookup, so the two cannot drift apart.
const QString OnlyOption = QStringLiteral("only");
const QString NoVerifyOption = QStringLiteral("no-verify");
const QString NoSafetyOption = QStringLiteral("no-safety-backup");

// One --only word; either spelling selects the same kind.
struct KindName {
    const char *singular;
    const char *plural;
    RecordKind kind;
};

// The base row repeats "base" as its plural, so both spellings accept the one word.
constexpr KindName KindNames[] = {
    {"engine", "engines", RecordKind::Engine},       {"train", "trains", RecordKind::Train},
    {"accessory", "accessories", RecordKind::Acc},   {"switch", "switches", RecordKind::Switch},
    {"route", "routes", RecordKind::Route},          {"base", "base", RecordKind::Base},
};

// Matching is exact and case-sensitive ("Engine" is rejected). The pointer refers into the static
// table and stays valid; null means no kind matched.
const KindName *KindNamed(const QString &word)
{
    for (const KindName &k : KindNames) {
        if (word == QLatin1String(k.singular) || word == QLatin1String(k.plural))
            return &k;
    }
    return nullptr;
}

// The record's name as the backup holds it, for the lines of the report.
QString NameIn(const ImageBytes &image, const RecordRestore::RecordRef &record)
{
    // Engines, trains and accessories read the length at the engine layout's name-length offset;
    // switches, routes and the base each use their own layout's offset.
    const int a = RecordMap::RecordAddress(record.kind, record.number);
    int lengthAt = a + RecordMap::EngineOffset::NameLength;
    if (record.kind == RecordKind::Switch)
        lengthAt = a + RecordMap::SwitchOffset::NameLength;
    else if (record.kind == RecordKind::Route)
        lengthAt = a + RecordMap::RouteOffset::NameLength;
    else if (record.kind == RecordKind::Base)
        lengthAt = a + RecordMap::BaseOffset::NameLength;
    const int length = image[lengthAt];
    // A length byte outside 1..NameRoom (such as 0, or a value from erased memory) counts as no
    // name, so such a record is reported without a quoted name.
    if (length < 1 || length > RecordMap::NameRoom)
        return {};
    return RecordMap::ReadString(image, lengthAt);
}

// Example: a described record whose backup name is "SANTA FE" gives the description followed by
// "SANTA FE" in quotes; with no readable name the line is the description alone.
QString Line(const ImageBytes &image, const RecordRestore::RecordRef &record)
{
    const QString name = NameIn(image, record);
    const QString what = RecordRestore::Describe(record);
    return name.isEmpty() ? what : QStringLiteral("%1 \"%2\"").arg(what, RecordPrinter::Printable(name));
}

// An empty list reads "none", so the failure report always prints a "written:" line.
QString List(const std::vector<RecordRestore::RecordRef> &records)
{
    QStringList names;
    for (const auto &r : records)
        names << RecordRestore::Describe(r);
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

// A chosen record must lie where the file has data: an uncovered stretch
// reads as erased memory, which would clear the record in the base.
QString Uncovered(const Selection &selection, const AppState &file, const IntelHex::ReadResult &read)
{
    for (int k = 0; k < RecordKindCount; ++k) {
        for (int n : selection.of(RecordKind(k))) {
            const auto r = PartialRestore::RestoredRange(RecordKind(k), n);
            // A range that runs past the file's extent counts as uncovered.
            bool outside = r.address + r.length > file.imageLength;
            for (const IntelHex::Gap &g : read.gaps)
                outside = outside || (g.first < r.address + r.length && r.address < g.end);
            if (outside)
                return QStringLiteral("the file holds no data for %1")
                    .arg(RecordRestore::Describe({RecordKind(k), n}));
        }
    }
    return {};
}

int RunPartialRestore(CliContext &ctx, const QCommandLineParser &p)
{
    const QString file = p.positionalArguments().at(0);
    Selection selection;
    // --only is parsed first, so a wrong kind or number exits as a usage error before the file is
    // read or the line opened.
    const QString wrong = PartialRestoreCli::ParseOnly(p.values(OnlyOption), selection);
    if (!wrong.isEmpty())
        return ctx.UsageError(wrong);

    // Filled by `check`; the link body reads it only when that check returned Ok.
    auto backup = std::make_unique<AppState>();
    const QString notDone = QStringLiteral("%1: nothing was restored; the base was not contacted").arg(file);
    // Given to WithLink as its check before the line is opened, so an unreadable or short file
    // fails without contacting the base. LoadHexImage has already shown its reason; notDone adds
    // that nothing happened.
    const LocalCheck check = [&] {
        IntelHex::ReadResult read;
        if (!LoadHexImage(ctx.host, file, *backup, &read))
            return ctx.Failure(notDone);
        const QString gap = Uncovered(selection, *backup, read);
        if (!gap.isEmpty())
            return ctx.Failure(QStringLiteral("%1: %2; %3").arg(file, gap, QStringLiteral("nothing was restored")));
        return int(CliExit::Ok);
    };

    return WithLink(ctx, p, [&](LinkSession &session) {
        // RecordRestore runs each step through this adapter, which waits on RunAction and copies
        // the link outcome into the step outcome; `ended` is taken from whether the starter
        // started an action.
        RecordRestore restore(session.state(), session.stack(), [&session](const std::function<void()> &starter) {
            const LinkSession::Outcome o = RunAction(session, starter);
            RecordRestore::StepOutcome step;
            step.ended = o.started;
            step.success = o.success;
            step.interrupted = o.interrupted;
            step.message = o.message;
            step.status = o.status;
            return step;
        });
        const ImageBytes &image = backup->image;
        // Only records actually written get a line; the two integer arguments are ignored. Each
        // line is flushed at once, so progress shows while the restore runs.
        restore.RecordDone = [&ctx, &image](const RecordRestore::RecordRef &record, bool written, int, int) {
            if (!written)
                return;
            ctx.out << "written: " << Line(image, record) << "\n";
            ctx.out.flush();
        };
        RecordRestore::Options options;
        // Verification is on unless --no-verify is given.
        options.verify = !p.isSet(NoVerifyOption);
        // The settings file's "SafetyBackup", less what this run leaves out.
        SafeRestore &guard = session.stack().safeRestore();
        // The first flag carries --no-safety-backup for this run only; the safetyBackup option is
        // then taken from the guard's resulting options, not from the flag directly.
        guard.setSkips(p.isSet(NoSafetyOption), false);
        options.safetyBackup = guard.options().safetyBackup;
        const RecordRestore::Result result = restore.Run(image, selection, options);
        // Whatever the outcome, the base's database from before is kept.
        if (!result.safetyBackupPath.isEmpty()) {
            ctx.err << "safety backup of the base before the restore: " << result.safetyBackupPath << '\n';
            ctx.err.flush();
        }
        // Warnings are printed on success and on failure alike, before the summary or the error.
        for (const QString &w : result.warnings)
            ctx.out << "warning: " << w << "\n";
        ctx.out.flush();
        if (result.success) {
            // Example with three records and verification on: "3 records restored from a.hex, read
            // back and checked."
            ctx.out << result.written.size() << (result.written.size() == 1 ? " record" : " records")
                    << " restored from " << file << (options.verify ? ", read back and checked" : "")
                    << ".\n";
            ctx.out.flush();
            return int(CliExit::Ok);
        }
        // The failure text spans several lines: the error, then the written records ("none" if no
        // record was written), and then the unconfirmed and unsent records, each line only when
        // that list is non-empty.
        QString text = result.error;
        text += QStringLiteral("\nwritten: %1").arg(List(result.written));
        if (!result.unconfirmed.empty())
            text += QStringLiteral("\nsent but not confirmed: %1").arg(List(result.unconfirmed));
        if (!result.notSent.empty())
            text += QStringLiteral("\nnot sent: %1").arg(List(result.notSent));
        return ctx.Failure(text);
    }, check);
}

} // namespace

namespace PartialRestoreCli {

// Each value is KIND or KIND:N,N,...; only the text before the first colon is looked up as the
// kind. Every value is added to `selection`, and the first bad word or number ends the parse with
// its message.
QString ParseOnly(const QStringList &values, Selection &selection)
{
    for (const QString &value : values) {
        const int colon = value.indexOf(QLatin1Char(':'));
        const QString word = colon < 0 ? value : value.left(colon);
        const KindName *k = KindNamed(word);
        if (!k)
            return QStringLiteral("--only takes engine, train, accessory, switch, route or base, not '%1'")
                .arg(RecordPrinter::Printable(word));
        const int count = PartialRestore::RecordCount(k->kind);
        std::vector<int> numbers;
        // A bare kind selects every number from 0 to RecordCount-1 of that kind.
        if (colon < 0) {
            for (int n = 0; n < count; ++n)
                numbers.push_back(n);
        } else {
            for (const QString &part : value.mid(colon + 1).split(QLatin1Char(','))) {
                // Only one to three ASCII digits pass, so "-1", "+5", " 7", "0x3", "1000" and
                // empty parts (as in "engine:1,,2" or a trailing comma) all become -1 and are
                // rejected.
                const bool digits = !part.isEmpty() && part.size() <= 3
                                    && std::all_of(part.begin(), part.end(), [](QChar c) {
                                           return c >= QLatin1Char('0') && c <= QLatin1Char('9');
                                       });
                const int n = digits ? part.toInt() : -1;
                // Example with a count of 100: "engine:100" gives "engine numbers are 0 to 99, not
                // '100'"; a kind with one record gets the base wording instead.
                if (n < 0 || n >= count)
                    return count == 1 ? QStringLiteral("the base has one record, 0, not '%1'")
                                            .arg(RecordPrinter::Printable(part))
                                      : QStringLiteral("%1 numbers are 0 to %2, not '%3'")
                                            .arg(QLatin1String(k->singular))
                                            .arg(count - 1)
                                            .arg(RecordPrinter::Printable(part));
                numbers.push_back(n);
            }
        }
        selection.add(k->kind, numbers);
    }
    // Reached when the values added nothing to the selection.
    if (selection.empty())
        return QStringLiteral("--only needs a kind (engine, train, accessory, switch, route, base)");
    return {};
}

} // namespace PartialRestoreCli

void RegisterPartialRestoreCommand(CommandTable &table)
{
    // LinkCommand supplies the link options and appends their help text after these details; the
    // restore options are added below.
    CliCommand c = LinkCommand(
        QStringLiteral("restore"), QStringLiteral("FILE --only KIND[:N[,N...]] [--only ...] [--no-safety-backup] [--no-verify]"),
        QStringLiteral("Write an Intel HEX backup file into the base's database."),
        QStringLiteral(
            "With --only, puts back just the chosen records of FILE and leaves every other\n"
            "record as the base holds it. KIND is engine, train, accessory, switch, route or\n"
            "base (plurals accepted); without numbers it means every record of the kind in\n"
            "the file (0 to 99), active or not. --only may be given several times.\n"
            "\n"
            "First the base's whole database is read and kept in the backup library as a\n"
            "safety backup (its path goes to stderr); if that read fails or is cancelled,\n"
            "nothing is written. It follows the setting \"SafetyBackup\" (section \"Files\",\n"
            "default True); --no-safety-backup leaves it out for one run, and then only the\n"
            "base's records of the kinds concerned are read. Each chosen record is\n"
            "then written as the window's save writes it. Over the serial line the engine\n"
            "and train lists are put in name order again: an engine named in the file joins\n"
            "the list, one without a name leaves it. Over either link a record keeps the\n"
            "base's list links (bytes 0 and 1 of engines, trains, accessories, switches and\n"
            "routes): a diff with FILE afterwards shows them only where the base's own\n"
            "lists changed since the backup.\n"
            "Through the network module each record is one record set; a record the base\n"
            "already holds counts as restored. The module carries only some fields of a\n"
            "record, so over the network these are NOT restored: the hard status and part\n"
            "number of engines, the icons of control keys other than 9 and 11 (keys 12 and\n"
            "14 follow from them), the icon check byte of engines and trains (an engine\n"
            "cleared in the base can keep its cleared check byte), and every byte no field\n"
            "of the packet names (among them an accessory's bytes 2 to 29, a route's bytes\n"
            "36 to 95, the base record's bytes 0 to 3 and 7).\n"
            "Use the serial line to put a record back byte for byte.\n"
            "\n"
            "Afterwards the written records are read back and compared (--no-verify skips\n"
            "this). It prints one line per record written, and a warning for every train\n"
            "unit or route component that names a record not in the base afterwards. A\n"
            "wrong kind or number, or a file that cannot be read, is reported before the\n"
            "base is contacted (exit 2 or 1). On a failure or Ctrl-C it says which records\n"
            "were written, which were sent but not confirmed, and which were not sent.\n"));
    c.options << QCommandLineOption(OnlyOption, QStringLiteral("put back only these records (repeatable)"),
                                    QStringLiteral("KIND[:N,...]"))
              << QCommandLineOption(NoSafetyOption,
                                    QStringLiteral("write without reading a safety backup of the base first"))
              << QCommandLineOption(NoVerifyOption, QStringLiteral("do not read the written records back"));
    c.minPositional = 1;
    c.maxPositional = 1;
    // This command takes a restore line only when --only is given.
    c.accepts = [](const QCommandLineParser &p) { return p.isSet(OnlyOption); };
    c.run = RunPartialRestore;
    table.Add(c);
}
