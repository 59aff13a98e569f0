// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DebugLog: the debug text written to a file as it grows, one time stamp at
// the start of each line, so a user can send what the debug panel showed.
//
// How this works: a program run opens a new file in the log folder
// ($XDG_STATE_HOME/Dorvik/log, or ~/.local/state/Dorvik/log), named after
// the moment it started so names sort by age; opening removes the oldest
// files beyond the newest KeepRuns. The command line writes to a file the
// user names instead. Append takes the text exactly as the debug panel gets
// it (pieces of lines; line ends CR, LF or CR LF) and writes LF line ends.
// A file stops growing at MaxBytes with a closing note, so a long session
// never fills the disk. Lines are flushed as they end.

#include <QDateTime>
#include <QFile>
#include <QString>
#include <functional>

class DebugLog {
public:
    static constexpr int KeepRuns = 10;
    static constexpr qint64 MaxBytes = 4 * 1024 * 1024;

    DebugLog();
    ~DebugLog();
    DebugLog(const DebugLog &) = delete;
    DebugLog &operator=(const DebugLog &) = delete;

    // The folder of the per-run logs.
    static QString Folder();

    // A new file for this run in `folder` (made if missing); older runs past
    // the newest KeepRuns (this one counted) are removed. False when the
    // file cannot be made: the log is then simply off.
    bool OpenRun(const QString &folder = Folder());
    // Writes to `path`, replacing what it held.
    bool OpenFile(const QString &path);
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_file.fileName(); }
    QString errorString() const { return m_file.errorString(); }

    void Append(const QString &text);
    void Flush();

    // A copy of everything written so far, at `target` (replaced). Returns
    // an empty text or the reason it failed.
    QString SaveCopy(const QString &target);

    // Where the time stamps come from (tests fix it).
    void setNow(std::function<QDateTime()> now) { m_now = std::move(now); }
    static QString RunFilePrefix() { return QStringLiteral("dorvik-"); }

private:
    void Write(const QByteArray &bytes);

    QFile m_file;
    std::function<QDateTime()> m_now;
    qint64 m_written = 0;
    bool m_atLineStart = true;
    bool m_lastWasCr = false;
    bool m_capped = false;
};
