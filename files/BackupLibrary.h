// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// BackupLibrary: every backup that completes and every safety backup taken
// before a restore or a base update module, kept as Intel HEX files in one folder
// ($XDG_DATA_HOME/Dorvik/backups, the platform's application-data folder).
//
// How this works
//   - A file is named by the UTC time it was written and what it holds:
//     "2026-12-15T143005Z-backup.hex", "2026-12-15T143005Z-before-restore.hex",
//     "2026-12-15T143005Z-before-update.hex";
//     when that name is taken (by any file at all) a counter goes before the
//     extension: "...-backup-2.hex", "...-backup-3.hex".
//   - Which files are ours: the folder holds an index, "library.index": a
//     first line with the format's version, then one line per file the
//     library wrote, oldest first: the name, the size and the SHA-256 of
//     the content. Only a file named there is ever counted or deleted, and
//     only while its size and hash still match what was written; a file put
//     in the folder by hand, or one of ours replaced since, is left alone
//     (and dropped from the index). An index of the first format (no
//     version line) is read as it is and written in the current one.
//   - A lost or damaged index must not hide the backups: the files in the
//     folder named like ours that read as Intel HEX are listed again as
//     "found", and a new index is written (a damaged one is kept beside it
//     as library.index.damaged). A found file is never deleted and does not
//     count toward "KeepBackups": nothing proves it is the library's own.
//     A line of the damaged index that still matches its file keeps that
//     file the library's own.
//   - Changes, not copies: a backup whose file would be byte for byte the
//     newest library file adds no file; the index records that the base
//     was seen unchanged then (the file's last sighting and their number).
//     A safety backup before a restore is always a file of its own.
//   - Keeping history: after each new file the library prunes by
//     generations, by the time in each file's name (UTC): every state of
//     the last 7 days, then the newest state of each day up to 30 days, of
//     each ISO week up to 26 weeks, of each month for ever. Backups and
//     safety backups are two series on this schedule; the newest of each
//     is always kept. "KeepBackups" (section "Files", a whole number from 1
//     to 100000, default 100) caps the files in all: beyond it the densest
//     period (a day, a week, a month) gives up its oldest state first. Any
//     other value suspends deleting altogether (a wrong value must not cost
//     backups) and is reported once through the warning hook.
//   - Pinned files (with an optional label) are never deleted and do not
//     count toward the cap; neither do found files.
//   - Every file (the backups and the index) is written atomically: into a
//     temporary file beside it, synced, renamed over it only once complete;
//     a failure names the file and the system's reason. A lock file keeps
//     two programs (the window and the command line) from changing the
//     index at the same moment.

#include "RecordMap.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class QLockFile;
class Settings;

class BackupLibrary {
public:
    enum class Kind { Backup, BeforeRestore, BeforeUpdate };

    struct Entry {
        QString name;     // file name only
        QString path;     // full path
        Kind kind = Kind::Backup;
        QDateTime written; // UTC, from the name
        qint64 size = 0;
        bool found = false; // listed again after the index was lost
        QDateTime lastSeen;  // UTC; the base last held this state (= written when seen once)
        int sightings = 1;   // backups that found the base in this state
        bool pinned = false; // never deleted, not counted toward "KeepBackups"
        QString label;
    };

    struct Kept {
        bool ok = false;
        QString path;  // the new file when ok
        QString error; // why not: a sentence naming the path and the reason
        // The base held what the newest file holds: no file was added, `path`
        // is that file, `since` when it was written.
        bool unchanged = false;
        QDateTime since;
    };

    static constexpr int DefaultKeep = 100;
    static constexpr int MaxKeep = 100000;
    static constexpr int IndexVersion = 2;
    static QString KeepKey() { return QStringLiteral("KeepBackups"); }
    static QString IndexName() { return QStringLiteral("library.index"); }

    // `settings` may be null (the default number is kept then).
    explicit BackupLibrary(Settings *settings, const QString &folder = DefaultFolder());

