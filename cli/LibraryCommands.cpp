// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryCommands.h"

#include "BackupLibrary.h"
#include "CliCommand.h"
#include "IntelHex.h"
#include "LinkSession.h"
#include "Settings.h"
#include "RecordComparer.h"
#include "RecordDecoder.h"
#include "RecordDiff.h"
#include "RecordMap.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <algorithm>
#include <memory>

namespace {

// What a listing shows of one library file, read from the file itself.
struct Listed {
    BackupLibrary::Entry entry;
    bool readable = false;
    QString error;
    // The extent that IntelHex::Read reports. It is printed as the file's extent and also decides
    // whether the revision bytes lie inside what the file holds.
    int32_t imageLength = 0;
    // True only for a readable file whose extent covers both revision bytes, where the two bytes
    // are not both 0xFF.
    bool hasRevision = false;
    int revisionMajor = 0;
    int revisionMinor = 0;
};

// Opens the file, reads it as Intel HEX into the caller's scratch image and takes the two revision
// bytes of base record 0 from that image. If the open fails, or the read fails, error holds the
// reason and readable stays false, so the revision fields keep their zero defaults. The scratch
// image belongs to the caller so that one buffer serves every file of a listing.
Listed Describe(const BackupLibrary::Entry &entry, ImageBytes &scratch)
{
    Listed l;
    l.entry = entry;
    QFile f(entry.path);
    if (!f.open(QIODevice::ReadOnly)) {
        l.error = f.errorString();
        return l;
    }
    const IntelHex::ReadResult r = IntelHex::Read(f, scratch, l.imageLength);
    l.readable = r.ok;
    if (!r.ok) {
        l.error = r.message;
        return l;
    }
    // The start of the base record in the image. The two revision bytes sit at fixed offsets from
    // it.
    const int base = RecordMap::RecordAddress(RecordKind::Base, 0);
    const uint8_t major = scratch[base + RecordMap::BaseOffset::RevisionMajor];
    const uint8_t minor = scratch[base + RecordMap::BaseOffset::RevisionMinor];
    // An erased base record holds no revision.
    l.hasRevision = l.imageLength > base + RecordMap::BaseOffset::RevisionMinor && !(major == 0xFF && minor == 0xFF);
    l.revisionMajor = major;
    l.revisionMinor = minor;
    return l;
}

// Used by both the table and the JSON. "-" stands for a file without a revision. Otherwise the
// decoder's text is used, trimmed so that its padding does not upset the table's 8-wide column.
QString RevisionOf(const Listed &l)
{
    return l.hasRevision ? RecordDecoder::RevisionText(uint8_t(l.revisionMajor), uint8_t(l.revisionMinor)).trimmed()
                         : QStringLiteral("-");
}

// The words shown in the text table. The JSON uses the library's own BackupLibrary::KindText
// instead. A value outside the three kinds gives an empty string.
QString KindWords(BackupLibrary::Kind kind)
{
    switch (kind) {
    case BackupLibrary::Kind::Backup: return QStringLiteral("backup");
    case BackupLibrary::Kind::BeforeRestore: return QStringLiteral("before restore");
    case BackupLibrary::Kind::BeforeUpdate: return QStringLiteral("before update");
    }
    return QString();
}

// The library is built with no settings object, so listing never reads the user's settings file.
// Each entry is described in the order Entries() returns, and one heap-allocated scratch image is
// shared by every Describe call.
int RunBackups(CliContext &ctx, const QCommandLineParser &p)
{
    BackupLibrary library(nullptr);
    auto scratch = std::make_unique<ImageBytes>();
    std::vector<Listed> listed;
    for (const BackupLibrary::Entry &e : library.Entries())
        listed.push_back(Describe(e, *scratch));

    // The JSON branch returns before the table is printed. An empty library gives "backups": []
    // here, not the text message below.
    if (p.isSet(QStringLiteral("json"))) {
        QJsonArray items;
        for (const Listed &l : listed) {
            QJsonObject o;
            o[QStringLiteral("file")] = l.entry.path;
            // UTC as the JSON reference shows it, with the Z an offset of
            // zero would print as +00:00.
            o[QStringLiteral("date")] = l.entry.written.toUTC().toString(Qt::ISODate);
            o[QStringLiteral("kind")] = BackupLibrary::KindText(l.entry.kind);
            o[QStringLiteral("size")] = double(l.entry.size);
            o[QStringLiteral("found")] = l.entry.found;
            o[QStringLiteral("pinned")] = l.entry.pinned;
            o[QStringLiteral("label")] = l.entry.label;
            // firstSeen and lastSeen are printed in the time spec the entry carries. "date",
            // above, is the same moment as firstSeen, converted to UTC.
            o[QStringLiteral("firstSeen")] = l.entry.written.toString(Qt::ISODate);
            o[QStringLiteral("lastSeen")] = l.entry.lastSeen.toString(Qt::ISODate);
            o[QStringLiteral("sightings")] = l.entry.sightings;
            o[QStringLiteral("readable")] = l.readable;
            if (l.readable) {
                o[QStringLiteral("imageLength")] = l.imageLength;
                // JSON null marks a readable file with no revision. revisionMajor and
                // revisionMinor appear only when a revision exists.
                o[QStringLiteral("revision")] = l.hasRevision ? QJsonValue(RevisionOf(l)) : QJsonValue();
                if (l.hasRevision) {
                    o[QStringLiteral("revisionMajor")] = l.revisionMajor;
                    o[QStringLiteral("revisionMinor")] = l.revisionMinor;
                }
            } else {
                o[QStringLiteral("error")] = l.error;
            }
            items.append(o);
        }
        QJsonObject doc;
        doc[QStringLiteral("library")] = library.folder();
        doc[QStringLiteral("backups")] = items;
        ctx.out << QJsonDocument(doc).toJson(QJsonDocument::Indented);
        ctx.out.flush();
        return CliExit::Ok;
    }

    // This message is only reached in text mode; JSON output for an empty library is handled
    // above.
    if (listed.empty()) {
        ctx.out << "The backup library " << library.folder() << " holds no backups.\n";
        ctx.out.flush();
        return CliExit::Ok;
    }
    ctx.out << "Backup library " << library.folder() << ", newest first:\n\n";
    // In QString::arg a negative field width pads on the right (left-aligned) and a positive one
    // pads on the left. So only Extent is right-aligned, in 7 columns, and Path is last and
    // unpadded.
    ctx.out << QStringLiteral("%1  %2  %3  %4  %5  %6\n")
                   .arg(QStringLiteral("Date (UTC)"), -19)
                   .arg(QStringLiteral("Last seen (UTC)"), -19)
                   .arg(QStringLiteral("Kind"), -14)
                   .arg(QStringLiteral("Extent"), 7)
                   .arg(QStringLiteral("Revision"), -8)
                   .arg(QStringLiteral("Path"));
    for (const Listed &l : listed) {
        const QString extent = l.readable ? QString::number(l.imageLength) : QStringLiteral("-");
        const QString revision = l.readable ? RevisionOf(l) : QStringLiteral("-");
        // A single sighting means the state was seen only when its file was written, so "-" is
        // printed instead of repeating the write time.
        const QString seen = l.entry.sightings > 1
                                 ? l.entry.lastSeen.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                 : QStringLiteral("-");
        ctx.out << QStringLiteral("%1  %2  %3  %4  %5  %6")
                       .arg(l.entry.written.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), -19)
                       .arg(seen, -19)
                       .arg(KindWords(l.entry.kind), -14)
                       .arg(extent, 7)
                       .arg(revision, -8)
                       .arg(l.entry.path);
        // The markers and the label follow the path on the same line, so the fixed columns before
        // them stay aligned.
        if (l.entry.found)
            ctx.out << "  [found]";
        if (l.entry.pinned)
            ctx.out << "  [pinned]";
        if (!l.entry.label.isEmpty())
            ctx.out << "  \"" << l.entry.label << '"';
        if (!l.readable)
            ctx.out << "  (unreadable: " << l.error << ")";
        ctx.out << '\n';
    }
    // The footnote appears only when at least one listed file carries the found flag.
    if (std::any_of(listed.begin(), listed.end(), [](const Listed &l) { return l.entry.found; }))
        ctx.out << "\n[found]: listed again from the folder after the library's index was lost; the library\n"
                   "never deletes these files.\n";
    ctx.out.flush();
    return CliExit::Ok;
}

