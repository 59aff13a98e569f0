// SPDX-License-Identifier: GPL-3.0-or-later
#include "HexFiles.h"

#include "BackupLibrary.h"
#include "FileNumbers.h"
#include "Host.h"
#include "IntelHex.h"
#include "RecordMap.h"
#include "Settings.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QStringList>
#include <utility>

// Each kind gives a dialog title, a filter of alternating label|pattern parts, and the two
// settings keys that hold the last full path and its file name.
HexFiles::DialogInfo HexFiles::Dialog(FileKind kind)
{
    switch (kind) {
    case FileKind::Database:
        return {QStringLiteral("Select Database File"), QStringLiteral("All (*.*)|*.*|Hex file (*.hex)|*.hex"),
                QStringLiteral("DatabaseFilename"), QStringLiteral("DatabaseFiletitle")};
    case FileKind::HxUpdate:
        return {QStringLiteral("Select Corvane Hx Software Update File"),
                QStringLiteral("All (*.*)|*.*|Hx file (*.hx2)|*.hx2"), QStringLiteral("HxFilename"),
                QStringLiteral("HxFiletitle")};
    case FileKind::BaseUpdate:
        return {QStringLiteral("Select Corvane Base Software Update File"),
                QStringLiteral("All (*.*)|*.*|Base file (*.bas2)|*.bas2"), QStringLiteral("BaseFilename"),
                QStringLiteral("BaseFiletitle")};
    }
    // Reached only for a kind outside the enum; every text is then empty.
    return {};
}

HexFiles::HexFiles(AppState &state, Host &host, Settings &settings)
    : m_state(state)
    , m_host(host)
    , m_settings(settings)
{
}

void HexFiles::Critical(const QString &text)
{
    m_host.messageBox(text, QString::fromLatin1(AppConst::AppTitle), MsgIcon::Critical);
}

QString HexFiles::InitialFolder(const QString &fullName, const QString &fileTitle)
{
    // Nothing stored means no folder is proposed.
    if (fullName.isEmpty())
        return {};
    // In the usual case, the stored title is the path's last part: "C:/data/base.hex" with title
    // "base.hex" gives "C:/data/". The size check keeps a title equal to the whole path from
    // giving an empty folder.
    if (!fileTitle.isEmpty() && fullName.size() > fileTitle.size() && fullName.endsWith(fileTitle))
        return fullName.left(fullName.size() - fileTitle.size());
    // The two keys disagree (edited by hand): fall back to the path's folder.
    const int cut = std::max(fullName.lastIndexOf(QLatin1Char('/')), fullName.lastIndexOf(QLatin1Char('\\')));
    // Either separator counts; a name with neither gives no folder.
    return cut >= 0 ? fullName.left(cut + 1) : QString();
}

QString HexFiles::ProposedDatabaseName(const QString &baseName, const QDate &date)
{
    // The base's name may hold any character the base accepts; the ones a
    // file name cannot hold or that confuse a shell become '_'.
    QString name;
    // simplified() first trims the ends and collapses whitespace runs, so "  My/Base " becomes
    // "My_Base".
    for (const QChar c : baseName.simplified()) {
        const bool plain = c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-')
                           || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('#');
        name += plain ? c : QLatin1Char('_');
    }
    // Leading dots and dashes are dropped, so the name is neither hidden nor read as a command
    // option; "..x" becomes "x".
    while (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    name = name.trimmed();
    // A name with nothing left falls back to a fixed one.
    if (name.isEmpty())
        name = QStringLiteral("Corvane base");
    // The date in ISO form (yyyy-MM-dd) keeps the names of different days apart and in date order.
    return name + QLatin1Char(' ') + date.toString(Qt::ISODate) + QStringLiteral(".hex");
}

QString HexFiles::QtFilter(const QString &systemFilter)
{
    // The system filter alternates label and pattern. Only the labels are kept, since they carry
    // their patterns in parentheses. "All (*.*)|*.*|Hex file (*.hex)|*.hex" becomes "All (*);;Hex
    // file (*.hex)".
    const QStringList parts = systemFilter.split(QLatin1Char('|'));
    QStringList entries;
    // The i + 1 < size test drops a trailing label that has no pattern.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString entry = parts[i];
        // "*" matches every file, including names without a dot.
        if (parts[i + 1] == QLatin1String("*.*"))
            entry.replace(QLatin1String("(*.*)"), QLatin1String("(*)"));
        entries << entry;
    }
    return entries.join(QStringLiteral(";;"));
}

QString HexFiles::AskFile(FileKind kind, bool save)
{
    const DialogInfo info = Dialog(kind);
    const QString section = SettingsSection();
    const QString fullName = m_settings.getText(section, info.nameKey, QString());
    const QString fileTitle = m_settings.getText(section, info.titleKey, QString());

    FileDialogRequest request;
    request.title = info.title;
    request.filter = QtFilter(info.filter);
    request.initialFolder = InitialFolder(fullName, fileTitle);
    request.initialFile = fileTitle;
    if (kind == FileKind::Database && fullName.isEmpty() && fileTitle.isEmpty() && m_library) {
        // Nothing stored yet: the library's folder, not wherever the program
        // was started from, with a name that tells backups apart.
        QDir().mkpath(m_library->folder());
        // The folder is created first so it exists when the dialog opens; the trailing slash marks
        // it as a folder.
        request.initialFolder = QDir(m_library->folder()).absolutePath() + QLatin1Char('/');
        // The proposed name comes from the base record's name in the current image, plus today's
        // date.
        request.initialFile = ProposedDatabaseName(
            RecordMap::ReadString(m_state.image, RecordMap::RecordAddress(RecordKind::Base, 0) + RecordMap::BaseOffset::NameLength), QDate::currentDate());
    }
    // An empty result means the dialog was cancelled, and the stored keys stay as they were.
    const QString chosen = save ? m_host.saveFileDialog(request) : m_host.openFileDialog(request);
    if (chosen.isEmpty())
        return {};
    // Both keys are written and synced together, so the next dialog, even after a restart, opens
    // in the same folder with the same name.
    m_settings.saveText(section, info.nameKey, chosen);
    m_settings.saveText(section, info.titleKey, QFileInfo(chosen).fileName());
    m_settings.sync();
    return chosen;
}

