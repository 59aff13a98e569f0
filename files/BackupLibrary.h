// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// BackupLibrary: every backup that completes and every safety backup taken
// before a restore, kept as Intel HEX files in one folder
// ($XDG_DATA_HOME/Dorvik/backups, the platform's application-data folder).
//
// How this works
//   - A file is named by the UTC time it was written and what it holds:
//     "2026-12-15T143005Z-backup.hex", "2026-12-15T143005Z-before-restore.hex";
//     when that name is taken (by any file at all) a counter goes before the
//     extension: "...-backup-2.hex", "...-backup-3.hex".
//   - Which files are ours: the folder holds an index, "library.index", one
//     line per file the library wrote, oldest first: the name, the size and
//     the SHA-256 of the content. Only a file named there is ever counted or
//     deleted, and only while its size and hash still match what was
//     written; a file put in the folder by hand, or one of ours replaced
//     since, is left alone (and dropped from the index).
//   - Keeping: after each new file, the oldest files beyond "KeepBackups"
//     (section "Files", default 100, at least 1) are deleted, except the
//     newest safety backup, which is always kept.
//   - Every file (the backups and the index) is written atomically: into a
//     temporary file beside it, renamed over it only once complete. A lock
//     file keeps two programs (the window and the command line) from adding
//     at the same moment.

#include "RecordMap.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class Settings;

class BackupLibrary {
public:
    enum class Kind { Backup, BeforeRestore };

    struct Entry {
        QString name;     // file name only
        QString path;     // full path
        Kind kind = Kind::Backup;
        QDateTime written; // UTC, from the name
        qint64 size = 0;
    };

    struct Kept {
        bool ok = false;
        QString path;  // the new file when ok
        QString error; // why not, as "path: reason"
    };

    static constexpr int DefaultKeep = 100;
    static QString KeepKey() { return QStringLiteral("KeepBackups"); }
    static QString IndexName() { return QStringLiteral("library.index"); }

    // `settings` may be null (the default number is kept then).
    explicit BackupLibrary(Settings *settings, const QString &folder = DefaultFolder());

    // $XDG_DATA_HOME/Dorvik/backups (~/.local/share/Dorvik/backups).
    static QString DefaultFolder();

    QString folder() const { return m_folder; }
    void setFolder(const QString &folder) { m_folder = folder; }
    // The clock the names are taken from (tests fix it).
    void setNow(std::function<QDateTime()> now) { m_now = std::move(now); }
    int keepCount() const;

    // Writes image bytes 0 .. length-1 as a new library file of `kind`,
    // then deletes what is no longer kept.
    Kept Keep(const ImageBytes &image, int32_t length, Kind kind);

    // The library's files, newest first.
    std::vector<Entry> Entries() const;

    static QString KindText(Kind kind); // "backup", "before-restore"
    // "2026-12-15T143005Z-backup.hex"; counter 1 adds nothing, 2 and up "-N".
    static QString FileName(const QDateTime &utc, Kind kind, int counter = 1);
    // The time and kind of a library name; false for any other name.
    static bool ParseName(const QString &name, QDateTime *utc, Kind *kind);

private:
    struct IndexLine {
        QString name;
        qint64 size = 0;
        QByteArray sha256; // hex
    };
    std::vector<IndexLine> ReadIndex() const;
    bool WriteIndex(const std::vector<IndexLine> &lines, QString *error) const;
    // The index line still describes the file in the folder.
    bool StillOurs(const IndexLine &line) const;
    void Prune(std::vector<IndexLine> &lines) const;

    Settings *m_settings;
    QString m_folder;
    std::function<QDateTime()> m_now;
};
