// SPDX-License-Identifier: GPL-3.0-or-later
// Writing and reading back a full 128 KiB image as an Intel HEX backup with
// Dorvik's writer and reader, beside srec_cat converting the same image in
// both directions. Prints medians and the Dorvik/srec_cat ratio.
//
//   bench_intelhex [RUNS]   (default 20, or env BENCH_RUNS)

#include "ConsoleHost.h"
#include "HexFiles.h"
#include "IntelHex.h"
#include "Settings.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// median and best are in milliseconds, and ok stays true only if every run of the work succeeded.
struct Timing {
    double median = 0; // milliseconds
    double best = 0;
    bool ok = true;
};

// work() is called before the && test, so every run still executes after a failure. With an even
// count, the median is the upper middle value: for 20 runs it is ms[10]. runs must be at least 1,
// or ms[0] would not exist; main ensures this.
Timing Measure(int runs, const std::function<bool()> &work)
{
    std::vector<double> ms;
    Timing t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        t.ok = work() && t.ok;
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    t.median = ms[ms.size() / 2];
    t.best = ms.front();
    return t;
}

// Success needs a normal exit with code 0 within 60 s. If the program fails to start,
// waitForFinished returns false, so that also counts as a failure.
bool RunTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A file that cannot be opened reads as empty, so any comparison with the image then fails.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The median is shown 8 wide with two decimals, so 3.5 becomes "    3.50 ms".
QString Ms(const Timing &t)
{
    return QStringLiteral("%1 ms").arg(t.median, 8, 'f', 2);
}

// A ratio above 1 means Dorvik was slower. A tool median of 0, which is the default when srec_cat
// was not run, gives "n/a".
QString Ratio(const Timing &dorvik, const Timing &tool)
{
    if (tool.median <= 0)
        return QStringLiteral("n/a");
    return QStringLiteral("%1").arg(dorvik.median / tool.median, 0, 'f', 2);
}

