// SPDX-License-Identifier: GPL-3.0-or-later
#include "DebugLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString StateHome()
{
    // Uses XDG_STATE_HOME only when it is an absolute path; otherwise the fallback is
    // ~/.local/state.
    const QString configured = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is not to be used; fall back as if unset.
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return configured;
    return QDir::homePath() + QStringLiteral("/.local/state");
}

} // namespace

// Every timestamp, in file names and at line starts, comes from this callable.
DebugLog::DebugLog()
    : m_now([] { return QDateTime::currentDateTime(); })
{
}

DebugLog::~DebugLog()
{
    // Flushes so that bytes still buffered reach the file before it closes.
    Flush();
}

QString DebugLog::Folder()
{
    return StateHome() + QStringLiteral("/Dorvik/log");
}

bool DebugLog::OpenRun(const QString &folder)
{
    QDir dir(folder);
    // mkpath creates any missing parent folders and succeeds when the folder already exists.
    if (!dir.mkpath(QStringLiteral(".")))
        return false;
    const QString stamp = m_now().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString name = RunFilePrefix() + stamp + QStringLiteral(".log");
    // Two runs in the same millisecond still get a file each.
    for (int n = 2; dir.exists(name); ++n)
        name = RunFilePrefix() + stamp + QStringLiteral("-%1.log").arg(n);

    // Sorted by name, so with the fixed-width stamp the oldest runs come first. Everything except
    // the newest KeepRuns - 1 is removed, leaving KeepRuns files once the new one exists; for
    // example, with KeepRuns of 10 and 12 old files, the three oldest go.
    const QStringList older = dir.entryList({RunFilePrefix() + QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    for (qsizetype i = 0; i + (KeepRuns - 1) < older.size(); ++i)
        dir.remove(older.at(i));
    return OpenFile(dir.filePath(name));
}

bool DebugLog::OpenFile(const QString &path)
{
    if (m_file.isOpen())
        m_file.close();
    m_file.setFileName(path);
    // Resets the per-file state; Truncate empties a file that already exists at the path.
    m_written = 0;
    m_atLineStart = true;
    m_lastWasCr = false;
    m_capped = false;
    return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void DebugLog::Append(const QString &text)
{
    if (!m_file.isOpen() || m_capped || text.isEmpty())
        return;
    QString out;
    out.reserve(text.size() + 32);
    bool lineEnded = false;
    for (const QChar c : text) {
        // m_lastWasCr survives between calls, so a CR that ends one call and an LF that starts the
        // next make one line break. CR, LF and CR LF each become a single LF.
        if (c == QLatin1Char('\n') && m_lastWasCr) {
            m_lastWasCr = false; // the LF of a CR LF
            continue;
        }
        m_lastWasCr = c == QLatin1Char('\r');
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            out += QLatin1Char('\n');
            m_atLineStart = true;
            lineEnded = true;
            continue;
        }
        // The stamp is added at a line's first character, so an empty line gets none.
        if (m_atLineStart) {
            out += m_now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz "));
            m_atLineStart = false;
        }
        out += c;
    }
    Write(out.toUtf8());
    // Flushed only when a line ended, so partial lines stay buffered.
    if (lineEnded)
        m_file.flush();
}

void DebugLog::Write(const QByteArray &bytes)
{
    const QByteArray note = QByteArrayLiteral("\n[the log stops here: it has reached its size limit]\n");
    // The note's size is counted, so the note always fits under MaxBytes; once capped, Append
    // drops all further text.
    if (m_written + bytes.size() + note.size() > MaxBytes) {
        m_file.write(note);
        m_file.flush();
        m_capped = true;
        return;
    }
    m_written += m_file.write(bytes);
}

void DebugLog::Flush()
{
    if (m_file.isOpen())
        m_file.flush();
}

// Returns an empty string on success, otherwise an error text.
QString DebugLog::SaveCopy(const QString &target)
{
    if (!m_file.isOpen())
        return QStringLiteral("No debug log was written in this run.");
    Flush();
    // Copying the log onto itself counts as success with nothing written.
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(m_file.fileName()).absoluteFilePath())
        return QString();
    QFile source(m_file.fileName());
    if (!source.open(QIODevice::ReadOnly))
        return source.errorString();
    // All or nothing: a failed copy leaves what was at the target.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    const QByteArray bytes = source.readAll();
    if (out.write(bytes) != bytes.size() || !out.commit())
        return out.errorString();
    return QString();
}
