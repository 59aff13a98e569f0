// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file side of backup, restore and the update modules: the file
// dialogs with their remembered names, writing the image as a backup file
// and reading a HEX file into the image, with the user's messages.
//
// Remembered names live in the settings section "Files", one pair of keys
// per kind of file: the full path ("...Filename") and the bare file name
// ("...Filetitle"). A dialog opens in the folder of the stored path with the
// stored file name proposed; a cancelled dialog changes no key.

#include "AppState.h"

#include <QDateTime>
#include "IntelHex.h"

#include <QDate>
#include <QString>
#include <vector>

class BackupLibrary;
class Host;
class Settings;

class HexFiles {
public:
    enum class FileKind { Database, HxUpdate, BaseUpdate };

    struct DialogInfo {
        QString title;
        QString filter;    // as the system writes it: "All (*.*)|*.*|Hex file (*.hex)|*.hex"
        QString nameKey;   // "DatabaseFilename", ...
        QString titleKey;  // "DatabaseFiletitle", ...
    };
    static DialogInfo Dialog(FileKind kind);
    static QString SettingsSection() { return QStringLiteral("Files"); }

    HexFiles(AppState &state, Host &host, Settings &settings);

    // Backup end: save dialog, then the image 0 .. image length to the file.
    // False when the dialog was cancelled or the file could not be written.
    // A backup saved is also kept in the backup library, when there is one;
    // a library that cannot take it is told as a warning (the backup the
    // user chose is saved all the same).
    bool SaveDatabaseFile();
    void setLibrary(BackupLibrary *library) { m_library = library; }
    // A backup goes into the library only, with no file of the user's: it
    // has completed only once the library has kept it.
    void setLibraryOnly(bool only) { m_libraryOnly = only; }
    static QString LibraryWarning(const QString &reason);
    // "The base is unchanged since ...": what the library said of the last
    // backup, added to its end message (once).
    static QString UnchangedText(const QDateTime &since, const QString &path);
    QString WithLibraryNote(const QString &message);
    // Restore and updates: open dialog, then ReadHexFile on the chosen file.
    // A database file must also cover every address below its length: one
    // with a gap is refused (it would restore 0xFF over the base's records).
    bool LoadDatabaseFile();
    bool LoadHxFile();
    bool LoadBaseFile();

    // Writes the image 0 .. image length as a backup file. The old file at
    // `path` stays as it was unless the new one is complete; on any failure
    // "Could not save file" (with the path and the system's reason on the
    // next line) and false.
    bool WriteDatabaseFile(const QString &path);
    // Fills the image from an open input file (see OpenFileForInput). Clears
    // the engine-data-loaded flag, sets the image length; abort messages.
    bool ReadHexFile(int fileNumber);
    // The gaps of the file last read by ReadHexFile (see IntelHex::ReadResult).
    const std::vector<IntelHex::Gap> &lastGaps() const { return m_lastGaps; }
    // Opens `path`, ReadHexFile, closes it; "Could not open file" (with the
    // path and the reason) when the open fails. The extent read is the state's imageLength afterwards.
    bool LoadHexFile(const QString &path);

    // The initial folder of a dialog: the stored full path without the
    // stored file name (ending in the separator), or empty.
    static QString InitialFolder(const QString &fullName, const QString &fileTitle);
    // The database dialog's proposed name before any was stored: the base's
    // name (characters a file name cannot hold made '_') and the date,
    // "MY BASE 2026-12-15.hex".
    static QString ProposedDatabaseName(const QString &baseName, const QDate &date);
    // "A (*.a)|*.a|B (*.b)|*.b" -> "A (*.a);;B (*.b)" for the host's dialogs.
    // The all-files entry "All (*.*)" becomes "All (*)": on this system *.*
    // matches only names with a dot, and a backup saved without an
    // extension must still be listed.
    static QString QtFilter(const QString &systemFilter);

private:
    // The dialog with its remembered names; the chosen path, or empty when
    // cancelled. The keys are stored at once when a file was chosen.
    QString AskFile(FileKind kind, bool save);
    bool LoadFile(FileKind kind);
    void Critical(const QString &text);

    AppState &m_state;
    Host &m_host;
    Settings &m_settings;
    std::vector<IntelHex::Gap> m_lastGaps;
    BackupLibrary *m_library = nullptr;
    QString m_libraryNote;
    bool m_libraryOnly = false;
};
