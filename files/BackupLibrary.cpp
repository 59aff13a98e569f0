// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackupLibrary.h"

#include "IntelHex.h"
#include "Settings.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimeZone>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString SectionFiles = QStringLiteral("Files");
const QString LockName = QStringLiteral("library.lock");
const QByteArray IndexHeader = QByteArrayLiteral("#dorvik-backup-library-index");
// Another program adding to the library holds the lock for a moment only.
constexpr int LockWaitMs = 5000;
// A listing does not wait long for a rebuild: it can list without writing.
constexpr int ListLockWaitMs = 500;

QByteArray Sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QString Reason(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

const QRegularExpression &NamePattern()
{
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{6}Z)-(backup|before-restore|before-update)(?:-([2-9]|[1-9]\\d+))?\\.hex$"));
    return re;
}

// mkdir -p with the system's reason.
int MakeFolder(const QString &folder)
{
    const QString absolute = QDir(folder).absolutePath();
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString &part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), 0777) != 0 && errno != EEXIST)
            return errno;
        struct stat st {};
        if (::stat(native.constData(), &st) != 0)
            return errno;
        if (!S_ISDIR(st.st_mode))
            return ENOTDIR;
    }
    return 0;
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
    if (!m_settings || !m_settings->contains(SectionFiles, KeepKey()))
        return DefaultKeep;
    const QString text = m_settings->getText(SectionFiles, KeepKey(), QString()).trimmed();
    if (text.isEmpty())
        return DefaultKeep;
    bool ok = false;
    const int n = text.toInt(&ok);
    // Rounding a wrong value to something that deletes would cost backups
    // for a typing slip: nothing is deleted until it is put right.
    return ok && n >= 1 && n <= MaxKeep ? n : 0;
}

QString BackupLibrary::keepProblem() const
{
    if (keepCount() != 0)
        return {};
    return QStringLiteral("The setting \"%1\" (section \"%2\") in %3 is \"%4\", not a whole number from 1 to %5: "
                          "the backup library deletes no backup until it is.")
        .arg(KeepKey(), SectionFiles, m_settings->fileName(),
             m_settings->getText(SectionFiles, KeepKey(), QString()))
        .arg(MaxKeep);
}

void BackupLibrary::Warn(const QString &text) const
{
    if (m_warned)
        return;
    m_warned = true;
    if (m_warn)
        m_warn(text);
}

QString BackupLibrary::KindText(Kind kind)
{
    switch (kind) {
    case Kind::Backup: return QStringLiteral("backup");
    case Kind::BeforeRestore: return QStringLiteral("before-restore");
    case Kind::BeforeUpdate: return QStringLiteral("before-update");
    }
    return QString();
}

QString BackupLibrary::TimeText(const QDateTime &utc)
{
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HHmmss'Z'"));
}

QDateTime BackupLibrary::ParseTime(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd'T'HHmmss'Z'"));
    if (t.isValid())
        t.setTimeZone(QTimeZone::utc());
    return t;
}

QString BackupLibrary::FileName(const QDateTime &utc, Kind kind, int counter)
{
    QString name = TimeText(utc) + QLatin1Char('-') + KindText(kind);
    if (counter > 1)
        name += QLatin1Char('-') + QString::number(counter);
    return name + QStringLiteral(".hex");
}

bool BackupLibrary::ParseName(const QString &name, QDateTime *utc, Kind *kind, int *counter)
{
    const QRegularExpressionMatch m = NamePattern().match(name);
    if (!m.hasMatch())
        return false;
    const QDateTime t = ParseTime(m.captured(1));
    if (!t.isValid())
        return false;
    if (utc)
        *utc = t;
    if (kind)
        *kind = m.captured(2) == QLatin1String("backup")           ? Kind::Backup
                : m.captured(2) == QLatin1String("before-restore") ? Kind::BeforeRestore
                                                                   : Kind::BeforeUpdate;
    if (counter)
        *counter = m.captured(3).isEmpty() ? 1 : m.captured(3).toInt();
    return true;
}

// ---------------------------------------------------------------- files

