// SPDX-License-Identifier: GPL-3.0-or-later
// A full database backup by dorvik-cli through the network module of
// dorvik-basesim on 127.0.0.1, beside the simulator's own turnaround for
// the same 2048 read requests made by a bare client that does nothing but
// send each request and wait for its answer. The difference, per request,
// is the program's own share (the goal: under 1 ms). Each backup is checked
// against the simulator's database byte for byte; a failed or different
// backup makes the benchmark fail (exit 1).
//
//   bench_networkbackup        (programs from this program's folder)
//   BENCH_RUNS=N               backups and bare runs each (default 3)
//
// The backup's span is the operation itself, from "Status: Reading
// database" (the first request goes out) to "Status: Download done" (the
// file is written), as dorvik-cli prints them on stderr.

#include "BenchSupport.h"
#include "IntelHex.h"
#include "PdiFrame.h"
#include "SampleDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int Blocks = 0x20000 / 64;
constexpr int StartMs = 20000;

int Fail(const QString &text)
{
    std::fprintf(stdout, "   FAILED: %s\n", qPrintable(text));
    return 1;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The simulator's turnaround: every block read by a client with no work of
// its own between answer and next request. Milliseconds, or -1.
double BareBackup(const QString &host, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(StartMs))
        return -1;
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    HexTextDecoder hex;
    PdiReceiver rx;
    bool answered = false;
    rx.onPacket = [&answered](const QByteArray &body) {
        if (uint8_t(body[0]) == 0x26)
            answered = true;
    };
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < Blocks; ++i) {
        const uint32_t a = uint32_t(i) * 64;
        QByteArray body(11, '\0');
        body[0] = 0x26;
        body[2] = 0x02;
        body[4] = 7;
        for (int k = 0; k < 4; ++k)
            body[5 + k] = char((a >> (8 * k)) & 0xFF);
        body[9] = 2;
        body[10] = 64;
        socket.write(PdiFrame::ToHexText(PdiFrame::Encode(body)));
        socket.flush();
        answered = false;
        while (!answered) {
            if (!socket.waitForReadyRead(StartMs))
                return -1;
            for (char b : hex.Decode(socket.readAll()))
                rx.ProcessReceiveByte_PDI(uint8_t(b));
        }
    }
    return double(t.nsecsElapsed()) / 1e6;
}

struct CliRun {
    double spanMs = -1;
    double totalMs = -1;
    QString problem;
};

CliRun CliBackup(const QString &cli, const QString &host, const QString &file)
{
    CliRun r;
    QFile::remove(file);
    QProcess p;
    p.setReadChannel(QProcess::StandardError);
    QElapsedTimer clock;
    clock.start();
    p.start(cli, {QStringLiteral("backup"), file, QStringLiteral("--host"), host});
    qint64 first = -1, done = -1;
    QByteArray err;
    while (p.state() != QProcess::NotRunning || p.canReadLine()) {
        if (!p.canReadLine())
            p.waitForReadyRead(5);
        while (p.canReadLine()) {
            const QByteArray whole = p.readLine();
            err += whole;
            const QByteArray line = bench::CliText(whole);
            if (first < 0 && line.startsWith("Status: Reading database"))
                first = clock.nsecsElapsed();
            if (line.startsWith("Status: Download done"))
                done = clock.nsecsElapsed();
        }
        if (clock.elapsed() > 600000)
            break;
    }
    p.waitForFinished(10000);
    r.totalMs = double(clock.nsecsElapsed()) / 1e6;
    err += p.readAll();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        r.problem = QStringLiteral("dorvik-cli backup ended with %1:\n%2").arg(p.exitCode()).arg(QString::fromUtf8(err));
        return r;
    }
    if (first < 0 || done < first) {
        r.problem = QStringLiteral("the status lines of the operation were not seen");
        return r;
    }
    r.spanMs = double(done - first) / 1e6;
    auto image = std::make_unique<ImageBytes>();
    image->fill(AppConst::Erased);
    int32_t length = 0;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || !IntelHex::Read(f, *image, length).ok || length != 0x20000)
        r.problem = QStringLiteral("the backup file does not read back");
    else if (QByteArray(reinterpret_cast<const char *>(image->data()), int(image->size()))
             != basesim::SampleDatabase::Build())
        r.problem = QStringLiteral("the backup differs from the simulator's database");
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QDir bin(QCoreApplication::applicationDirPath());
    const int runs = std::max(1, qEnvironmentVariableIntValue("BENCH_RUNS") > 0
                                     ? std::min(qEnvironmentVariableIntValue("BENCH_RUNS"), 20)
                                     : 3);
    QTemporaryDir dir;
    if (!dir.isValid())
        return Fail(QStringLiteral("no temporary folder"));

    QProcess sim;
    sim.start(bin.filePath(QStringLiteral("dorvik-basesim")),
              {QStringLiteral("--tcp-port"), QStringLiteral("0"), QStringLiteral("--net-response-delay"),
               QStringLiteral("1")});
    QStringList lines;
    QElapsedTimer wait;
    wait.start();
    while (lines.size() < 2 && wait.elapsed() < StartMs) {
        sim.waitForReadyRead(200);
        while (sim.canReadLine())
            lines << QString::fromUtf8(sim.readLine()).trimmed();
    }
    if (lines.size() < 2 || !lines[1].startsWith(QLatin1String("tcp 127.0.0.1:")))
        return Fail(QStringLiteral("dorvik-basesim did not start its network module"));
    const QString host = lines[1].mid(4);
    const quint16 port = quint16(host.section(QLatin1Char(':'), 1).toUInt());

    std::vector<double> bare, spans, totals;
    for (int i = 0; i < runs; ++i) {
        const double b = BareBackup(QStringLiteral("127.0.0.1"), port);
        if (b < 0) {
            sim.terminate();
            sim.waitForFinished(10000);
            return Fail(QStringLiteral("the bare client got no answer"));
        }
        bare.push_back(b);
        const CliRun r = CliBackup(bin.filePath(QStringLiteral("dorvik-cli")), host, dir.filePath(QStringLiteral("b.hex")));
        if (!r.problem.isEmpty()) {
            sim.terminate();
            sim.waitForFinished(10000);
            return Fail(r.problem);
        }
        spans.push_back(r.spanMs);
        totals.push_back(r.totalMs);
    }
    sim.terminate();
    sim.waitForFinished(10000);

    const double bareMs = Median(bare);
    const double spanMs = Median(spans);
    std::printf("   dorvik-cli backup --host %s (dorvik-basesim, module processing 1 ms), %d reads of 64 bytes, "
                "median of %d\n",
                qPrintable(host), Blocks, runs);
    std::printf("   simulator's turnaround: %9.1f ms  (bare client)   %.3f ms per request\n", bareMs, bareMs / Blocks);
    std::printf("   dorvik-cli operation:   %9.1f ms  (first request to file written)   %.3f ms per request\n", spanMs,
                spanMs / Blocks);
    std::printf("   program's own share:    %9.1f ms  %.3f ms per request (goal: under 1 ms)\n", spanMs - bareMs,
                (spanMs - bareMs) / Blocks);
    std::printf("   whole program run:      %9.1f ms  (start, connect, operation, exit)\n", Median(totals));
    std::printf("   backups identical to the simulator's database: yes\n");
    return 0;
}
