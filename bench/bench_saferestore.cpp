// SPDX-License-Identifier: GPL-3.0-or-later
// A full 128 KiB restore by dorvik-cli with its safety backup and read-back
// beside the same restore with both left out (the writes alone), over a
// pseudo-terminal at 57600 baud (dorvik-basesim --pace) and through the
// network module on 127.0.0.1. The goal: at most 3.2 times the writes
// alone (three passes over the line). Every run is checked: the base's
// database afterwards against the file, and after a safe restore the
// safety backup in the library against what the base held before; a
// failed or wrong run makes the benchmark fail (exit 1).
//
//   bench_saferestore [--only serial|network]   (programs from this program's folder)
//
// The span measured is the action itself: from its first status line
// ("Status: Connecting" on the serial line, the first phase's status on
// the network) to "Status: Restore done", as dorvik-cli prints them.

#include "BenchSupport.h"
#include "IntelHex.h"
#include "SampleDatabase.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <memory>

namespace {

constexpr double Goal = 3.2;

struct Run {
    double actionMs = 0;
};

QByteArray RestoreImage()
{
    QByteArray image = basesim::SampleDatabase::Build();
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(uint8_t(image[i]) ^ uint8_t(0x3C + (i >> 6)));
    return image;
}

QByteArray ReadHex(const QString &path)
{
    auto image = std::make_unique<ImageBytes>();
    int32_t length = 0;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !IntelHex::Read(f, *image, length).ok)
        return {};
    return QByteArray(reinterpret_cast<const char *>(image->data()), int(image->size()));
}

// Starts dorvik-basesim; `where` becomes the --device or --host value.
bool StartSim(QProcess &sim, bool serial, const QString &link, const QString &dump, QString *where, QString *error)
{
    QStringList args{QStringLiteral("--dump-db"), dump};
    if (serial)
        args << QStringLiteral("--link") << link << QStringLiteral("--pace") << QStringLiteral("--response-delay")
             << QStringLiteral("1");
    else
        args << QStringLiteral("--tcp-port") << QStringLiteral("0");
    sim.start(bench::Bin(QStringLiteral("dorvik-basesim")), args);
    QStringList lines;
    QElapsedTimer wait;
    wait.start();
    while (lines.size() < (serial ? 1 : 2) && wait.elapsed() < 20000) {
        if (!sim.canReadLine() && !sim.waitForReadyRead(200) && sim.state() == QProcess::NotRunning)
            break;
        while (sim.canReadLine())
            lines << QString::fromUtf8(sim.readLine()).trimmed();
    }
    if (lines.size() < (serial ? 1 : 2)) {
        *error = QStringLiteral("dorvik-basesim did not start: %1").arg(QString::fromUtf8(sim.readAllStandardError()));
        return false;
    }
    *where = serial ? link : lines[1].section(QLatin1Char(' '), 1);
    return true;
}

bool RunRestore(bool serial, bool safe, Run &out, QString *error)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("com1"));
    const QString file = dir.filePath(QStringLiteral("restore.hex"));
    const QString dump = dir.filePath(QStringLiteral("after.bin"));
    const QString data = dir.filePath(QStringLiteral("data"));
    const QByteArray image = RestoreImage();
    {
        auto bytes = std::make_unique<ImageBytes>();
        std::copy(image.begin(), image.end(), reinterpret_cast<char *>(bytes->data()));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(IntelHex::EncodeImage(*bytes, 0x20000)) <= 0) {
            *error = QStringLiteral("cannot write %1").arg(file);
            return false;
        }
    }
    QProcess sim;
    QString where;
    if (!StartSim(sim, serial, link, dump, &where, error))
        return false;

    QStringList args{QStringLiteral("restore"), file, serial ? QStringLiteral("--device") : QStringLiteral("--host"),
                     where};
    if (!safe)
        args << QStringLiteral("--no-safety-backup") << QStringLiteral("--no-verify");
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    cli.setProcessEnvironment(env);
    cli.setReadChannel(QProcess::StandardError);
    QElapsedTimer clock;
    clock.start();
    cli.start(bench::Bin(QStringLiteral("dorvik-cli")), args);
    qint64 first = -1;
    qint64 done = -1;
    QByteArray errText;
    while (cli.state() != QProcess::NotRunning || cli.canReadLine()) {
        if (!cli.canReadLine())
            cli.waitForReadyRead(20);
        while (cli.canReadLine()) {
            const QByteArray whole = cli.readLine();
            errText += whole;
            const QByteArray line = bench::CliText(whole);
            if (first < 0 && line.startsWith("Status: ") && !line.startsWith("Status: Idle"))
                first = clock.elapsed();
            if (line.startsWith("Status: Restore done"))
                done = clock.elapsed();
        }
        if (clock.elapsed() > 900000)
            break;
    }
    cli.waitForFinished(10000);
    errText += cli.readAll();
    sim.terminate();
    sim.waitForFinished(10000);

    if (cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0 || first < 0 || done < first) {
        *error = QStringLiteral("dorvik-cli restore ended with %1:\n%2").arg(cli.exitCode()).arg(QString::fromUtf8(errText));
        return false;
    }
    QFile after(dump);
    if (!after.open(QIODevice::ReadOnly) || after.readAll() != image) {
        *error = QStringLiteral("the base's database after the restore differs from the file");
        return false;
    }
    if (safe) {
        const QStringList kept = QDir(data + QStringLiteral("/Dorvik/backups"))
                                     .entryList({QStringLiteral("*-before-restore.hex")}, QDir::Files);
        if (kept.size() != 1
            || ReadHex(data + QStringLiteral("/Dorvik/backups/") + kept[0]) != basesim::SampleDatabase::Build()) {
            *error = QStringLiteral("the safety backup in the library is not what the base held");
            return false;
        }
    }
    out.actionMs = double(done - first);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const qsizetype only = arguments.indexOf(QStringLiteral("--only"));
    const QString onlyKey = only >= 0 && only + 1 < arguments.size() ? arguments[only + 1] : QString();

    std::printf("   dorvik-cli restore of a full 128 KiB file; serial: pseudo-terminal at 57600 baud, paced,\n"
                "   --response-delay 1; network: the module on 127.0.0.1. Goal: safety backup + writes +\n"
                "   read-back at most %.1fx the writes alone\n\n",
                Goal);
    std::printf("   %-8s %14s %18s %7s %6s\n", "link", "writes ms", "with both ms", "ratio", "goal");
    std::fflush(stdout);
    int status = 0;
    for (bool serial : {true, false}) {
        const char *name = serial ? "serial" : "network";
        if (!onlyKey.isEmpty() && onlyKey != QLatin1String(name))
            continue;
        Run plain, safe;
        QString error;
        if (!RunRestore(serial, false, plain, &error) || !RunRestore(serial, true, safe, &error)) {
            bench::Fail(QStringLiteral("%1: %2").arg(QLatin1String(name), error));
            status = 1;
            continue;
        }
        const double ratio = safe.actionMs / plain.actionMs;
        std::printf("   %-8s %14.1f %18.1f %7.3f %5.1fx %s\n", name, plain.actionMs, safe.actionMs, ratio, Goal,
                    ratio <= Goal ? "met" : "MISSED");
        std::fflush(stdout);
    }
    std::printf("   every restore checked byte for byte, and every safety backup: %s\n", status == 0 ? "yes" : "NO");
    return status;
}
