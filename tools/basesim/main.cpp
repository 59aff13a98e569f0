// SPDX-License-Identifier: GPL-3.0-or-later
// dorvik-basesim: the simulated Corvane base on a pseudo-terminal and, with
// --tcp-port, its Wi-Fi module on 127.0.0.1.

#include "BaseModel.h"
#include "HexImage.h"
#include "NetModule.h"
#include "PtyServer.h"
#include "QuirkOptions.h"
#include "QtClock.h"
#include "TcpServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <memory>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Self-pipe for signals: the handler writes to end 1 and a notifier on end 0 quits the event loop;
// both stay -1 until the socketpair call in main.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    // The handler does nothing but write one byte, and the result is ignored.
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// A name ending in .bin (any case) gets the raw image; any other gets Intel HEX. An existing file
// is truncated, and a short write is an error.
bool Dump(const QString &path, const QByteArray &image, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    const bool binary = path.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive);
    const QByteArray content = binary ? image : basesim::HexImage::Write(image);
    if (file.write(content) != content.size()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

void Fail(const QString &text)
{
    fprintf(stderr, "dorvik-basesim: %s\n", qPrintable(text));
}

// NAME or NAME:N for the network module's fault switches.
bool SetNetFault(basesim::NetFaults &faults, const QString &spec)
{
    // The name is the text before the first colon; a count is present only if there is a colon,
    // and without one n is -1.
    const QString name = spec.section(QLatin1Char(':'), 0, 0);
    const bool counted = spec.contains(QLatin1Char(':'));
    bool ok = true;
    // Everything after the first colon must parse as a number: "silent:" and "silent:2:3" fail
    // here.
    const int n = counted ? spec.section(QLatin1Char(':'), 1).toInt(&ok) : -1;
    if (!ok || (counted && n < 0))
        return false;
    if (name == QLatin1String("cut")) {
        // Plain "cut" stores 0, closing at the first request; "cut:3" serves three requests first.
        faults.cutAfter = counted ? n : 0;
        return true;
    }
    int *counter = name == QLatin1String("silent")          ? &faults.silent
                   : name == QLatin1String("fail-status")   ? &faults.failStatus
                   : name == QLatin1String("bad-checksum")  ? &faults.badChecksum
                   : name == QLatin1String("lost-df")       ? &faults.lostEnd
                                                            : nullptr;
    // An uncounted name stores -1, which means every answer.
    if (counter) {
        *counter = n; // -1 = every answer
        return true;
    }
    bool *flag = name == QLatin1String("split")          ? &faults.splitFrames
                 : name == QLatin1String("join")         ? &faults.joinFrames
                 : name == QLatin1String("stray-escape") ? &faults.strayEscape
                 : name == QLatin1String("stray-digit")  ? &faults.strayDigit
                 : name == QLatin1String("mute")         ? &faults.mute
                                                         : nullptr;
    // Flag faults take no count, so "split:1" is refused; names known in neither list also end
    // here and are refused.
    if (!flag || counted)
        return false;
    *flag = true;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dorvik-basesim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated Corvane base on a pseudo-terminal. Prints the terminal's device path as\n"
        "the first line on standard output, then serves the base until SIGTERM or SIGINT.\n"
        "Dumps end in .bin for raw binary; any other name gets Intel HEX (16-byte lines).\n"
        "The line rate is read from the terminal settings the program sets on its end;\n"
        "bytes sent at a rate the base is not talking are not understood, and answers are\n"
        "heard as noise by a program at the wrong rate (--ignore-line-rate turns this off).\n"
        "Faults: bad-crc, silent, short-responses, refuse-flow-control, malformed-challenge,\n"
        "write-nack, no-module.\n"
        "With --tcp-port the same base is also reached through its Wi-Fi module on\n"
        "127.0.0.1 (PDI frames as hex text); the second line on standard output is then\n"
        "'tcp 127.0.0.1:PORT'. One client at a time: a new connection replaces the old.\n"
        "Network faults (--net-fault, NAME for every answer or NAME:N for the next N):\n"
        "  silent, fail-status, bad-checksum, lost-df; cut:N (serve N requests, then close\n"
        "  the connection at the next one; plain 'cut' closes it at the first);\n"
        "  split, join, stray-escape, stray-digit, mute (no count)."));
    parser.addHelpOption();
    const QCommandLineOption linkOpt(QStringLiteral("link"),
        QStringLiteral("Create a symbolic link <path> to the terminal (removed at exit)."), QStringLiteral("path"));
    const QCommandLineOption dbOpt(QStringLiteral("db"),
        QStringLiteral("Start from this Intel HEX database instead of the built-in sample."), QStringLiteral("file"));
    const QCommandLineOption moduleOpt(QStringLiteral("module"),
        QStringLiteral("Plug in a memory module holding this Intel HEX image (default: erased)."), QStringLiteral("file"));
    const QCommandLineOption dumpDbOpt(QStringLiteral("dump-db"),
        QStringLiteral("At exit write the database memory (NVM) to <file>."), QStringLiteral("file"));
    const QCommandLineOption dumpRamOpt(QStringLiteral("dump-ram"),
        QStringLiteral("At exit write the working memory (RAM, base addresses) to <file>."), QStringLiteral("file"));
    const QCommandLineOption dumpModuleOpt(QStringLiteral("dump-module"),
        QStringLiteral("At exit write the memory module to <file>."), QStringLiteral("file"));
    const QCommandLineOption faultOpt(QStringLiteral("fault"),
        QStringLiteral("Switch a fault on (repeatable): see the list above."), QStringLiteral("name"));
    const QCommandLineOption unsolicitedOpt(QStringLiteral("unsolicited"),
        QStringLiteral("While unlocked and idle, send an unsolicited frame every <ms>."), QStringLiteral("ms"));
    const QCommandLineOption paceOpt(QStringLiteral("pace"),
        QStringLiteral("Carry bytes at the line's rate (10 bits per byte) both ways instead of at once."));
    const QCommandLineOption delayOpt(QStringLiteral("response-delay"),
        QStringLiteral("Processing time before each answer, in ms (default 20)."), QStringLiteral("ms"), QStringLiteral("20"));
    const QCommandLineOption relockOpt(QStringLiteral("idle-relock"),
        QStringLiteral("Unlocked but unused for <ms>: lock and return to 9600 baud (default 60000, 0 = never)."),
        QStringLiteral("ms"), QStringLiteral("60000"));
    const QCommandLineOption seedOpt(QStringLiteral("seed"),
        QStringLiteral("Seed for the unlock challenges (default: random)."), QStringLiteral("n"));
    const QCommandLineOption ignoreRateOpt(QStringLiteral("ignore-line-rate"),
        QStringLiteral("Do not read the terminal's speed: assume the program talks at the base's rate."));
    const QCommandLineOption verboseOpt(QStringLiteral("verbose"),
        QStringLiteral("Trace what the base does on standard error."));
    const QCommandLineOption tcpPortOpt(QStringLiteral("tcp-port"),
        QStringLiteral("Also serve the Wi-Fi module on 127.0.0.1:<port> (0 = any free port)."), QStringLiteral("port"));
    const QCommandLineOption netFaultOpt(QStringLiteral("net-fault"),
        QStringLiteral("Switch a network module fault on (repeatable): see the list above."), QStringLiteral("name[:n]"));
    const QCommandLineOption netDelayOpt(QStringLiteral("net-response-delay"),
        QStringLiteral("The module's processing time before each answer, in ms (default 1)."), QStringLiteral("ms"),
        QStringLiteral("1"));
    const QCommandLineOption keepAliveOpt(QStringLiteral("net-keep-alive"),
        QStringLiteral("The module's keep-alive interval in ms (default 1000, 0 = none)."), QStringLiteral("ms"),
        QStringLiteral("1000"));
    const QCommandLineOption noPingAnswerOpt(QStringLiteral("no-ping-answer"),
        QStringLiteral("The module does not answer the program's keep-alive ping."));
    parser.addOptions({linkOpt, dbOpt, moduleOpt, dumpDbOpt, dumpRamOpt, dumpModuleOpt, faultOpt, unsolicitedOpt,
                       paceOpt, delayOpt, relockOpt, seedOpt, ignoreRateOpt, verboseOpt, tcpPortOpt, netFaultOpt,
                       netDelayOpt, keepAliveOpt, noPingAnswerOpt});
    // A base that loses one write without saying so.
    const QCommandLineOption dropWriteOpt(QStringLiteral("drop-write"),
        QStringLiteral("Acknowledge the next database write (either link) that covers <address> but do not "
                       "store it (decimal or 0x hex)."),
        QStringLiteral("address"));
    parser.addOption(dropWriteOpt);
    // The quirk options join the parser here and are read after parsing, by apply.
    const basesim::QuirkOptions quirkOptions;
    parser.addOptions(quirkOptions.options());
    // Qt's help names the program by the path it was started with (a build
    // folder, say); the help and the manual page name it as it is installed.
    const QStringList arguments = app.arguments();
    // Help is handled before process() so its text can be rewritten; the check looks for an exact
    // "--help" or "-h" among the arguments.
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        QString text = parser.helpText();
        // The first argument is the path the program was started by, as Qt's usage line shows it.
        text.replace(QStringLiteral("Usage: ") + arguments.constFirst(), QStringLiteral("Usage: dorvik-basesim"));
        std::fputs(qPrintable(text), stdout);
        return 0;
    }
    // process() handles the rest and ends the program on an unknown option.
    parser.process(app);

    QtClock clock;
    basesim::BaseModel model(clock);

    // --db replaces the built-in sample; a database that cannot be loaded ends with status 2.
    if (parser.isSet(dbOpt)) {
        QString error;
        if (!model.loadHexDatabase(parser.value(dbOpt), &error)) {
            Fail(error);
            return 2;
        }
    } else {
        model.loadSample();
    }
    // The module file must be readable and valid Intel HEX, or the program ends with status 2.
    if (parser.isSet(moduleOpt)) {
        QFile file(parser.value(moduleOpt));
        QByteArray image;
        QString error;
        if (!file.open(QIODevice::ReadOnly)) {
            Fail(QStringLiteral("cannot open %1: %2").arg(file.fileName(), file.errorString()));
            return 2;
        }
        if (!basesim::HexImage::Read(file.readAll(), &image, &error)) {
            Fail(error);
            return 2;
        }
        model.setModuleMemory(image);
    }

    // A reference into the model, so every switch set below changes the model's own faults.
    basesim::Faults &faults = model.faults();
    // --fault may be repeated; a name not in this list ends the program with status 2.
    for (const QString &name : parser.values(faultOpt)) {
        if (name == QLatin1String("bad-crc"))
            faults.badCrc = true;
        else if (name == QLatin1String("silent"))
            faults.silent = true;
        else if (name == QLatin1String("short-responses"))
            faults.shortResponses = true;
        else if (name == QLatin1String("refuse-flow-control"))
            faults.refuseFlowControl = true;
        else if (name == QLatin1String("malformed-challenge"))
            faults.malformedChallenge = true;
        else if (name == QLatin1String("write-nack"))
            faults.writeNack = true;
        else if (name == QLatin1String("no-module"))
            faults.noModule = true;
        else {
            Fail(QStringLiteral("unknown fault '%1'").arg(name));
            return 2;
        }
    }
    {
        QString error;
        if (!quirkOptions.apply(parser, model.quirks(), &error)) {
            Fail(error);
            return 2;
        }
    }
    // Shared by the number checks below; each conversion overwrites it.
    bool ok = true;
    if (parser.isSet(dropWriteOpt)) {
        bool isNumber = false;
        // Base 0 follows the C convention: 0x prefix for hex, a leading 0 for octal, decimal
        // otherwise.
        const int at = parser.value(dropWriteOpt).toInt(&isNumber, 0);
        if (!isNumber || at < 0 || at >= basesim::BaseModel::NvmSize) {
            Fail(QStringLiteral("--drop-write needs an address from 0 to 0x1FFFF"));
            return 2;
        }
        faults.dropWriteAt = at;
    }
    if (parser.isSet(unsolicitedOpt)) {
        // 0 passes this check; only a negative count or non-number is refused.
        faults.unsolicitedEveryMs = parser.value(unsolicitedOpt).toInt(&ok);
        if (!ok || faults.unsolicitedEveryMs < 0) {
            Fail(QStringLiteral("--unsolicited needs a number of milliseconds"));
            return 2;
        }
    }
    // The option has a default of 20, so a value is always there; 0 and below are refused.
    const int delay = parser.value(delayOpt).toInt(&ok);
    if (!ok || delay < 1) {
        Fail(QStringLiteral("--response-delay needs a number of milliseconds (at least 1)"));
        return 2;
    }
    model.setResponseDelayMs(delay);
    // 0 is allowed and, by the option's help, means never relock.
    const int relock = parser.value(relockOpt).toInt(&ok);
    if (!ok || relock < 0) {
        Fail(QStringLiteral("--idle-relock needs a number of milliseconds"));
        return 2;
    }
    model.setIdleRelockMs(relock);
    // Without --seed the model keeps its own seeding, which by the help is random.
    if (parser.isSet(seedOpt)) {
        const uint seed = parser.value(seedOpt).toUInt(&ok);
        if (!ok) {
            Fail(QStringLiteral("--seed needs a number"));
            return 2;
        }
        model.setSeed(seed);
    }
    model.setPacing(parser.isSet(paceOpt));
    if (parser.isSet(verboseOpt))
        model.log = [](const QString &text) { fprintf(stderr, "basesim: %s\n", qPrintable(text)); };

    // The network module shares the clock and model and is set up even without --tcp-port, so a
    // bad --net-fault or network delay fails the run either way.
    basesim::NetModule module(clock, model);
    for (const QString &spec : parser.values(netFaultOpt)) {
        if (!SetNetFault(module.faults(), spec)) {
            Fail(QStringLiteral("unknown network fault '%1'").arg(spec));
            return 2;
        }
    }
    // Defaults to 1 ms; like the base delay it must be at least 1.
    const int netDelay = parser.value(netDelayOpt).toInt(&ok);
    if (!ok || netDelay < 1) {
        Fail(QStringLiteral("--net-response-delay needs a number of milliseconds (at least 1)"));
        return 2;
    }
    module.setResponseDelayMs(netDelay);
    module.setAnswerPings(!parser.isSet(noPingAnswerOpt));
    // Defaults to 1000 ms; 0 is allowed for no keep-alive.
    const int keepAlive = parser.value(keepAliveOpt).toInt(&ok);
    if (!ok || keepAlive < 0) {
        Fail(QStringLiteral("--net-keep-alive needs a number of milliseconds (0 = none)"));
        return 2;
    }
    module.setKeepAliveMs(keepAlive);
    if (parser.isSet(verboseOpt))
        module.log = [](const QString &text) { fprintf(stderr, "basesim net: %s\n", qPrintable(text)); };
    std::unique_ptr<basesim::TcpServer> tcp;
    if (parser.isSet(tcpPortOpt)) {
        // Ports above 65535 are refused before the cast to quint16; 0 asks for any free port,
        // shown later by port().
        const uint port = parser.value(tcpPortOpt).toUInt(&ok);
        if (!ok || port > 65535) {
            Fail(QStringLiteral("--tcp-port needs a port number (0 = any free port)"));
            return 2;
        }
        // Built only after the module is fully configured; its constructor takes over the module's
        // transmit and hangUp.
        tcp = std::make_unique<basesim::TcpServer>(module);
        QString error;
        if (!tcp->listen(quint16(port), &error)) {
            Fail(error);
            // Failing to listen is a run-time failure (status 1), not a usage error (status 2).
            return 1;
        }
    }

    // The terminal is opened only after every option has been checked.
    basesim::PtyServer server(model);
    server.setIgnoreLineRate(parser.isSet(ignoreRateOpt));
    QString error;
    if (!server.open(&error)) {
        Fail(error);
        return 1;
    }

    QString linkPath;
    if (parser.isSet(linkOpt)) {
        linkPath = parser.value(linkOpt);
        const QFileInfo info(linkPath);
        // Only a symbolic link is ever replaced; one left by an earlier run is removed even if it
        // dangles, since isSymLink holds for it.
        if (info.exists() && !info.isSymLink()) {
            Fail(QStringLiteral("%1 exists and is not a symbolic link; not replacing it").arg(linkPath));
            return 2;
        }
        if (info.isSymLink())
            QFile::remove(linkPath);
        if (!QFile::link(server.slavePath(), linkPath)) {
            Fail(QStringLiteral("cannot create the link %1").arg(linkPath));
            return 2;
        }
    }

    // The pair is made before the handlers are installed, so a signal never writes to a descriptor
    // of -1.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        Fail(QStringLiteral("socketpair failed"));
        return 1;
    }
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    // Reads the byte in the event loop, outside the signal handler, and ends exec().
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // With SIGPIPE ignored, writing to a closed peer gives an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    // The device path is always the first output line and the tcp line the second; the flush lets
    // a parent reading through a pipe see both at once.
    printf("%s\n", qPrintable(server.slavePath()));
    if (tcp)
        printf("tcp 127.0.0.1:%u\n", unsigned(tcp->port()));
    fflush(stdout);

    app.exec();
    // Closes any TCP client and detaches the server from the module before the dumps are taken.
    tcp.reset();

    int status = 0;
    if (!linkPath.isEmpty())
        QFile::remove(linkPath);
    // Each dump option is paired with the image it writes, all read after the event loop has
    // ended.
    const struct {
        const QCommandLineOption &option;
        QByteArray image;
    } dumps[] = {{dumpDbOpt, model.database()}, {dumpRamOpt, model.workingMemory()},
                 {dumpModuleOpt, model.moduleMemory()}};
    for (const auto &dump : dumps) {
        // A failed dump sets status 1 but the remaining dumps are still written.
        if (parser.isSet(dump.option) && !Dump(parser.value(dump.option), dump.image, &error)) {
            Fail(error);
            status = 1;
        }
    }
    return status;
}