bool HexFiles::SaveDatabaseFile()
{
    // Library-only mode asks for no file: the image goes into the backup library alone, and a
    // failure there fails the whole save.
    if (m_libraryOnly) {
        if (!m_library)
            return false;
        const BackupLibrary::Kept kept = m_library->Keep(m_state.image, m_state.imageLength, BackupLibrary::Kind::Backup);
        if (!kept.ok) {
            Critical(QStringLiteral("The backup could not be kept in the backup library:\r") + kept.error);
            return false;
        }
        // The unchanged note waits for WithLibraryNote to add it to the next message.
        m_libraryNote = kept.unchanged ? UnchangedText(kept.since, kept.path) : QString();
        return true;
    }
    const QString path = AskFile(FileKind::Database, true);
    if (path.isEmpty())
        return false;
    // The file is written first; the library copy is kept only after a successful save.
    if (!WriteDatabaseFile(path))
        return false;
    if (m_library) {
        const BackupLibrary::Kept kept = m_library->Keep(m_state.image, m_state.imageLength, BackupLibrary::Kind::Backup);
        m_libraryNote = kept.unchanged ? UnchangedText(kept.since, kept.path) : QString();
        // Here a library failure is only a warning and true is still returned, because the file
        // itself is already saved.
        if (!kept.ok)
            m_host.messageBox(LibraryWarning(kept.error), QString::fromLatin1(AppConst::AppTitle),
                              MsgIcon::Exclamation);
    }
    return true;
}

QString HexFiles::UnchangedText(const QDateTime &since, const QString &path)
{
    // The time is shown in UTC, so the text is the same in any time zone.
    return QStringLiteral("The base is unchanged since %1 UTC: the backup library keeps that state once, in %2.")
        .arg(since.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), path);
}

QString HexFiles::WithLibraryNote(const QString &message)
{
    if (m_libraryNote.isEmpty())
        return message;
    // std::exchange hands out the note and clears it, so each note is shown once.
    const QString note = std::exchange(m_libraryNote, QString());
    // The \r puts the note on its own line.
    return message.isEmpty() ? note : message + QStringLiteral("\r") + note;
}

QString HexFiles::LibraryWarning(const QString &reason)
{
    return QStringLiteral("The backup was saved, but its copy could not be kept in the backup library:\r") + reason;
}

bool HexFiles::WriteDatabaseFile(const QString &path)
{
    const QString failed = QStringLiteral("Could not save file");
    const int file = OpenFileForOutput(path);
    if (file == 0) {
        Critical(FileFailureText(failed, path));
        return false;
    }
    // The image is encoded up to imageLength before anything is written.
    const QByteArray text = IntelHex::EncodeImage(m_state.image, m_state.imageLength);
    if (!WriteToFile(file, text)) {
        // Discarded, not closed, so the target file keeps its previous contents.
        DiscardFile(file);
        Critical(FileFailureText(failed, path));
        return false;
    }
    // Closing commits the data; a failed rename is reported the same way as a failed write.
    if (!CloseFile(file)) {
        Critical(FileFailureText(failed, path));
        return false;
    }
    return true;
}

bool HexFiles::ReadHexFile(int fileNumber)
{
    // The engine data is marked not loaded and old gaps are dropped before reading, so a failed
    // read leaves neither behind.
    m_state.setLoaded(RecordKind::Engine, false);
    m_lastGaps.clear();
    QIODevice *in = FileDevice(fileNumber);
    if (!in || !in->isReadable()) {
        // An unknown or unreadable file number erases the image and sets length 0 instead of
        // keeping older data.
        m_state.image.fill(AppConst::Erased);
        m_state.imageLength = 0;
        Critical(IntelHex::FileIncompleteText());
        return false;
    }
    IntelHex::ReadResult r = IntelHex::Read(*in, m_state.image, m_state.imageLength);
    if (!r.ok)
        Critical(r.message);
    // Gaps are kept even when the read failed; LoadDatabaseFile checks them.
    m_lastGaps = std::move(r.gaps);
    return r.ok;
}

bool HexFiles::LoadHexFile(const QString &path)
{
    const int file = OpenFileForInput(path);
    if (file == 0) {
        Critical(FileFailureText(QStringLiteral("Could not open file"), path));
        return false;
    }
    const bool ok = ReadHexFile(file);
    // The input file is closed whether or not the read succeeded.
    CloseFile(file);
    return ok;
}

bool HexFiles::LoadFile(FileKind kind)
{
    const QString path = AskFile(kind, false);
    if (path.isEmpty())
        return false;
    return LoadHexFile(path);
}

bool HexFiles::LoadDatabaseFile()
{
    if (!LoadFile(FileKind::Database))
        return false;
    // A backup is written line after line from address 0; a missing line
    // is damage, and the image would carry 0xFF in its place.
    if (!m_lastGaps.empty()) {
        // The gaps are shown to the user, and the load counts as failed.
        Critical(IntelHex::GapText(m_lastGaps));
        return false;
    }
    return true;
}

bool HexFiles::LoadHxFile()
{
    // Update files are loaded with no gap check, unlike database backups.
    return LoadFile(FileKind::HxUpdate);
}

bool HexFiles::LoadBaseFile()
{
    return LoadFile(FileKind::BaseUpdate);
}
