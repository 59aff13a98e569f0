// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real programs for end-to-end tests: dorvik-basesim started with its
// network module on a free port of 127.0.0.1 (and its pseudo-terminal), and
// dorvik-cli run to its end with what it printed.

#include "TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace SimProgram {

constexpr int StartMs = 20000;
constexpr int CommandMs = 120000;

inline QString Bin(const char *name)
{
    return QDir(TestEnv::binDir()).filePath(QLatin1String(name));
}

// dorvik-basesim --tcp-port 0 plus `extra`; SIGTERM ends it (and makes it
// write its dumps).
class Sim {
public:
    explicit Sim(const QStringList &extra)
    {
        m_process.setProgram(Bin("dorvik-basesim"));
        m_process.setArguments(QStringList{QStringLiteral("--tcp-port"), QStringLiteral("0")} + extra);
        m_process.start();
    }
    ~Sim() { stop(); }

    // Ready once both lines (pty path, then "tcp 127.0.0.1:PORT") are out.
    bool waitReady()
    {
        QElapsedTimer t;
        t.start();
        QStringList lines;
        while (lines.size() < 2 && t.elapsed() < StartMs) {
            while (m_process.canReadLine())
                lines << QString::fromUtf8(m_process.readLine()).trimmed();
            if (lines.size() >= 2)
                break;
            if (!m_process.waitForReadyRead(200) && m_process.state() == QProcess::NotRunning)
                return false;
        }
        if (lines.size() < 2 || !lines[1].startsWith(QLatin1String("tcp 127.0.0.1:")))
            return false;
        m_device = lines[0];
        m_host = lines[1].mid(4);
        return true;
    }
    QString host() const { return m_host; }
    // The pseudo-terminal of the same base's serial side.
    QString device() const { return m_device; }

    // What it wrote on stderr so far (its trace, with --verbose).
    QString log()
    {
        m_log += QString::fromUtf8(m_process.readAllStandardError());
        return m_log;
    }

    // Waits until the trace holds `text` at or after position `from`.
    bool waitForLog(const QString &text, int from = 0, int timeoutMs = StartMs)
    {
        QElapsedTimer t;
        t.start();
        while (log().indexOf(text, from) < 0) {
            if (t.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(100);
        }
        return true;
    }

    // True when it ended cleanly.
    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
        m_process.terminate();
        if (!m_process.waitForFinished(StartMs)) {
            m_process.kill();
            m_process.waitForFinished(StartMs);
            return false;
        }
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
    QString m_host;
    QString m_log;
    QString m_device;
};

struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// dorvik-cli with `args` (in `env` when given); a crash or hang leaves code -1.
inline Run Cli(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment())
{
    QProcess p;
    p.setProgram(Bin("dorvik-cli"));
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.setArguments(args);
    p.start();
    Run r;
    if (!p.waitForFinished(CommandMs) || p.exitStatus() != QProcess::NormalExit) {
        p.kill();
        p.waitForFinished(StartMs);
        return r;
    }
    r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace SimProgram
