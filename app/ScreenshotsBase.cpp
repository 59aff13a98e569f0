// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenshotsBase.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

ScreenshotsBase::~ScreenshotsBase()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // SIGTERM lets the base remove its terminal cleanly; one that hangs is
    // not allowed to outlive the run.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString ScreenshotsBase::ProgramPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("dorvik-basesim"));
}

bool ScreenshotsBase::Start(int boundMs)
{
    const QString program = ProgramPath();
    if (!QFileInfo(program).isExecutable()) {
        m_error = QStringLiteral("%1 is missing: the pictures need the simulated base beside the program").arg(program);
        return false;
    }
    // Its log stays out of the run's own output.
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(program, {});
    if (!m_process.waitForStarted(boundMs)) {
        m_error = QStringLiteral("%1 did not start: %2").arg(program, m_process.errorString());
        return false;
    }
    // Its first line is the terminal's path, written once the base is ready.
    QDeadlineTimer deadline(boundMs);
    while (!m_process.canReadLine() && !deadline.hasExpired()) {
        if (!m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))
            && m_process.state() == QProcess::NotRunning)
            break;
    }
    if (!m_process.canReadLine()) {
        m_error = QStringLiteral("%1 did not name its terminal").arg(program);
        return false;
    }
    m_device = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    if (!m_device.startsWith(QLatin1Char('/')) || !QFileInfo::exists(m_device)) {
        m_error = QStringLiteral("%1 named no terminal (\"%2\")").arg(program, m_device);
        return false;
    }
    return true;
}
