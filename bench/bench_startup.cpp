// SPDX-License-Identifier: GPL-3.0-or-later
// Dorvik's start-up to its first painted window beside a bare Qt Widgets
// window (bench_barewindow) started the same way: same platform plugin, same
// environment, the time from starting the process to its "shown" line
// (DORVIK_EXIT_WHEN_SHOWN). It runs on an X display when there is one
// (scripts/bench starts a virtual one), where a window is really shown and
// the goal is judged, and on the offscreen platform, which has no display
// server at all: there the bare window is little more than starting a
// process, so every piece of text weighs far more.
// Dorvik starts with a private settings file and no port chosen. The same
// bare window showing one line of text is timed beside them: any window with
// text pays the font set-up on its first paint. So is that window linked to
// every shared library Dorvik loads (bench_barewindow_libs): the difference
// to Dorvik is what Dorvik itself does before its window shows.
//
//   bench_startup          BENCH_RUNS=N launches of each, alternating (default 20)

#include "BenchSupport.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

// Milliseconds from start to the "shown" line; -1 when it never came.
double Launch(const QString &program, const QStringList &args, const QProcessEnvironment &env, QString *error)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    double shownMs = -1;
    while (shownMs < 0 && clock.elapsed() < 30000) {
        if (!p.canReadLine() && !p.waitForReadyRead(5000) && p.state() == QProcess::NotRunning)
            break;
        while (p.canReadLine()) {
            if (p.readLine().trimmed() == "shown") {
                shownMs = double(clock.nsecsElapsed()) / 1e6;
                break;
            }
        }
    }
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    if (shownMs < 0)
        *error = QStringLiteral("%1 never said it was shown: %2")
                     .arg(QFileInfo(program).fileName(), QString::fromUtf8(p.readAllStandardError()));
    return shownMs;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = bench::EnvInt("BENCH_RUNS", 20);
    QTemporaryDir dir;
    if (!dir.isValid())
        return bench::Fail(QStringLiteral("no temporary folder"));

    QStringList platforms;
    const QString asked = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!asked.isEmpty())
        platforms << asked;
    else {
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            platforms << QStringLiteral("xcb");
        platforms << QStringLiteral("offscreen");
    }

    const QString dorvik = bench::Bin(QStringLiteral("Dorvik"));
    const QString bare = bench::Bin(QStringLiteral("bench_barewindow"));
    const QString bareLibs = bench::Bin(QStringLiteral("bench_barewindow_libs"));
    struct Subject {
        const char *title;
        QString program;
        QStringList args;
        QList<double> ms;
    };
    for (const QString &platform : platforms) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        env.insert(QStringLiteral("DORVIK_EXIT_WHEN_SHOWN"), QStringLiteral("1"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("DORVIK_SETTINGS"), dir.filePath(QStringLiteral("Dorvik.conf")));

        Subject subjects[] = {
            {"Dorvik (no port chosen)", dorvik, {}, {}},
            {"bare Qt Widgets window", bare, {}, {}},
            {"bare window with a text line", bare, {QStringLiteral("--text")}, {}},
            {"  and Dorvik's libraries", bareLibs, {QStringLiteral("--text")}, {}},
        };
        QString error;
        // One launch each first, so all find their libraries in the page cache.
        for (Subject &s : subjects) {
            if (Launch(s.program, s.args, env, &error) < 0)
                return bench::Fail(error);
        }
        for (int i = 0; i < runs; ++i) {
            for (Subject &s : subjects) {
                const double ms = Launch(s.program, s.args, env, &error);
                if (ms < 0)
                    return bench::Fail(error);
                s.ms << ms;
            }
        }
        const bool display = platform != QLatin1String("offscreen");
        std::printf("   process start to the first painted window, platform %s%s, median of %d launches each\n",
                    qPrintable(platform), display ? "" : " (no display server)", runs);
        std::printf("   %-30s %9s %9s\n", "", "median", "fastest");
        for (const Subject &s : subjects)
            std::printf("   %-30s %6.1f ms %6.1f ms\n", s.title, bench::Median(s.ms),
                        *std::min_element(s.ms.begin(), s.ms.end()));
        const double d = bench::Median(subjects[0].ms);
        const double ratio = d / bench::Median(subjects[1].ms);
        if (!display && platforms.size() > 1)
            std::printf("   ratio Dorvik / bare window: %.2f   (no display server: for reference; the goal is judged "
                        "on the X display above)\n",
                        ratio);
        else
            std::printf("   ratio Dorvik / bare window: %.2f   goal 1.50x %s\n", ratio, ratio <= 1.5 ? "met" : "MISSED");
        std::printf("   ratio Dorvik / window with text: %.2f\n", d / bench::Median(subjects[2].ms));
        std::printf("   ratio Dorvik / window with text and Dorvik's libraries: %.2f\n",
                    d / bench::Median(subjects[3].ms));
        if (platforms.size() > 1 && &platform != &platforms.last())
            std::printf("\n");
    }
    if (!platforms.contains(QStringLiteral("xcb")) && asked.isEmpty())
        std::printf("   (no X display: start-up on a shown window not measured; scripts/bench uses xvfb-run when it is installed)\n");
    return 0;
}