// "KeepBackups" as the window has it: the user's own settings, read only.
struct UserLibrary {
    // Declared before library so that it is constructed first and still alive while library holds
    // a pointer to it.
    Settings settings{LinkSession::UserSettingsPath()};
    BackupLibrary library{&settings};
};

// One line of the prune report: the write time, the kind words and the path, with the first two
// padded to the table's widths.
QString EntryLine(const BackupLibrary::Entry &e)
{
    return QStringLiteral("%1  %2  %3")
        .arg(e.written.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), -19)
        .arg(KindWords(e.kind), -14)
        .arg(e.path);
}

// Library warnings go straight to stderr, prefixed with the program and command. stderr is flushed
// before the error is checked, so the warnings come before any failure line. With --dry-run,
// PruneNow only reports; the same list then describes what would go.
int RunPrune(CliContext &ctx, const QCommandLineParser &p)
{
    UserLibrary user;
    user.library.setWarning([&ctx](const QString &text) { ctx.err << ctx.program << ' ' << ctx.command << ": " << text << '\n'; });
    const bool dryRun = p.isSet(QStringLiteral("dry-run"));
    QString error;
    const std::vector<BackupLibrary::Entry> gone = user.library.PruneNow(dryRun, &error);
    ctx.err.flush();
    if (!error.isEmpty())
        return ctx.Failure(error);
    if (gone.empty()) {
        ctx.out << (dryRun ? "Pruning would delete nothing.\n" : "Nothing to delete.\n");
    } else {
        // Singular and plural by count: one entry prints "1 file", three print "3 files".
        ctx.out << (dryRun ? "Pruning would delete " : "Deleted ") << gone.size()
                << (gone.size() == 1 ? " file" : " files") << ", oldest first:\n";
        // Printed in reverse of the order PruneNow returns, which gives the "oldest first" order
        // the header promises.
        for (auto it = gone.rbegin(); it != gone.rend(); ++it)
            ctx.out << "  " << EntryLine(*it) << '\n';
    }
    ctx.out.flush();
    return CliExit::Ok;
}