void Line(const QString &text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A command-line count overrides BENCH_RUNS. An unset variable reads as 0, and anything that
    // is not a positive number falls back to 20.
    int runs = qEnvironmentVariableIntValue("BENCH_RUNS");
    if (argc > 1)
        runs = QString::fromLocal8Bit(argv[1]).toInt();
    if (runs <= 0)
        runs = 20;

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_intelhex: no temporary folder\n");
        return 1;
    }
    Settings settings(dir.filePath(QStringLiteral("settings.conf")));
    ConsoleHost host;
    host.showStatus = false;

    // Pseudo-random content: every line differs and no byte pattern helps
    // either side.
    auto state = std::make_unique<AppState>();
    // This is a 32-bit xorshift generator with shifts 13, 17 and 5, and its low byte fills each
    // image byte. The seed must not be zero, because a zero state would stay zero.
    uint32_t x = 0x2545F491u;
    for (uint8_t &b : state->image) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    // A separate copy of the image is kept, because LoadHexFile overwrites state->image and every
    // later check compares against this copy.
    const auto original = std::make_unique<ImageBytes>(state->image);
    state->imageLength = AppConst::ImageSize;
    HexFiles files(*state, host, settings);

    const QString ourHex = dir.filePath(QStringLiteral("dorvik.hex"));
    const QString binFile = dir.filePath(QStringLiteral("image.bin"));
    const QString toolHex = dir.filePath(QStringLiteral("srec.hex"));
    const QString toolBin = dir.filePath(QStringLiteral("srec.bin"));
    {
        // srec_cat's write test needs the same image as a raw binary file; if it cannot be
        // written, the benchmark quits with status 1.
        QFile f(binFile);
        if (!f.open(QIODevice::WriteOnly) ||
            f.write(reinterpret_cast<const char *>(original->data()), qint64(original->size())) != qint64(original->size()))
            return 1;
    }

    // Dorvik: backup file out, restore file in, through the program's own path.
    const Timing dorvikWrite = Measure(runs, [&] {
        // The length is set before every run, so each write exports the full image.
        state->imageLength = AppConst::ImageSize;
        return files.WriteDatabaseFile(ourHex);
    });
    const Timing dorvikRead = Measure(runs, [&] { return files.LoadHexFile(ourHex); });
    // Only the result of the last read is checked here.
    const bool dorvikRoundTrip = state->image == *original && state->imageLength == AppConst::ImageSize;

    // The codec alone, without the file system.
    QByteArray text;
    // The last encoded text is kept in text, and the decode measurement below parses it, so
    // encoding must be measured first.
    const Timing encode = Measure(runs, [&] {
        text = IntelHex::EncodeImage(*original, AppConst::ImageSize);
        return !text.isEmpty();
    });
    auto decoded = std::make_unique<ImageBytes>();
    const Timing decode = Measure(runs, [&] {
        // A new buffer on each run makes every decode start at position 0.
        QBuffer buffer(&text);
        buffer.open(QIODevice::ReadOnly);
        int32_t length = 0;
        // Only ok decides success; the length that is read back is ignored.
        return IntelHex::Read(buffer, *decoded, length).ok;
    });

    // srec_cat is optional. Without it, the srec_cat timings stay at their defaults (median 0, ok
    // true) and only Dorvik's numbers are printed.
    const QString srecCat = QStandardPaths::findExecutable(QStringLiteral("srec_cat"));
    Timing toolWrite, toolRead, toolStart;
    bool toolAgrees = false;
    bool weReadTool = false;
    if (!srecCat.isEmpty()) {
        // Timing a bare -version call shows how much of each srec_cat figure is process start-up.
        toolStart = Measure(runs, [&] { return RunTool(srecCat, {QStringLiteral("-version")}); });
        toolWrite = Measure(runs, [&] {
            return RunTool(srecCat, {binFile, QStringLiteral("-binary"), QStringLiteral("-o"), toolHex,
                                     QStringLiteral("-intel")});
        });
        toolRead = Measure(runs, [&] {
            // srec_cat reads Dorvik's own file, which checks Dorvik's output against an
            // independent reader.
            return RunTool(srecCat, {ourHex, QStringLiteral("-intel"), QStringLiteral("-o"), toolBin,
                                     QStringLiteral("-binary")});
        });
        toolAgrees = ReadFile(toolBin) ==
                     QByteArray(reinterpret_cast<const char *>(original->data()), qsizetype(original->size()));
        // This read overwrites state->image, which is why dorvikRoundTrip was worked out earlier.
        weReadTool = files.LoadHexFile(toolHex) && state->image == *original;
    }

    Line(QStringLiteral("Intel HEX, full image of %1 bytes (%2 lines in Dorvik's file), median of %3 runs")
             .arg(AppConst::ImageSize)
             .arg(ReadFile(ourHex).count('\n'))
             .arg(runs));
    // A negative width left-aligns the text in a 28-character column.
    Line(QStringLiteral("  %1 %2 %3  %4").arg(QString(), -28).arg(QStringLiteral("Dorvik"), 11)
             .arg(QStringLiteral("srec_cat"), 11).arg(QStringLiteral("ratio Dorvik/srec_cat")));
    if (srecCat.isEmpty()) {
        Line(QStringLiteral("  %1 %2").arg(QStringLiteral("image -> HEX file"), -28).arg(Ms(dorvikWrite)));
        Line(QStringLiteral("  %1 %2").arg(QStringLiteral("HEX file -> image"), -28).arg(Ms(dorvikRead)));
        Line(QStringLiteral("  srec_cat not found (Debian package srecord): no comparison"));
    } else {
        Line(QStringLiteral("  %1 %2 %3  %4").arg(QStringLiteral("image -> HEX file"), -28).arg(Ms(dorvikWrite))
                 .arg(Ms(toolWrite)).arg(Ratio(dorvikWrite, toolWrite)));
        Line(QStringLiteral("  %1 %2 %3  %4").arg(QStringLiteral("HEX file -> image"), -28).arg(Ms(dorvikRead))
                 .arg(Ms(toolRead)).arg(Ratio(dorvikRead, toolRead)));
        Line(QStringLiteral("  %1 %2 %3").arg(QStringLiteral("srec_cat start-up (-version)"), -28).arg(QString(), 11)
                 .arg(Ms(toolStart)));
    }
    Line(QStringLiteral("  %1 %2 encode, %3 decode").arg(QStringLiteral("Dorvik codec in memory"), -28)
             .arg(Ms(encode).trimmed(), Ms(decode).trimmed()));
    Line(QStringLiteral("  Dorvik file path includes the save file and rename; srec_cat includes process start-up."));
    Line(QStringLiteral("  results: Dorvik round trip %1").arg(dorvikRoundTrip ? "identical" : "DIFFERS"));
    if (!srecCat.isEmpty())
        Line(QStringLiteral("           srec_cat's binary of Dorvik's file %1; Dorvik reading srec_cat's file %2")
                 .arg(toolAgrees ? "identical" : "DIFFERS", weReadTool ? "identical" : "DIFFERS"));
    // The exit status is 0 only if every Dorvik timing succeeded and the round trip matched. When
    // srec_cat was found, its runs and both cross-checks must also have succeeded.
    const bool allOk = dorvikWrite.ok && dorvikRead.ok && dorvikRoundTrip &&
                       (srecCat.isEmpty() || (toolWrite.ok && toolRead.ok && toolAgrees && weReadTool));
    return allOk ? 0 : 1;
}