QString BackupLibrary::WriteFile(const QString &path, const QByteArray &data) const
{
    QByteArray temp = QFile::encodeName(path + QStringLiteral(".tmp-XXXXXX"));
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return Reason(errno);
    int error = m_fault ? m_fault(path) : 0;
    // mkstemp makes the file private; it gets the mode any new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (!error && ::fchmod(fd, 0666 & ~mask) != 0)
        error = errno;
    qsizetype done = 0;
    while (!error && done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error = n < 0 ? errno : ENOSPC;
        else
            done += n;
    }
    // A backup that only sits in the page cache is not yet kept.
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(temp.constData());
        return Reason(error);
    }
    return {};
}

// ---------------------------------------------------------------- index

BackupLibrary::Index BackupLibrary::ReadIndex() const
{
    Index index;
    QFile f(QDir(m_folder).filePath(IndexName()));
    if (!f.exists())
        return index;
    index.exists = true;
    if (!f.open(QIODevice::ReadOnly)) {
        index.damaged = true;
        return index;
    }
    bool first = true;
    while (!f.atEnd()) {
        const QByteArray text = f.readLine().trimmed();
        if (first) {
            first = false;
            if (text.startsWith(IndexHeader)) {
                bool ok = false;
                const int version = text.mid(IndexHeader.size()).trimmed().toInt(&ok);
                if (!ok || version < 2)
                    index.damaged = true;
                continue;
            }
            // No version line: the first format, the same lines.
        }
        if (text.isEmpty())
            continue;
        const QList<QByteArray> parts = text.split('\t');
        IndexLine line;
        bool ok = parts.size() >= 3;
        if (ok) {
            line.name = QString::fromUtf8(parts[0]);
            line.size = parts[1].toLongLong(&ok);
            line.sha256 = parts[2];
        }
        for (int i = 3; ok && i < parts.size(); ++i) {
            const QByteArray &field = parts[i];
            if (field == "found") {
                line.found = true;
            } else if (field == "pin") {
                line.pinned = true;
            } else if (field.startsWith("label=")) {
                line.label = QString::fromUtf8(QByteArray::fromPercentEncoding(field.mid(6)));
            } else if (field.startsWith("last=")) {
                line.lastSeen = ParseTime(QString::fromLatin1(field.mid(5)));
                ok = line.lastSeen.isValid();
            } else if (field.startsWith("seen=")) {
                line.sightings = field.mid(5).toInt(&ok);
                ok = ok && line.sightings >= 1;
            }
            // Fields of a newer version are passed over.
        }
        // A line that does not name a library file in this folder is not
        // ours to act on, whatever it says; and an index with such a line
        // cannot be trusted to list everything.
        if (!ok || !ParseName(line.name, nullptr, nullptr) || line.sha256.size() != 64) {
            index.damaged = true;
            continue;
        }
        index.lines.push_back(line);
    }
    return index;
}

