// Dorvik's start-up to its first painted window beside a bare Qt Widgets
// window (bench_barewindow) started the same way: same platform plugin
// (offscreen unless QT_QPA_PLATFORM says otherwise), same environment, the
// time from starting the process to its "shown" line (DORVIK_EXIT_WHEN_SHOWN).
// Dorvik starts with a private settings file and no port chosen.
//
//   bench_startup          BENCH_RUNS=N launches of each, alternating (default 20)

#include "BenchSupport.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

// Milliseconds from start to the "shown" line; -1 when it never came.
double Launch(const QString &program, const QProcessEnvironment &env, QString *error)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    p.start(program, {});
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

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DORVIK_EXIT_WHEN_SHOWN"), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("DORVIK_SETTINGS"), dir.filePath(QStringLiteral("Dorvik.conf")));

    const QString dorvik = bench::Bin(QStringLiteral("Dorvik"));
    const QString bare = bench::Bin(QStringLiteral("bench_barewindow"));
    QString error;
    // One launch each first, so both find their libraries in the page cache.
    if (Launch(dorvik, env, &error) < 0 || Launch(bare, env, &error) < 0)
        return bench::Fail(error);
    QList<double> dorvikMs;
    QList<double> bareMs;
    for (int i = 0; i < runs; ++i) {
        const double d = Launch(dorvik, env, &error);
        const double b = Launch(bare, env, &error);
        if (d < 0 || b < 0)
            return bench::Fail(error);
        dorvikMs << d;
        bareMs << b;
    }
    const double d = bench::Median(dorvikMs);
    const double b = bench::Median(bareMs);
    const double ratio = d / b;
    std::printf("   process start to the first painted window, platform %s, median of %d launches each\n",
                qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"))), runs);
    std::printf("   %-28s %9s %9s\n", "", "median", "fastest");
    std::printf("   %-28s %6.1f ms %6.1f ms\n", "Dorvik (no port chosen)", d,
                *std::min_element(dorvikMs.begin(), dorvikMs.end()));
    std::printf("   %-28s %6.1f ms %6.1f ms\n", "bare Qt Widgets window", b,
                *std::min_element(bareMs.begin(), bareMs.end()));
    std::printf("   ratio Dorvik / bare window: %.2f   goal 1.50x %s\n", ratio, ratio <= 1.5 ? "met" : "MISSED");
    return 0;
}