// Positional 0 is the word pin or unpin, and positional 1 is FILE. The fourth argument to SetPin
// says whether to replace the label. It is true only when pinning with --label, so unpinning, or
// pinning without --label, leaves an existing label alone. On success every entry whose name
// equals FILE's file-name part is reported, so a bare name and a full path both match.
int RunPin(CliContext &ctx, const QCommandLineParser &p, bool pin)
{
    const QString file = p.positionalArguments().at(1);
    UserLibrary user;
    QString error;
    const bool label = pin && p.isSet(QStringLiteral("label"));
    if (!user.library.SetPin(file, pin, p.value(QStringLiteral("label")), label, &error))
        return ctx.Failure(error);
    for (const BackupLibrary::Entry &e : user.library.Entries()) {
        if (e.name != QFileInfo(file).fileName())
            continue;
        ctx.out << (pin ? "Pinned " : "Unpinned ") << e.path;
        if (!e.label.isEmpty())
            ctx.out << " \"" << e.label << '"';
        ctx.out << (pin ? ": the library never deletes it.\n" : ": it is pruned like any other.\n");
    }
    ctx.out.flush();
    return CliExit::Ok;
}

// Guards against an empty argument list before looking at the first word, so a bare "backups" is
// never taken for pin or unpin.
bool FirstWordIs(const QCommandLineParser &p, const char *word)
{
    return !p.positionalArguments().isEmpty() && p.positionalArguments().at(0) == QLatin1String(word);
}

