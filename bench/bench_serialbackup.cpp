// A full database backup with dorvik-cli over a pseudo-terminal, against
// dorvik-basesim pacing its bytes at the line rate (--pace), beside the
// time the bytes of that backup alone need on the wire. The backup is
// checked against the simulator's database byte for byte; a failed or
// different backup makes the benchmark fail (exit 1).
//
//   bench_serialbackup [--low-speed]   (programs from this program's folder)
//
// The span measured is the action itself: from "Status: Connecting" (the
// unlock goes out) to "Status: Download done" (the base locked again), as
// the program prints them on stderr. The whole run of the program (start,
// port open, first ping, exit) is shown beside it.

#include "IntelHex.h"
#include "SampleDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace {

constexpr int BlockSize = 128;
constexpr int Blocks = 0x20000 / BlockSize;
constexpr int ReadRequest = 11;   // framed read request
constexpr int ReadAnswer = 139;   // framed answer: 7 header bytes, 128 data, length and CRC
constexpr int CommandFrame = 7;   // a command and its acknowledgement are 7 bytes each
constexpr int BitsPerByte = 10;   // start, 8 data, stop
constexpr int LowBaud = 9600;
constexpr int HighBaud = 57600;
// The program reads the port on a 50 ms timer and sends the next request
// when it has handled an answer, so no block takes less than one tick.
constexpr int PollMs = 50;

// Bytes at 9600 within the span: the unlock sequence (9) and its challenge
// (33), the answer (2) and the verdict frame (28), command 5 and command 7
// with their acknowledgements, and the final 0xF0.
constexpr int LowBytes = 9 + 33 + 2 + 28 + 2 * CommandFrame + 2 * CommandFrame + CommandFrame;
// Bytes at 57600: every block's request and answer, command 6 and its ack.
constexpr int HighBytes = Blocks * (ReadRequest + ReadAnswer) + 2 * CommandFrame;

double WireMs(int bytes, int baud)
{
    return double(bytes) * BitsPerByte * 1000.0 / baud;
}

int Fail(const QString &text)
{
    std::fprintf(stdout, "   FAILED: %s\n", qPrintable(text));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool lowSpeed = app.arguments().contains(QStringLiteral("--low-speed"));
    const QDir bin(QCoreApplication::applicationDirPath());
    QTemporaryDir dir;
    if (!dir.isValid())
        return Fail(QStringLiteral("no temporary folder"));
    const QString link = dir.filePath(QStringLiteral("com1"));
    const QString backup = dir.filePath(QStringLiteral("backup.hex"));

    QProcess sim;
    sim.start(bin.filePath(QStringLiteral("dorvik-basesim")), {QStringLiteral("--link"), link, QStringLiteral("--pace")});
    QElapsedTimer wait;
    wait.start();
    while (!sim.canReadLine() && wait.elapsed() < 20000)
        sim.waitForReadyRead(200);
    if (!sim.canReadLine())
        return Fail(QStringLiteral("dorvik-basesim did not start"));
    const QString pty = QString::fromUtf8(sim.readLine()).trimmed();

    QStringList args{QStringLiteral("backup"), backup, QStringLiteral("--device"), link};
    if (lowSpeed)
        args << QStringLiteral("--low-speed");
    QProcess cli;
    cli.setReadChannel(QProcess::StandardError);
    QElapsedTimer clock;
    clock.start();
    cli.start(bin.filePath(QStringLiteral("dorvik-cli")), args);
    qint64 connecting = -1;
    qint64 done = -1;
    QByteArray errText;
    while (cli.state() != QProcess::NotRunning || cli.canReadLine()) {
        if (!cli.canReadLine())
            cli.waitForReadyRead(50);
        while (cli.canReadLine()) {
            const QByteArray line = cli.readLine();
            errText += line;
            if (connecting < 0 && line.startsWith("Status: Connecting"))
                connecting = clock.elapsed();
            if (line.startsWith("Status: Download done"))
                done = clock.elapsed();
        }
        if (clock.elapsed() > 900000)
            break;
    }
    cli.waitForFinished(10000);
    const qint64 total = clock.elapsed();
    errText += cli.readAll();
    sim.terminate();
    sim.waitForFinished(10000);

    if (cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0)
        return Fail(QStringLiteral("dorvik-cli backup ended with %1:\n%2").arg(cli.exitCode()).arg(QString::fromUtf8(errText)));
    auto image = std::make_unique<ImageBytes>();
    image->fill(AppConst::Erased);
    int32_t length = 0;
    QFile f(backup);
    if (!f.open(QIODevice::ReadOnly) || !IntelHex::Read(f, *image, length).ok || length != 0x20000)
        return Fail(QStringLiteral("the backup file does not read back"));
    const QByteArray sample = basesim::SampleDatabase::Build();
    if (QByteArray(reinterpret_cast<const char *>(image->data()), int(image->size())) != sample)
        return Fail(QStringLiteral("the backup differs from the simulator's database"));
    if (connecting < 0 || done < connecting)
        return Fail(QStringLiteral("the status lines of the action were not seen"));

    const int transferBaud = lowSpeed ? LowBaud : HighBaud;
    const double lowMs = WireMs(LowBytes, LowBaud);
    const double highMs = WireMs(HighBytes, transferBaud);
    const double wireMs = lowMs + highMs;
    const double actionMs = double(done - connecting);
    std::printf("   dorvik-cli backup over %s (dorvik-basesim --pace, %d baud transfer), %d blocks of %d bytes\n",
                qPrintable(pty), transferBaud, Blocks, BlockSize);
    std::printf("   bytes on the wire: %d at 9600 (unlock, handshake, lock) + %d at %d (%d x (%d + %d) + command 6)\n",
                LowBytes, HighBytes, transferBaud, Blocks, ReadRequest, ReadAnswer);
    std::printf("   wire time alone:   %9.1f ms  (%.1f ms at 9600 + %.1f ms at %d)\n", wireMs, lowMs, highMs,
                transferBaud);
    std::printf("   measured action:   %9.1f ms  (unlock to base locked again)   ratio %.2f\n", actionMs,
                actionMs / wireMs);
    std::printf("   whole program run: %9.1f ms  (start, port open, first ping, action, exit)\n", double(total));
    std::printf("   per block:         %9.2f ms measured, %.2f ms on the wire\n", actionMs / Blocks,
                WireMs(ReadRequest + ReadAnswer, transferBaud));
    std::printf("   port-poll floor:   %9.1f ms  (%d blocks x one %d ms poll tick)\n", double(Blocks) * PollMs, Blocks,
                PollMs);
    std::printf("   backup identical to the simulator's database: yes\n");
    return 0;
}