    // $XDG_DATA_HOME/Dorvik/backups (~/.local/share/Dorvik/backups).
    static QString DefaultFolder();

    QString folder() const { return m_folder; }
    void setFolder(const QString &folder) { m_folder = folder; }
    // Where "KeepBackups" is read (the command line reads it from the
    // user's own file while its other settings stay private).
    void setSettings(Settings *settings) { m_settings = settings; }
    // The clock the names are taken from (tests fix it).
    void setNow(std::function<QDateTime()> now) { m_now = std::move(now); }
    // Told once per library object when "KeepBackups" suspends deleting.
    void setWarning(std::function<void(const QString &)> warn) { m_warn = std::move(warn); }
    // Tests: a system error number that writing to `path` fails with (0:
    // none), so that a full disk or a folder without write permission can
    // be shown without one.
    void setFault(std::function<int(const QString &path)> fault) { m_fault = std::move(fault); }

    // The number of files kept; 0 when the setting suspends deleting.
    int keepCount() const;
    // Why deleting is suspended, or empty.
    QString keepProblem() const;

    // Writes image bytes 0 .. length-1 as a new library file of `kind`,
    // then deletes what is no longer kept; a backup equal to the newest
    // file only records the sighting (Kept::unchanged).
    Kept Keep(const ImageBytes &image, int32_t length, Kind kind);

    // The library's files, newest first. Rebuilds a lost or damaged index.
    std::vector<Entry> Entries() const;

    // Pins or unpins a library file (its name or its path in the folder);
    // with `setLabel` its label becomes `label` (empty: none).
    bool SetPin(const QString &file, bool pinned, const QString &label, bool setLabel, QString *error);
    // What pruning deletes now, by the library's clock; with `dryRun` only
    // listed. Empty with `error` set when the library cannot be changed.
    std::vector<Entry> PruneNow(bool dryRun, QString *error);

    static QString KindText(Kind kind); // "backup", "before-restore", "before-update"
    // "2026-12-15T143005Z-backup.hex"; counter 1 adds nothing, 2 and up "-N".
    static QString FileName(const QDateTime &utc, Kind kind, int counter = 1);
    // The time and kind of a library name; false for any other name.
    static bool ParseName(const QString &name, QDateTime *utc, Kind *kind, int *counter = nullptr);
    // "2026-12-15T143005Z": the names' time form, used in the index too.
    static QString TimeText(const QDateTime &utc);
    static QDateTime ParseTime(const QString &text);

private:
    struct IndexLine {
        QString name;
        qint64 size = 0;
        QByteArray sha256; // hex
        bool found = false;
        QDateTime lastSeen; // invalid: seen once, when written
        int sightings = 1;
        bool pinned = false;
        QString label;
    };
    struct Index {
        bool exists = false;
        bool damaged = false;
        std::vector<IndexLine> lines;
    };
    Index ReadIndex() const;
    // The index, rebuilt from the folder when lost or damaged (and then
    // written, when `write`).
    std::vector<IndexLine> LoadIndex(bool write) const;
    std::vector<IndexLine> Recover(const Index &damaged) const;
    bool WriteIndex(const std::vector<IndexLine> &lines, QString *error) const;
    // Writes `data` to `path` through a temporary file; the system's
    // reason when it fails.
    QString WriteFile(const QString &path, const QByteArray &data) const;
    // The index line still describes the file in the folder.
    bool StillOurs(const IndexLine &line) const;
    void Prune(std::vector<IndexLine> &lines) const;
    // The lines the schedule and the cap let go, by index, ascending.
    std::vector<size_t> Doomed(const std::vector<IndexLine> &lines, const QDateTime &now) const;
    bool Lock(QLockFile &lock, QString *error) const;
    Entry EntryOf(const IndexLine &line) const;
    void Warn(const QString &text) const;

    Settings *m_settings;
    QString m_folder;
    std::function<QDateTime()> m_now;
    std::function<void(const QString &)> m_warn;
    std::function<int(const QString &)> m_fault;
    mutable bool m_warned = false;
};
