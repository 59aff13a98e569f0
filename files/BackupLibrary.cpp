// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackupLibrary.h"

#include "IntelHex.h"
#include "Settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimeZone>
#include <algorithm>

namespace {

const QString SectionFiles = QStringLiteral("Files");
const QString LockName = QStringLiteral("library.lock");
// Another program adding to the library holds the lock for a moment only.
constexpr int LockWaitMs = 5000;

QByteArray Sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

const QRegularExpression &NamePattern()
{
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{6}Z)-(backup|before-restore)(?:-([2-9]|[1-9]\\d+))?\\.hex$"));
    return re;
}

} // namespace

BackupLibrary::BackupLibrary(Settings *settings, const QString &folder)
    : m_settings(settings)
    , m_folder(folder)
    , m_now([] { return QDateTime::currentDateTimeUtc(); })
{
}

QString BackupLibrary::DefaultFolder()
{
    // GenericDataLocation follows XDG_DATA_HOME (default ~/.local/share).
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Dorvik/backups");
}

int BackupLibrary::keepCount() const
{
    if (!m_settings)
        return DefaultKeep;
    const int n = m_settings->getInt(SectionFiles, KeepKey(), DefaultKeep);
    // The backup just made is always kept: fewer than one would delete it.
    return n < 1 ? 1 : n;
}

QString BackupLibrary::KindText(Kind kind)
{
    return kind == Kind::Backup ? QStringLiteral("backup") : QStringLiteral("before-restore");
}

QString BackupLibrary::FileName(const QDateTime &utc, Kind kind, int counter)
{
    QString name = utc.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HHmmss'Z'")) + QLatin1Char('-') + KindText(kind);
    if (counter > 1)
        name += QLatin1Char('-') + QString::number(counter);
    return name + QStringLiteral(".hex");
}

bool BackupLibrary::ParseName(const QString &name, QDateTime *utc, Kind *kind)
{
    const QRegularExpressionMatch m = NamePattern().match(name);
    if (!m.hasMatch())
        return false;
    QDateTime t = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd'T'HHmmss'Z'"));
    if (!t.isValid())
        return false;
    t.setTimeZone(QTimeZone::utc());
    if (utc)
        *utc = t;
    if (kind)
        *kind = m.captured(2) == QLatin1String("backup") ? Kind::Backup : Kind::BeforeRestore;
    return true;
}

// ---------------------------------------------------------------- index

std::vector<BackupLibrary::IndexLine> BackupLibrary::ReadIndex() const
{
    std::vector<IndexLine> lines;
    QFile f(QDir(m_folder).filePath(IndexName()));
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    while (!f.atEnd()) {
        const QList<QByteArray> parts = f.readLine().trimmed().split('\t');
        if (parts.size() != 3)
            continue;
        IndexLine line;
        line.name = QString::fromUtf8(parts[0]);
        bool ok = false;
        line.size = parts[1].toLongLong(&ok);
        line.sha256 = parts[2];
        // A line that does not name a library file in this folder is not
        // ours to act on, whatever it says.
        if (!ok || !ParseName(line.name, nullptr, nullptr) || line.sha256.size() != 64)
            continue;
        lines.push_back(line);
    }
    return lines;
}

bool BackupLibrary::WriteIndex(const std::vector<IndexLine> &lines, QString *error) const
{
    QByteArray text;
    for (const IndexLine &l : lines)
        text += l.name.toUtf8() + '\t' + QByteArray::number(l.size) + '\t' + l.sha256 + '\n';
    const QString path = QDir(m_folder).filePath(IndexName());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit()) {
        if (error)
            *error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    return true;
}

bool BackupLibrary::StillOurs(const IndexLine &line) const
{
    QFile f(QDir(m_folder).filePath(line.name));
    if (!QFileInfo(f).isFile() || f.size() != line.size || !f.open(QIODevice::ReadOnly))
        return false;
    return Sha256(f.readAll()) == line.sha256;
}

void BackupLibrary::Prune(std::vector<IndexLine> &lines) const
{
    // Files gone since are off the index.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [this](const IndexLine &l) { return !QFileInfo(QDir(m_folder).filePath(l.name)).isFile(); }),
                lines.end());

    int newestSafety = -1;
    for (int i = int(lines.size()) - 1; i >= 0 && newestSafety < 0; --i) {
        Kind kind = Kind::Backup;
        ParseName(lines[size_t(i)].name, nullptr, &kind);
        if (kind == Kind::BeforeRestore)
            newestSafety = i;
    }
    // The newest `keep` files stay, and the newest safety backup whatever
    // its age. A file that is due but no longer what was written (replaced
    // by hand) leaves the index and stays where it is.
    const int oldestKept = int(lines.size()) - keepCount();
    std::vector<IndexLine> kept;
    for (int i = 0; i < int(lines.size()); ++i) {
        const IndexLine &l = lines[size_t(i)];
        if (i >= oldestKept || i == newestSafety) {
            kept.push_back(l);
            continue;
        }
        if (StillOurs(l) && !QFile::remove(QDir(m_folder).filePath(l.name)))
            kept.push_back(l); // could not go this time; tried again next time
    }
    lines = std::move(kept);
}

// ---------------------------------------------------------------- keep, list

BackupLibrary::Kept BackupLibrary::Keep(const ImageBytes &image, int32_t length, Kind kind)
{
    Kept result;
    QDir dir(m_folder);
    if (!dir.mkpath(QStringLiteral("."))) {
        result.error = m_folder + QStringLiteral(": the folder cannot be created");
        return result;
    }
    QLockFile lock(dir.filePath(LockName));
    if (!lock.tryLock(LockWaitMs)) {
        result.error = dir.filePath(LockName) + QStringLiteral(": the library is locked by another program");
        return result;
    }

    std::vector<IndexLine> lines = ReadIndex();
    const QDateTime now = m_now();
    QString name;
    for (int counter = 1;; ++counter) {
        name = FileName(now, kind, counter);
        const bool indexed = std::any_of(lines.begin(), lines.end(), [&name](const IndexLine &l) { return l.name == name; });
        if (!indexed && !QFileInfo::exists(dir.filePath(name)))
            break;
    }

    const QByteArray text = IntelHex::EncodeImage(image, length);
    const QString path = dir.filePath(name);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit()) {
        result.error = path + QStringLiteral(": ") + f.errorString();
        return result;
    }
    lines.push_back({name, text.size(), Sha256(text)});
    Prune(lines);
    if (!WriteIndex(lines, &result.error)) {
        // Unindexed, the file would never be pruned nor listed; it is ours
        // and just written, so it goes again.
        QFile::remove(path);
        return result;
    }
    result.ok = true;
    result.path = path;
    return result;
}

std::vector<BackupLibrary::Entry> BackupLibrary::Entries() const
{
    std::vector<Entry> entries;
    const std::vector<IndexLine> lines = ReadIndex();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const QString path = QDir(m_folder).filePath(it->name);
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        Entry e;
        e.name = it->name;
        e.path = path;
        e.size = info.size();
        ParseName(it->name, &e.written, &e.kind);
        entries.push_back(e);
    }
    return entries;
}
