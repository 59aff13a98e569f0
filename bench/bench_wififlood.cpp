// SPDX-License-Identifier: GPL-3.0-or-later
// Peak memory of `dorvik-cli load engines` while the network module floods
// it with keep-alives during a handler's wait: the module (bench_floodpeer,
// a process of its own on 127.0.0.1, so the flood never counts against the
// program measured) answers the first engine request with a failure and
// sends 48 MB of keep-alives while the program sits in the retry pause.
// The same load without the flood is measured beside it. The goal: the
// flooded load's peak RSS at most 40 MB. A load that fails, or lists an
// engine that is not the module's, makes the benchmark fail (exit 1).
//
//   bench_wififlood            (programs from this program's folder)
//   BENCH_FLOOD_MB=N           the flood's size (default 48)
//
// The peak is the kernel's own count for the one child (wait4), not a
// sample taken now and then.

#include "BenchSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

constexpr double GoalMb = 40.0;
constexpr int DefaultFloodMb = 48;
constexpr int Engines = 100;
constexpr int StartMs = 20000;

struct Load {
    bool ran = false;
    int exitCode = -1;
    double peakMb = 0;
    double seconds = 0;
    QString problem;
};

// The name the flood peer gives engine `n` (ten letters from 'A' + n on).
QString PeerName(int n)
{
    QString s;
    for (int i = 0; i < 10; ++i)
        s += QChar('A' + (n + i) % 26);
    return s;
}

QString CheckEngines(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (doc.isNull())
        return QStringLiteral("the JSON listing does not parse (%1)").arg(error.errorString());
    const QJsonArray engines = doc.object().value(QStringLiteral("engines")).toArray();
    int checked = 0;
    for (const QJsonValue &v : engines) {
        const QJsonObject e = v.toObject();
        const int n = e.value(QStringLiteral("number")).toInt(-1);
        if (n < 0 || n >= Engines)
            continue;
        const QJsonValue field = e.value(QStringLiteral("name"));
        const QString name = field.isObject() ? field.toObject().value(QStringLiteral("text")).toString()
                                              : field.toString();
        if (!name.startsWith(PeerName(n)))
            return QStringLiteral("engine %1 reads '%2', the module sent '%3'").arg(n).arg(name, PeerName(n));
        ++checked;
    }
    if (checked != Engines)
        return QStringLiteral("%1 of %2 engines listed").arg(checked).arg(Engines);
    return QString();
}

// Starts the flood peer; its port, or 0.
quint16 StartPeer(QProcess &peer, int floodMb)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FLOOD_MB"), QString::number(floodMb));
    peer.setProcessEnvironment(env);
    peer.start(bench::Bin(QStringLiteral("bench_floodpeer")), {});
    if (!peer.waitForStarted(StartMs) || !peer.waitForReadyRead(StartMs))
        return 0;
    const QByteArray line = peer.readLine().trimmed();
    return line.startsWith("port ") ? quint16(line.mid(5).toUInt()) : 0;
}

// dorvik-cli as a child of its own, so that wait4 gives its peak alone.
Load RunCli(const QStringList &args, const QString &outFile, const QString &errFile)
{
    Load r;
    std::vector<QByteArray> storage;
    storage.push_back(bench::Bin(QStringLiteral("dorvik-cli")).toLocal8Bit());
    for (const QString &a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    const QByteArray out = outFile.toLocal8Bit(), err = errFile.toLocal8Bit();
    posix_spawn_file_actions_addopen(&files, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
        r.problem = QStringLiteral("dorvik-cli did not start (%1)").arg(QString::fromLocal8Bit(strerror(spawned)));
        return r;
    }
    int status = 0;
    rusage usage{};
    pid_t got = 0;
    do {
        got = ::wait4(pid, &status, 0, &usage);
    } while (got < 0 && errno == EINTR);
    r.seconds = double(clock.nsecsElapsed()) / 1e9;
    if (got != pid) {
        r.problem = QStringLiteral("dorvik-cli could not be waited for");
        return r;
    }
    r.ran = true;
    r.peakMb = double(usage.ru_maxrss) / 1024.0; // KiB on Linux
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

Load FloodedLoad(const QTemporaryDir &dir, int floodMb)
{
    QProcess peer;
    const quint16 port = StartPeer(peer, floodMb);
    if (port == 0) {
        Load r;
        r.problem = QStringLiteral("bench_floodpeer did not start");
        peer.kill();
        peer.waitForFinished(5000);
        return r;
    }
    const QString out = dir.filePath(QStringLiteral("load.json"));
    const QString err = dir.filePath(QStringLiteral("load.err"));
    Load r = RunCli({QStringLiteral("load"), QStringLiteral("engines"), QStringLiteral("--json"),
                     QStringLiteral("--all-records"), QStringLiteral("--host"),
                     QStringLiteral("127.0.0.1:%1").arg(port)},
                    out, err);
    // The peer ends when the program has closed the connection.
    if (!peer.waitForFinished(10000)) {
        peer.kill();
        peer.waitForFinished(5000);
    }
    if (!r.problem.isEmpty())
        return r;
    QFile errText(err), outText(out);
    errText.open(QIODevice::ReadOnly);
    outText.open(QIODevice::ReadOnly);
    if (r.exitCode != 0) {
        r.problem = QStringLiteral("dorvik-cli load engines ended with %1:\n%2")
                        .arg(r.exitCode)
                        .arg(QString::fromUtf8(errText.readAll()).trimmed());
        return r;
    }
    r.problem = CheckEngines(outText.readAll());
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int floodMb = bench::EnvInt("BENCH_FLOOD_MB", DefaultFloodMb);
    QTemporaryDir dir;
    if (!dir.isValid())
        return bench::Fail(QStringLiteral("no temporary folder"));
    // Whatever the program keeps of its own goes into the folder above.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_STATE_HOME", dir.filePath(QStringLiteral("state")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("XDG_DATA_HOME"))
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());

    const Load quiet = FloodedLoad(dir, 0);
    if (!quiet.problem.isEmpty())
        return bench::Fail(QStringLiteral("without a flood: ") + quiet.problem);
    const Load flooded = FloodedLoad(dir, floodMb);
    if (!flooded.problem.isEmpty())
        return bench::Fail(QStringLiteral("under the flood: ") + flooded.problem);

    std::printf("   dorvik-cli load engines --host 127.0.0.1 (bench_floodpeer: first answer a failure, then %d MB of "
                "keep-alives during the retry pause)\n",
                floodMb);
    std::printf("   %-26s %12s %10s\n", "", "peak RSS MB", "seconds");
    std::printf("   %-26s %12.1f %10.2f\n", "without a flood", quiet.peakMb, quiet.seconds);
    std::printf("   %-26s %12.1f %10.2f   goal <= %.0f MB %s\n", qPrintable(QStringLiteral("%1 MB flood").arg(floodMb)),
                flooded.peakMb, flooded.seconds, GoalMb, flooded.peakMb <= GoalMb ? "met" : "MISSED");
    std::printf("   the %d engines listed after both loads are the module's: yes\n", Engines);
    return 0;
}
