// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs an outside program to its end and keeps what it printed, for tests
// that check files with the system's own tools (pdftotext, dpkg-deb, ...).

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ProgramRun {
    bool finished = false; // started and ended by itself within the time
    int exitCode = -1;
    QString out;
    QString err;

    bool ok() const { return finished && exitCode == 0; }
    // For failure texts: what ran and what it said.
    QByteArray describe(const QString &program) const
    {
        return QStringLiteral("%1: finished %2, exit %3\n%4%5")
            .arg(program)
            .arg(finished)
            .arg(exitCode)
            .arg(out.right(2000), err.right(2000))
            .toLocal8Bit();
    }
};

inline ProgramRun RunProgram(const QString &program, const QStringList &args,
                             const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                             int timeoutMs = 120000, const QString &workDir = QString())
{
    ProgramRun run;
    QProcess p;
    p.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        run.err = p.errorString();
        return run;
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        run.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        run.err = QString::fromLocal8Bit(p.readAllStandardError());
        return run;
    }
    run.finished = p.exitStatus() == QProcess::NormalExit;
    run.exitCode = p.exitCode();
    run.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}
