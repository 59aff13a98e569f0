// SPDX-License-Identifier: GPL-3.0-or-later
// CPU used by an idle Dorvik in one minute with its timers running: with the
// port open on dorvik-basesim (the 50 ms port poll, the monitor pinging once
// a second) and with no port chosen; a bare Qt Widgets window beside them
// for reference. All three run at the same time, on the offscreen platform
// unless QT_QPA_PLATFORM says otherwise; the CPU time is the process's own
// (user + system) over the minute, after a few seconds to settle.
//
//   bench_idlecpu          BENCH_IDLE_SECONDS=N to measure N seconds (default 60)

#include "BenchSupport.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

namespace {

// CPU time and pings are counted only after this pause, so start-up work and opening the port do
// not count towards the idle figures.
constexpr int SettleMs = 5000;
// The goal is a percentage of one core: 0.5 % of a 60 s window is 300 ms of CPU time.
constexpr double GoalPercent = 0.5;

// Writes a Dorvik settings file. With a device path, COM1 is mapped to it and chosen as the port;
// with an empty path, CommPort=0 leaves no port chosen. It returns true only if every byte was
// written.
bool WriteSettings(const QString &path, const QString &device)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray text = "[Properties]\nCommHighSpeed=True\nUseComPort=True\n";
    if (device.isEmpty())
        text += "CommPort=0\n";
    else
        text += "CommPort=1\n\n[Ports]\nCOM1=" + device.toUtf8() + "\n";
    return f.write(text) == text.size();
}

// A Subject is one measured process. goal says whether its result is checked against GoalPercent,
// and the two CPU times stay at -1 until they are read, or when they cannot be read.
struct Subject {
    QString title;
    QString program;
    QString settings; // empty: not Dorvik
    bool goal = false;
    std::unique_ptr<QProcess> process;
    double cpuStart = -1;
    double cpuEnd = -1;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = bench::EnvInt("BENCH_IDLE_SECONDS", 60);
    QTemporaryDir dir;
    if (!dir.isValid())
        return bench::Fail(QStringLiteral("no temporary folder"));

    const QString link = dir.filePath(QStringLiteral("com1"));
    bench::Sim sim;
    QString error;
    // With --verbose the simulator writes each ping it hears to its standard error, and the pings
    // lambda counts those lines.
    if (!sim.start(link, {QStringLiteral("--verbose")}, &error))
        return bench::Fail(error);

    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    // The offscreen platform is only a default; if the caller has already set a platform, it is
    // kept.
    if (!base.contains(QStringLiteral("QT_QPA_PLATFORM")))
        base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // This moves the standard configuration location into the temporary folder, so the runs use a
    // fresh configuration.
    base.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));

    Subject subjects[3];
    subjects[0] = {QStringLiteral("Dorvik, port open, pinging"), bench::Bin(QStringLiteral("Dorvik")),
                   dir.filePath(QStringLiteral("open.conf")), true, nullptr};
    subjects[1] = {QStringLiteral("Dorvik, no port chosen"), bench::Bin(QStringLiteral("Dorvik")),
                   dir.filePath(QStringLiteral("none.conf")), true, nullptr};
    subjects[2] = {QStringLiteral("bare Qt Widgets window"), bench::Bin(QStringLiteral("bench_barewindow")),
                   QString(), false, nullptr};
    // The first subject gets the simulator's link as COM1, and the second gets no port.
    if (!WriteSettings(subjects[0].settings, link) || !WriteSettings(subjects[1].settings, QString()))
        return bench::Fail(QStringLiteral("cannot write the settings files"));

    for (Subject &s : subjects) {
        QProcessEnvironment env = base;
        if (!s.settings.isEmpty())
            env.insert(QStringLiteral("DORVIK_SETTINGS"), s.settings);
        s.process = std::make_unique<QProcess>();
        s.process->setProcessEnvironment(env);
        s.process->setProcessChannelMode(QProcess::MergedChannels);
        // Nothing reads the children's output, so both of their channels go to the null device.
        s.process->setStandardOutputFile(QProcess::nullDevice());
        s.process->start(s.program, {});
        if (!s.process->waitForStarted(10000))
            return bench::Fail(QStringLiteral("%1 did not start").arg(s.program));
    }

    // The simulator's log only grows, so the number of pings in the measured window is the count
    // after it minus the count before it.
    auto pings = [&sim] { return int(sim.log().count(QStringLiteral("ping\n"))); };
    QThread::msleep(SettleMs);
    const int pingsBefore = pings();
    for (Subject &s : subjects)
        s.cpuStart = bench::CpuMs(s.process->processId());
    QElapsedTimer clock;
    clock.start();
    // The cast widens the value before the multiplication, so a large BENCH_IDLE_SECONDS does not
    // overflow int.
    QThread::msleep(static_cast<unsigned long>(seconds) * 1000);
    const double elapsedMs = double(clock.elapsed());
    for (Subject &s : subjects)
        s.cpuEnd = bench::CpuMs(s.process->processId());
    const int pingsDuring = pings() - pingsBefore;

    int status = 0;
    std::printf("   %d s idle after %d s to settle, platform %s; the simulated base heard %d pings meanwhile\n",
                seconds, SettleMs / 1000, qPrintable(base.value(QStringLiteral("QT_QPA_PLATFORM"))), pingsDuring);
    std::printf("   %-30s %10s %12s\n", "", "CPU ms", "of one core");
    for (Subject &s : subjects) {
        const bool running = s.process->state() == QProcess::Running;
        // A process that has ended, or whose /proc entry could not be read, is reported as failed
        // and not measured.
        if (!running || s.cpuStart < 0 || s.cpuEnd < 0) {
            bench::Fail(QStringLiteral("%1: the process ended or its CPU time could not be read").arg(s.title));
            status = 1;
            continue;
        }
        const double used = s.cpuEnd - s.cpuStart;
        // This gives the share of one core. For example, 150 ms of CPU time over 60000 ms comes to
        // 0.25 %, which meets the 0.5 % goal.
        const double percent = used * 100.0 / elapsedMs;
        std::printf("   %-30s %10.0f %11.3f %%", qPrintable(s.title), used, percent);
        if (s.goal)
            std::printf("   goal < %.1f %% %s", GoalPercent, percent < GoalPercent ? "met" : "MISSED");
        std::printf("\n");
        s.process->terminate();
    }
    // Each child gets 5 s to end after the terminate request, and is then killed.
    for (Subject &s : subjects) {
        if (!s.process->waitForFinished(5000)) {
            s.process->kill();
            s.process->waitForFinished(5000);
        }
    }
    // The monitor pings about once a second, so fewer than half the expected pings fails the run;
    // over 60 s, anything under 30 fails.
    if (pingsDuring < seconds / 2) {
        bench::Fail(QStringLiteral("the monitor did not ping the simulated base (%1 pings)").arg(pingsDuring));
        status = 1;
    }
    return status;
}
