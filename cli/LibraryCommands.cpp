#include "LibraryCommands.h"

#include "BackupLibrary.h"
#include "CliCommand.h"
#include "IntelHex.h"
#include "RecordDecoder.h"
#include "RecordMap.h"

#include <QFile>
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
        "its path. The library keeps the newest \"KeepBackups\" files (section \"Files\" of\n"
        "the user's settings file, DORVIK_SETTINGS or ~/.config/Dorvik/Dorvik.conf; a whole\n"
        "number from 1 to 100000, default 100; any other value deletes nothing) and always\n"
        "the newest safety backup; it never touches a file it did not write. When its index\n"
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
    table.Add(BackupsCommand());
}