// Four commands share the name "backups". accepts tells pin, unpin and prune apart by the first
// word or by --prune. Two positionals are required: the word itself and FILE.
CliCommand PinCommand(bool pin)
{
    CliCommand c;
    c.name = QStringLiteral("backups");
    c.synopsis = pin ? QStringLiteral("pin FILE [--label TEXT]") : QStringLiteral("unpin FILE");
    c.summary = pin ? QStringLiteral("Pin a library file: never deleted, not counted toward KeepBackups.")
                    : QStringLiteral("Unpin a library file: pruned like any other again.");
    c.details = pin ? QStringLiteral("FILE is a file of the backup library, by its name or its path. --label gives it\n"
                                     "a label (shown by backups and the Backups window); without --label a label\n"
                                     "it has stays.\n")
                    : QStringLiteral("FILE is a file of the backup library, by its name or its path. Its label stays.\n");
    if (pin)
        c.options << QCommandLineOption(QStringLiteral("label"), QStringLiteral("a label for the file"), QStringLiteral("TEXT"));
    c.minPositional = 2;
    c.maxPositional = 2;
    c.accepts = [pin](const QCommandLineParser &p) { return FirstWordIs(p, pin ? "pin" : "unpin"); };
    c.run = [pin](CliContext &ctx, const QCommandLineParser &p) { return RunPin(ctx, p, pin); };
    return c;
}

CliCommand PruneCommand()
{
    CliCommand c;
    c.name = QStringLiteral("backups");
    c.synopsis = QStringLiteral("--prune [--dry-run]");
    c.summary = QStringLiteral("Prune the backup library now, or (--dry-run) list what pruning would delete.");
    c.details = QStringLiteral(
        "Pruning keeps every state of the last 7 days, then the newest of each day for 30\n"
        "days, of each week for 26 weeks and of each month for ever (UTC, by the time in\n"
        "the file names); backups and safety backups each on this schedule, the newest of\n"
        "each always. \"KeepBackups\" (section \"Files\" of your settings file) caps the\n"
        "files in all: beyond it the busiest day, week or month loses its oldest file\n"
        "first. Pinned and found files are never deleted and do not count. Every backup\n"
        "prunes; --prune does it without one, --dry-run only lists.\n");
    c.options << QCommandLineOption(QStringLiteral("prune"), QStringLiteral("delete what the schedule no longer keeps"))
              << QCommandLineOption(QStringLiteral("dry-run"), QStringLiteral("only list what --prune would delete"));
    // Any command line with --prune goes to the prune command, whether or not --dry-run is given.
    c.accepts = [](const QCommandLineParser &p) { return p.isSet(QStringLiteral("prune")); };
    c.run = RunPrune;
    return c;
}

// Unlike the pin, unpin and prune commands, this one sets no accepts and takes no positional
// limits of its own.
CliCommand BackupsCommand()
{
    CliCommand c;
    c.name = QStringLiteral("backups");
    c.synopsis = QStringLiteral("[--json]");
    c.summary = QStringLiteral("List the backup library, newest first.");
    c.details = QStringLiteral(
        "Every backup that completes (window or command line, either link) is also kept in\n"
        "the backup library, $XDG_DATA_HOME/Dorvik/backups (~/.local/share/Dorvik/backups),\n"
        "and so is the safety backup a restore, or a base update module, reads from the\n"
        "base before writing. A backup that finds the base as the newest library file holds\n"
        "it adds no file: the library notes that the base was seen unchanged then.\n"
        "Lists each file: the date and time (UTC) it was written (the state first seen),\n"
        "when a later backup last found the same state (- if none did), its kind (backup,\n"
        "before restore or before update), its extent in bytes, the base revision of its\n"
        "base record and its path; [pinned] and a label for a pinned file. The library\n"
        "keeps history by generations (as told above for --prune), at most \"KeepBackups\" files besides\n"
        "the pinned ones (section \"Files\" of the user's settings file, DORVIK_SETTINGS or\n"
        "~/.config/Dorvik/Dorvik.conf; a whole number from 1 to 100000, default 100; any\n"
        "other value deletes nothing); it never touches a file it did not write. When its index\n"
        "(library.index) is lost or damaged, the files in the folder named like its own\n"
        "that read as Intel HEX are listed again, marked [found], and never deleted.\n"
        "With --json the output is one JSON document (%1).\n")
            .arg(JsonReferencePath());
    c.options << QCommandLineOption(QStringLiteral("json"), QStringLiteral("print JSON instead of a table"));
    c.run = RunBackups;
    return c;
}

