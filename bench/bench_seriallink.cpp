// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-database transfers with dorvik-cli over a pseudo-terminal against
// dorvik-basesim, beside the time their bytes need on the wire: a backup at
// 57600 baud, the same backup at 9600 (low speed) and a restore at 57600.
//
// The simulated base carries bytes at the line rate both ways (--pace) and
// answers after its least processing delay (--response-delay 1), so the
// budget of an action is the wire time of its bytes plus that delay for
// every request the program waits on. Every transfer is checked byte for
// byte (the backup file against the base's database, the base's database
// after the restore against the file); a failed or wrong transfer makes the
// benchmark fail (exit 1).
//
//   bench_seriallink [--only backup|low|restore]   (programs from this program's folder)
//
// The span measured is the action itself: from "Status: Connecting" (the
// unlock goes out) to the final status (the base locked again), as the
// program prints them on stderr.

#include "BenchSupport.h"
#include "IntelHex.h"
#include "SampleDatabase.h"

#include <QTemporaryDir>
#include <memory>

namespace {

constexpr int BlockSize = 128;
constexpr int Blocks = 0x20000 / BlockSize;
constexpr int BlockRequest[2] = {11, 139}; // read, write: request bytes
constexpr int BlockAnswer[2] = {139, 11};  // read, write: answer bytes
constexpr int CommandFrame = 7;            // a command and its acknowledgement are 7 bytes each
constexpr int BitsPerByte = 10;            // start, 8 data, stop
constexpr int LowBaud = 9600;
constexpr int HighBaud = 57600;
constexpr int AnswerDelayMs = 1;           // dorvik-basesim --response-delay 1
// Unlock sequence (9) and challenge (33), answer (2) and verdict (28).
constexpr int UnlockBytes = 9 + 33 + 2 + 28;

double WireMs(double bytes, int baud)
{
    return bytes * BitsPerByte * 1000.0 / baud;
}

struct Transfer {
    const char *key;
    const char *title;
    bool restore;
    bool lowSpeed;
    double goal;
};

const Transfer Transfers[] = {
    {"backup", "backup", false, false, 1.10},
    {"low", "backup (low speed)", false, true, 1.05},
    {"restore", "restore", true, false, 1.10},
};

struct Outcome {
    double wireMs = 0;
    int requests = 0;
    double actionMs = 0;
    double runMs = 0;
    int transferBaud = 0;
    QString pty;
};

// A full image that differs from the simulator's database in every block.
QByteArray RestoreImage()
{
    QByteArray image = basesim::SampleDatabase::Build();
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(uint8_t(image[i]) ^ uint8_t(0x5A + (i >> 7)));
    return image;
}

bool Run(const Transfer &t, Outcome &out, QString *error)
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString link = dir.filePath(QStringLiteral("com1"));
    const QString file = dir.filePath(t.restore ? QStringLiteral("restore.hex") : QStringLiteral("backup.hex"));
    const QString dump = dir.filePath(QStringLiteral("after.bin"));
    const QByteArray restoreImage = t.restore ? RestoreImage() : QByteArray();
    if (t.restore) {
        auto image = std::make_unique<ImageBytes>();
        std::copy(restoreImage.begin(), restoreImage.end(), reinterpret_cast<char *>(image->data()));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(IntelHex::EncodeImage(*image, 0x20000)) <= 0) {
            *error = QStringLiteral("cannot write %1").arg(file);
            return false;
        }
    }

    bench::Sim sim;
    QStringList simArgs{QStringLiteral("--pace"), QStringLiteral("--response-delay"), QString::number(AnswerDelayMs)};
    if (t.restore)
        simArgs << QStringLiteral("--dump-db") << dump;
    if (!sim.start(link, simArgs, error))
        return false;
    out.pty = sim.pty();

    QStringList args{t.restore ? QStringLiteral("restore") : QStringLiteral("backup"), file,
                     QStringLiteral("--device"), link};
    if (t.lowSpeed)
        args << QStringLiteral("--low-speed");
    // The restore's writes alone: bench_saferestore times the steps around them.
    if (t.restore)
        args << QStringLiteral("--no-safety-backup") << QStringLiteral("--no-verify");
    const QByteArray doneLine = t.restore ? "Status: Restore done" : "Status: Download done";
    QProcess cli;
    cli.setReadChannel(QProcess::StandardError);
    QElapsedTimer clock;
    clock.start();
    cli.start(bench::Bin(QStringLiteral("dorvik-cli")), args);
    qint64 connecting = -1;
    qint64 done = -1;
    QByteArray errText;
    while (cli.state() != QProcess::NotRunning || cli.canReadLine()) {
        if (!cli.canReadLine())
            cli.waitForReadyRead(20);
        while (cli.canReadLine()) {
            const QByteArray whole = cli.readLine();
            errText += whole;
            const QByteArray line = bench::CliText(whole);
            if (connecting < 0 && line.startsWith("Status: Connecting"))
                connecting = clock.elapsed();
            if (line.startsWith(doneLine))
                done = clock.elapsed();
        }
        if (clock.elapsed() > 900000)
            break;
    }
    cli.waitForFinished(10000);
    out.runMs = double(clock.elapsed());
    errText += cli.readAll();
    const bool simClean = sim.stop();

    if (cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
        *error = QStringLiteral("dorvik-cli %1 ended with %2:\n%3")
                     .arg(args.first())
                     .arg(cli.exitCode())
                     .arg(QString::fromUtf8(errText));
        return false;
    }
    if (connecting < 0 || done < connecting) {
        *error = QStringLiteral("the status lines of the action were not seen:\n%1").arg(QString::fromUtf8(errText));
        return false;
    }
    if (t.restore) {
        QFile f(dump);
        if (!simClean || !f.open(QIODevice::ReadOnly) || f.readAll() != restoreImage) {
            *error = QStringLiteral("the base's database after the restore differs from the file");
            return false;
        }
    } else {
        auto image = std::make_unique<ImageBytes>();
        image->fill(AppConst::Erased);
        int32_t length = 0;
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly) || !IntelHex::Read(f, *image, length).ok || length != 0x20000) {
            *error = QStringLiteral("the backup file does not read back");
            return false;
        }
        if (QByteArray(reinterpret_cast<const char *>(image->data()), int(image->size()))
            != basesim::SampleDatabase::Build()) {
            *error = QStringLiteral("the backup differs from the simulator's database");
            return false;
        }
    }

    // Bytes and answered requests within the span. At 57600 the unlock,
    // command 5 and 7 go at 9600 and command 6 at 57600; at low speed there
    // is no command 7 or 6. The closing 0xF0 is sent but not waited on.
    const int kind = t.restore ? 1 : 0;
    const double blockBytes = double(Blocks) * (BlockRequest[kind] + BlockAnswer[kind]);
    if (t.lowSpeed) {
        out.transferBaud = LowBaud;
        out.wireMs = WireMs(UnlockBytes + 2 * CommandFrame + blockBytes + CommandFrame, LowBaud);
        out.requests = 2 + 1 + Blocks;
    } else {
        out.transferBaud = HighBaud;
        out.wireMs = WireMs(UnlockBytes + 4 * CommandFrame + CommandFrame, LowBaud)
                     + WireMs(blockBytes + 2 * CommandFrame, HighBaud);
        out.requests = 2 + 2 + Blocks + 1;
    }
    out.actionMs = double(done - connecting);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const qsizetype only = arguments.indexOf(QStringLiteral("--only"));
    const QString onlyKey = only >= 0 && only + 1 < arguments.size() ? arguments[only + 1] : QString();

    std::printf("   dorvik-cli over a pseudo-terminal, dorvik-basesim --pace --response-delay %d;\n"
                "   %d blocks of %d bytes each way; budget = wire time of the bytes + %d ms per answered request\n",
                AnswerDelayMs, Blocks, BlockSize, AnswerDelayMs);
    std::fflush(stdout);
    struct Row {
        const Transfer *t;
        Outcome o;
    };
    QList<Row> rows;
    int status = 0;
    for (const Transfer &t : Transfers) {
        if (!onlyKey.isEmpty() && onlyKey != QLatin1String(t.key))
            continue;
        Outcome o;
        QString error;
        if (!Run(t, o, &error)) {
            bench::Fail(QStringLiteral("%1: %2").arg(QLatin1String(t.title), error));
            status = 1;
            continue;
        }
        std::printf("   %-19s done over %s: action %.1f ms, whole program run %.1f ms\n", t.title,
                    qPrintable(o.pty), o.actionMs, o.runMs);
        std::fflush(stdout);
        rows.append({&t, o});
    }

    std::printf("\n   %-19s %6s %9s %10s %9s %10s %10s %6s %6s\n", "transfer", "baud", "wire ms", "requests",
                "+delay", "budget ms", "measured", "ratio", "goal");
    for (const Row &r : rows) {
        const double budget = r.o.wireMs + double(r.o.requests) * AnswerDelayMs;
        const double ratio = r.o.actionMs / budget;
        std::printf("   %-19s %6d %9.1f %10d %9.1f %10.1f %10.1f %6.3f %5.2fx %s\n", r.t->title, r.o.transferBaud,
                    r.o.wireMs, r.o.requests, double(r.o.requests) * AnswerDelayMs, budget, r.o.actionMs, ratio,
                    r.t->goal, ratio <= r.t->goal ? "met" : "MISSED");
    }
    std::printf("   per block at 57600: %.2f ms on the wire; at 9600: %.2f ms\n",
                WireMs(BlockRequest[0] + BlockAnswer[0], HighBaud), WireMs(BlockRequest[0] + BlockAnswer[0], LowBaud));
    std::printf("   every transfer checked byte for byte: %s\n", status == 0 ? "yes" : "NO");
    return status;
}