std::vector<BackupLibrary::IndexLine> BackupLibrary::Recover(const Index &damaged) const
{
    struct Candidate {
        QString name;
        QDateTime time;
        Kind kind;
        int counter;
    };
    std::vector<Candidate> candidates;
    const QDir dir(m_folder);
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        Candidate c{name, {}, Kind::Backup, 1};
        if (ParseName(name, &c.time, &c.kind, &c.counter))
            candidates.push_back(c);
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        return std::tie(a.time, a.kind, a.counter) < std::tie(b.time, b.kind, b.counter);
    });
    std::vector<IndexLine> lines;
    auto scratch = std::make_unique<ImageBytes>();
    for (const Candidate &c : candidates) {
        QFile f(dir.filePath(c.name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = f.readAll();
        QBuffer in;
        in.setData(content);
        in.open(QIODevice::ReadOnly);
        int32_t length = 0;
        if (!IntelHex::Read(in, *scratch, length).ok)
            continue;
        IndexLine line;
        line.name = c.name;
        line.size = content.size();
        line.sha256 = Sha256(content);
        line.found = true;
        for (const IndexLine &l : damaged.lines) {
            if (l.name == line.name && l.size == line.size && l.sha256 == line.sha256)
                line = l;
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<BackupLibrary::IndexLine> BackupLibrary::LoadIndex(bool write) const
{
    const Index index = ReadIndex();
    if (index.exists && !index.damaged)
        return index.lines;
    std::vector<IndexLine> lines = Recover(index);
    if (!write || (!index.exists && lines.empty()))
        return lines;
    const QDir dir(m_folder);
    if (index.exists) {
        QString aside = dir.filePath(IndexName() + QStringLiteral(".damaged"));
        for (int n = 2; QFileInfo::exists(aside); ++n)
            aside = dir.filePath(IndexName() + QStringLiteral(".damaged-%1").arg(n));
        // Kept for a look at what went wrong; the new index replaces it.
        QFile::rename(dir.filePath(IndexName()), aside);
    }
    WriteIndex(lines, nullptr);
    return lines;
}

bool BackupLibrary::WriteIndex(const std::vector<IndexLine> &lines, QString *error) const
{
    QByteArray text = IndexHeader + ' ' + QByteArray::number(IndexVersion) + '\n';
    for (const IndexLine &l : lines) {
        text += l.name.toUtf8() + '\t' + QByteArray::number(l.size) + '\t' + l.sha256;
        if (l.found)
            text += "\tfound";
        if (l.pinned)
            text += "\tpin";
        if (!l.label.isEmpty())
            text += "\tlabel=" + l.label.toUtf8().toPercentEncoding();
        if (l.sightings > 1)
            text += "\tseen=" + QByteArray::number(l.sightings);
        if (l.lastSeen.isValid())
            text += "\tlast=" + TimeText(l.lastSeen).toLatin1();
        text += '\n';
    }
    const QString path = QDir(m_folder).filePath(IndexName());
    const QString why = WriteFile(path, text);
    if (!why.isEmpty() && error)
        *error = QStringLiteral("Could not write %1: %2.").arg(path, why);
    return why.isEmpty();
}

bool BackupLibrary::StillOurs(const IndexLine &line) const
{
    QFile f(QDir(m_folder).filePath(line.name));
    if (!QFileInfo(f).isFile() || f.size() != line.size || !f.open(QIODevice::ReadOnly))
        return false;
    return Sha256(f.readAll()) == line.sha256;
}

namespace {

constexpr qint64 Day = 24 * 3600;

// The period a state falls in by its age: every state of the last 7 days
// (each its own period for the schedule, its day for the cap), the newest
// of each day up to 30 days, of each ISO week up to 26 weeks, of each month
// after that; all in UTC, as the names are.
QString PeriodOf(const QDateTime &written, const QDateTime &now, bool *everyState)
{
    const qint64 age = written.secsTo(now);
    const QDate d = written.toUTC().date();
    *everyState = age < 7 * Day;
    if (age < 30 * Day)
        return QStringLiteral("d") + d.toString(Qt::ISODate);
    if (age < 26 * 7 * Day) {
        int year = 0;
        const int week = d.weekNumber(&year);
        return QStringLiteral("w%1-%2").arg(year).arg(week);
    }
    return QStringLiteral("m") + d.toString(QStringLiteral("yyyy-MM"));
}

} // namespace

std::vector<size_t> BackupLibrary::Doomed(const std::vector<IndexLine> &lines, const QDateTime &now) const
{
    std::vector<size_t> doomed;
    const int keep = keepCount();
    if (keep == 0)
        return doomed;
    struct State {
        size_t i;
        QDateTime written;
        Kind kind;
        QString period;
        bool everyState;
        bool kept = true;
        bool counted = true; // toward the cap
        bool protectedFromCap = false;
    };
    std::vector<State> states;
    for (size_t i = 0; i < lines.size(); ++i) {
        const IndexLine &l = lines[i];
        // Found files are not provably ours, pinned ones are the user's
        // choice: neither is deleted nor counted.
        if (l.found || l.pinned)
            continue;
        State st{i, {}, Kind::Backup, {}, false};
        ParseName(l.name, &st.written, &st.kind);
        st.period = PeriodOf(st.written, now, &st.everyState);
        states.push_back(st);
    }
    // Backups and the two kinds of safety backup are series of their own
    // on the same schedule.
    for (Kind kind : {Kind::Backup, Kind::BeforeRestore, Kind::BeforeUpdate}) {
        State *newest = nullptr;
        QHash<QString, State *> newestOf;
        for (State &st : states) {
            if (st.kind != kind)
                continue;
            // Written in order: a later one of the same period is newer.
            if (!newest || newest->written <= st.written)
                newest = &st;
            State *&n = newestOf[st.period];
            if (!n || n->written <= st.written)
                n = &st;
        }
        for (State &st : states) {
            if (st.kind == kind && !st.everyState && newestOf.value(st.period) != &st)
                st.kept = false;
        }
        // The newest of each series (the backup just made, the safety
        // backup a restore may need) stays whatever the cap says.
        if (newest)
            newest->protectedFromCap = true;
    }
    // The cap: the densest period gives up its oldest state first, so
    // that a busy day thins out before a lone old month goes.
    for (;;) {
        int count = 0;
        QHash<QString, int> density;
        for (const State &st : states) {
            if (!st.kept)
                continue;
            ++count;
            if (!st.protectedFromCap)
                ++density[st.period];
        }
        if (count <= keep || density.isEmpty())
            break;
        State *victim = nullptr;
        for (State &st : states) {
            if (!st.kept || st.protectedFromCap)
                continue;
            if (!victim) {
                victim = &st;
                continue;
            }
            const int a = density.value(st.period), b = density.value(victim->period);
            if (a > b || (a == b && st.written < victim->written))
                victim = &st;
        }
        if (!victim)
            break;
        victim->kept = false;
    }
    for (const State &st : states) {
        if (!st.kept)
            doomed.push_back(st.i);
    }
    std::sort(doomed.begin(), doomed.end());
    return doomed;
}

void BackupLibrary::Prune(std::vector<IndexLine> &lines) const
{
    // Files gone since are off the index.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [this](const IndexLine &l) { return !QFileInfo(QDir(m_folder).filePath(l.name)).isFile(); }),
                lines.end());
    if (keepCount() == 0) {
        Warn(keepProblem());
        return;
    }
    const std::vector<size_t> doomed = Doomed(lines, m_now().toUTC());
    // A file that is due but no longer what was written (replaced by hand)
    // leaves the index and stays where it is.
    std::vector<IndexLine> kept;
    for (size_t i = 0; i < lines.size(); ++i) {
        const IndexLine &l = lines[i];
        if (!std::binary_search(doomed.begin(), doomed.end(), i)) {
            kept.push_back(l);
            continue;
        }
        if (StillOurs(l) && !QFile::remove(QDir(m_folder).filePath(l.name)))
            kept.push_back(l); // could not go this time; tried again next time
    }
    lines = std::move(kept);
}

// ---------------------------------------------------------------- keep, list

bool BackupLibrary::Lock(QLockFile &lock, QString *error) const
{
    const QString lockPath = QDir(m_folder).filePath(LockName);
    const int lockFault = m_fault ? m_fault(lockPath) : 0;
    if (!lockFault && lock.tryLock(LockWaitMs))
        return true;
    if (!lockFault && lock.error() == QLockFile::LockFailedError) {
        *error = QStringLiteral("The backup library %1 is in use by another program (%2 is held).").arg(m_folder, lockPath);
        return false;
    }
    // Not held by anyone: the lock file itself cannot be made. Ask the
    // system why, rather than guess.
    int reason = lockFault;
    if (!reason) {
        const QByteArray native = QFile::encodeName(lockPath);
        const bool existed = QFileInfo::exists(lockPath);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        reason = fd < 0 ? errno : EACCES;
        if (fd >= 0) {
            ::close(fd);
            if (!existed)
                ::unlink(native.constData());
        }
    }
    *error = QStringLiteral("Could not write in the backup library folder %1: %2.").arg(m_folder, Reason(reason));
    return false;
}

BackupLibrary::Entry BackupLibrary::EntryOf(const IndexLine &line) const
{
    Entry e;
    e.name = line.name;
    e.path = QDir(m_folder).filePath(line.name);
    e.size = QFileInfo(e.path).size();
    e.found = line.found;
    ParseName(line.name, &e.written, &e.kind);
    e.lastSeen = line.lastSeen.isValid() ? line.lastSeen : e.written;
    e.sightings = line.sightings;
    e.pinned = line.pinned;
    e.label = line.label;
    return e;
}

bool BackupLibrary::SetPin(const QString &file, bool pinned, const QString &label, bool setLabel, QString *error)
{
    const QString name = QFileInfo(file).fileName();
    // Only a file of this library: a path elsewhere with the same name is
    // not the one meant.
    if (QFileInfo(file).isAbsolute() || file.contains(QLatin1Char('/'))) {
        if (QFileInfo(file).absoluteDir() != QDir(m_folder)) {
            *error = QStringLiteral("%1 is not in the backup library %2.").arg(file, m_folder);
            return false;
        }
    }
    QLockFile lock(QDir(m_folder).filePath(LockName));
    if (!QFileInfo(m_folder).isDir()) {
        *error = QStringLiteral("%1 is not in the backup library %2.").arg(file, m_folder);
        return false;
    }
    if (!Lock(lock, error))
        return false;
    std::vector<IndexLine> lines = LoadIndex(true);
    auto it = std::find_if(lines.begin(), lines.end(), [&name](const IndexLine &l) { return l.name == name; });
    if (it == lines.end() || !QFileInfo(QDir(m_folder).filePath(name)).isFile()) {
        *error = QStringLiteral("%1 is not in the backup library %2.").arg(file, m_folder);
        return false;
    }
    it->pinned = pinned;
    if (setLabel)
        it->label = label.simplified();
    return WriteIndex(lines, error);
}

std::vector<BackupLibrary::Entry> BackupLibrary::PruneNow(bool dryRun, QString *error)
{
    std::vector<Entry> gone;
    if (!QFileInfo(m_folder).isDir())
        return gone;
    QLockFile lock(QDir(m_folder).filePath(LockName));
    if (!Lock(lock, error))
        return gone;
    std::vector<IndexLine> lines = LoadIndex(!dryRun);
    if (keepCount() == 0) {
        Warn(keepProblem());
        return gone;
    }
    for (size_t i : Doomed(lines, m_now().toUTC())) {
        if (QFileInfo(QDir(m_folder).filePath(lines[i].name)).isFile())
            gone.push_back(EntryOf(lines[i]));
    }
    if (dryRun)
        return gone;
    const std::vector<IndexLine> before = lines;
    Prune(lines);
    gone.erase(std::remove_if(gone.begin(), gone.end(),
                              [this](const Entry &e) { return QFileInfo::exists(e.path); }),
               gone.end());
    WriteIndex(lines, error);
    return gone;
}

BackupLibrary::Kept BackupLibrary::Keep(const ImageBytes &image, int32_t length, Kind kind)
{
    Kept result;
    QDir dir(m_folder);
    if (const int error = MakeFolder(m_folder)) {
        result.error = QStringLiteral("Could not create the backup library folder %1: %2.").arg(m_folder, Reason(error));
        return result;
    }
    QLockFile lock(dir.filePath(LockName));
    if (!Lock(lock, &result.error))
        return result;

    std::vector<IndexLine> lines = LoadIndex(true);
    const QDateTime now = m_now().toUTC();
    const QByteArray text = IntelHex::EncodeImage(image, length);
    const QByteArray sha = Sha256(text);
    if (kind == Kind::Backup && !lines.empty()) {
        IndexLine &newest = lines.back();
        // The hash is checked against the file itself, not only the index:
        // a file changed since holds no longer what the base holds.
        if (newest.sha256 == sha && newest.size == text.size() && StillOurs(newest)) {
            newest.lastSeen = now;
            ++newest.sightings;
            result.path = dir.filePath(newest.name);
            ParseName(newest.name, &result.since, nullptr);
            // Time has passed all the same: the schedule moves on.
            Prune(lines);
            if (!WriteIndex(lines, &result.error)) {
                result.path.clear();
                return result;
            }
            result.ok = true;
            result.unchanged = true;
            return result;
        }
    }
    QString name;
    for (int counter = 1;; ++counter) {
        name = FileName(now, kind, counter);
        const bool indexed = std::any_of(lines.begin(), lines.end(), [&name](const IndexLine &l) { return l.name == name; });
        if (!indexed && !QFileInfo::exists(dir.filePath(name)))
            break;
    }

    const QString path = dir.filePath(name);
    const QString why = WriteFile(path, text);
    if (!why.isEmpty()) {
        result.error = QStringLiteral("Could not write %1: %2.").arg(path, why);
        return result;
    }
    IndexLine line;
    line.name = name;
    line.size = text.size();
    line.sha256 = sha;
    lines.push_back(line);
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
    if (!QFileInfo(m_folder).isDir())
        return entries;
    // A sound index is read without the lock (it is only ever replaced
    // whole). A rebuild is written only under the lock; without it the
    // listing is still complete, and the next one or the next backup
    // writes it.
    const Index index = ReadIndex();
    std::vector<IndexLine> lines = index.lines;
    if (!index.exists || index.damaged) {
        QLockFile lock(QDir(m_folder).filePath(LockName));
        const bool locked = lock.tryLock(ListLockWaitMs);
        lines = LoadIndex(locked);
    }
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (QFileInfo(QDir(m_folder).filePath(it->name)).isFile())
            entries.push_back(EntryOf(*it));
    }
    return entries;
}
