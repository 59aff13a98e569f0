#include "LibraryCommands.h"

#include "BackupLibrary.h"
#include "CliCommand.h"
#include "IntelHex.h"
#include "LinkSession.h"
#include "Settings.h"
#include "RecordDecoder.h"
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
    int32_t imageLength = 0;
    bool hasRevision = false;
    int revisionMajor = 0;
    int revisionMinor = 0;
};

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
    const int base = RecordMap::RecordAddress(RecordKind::Base, 0);
    const uint8_t major = scratch[base + RecordMap::BaseOffset::RevisionMajor];
    const uint8_t minor = scratch[base + RecordMap::BaseOffset::RevisionMinor];
    // An erased base record holds no revision.
    l.hasRevision = l.imageLength > base + RecordMap::BaseOffset::RevisionMinor && !(major == 0xFF && minor == 0xFF);
    l.revisionMajor = major;
    l.revisionMinor = minor;
    return l;
}

QString RevisionOf(const Listed &l)
{
    return l.hasRevision ? RecordDecoder::RevisionText(uint8_t(l.revisionMajor), uint8_t(l.revisionMinor)).trimmed()
                         : QStringLiteral("-");
}

QString KindWords(BackupLibrary::Kind kind)
{
    return kind == BackupLibrary::Kind::Backup ? QStringLiteral("backup") : QStringLiteral("before restore");
}

int RunBackups(CliContext &ctx, const QCommandLineParser &p)
{
    BackupLibrary library(nullptr);
    auto scratch = std::make_unique<ImageBytes>();
    std::vector<Listed> listed;
    for (const BackupLibrary::Entry &e : library.Entries())
        listed.push_back(Describe(e, *scratch));

    if (p.isSet(QStringLiteral("json"))) {
        QJsonArray items;
        for (const Listed &l : listed) {
            QJsonObject o;
            o[QStringLiteral("file")] = l.entry.path;
            o[QStringLiteral("date")] = l.entry.written.toString(Qt::ISODate);
            o[QStringLiteral("kind")] = BackupLibrary::KindText(l.entry.kind);
            o[QStringLiteral("size")] = double(l.entry.size);
            o[QStringLiteral("found")] = l.entry.found;
            o[QStringLiteral("pinned")] = l.entry.pinned;
            o[QStringLiteral("label")] = l.entry.label;
            o[QStringLiteral("firstSeen")] = l.entry.written.toString(Qt::ISODate);
            o[QStringLiteral("lastSeen")] = l.entry.lastSeen.toString(Qt::ISODate);
            o[QStringLiteral("sightings")] = l.entry.sightings;
            o[QStringLiteral("readable")] = l.readable;
            if (l.readable) {
                o[QStringLiteral("imageLength")] = l.imageLength;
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

    if (listed.empty()) {
        ctx.out << "The backup library " << library.folder() << " holds no backups.\n";
        ctx.out.flush();
        return CliExit::Ok;
    }
    ctx.out << "Backup library " << library.folder() << ", newest first:\n\n";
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
    if (std::any_of(listed.begin(), listed.end(), [](const Listed &l) { return l.entry.found; }))
        ctx.out << "\n[found]: listed again from the folder after the library's index was lost; the library\n"
                   "never deletes these files.\n";
    ctx.out.flush();
    return CliExit::Ok;
}

// "KeepBackups" as the window has it: the user's own settings, read only.
struct UserLibrary {
    Settings settings{LinkSession::UserSettingsPath()};
    BackupLibrary library{&settings};
};

QString EntryLine(const BackupLibrary::Entry &e)
{
    return QStringLiteral("%1  %2  %3")
        .arg(e.written.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), -19)
        .arg(KindWords(e.kind), -14)
        .arg(e.path);
}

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
        ctx.out << (dryRun ? "Pruning would delete " : "Deleted ") << gone.size()
                << (gone.size() == 1 ? " file" : " files") << ", oldest first:\n";
        for (auto it = gone.rbegin(); it != gone.rend(); ++it)
            ctx.out << "  " << EntryLine(*it) << '\n';
    }
    ctx.out.flush();
    return CliExit::Ok;
}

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

bool FirstWordIs(const QCommandLineParser &p, const char *word)
{
    return !p.positionalArguments().isEmpty() && p.positionalArguments().at(0) == QLatin1String(word);
}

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
    c.accepts = [](const QCommandLineParser &p) { return p.isSet(QStringLiteral("prune")); };
    c.run = RunPrune;
    return c;
}

CliCommand BackupsCommand()
{
    CliCommand c;
    c.name = QStringLiteral("backups");
    c.synopsis = QStringLiteral("[--json]");
    c.summary = QStringLiteral("List the backup library, newest first.");
    c.details = QStringLiteral(
        "Every backup that completes (window or command line, either link) is also kept in\n"
        "the backup library, $XDG_DATA_HOME/Dorvik/backups (~/.local/share/Dorvik/backups),\n"
        "and so is the safety backup a restore reads from the base before writing. A backup\n"
        "that finds the base as the newest library file holds it adds no file: the library\n"
        "notes that the base was seen unchanged then.\n"
        "Lists each file: the date and time (UTC) it was written (the state first seen),\n"
        "when a later backup last found the same state (- if none did), its kind (backup\n"
        "or before restore), its extent in bytes, the base revision of its base record and\n"
        "its path; [pinned] and a label for a pinned file. The library keeps history by\n"
        "generations (as told above for --prune), at most \"KeepBackups\" files besides\n"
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

} // namespace

void RegisterLibraryCommands(CommandTable &table)
{
    table.Add(PinCommand(true));
    table.Add(PinCommand(false));
    table.Add(PruneCommand());
    table.Add(BackupsCommand());
}