// "engine:12", "route:3", "base": the record whose history is asked for.
bool ParseRecordName(const QString &text, RecordDiff::DiffKind &kind, int &number)
{
    // Everything before the colon, or the whole text when there is no colon, is taken as the kind
    // name. The Memory kind is never accepted as a record.
    const int colon = text.indexOf(QLatin1Char(':'));
    if (!RecordDiff::KindFromName(colon < 0 ? text : text.left(colon), kind) || kind == RecordDiff::DiffKind::Memory)
        return false;
    // The base has no number. It is valid only as a bare "base", so "base:1" is refused.
    if (kind == RecordDiff::DiffKind::Base) {
        number = -1;
        return colon < 0;
    }
    bool ok = false;
    // Without a colon, ok stays false and the name is refused. For example, "engine:12" gives
    // Engine 12, while "engine" and "route:100" both return false.
    number = colon < 0 ? -1 : text.mid(colon + 1).toInt(&ok);
    return ok && number >= 0 && number <= 99;
}

// Library entries are reversed into oldest-first order. Each readable file is compared with the
// readable file before it, and only changes to the asked kind and number are kept. The first
// readable file is always listed, marked as the oldest. A later file is listed only when the
// record changed in it.
int RunHistory(CliContext &ctx, const QCommandLineParser &p)
{
    RecordDiff::DiffKind kind = RecordDiff::DiffKind::Engine;
    int number = -1;
    const QString asked = p.positionalArguments().at(0);
    if (!ParseRecordName(asked, kind, number))
        return ctx.UsageError(QStringLiteral("give the record as KIND:N (engine, train, accessory, switch or route, "
                                             "N from 0 to 99) or base, not '%1'")
                                  .arg(asked));
    BackupLibrary library(nullptr);
    std::vector<BackupLibrary::Entry> entries = library.Entries();
    std::reverse(entries.begin(), entries.end()); // oldest first
    // Two images at a time: the state before and the one after.
    auto before = std::make_unique<ImageBytes>();
    auto after = std::make_unique<ImageBytes>();
    bool havePrevious = false;
    QJsonArray states;
    QStringList text;
    QStringList unreadable;
    for (const BackupLibrary::Entry &e : entries) {
        QFile f(e.path);
        // The image is refilled with the erased value before each read, so addresses past this
        // file's extent read as erased rather than as leftovers from an earlier file.
        after->fill(AppConst::Erased);
        int32_t length = 0;
        if (!f.open(QIODevice::ReadOnly) || !IntelHex::Read(f, *after, length).ok) {
            // An unreadable file is skipped without becoming "before". With files A, B
            // (unreadable) and C, C is compared with A.
            unreadable << e.path;
            continue;
        }
        std::vector<RecordDiff::RecordChange> changes;
        if (havePrevious) {
            for (const RecordDiff::RecordChange &rc : RecordComparer::Compare(*before, *after).records) {
                if (rc.kind == kind && rc.number == number)
                    changes.push_back(rc);
            }
        }
        const bool first = !havePrevious;
        havePrevious = true;
        // Swapping the pointers makes the image just read into "before" for the next file, without
        // copying. "after" is then reused as the next buffer.
        std::swap(before, after);
        if (!first && changes.empty())
            continue;
        QJsonObject o;
        o[QStringLiteral("file")] = e.path;
        o[QStringLiteral("date")] = e.written.toString(Qt::ISODate);
        o[QStringLiteral("kind")] = BackupLibrary::KindText(e.kind);
        o[QStringLiteral("oldest")] = first;
        QJsonArray fields;
        text << QStringLiteral("%1  %2  %3")
                    .arg(e.written.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), KindWords(e.kind), e.path);
        if (first)
            text << QStringLiteral("    the oldest state in the library");
        for (const RecordDiff::RecordChange &rc : changes) {
            for (const QString &line : rc.Lines())
                text << QStringLiteral("    ") + line;
            // Added or removed records get one "change" object. Changed records contribute only
            // their field objects, which follow.
            if (rc.change != RecordDiff::Change::Changed) {
                QJsonObject c;
                c[QStringLiteral("change")] = rc.change == RecordDiff::Change::Added ? QStringLiteral("added")
                                                                                     : QStringLiteral("removed");
                fields.append(c);
            }
            for (const RecordDiff::FieldChange &fc : rc.fields) {
                QJsonObject c;
                c[QStringLiteral("field")] = fc.field;
                c[QStringLiteral("from")] = fc.from;
                c[QStringLiteral("to")] = fc.to;
                fields.append(c);
            }
        }
        o[QStringLiteral("changes")] = fields;
        states.append(o);
    }
    // The JSON always carries "states" and "unreadable", even when both are empty. In text mode
    // states is empty only when no file could be read, because the first readable file is always
    // listed.
    if (p.isSet(QStringLiteral("json"))) {
        QJsonObject doc;
        doc[QStringLiteral("library")] = library.folder();
        doc[QStringLiteral("record")] = asked;
        doc[QStringLiteral("states")] = states;
        QJsonArray skipped;
        for (const QString &u : unreadable)
            skipped.append(u);
        doc[QStringLiteral("unreadable")] = skipped;
        ctx.out << QJsonDocument(doc).toJson(QJsonDocument::Indented);
    } else if (states.isEmpty()) {
        ctx.out << "The backup library " << library.folder() << " holds no readable backups.\n";
    } else {
        ctx.out << "History of " << asked << " in the backup library, oldest first:\n\n" << text.join(QLatin1Char('\n'))
                << '\n';
        for (const QString &u : unreadable)
            ctx.out << "(left out, unreadable: " << u << ")\n";
    }
    ctx.out.flush();
    return CliExit::Ok;
}

CliCommand HistoryCommand()
{
    CliCommand c;
    c.name = QStringLiteral("history");
    c.synopsis = QStringLiteral("KIND:N [--json]");
    c.summary = QStringLiteral("List the library states in which a record changed, oldest first.");
    c.details = QStringLiteral(
        "KIND:N names a record (engine:12, train:3, accessory:5, switch:7, route:2) or base.\n"
        "Goes through the backup library oldest first and lists the oldest state, then each\n"
        "state in which the record differs from the state before, with what changed in the\n"
        "words of dorvik-cli diff. With --json the output is one JSON document (%1).\n")
            .arg(JsonReferencePath());
    c.options << QCommandLineOption(QStringLiteral("json"), QStringLiteral("print JSON instead of text"));
    c.minPositional = 1;
    c.maxPositional = 1;
    c.run = RunHistory;
    return c;
}

} // namespace

// The four "backups" commands are told apart by their accepts functions; history has a name of its
// own.
void RegisterLibraryCommands(CommandTable &table)
{
    table.Add(HistoryCommand());
    table.Add(PinCommand(true));
    table.Add(PinCommand(false));
    table.Add(PruneCommand());
    table.Add(BackupsCommand());
}
