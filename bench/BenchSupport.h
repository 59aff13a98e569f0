// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers shared by the benchmark programs: the programs next to this
// one, the simulated base as a child process, medians and CPU time.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace bench {

inline QString Bin(const QString &name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

inline int Fail(const QString &text)
{
    std::fprintf(stdout, "   FAILED: %s\n", qPrintable(text));
    std::fflush(stdout);
    return 1;
}

inline double Median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A line of dorvik-cli's stderr without the "dorvik-cli COMMAND: " that
// every one of its messages begins with.
inline QByteArray CliText(const QByteArray &line)
{
    if (!line.startsWith("dorvik-cli "))
        return line;
    const qsizetype colon = line.indexOf(": ");
    return colon < 0 ? line : line.mid(colon + 2);
}

inline int EnvInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

// CPU time (user + system) a running process has used so far, in ms; -1 when
// it cannot be read.
inline double CpuMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    // The command name is in parentheses and may hold spaces.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // From the state field (3rd in the file) on: utime is the 14th and
    // stime the 15th field of the file.
    if (fields.size() < 13)
        return -1;
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    return ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

// dorvik-basesim on a pseudo-terminal reachable through `link`.
class Sim {
public:
    Sim() = default;
    ~Sim() { stop(); }

    bool start(const QString &link, const QStringList &extra, QString *error)
    {
        m_process.start(Bin(QStringLiteral("dorvik-basesim")), QStringList{QStringLiteral("--link"), link} + extra);
        QElapsedTimer wait;
        wait.start();
        while (!m_process.canReadLine() && wait.elapsed() < 20000) {
            if (!m_process.waitForReadyRead(200) && m_process.state() == QProcess::NotRunning)
                break;
        }
        if (!m_process.canReadLine()) {
            *error = QStringLiteral("dorvik-basesim did not start: %1")
                         .arg(QString::fromUtf8(m_process.readAllStandardError()));
            return false;
        }
        m_pty = QString::fromUtf8(m_process.readLine()).trimmed();
        return true;
    }
    QString pty() const { return m_pty; }
    // What --verbose has written so far.
    QString log()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        m_log += QString::fromUtf8(m_process.readAllStandardError());
        return m_log;
    }
    // Ends it (SIGTERM, so it writes its dumps); true when it ended cleanly.
    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
            return false;
        }
        log();
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
    QString m_pty;
    QString m_log;
};

} // namespace bench
