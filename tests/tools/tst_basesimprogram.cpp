// SPDX-License-Identifier: GPL-3.0-or-later
// End to end: the dorvik-basesim program on a real pseudo-terminal, talked to
// with plain POSIX calls the way a serial program would, and its Wi-Fi module
// on 127.0.0.1, talked to with a plain TCP socket.

#include "Crc16.h"
#include "HexImage.h"
#include "ModuleLine.h"
#include "SampleDatabase.h"
#include "TestEnv.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Only the low byte of each value is kept, so callers can pass crc >> 8 or a length without
// masking it first.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += char(v & 0xFF);
    return out;
}

// The frame is a big-endian length that counts itself and the body, then the body, then a CRC over
// both, high byte first. For example, body 07 00 00 gives 00 05 07 00 00 plus two CRC bytes, seven
// bytes in all.
QByteArray Framed(const QByteArray &body)
{
    const int length = int(body.size()) + 2;
    QByteArray out = Bytes({length >> 8, length & 0xFF}) + body;
    const uint16_t crc = basesim::Crc16(out, length);
    return out + Bytes({crc >> 8, crc & 0xFF});
}

bool SetSpeed(int fd, speed_t speed)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    // cfmakeraw turns off echo, line editing and CR/LF translation so every byte passes unchanged.
    // The same speed is set in both directions and applied at once.
    cfmakeraw(&tio);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

bool WriteAll(int fd, const QByteArray &bytes)
{
    // This is a single write, so a short write or an error (-1) both fail the comparison with the
    // size.
    return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

// Collects `count` bytes, giving up after a generous real-time limit (the
// program answers in tens of milliseconds; the limit only guards a hang).
QByteArray ReadBytes(int fd, int count)
{
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    // The fd is non-blocking, so poll in 100 ms slices does the waiting. The result is short on
    // timeout, which callers catch by checking its size, and it can hold more than count if one
    // read brings extra bytes.
    while (got.size() < count && timer.elapsed() < 10000) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, int(n));
    }
    return got;
}

// The program with its TCP side on a free port; port() after start().
class SimWithModule {
public:
    QProcess process;
    QByteArray ptyLine;
    quint16 port = 0;

    // A program that is still running is terminated and waited for, so an early failed check does
    // not leave it behind.
    ~SimWithModule()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(10000);
        }
    }

    bool start(const QStringList &extra)
    {
        process.start(TestEnv::binDir() + QStringLiteral("/dorvik-basesim"),
                      QStringList{QStringLiteral("--tcp-port"), QStringLiteral("0")} + extra);
        if (!process.waitForStarted(10000))
            return false;
        QByteArray lines;
        QElapsedTimer timer;
        timer.start();
        while (lines.count('\n') < 2 && timer.elapsed() < 10000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            lines += process.readAllStandardOutput();
        }
        const QList<QByteArray> parts = lines.split('\n');
        // Fewer than three pieces after the split means the second line never got its newline.
        if (parts.size() < 3)
            return false;
        ptyLine = parts[0];
        static const QRegularExpression tcp(QStringLiteral("^tcp 127\\.0\\.0\\.1:(\\d+)$"));
        const QRegularExpressionMatch m = tcp.match(QString::fromLatin1(parts[1]));
        if (!m.hasMatch())
            return false;
        port = quint16(m.captured(1).toUInt());
        // A parsed port of 0 counts as failure.
        return port != 0;
    }
};

// A client of the module: collects text and picks out the answers.
class ModuleClient {
public:
    QTcpSocket socket;
    QByteArray text;

    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        return socket.waitForConnected(10000);
    }

    void send(const QByteArray &body)
    {
        // Each body is wrapped by PdiText and flushed at once, since no event loop runs to write
        // it later.
        socket.write(PdiText(body));
        socket.flush();
    }

    // Waits (real time, generous limit against a hang) for the first body
    // other than a keep-alive; empty if none came or the peer closed.
    QByteArray answer()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            // The whole buffer is parsed again on each pass. Once an answer is found the buffer is
            // cleared, so anything else already received with it is dropped.
            const Heard heard = Parse(text);
            for (int i = 0; i < heard.bodies.size(); ++i) {
                if (heard.bodies[i] != KeepAlive()) {
                    text.clear();
                    return heard.bodies[i];
                }
            }
            if (socket.state() != QAbstractSocket::ConnectedState)
                return QByteArray();
            socket.waitForReadyRead(100);
            text += socket.readAll();
        }
        return QByteArray();
    }

    // Text accumulates until it contains `wanted`, the peer closes, or the limit passes. The text
    // is kept so callers can print it or clear it.
    bool waitFor(const QByteArray &wanted)
    {
        QElapsedTimer timer;
        timer.start();
        while (!text.contains(wanted) && timer.elapsed() < 10000 &&
               socket.state() == QAbstractSocket::ConnectedState) {
            socket.waitForReadyRead(100);
            text += socket.readAll();
        }
        return text.contains(wanted);
    }
};

// Listening sockets on `port` from the kernel's table, as "address:port".
QStringList ListeningOn(quint16 port)
{
    QStringList found;
    // Both the IPv4 and IPv6 tables are read, so a listener on any other address would also show
    // up and break the comparison below.
    for (const QString &table : {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 4 || fields[3] != "0A") // 0A = LISTEN
                continue;
            // fields[1] is the local address in hex as ADDR:PORT, so the port is compared as a hex
            // number. The table's header line never has 0A as its fourth field.
            const QList<QByteArray> local = fields[1].split(':');
            if (local.size() == 2 && local[1].toUInt(nullptr, 16) == port)
                found.append(QString::fromLatin1(fields[1]));
        }
    }
    return found;
}

} // namespace

// Each slot starts its own dorvik-basesim process from TestEnv::binDir() and talks to it in real
// time.
class TestBaseSimProgram : public QObject {
    Q_OBJECT

private slots:
    void servesTheBaseOnAPseudoTerminal();
    void servesTheModuleOnLoopbackBesideThePty();
    void oneClientAtATime();
    void networkFaultsFromTheCommandLine();
    void refusesBadNetworkOptions_data();
    void refusesBadNetworkOptions();
};

void TestBaseSimProgram::servesTheBaseOnAPseudoTerminal()
{
    QTemporaryDir dir;
    const QString dump = dir.filePath(QStringLiteral("nvm.hex"));
    const QString link = dir.filePath(QStringLiteral("com1"));
    QProcess program;
    // --link asks for a symlink to the pty, and --dump-db names the file the database is written
    // to on exit. The first stdout line is the pty path, which the link must point to.
    program.start(TestEnv::binDir() + QStringLiteral("/dorvik-basesim"),
                  {QStringLiteral("--link"), link, QStringLiteral("--dump-db"), dump});
    QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
    QVERIFY(program.waitForReadyRead(10000));
    const QByteArray path = program.readLine().trimmed();
    QVERIFY2(path.startsWith("/dev/"), path.constData());
    QCOMPARE(QFileInfo(link).symLinkTarget(), QString::fromLocal8Bit(path));

    // O_NOCTTY keeps the pty from becoming this process's controlling terminal, and O_NONBLOCK
    // pairs with the poll loop in ReadBytes.
    const int fd = ::open(link.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY2(fd >= 0, strerror(errno));
    QVERIFY(SetSpeed(fd, B9600));

    // Ping, as three one-byte writes.
    for (int b : {0xFE, 0xFF, 0x80})
        QVERIFY(WriteAll(fd, Bytes({b})));
    const QByteArray ping = ReadBytes(fd, 4); // FE FF 80 and the link state
    QCOMPARE(ping.size(), 4);
    QCOMPARE(uint8_t(ping[2]), uint8_t(0x80));

    // Unlock, switch to the high speed and read the base record there.
    QVERIFY(WriteAll(fd, Bytes({0x55, 0xAA, 0x01, 0x55, 0xAA, 0x02, 0x55, 0xAA, 0x03})));
    // The unlock sequence draws 33 bytes: a 0x20 lead byte and 32 challenge bytes. The reply is
    // Crc16 of those 32 bytes, sent high byte then low byte in two separate writes.
    const QByteArray challenge = ReadBytes(fd, 33);
    QCOMPARE(challenge.size(), 33);
    QCOMPARE(uint8_t(challenge[0]), uint8_t(0x20));
    const uint16_t crc = basesim::Crc16(challenge.mid(1), 32);
    QVERIFY(WriteAll(fd, Bytes({crc >> 8})));
    QVERIFY(WriteAll(fd, Bytes({crc & 0xFF})));
    const QByteArray verdict = ReadBytes(fd, 28);
    // Bytes 4 to 25 of the 28-byte verdict hold the unlock text.
    QCOMPARE(verdict.mid(4, 22), QByteArray("CORVANE BASE UNLOCKED!"));

    // Command 7 is acknowledged at 9600. Only after the acknowledgement is the local speed raised
    // to 57600, to match the base, which switches after its answer.
    QVERIFY(WriteAll(fd, Framed(Bytes({7, 0, 0}))));
    const QByteArray ack = ReadBytes(fd, 7);
    QCOMPARE(ack.size(), 7);
    QCOMPARE(uint8_t(ack[3]), uint8_t(0x10));
    QVERIFY(SetSpeed(fd, B57600));
    // Bytes 01 86 00 carry the address 0x18600, and 40 is the count. The 51-byte answer holds the
    // data from byte 9, compared with the sample at that address.
    QVERIFY(WriteAll(fd, Framed(Bytes({0x03, 0x00, 0x02, 0x01, 0x86, 0x00, 40}))));
    const QByteArray record = ReadBytes(fd, 51);
    QCOMPARE(record.size(), 51);
    QCOMPARE(record.mid(9, 40), basesim::SampleDatabase::Build().mid(0x18600, 40));
    ::close(fd);

    // SIGTERM ends it cleanly, with the dump written and the link gone.
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // Both checks are needed: exists follows the link, so a dangling link would pass the first
    // check alone.
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
    QFile file(dump);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray image;
    QString error;
    QVERIFY2(basesim::HexImage::Read(file.readAll(), &image, &error), qPrintable(error));
    // Nothing was written to the base, so the dump must equal the sample it started from.
    QCOMPARE(image, basesim::SampleDatabase::Build());
}

void TestBaseSimProgram::servesTheModuleOnLoopbackBesideThePty()
{
    QTemporaryDir dir;
    const QString dump = dir.filePath(QStringLiteral("nvm.hex"));
    SimWithModule sim;
    // On failure the program's stderr is shown.
    QVERIFY2(sim.start({QStringLiteral("--dump-db"), dump}), sim.process.readAllStandardError().constData());
    QVERIFY2(sim.ptyLine.startsWith("/dev/"), sim.ptyLine.constData());
    // Bound to the loopback address only: 0100007F is 127.0.0.1 in the table.
    QCOMPARE(ListeningOn(sim.port), QStringList{QStringLiteral("0100007F:%1").arg(sim.port, 4, 16, QLatin1Char('0')).toUpper()});

    ModuleClient client;
    QVERIFY(client.connectTo(sim.port));
    QVERIFY2(client.waitFor("D129D7DF"), client.text.constData()); // the keep-alive
    client.text.clear();

    client.send(RecordGet(0x23, 0));
    // RecordGet(0x23, 0) fetches the base record: a 43-byte body with the 16-byte layout name at
    // bytes 10 to 25.
    const QByteArray base = client.answer();
    QCOMPARE(base.size(), 43);
    QCOMPARE(base.mid(10, 16), QByteArray("RIVERBEND LAYOUT"));
    QByteArray set = SetFromAnswer(base);
    // The new name goes in as 16 bytes padded with NUL. A status byte of 0 at index 3 of the
    // answer means the change was accepted.
    set.replace(10, 16, QByteArray("HILLSIDE LAYOUT\0", 16));
    client.send(set);
    QCOMPARE(int(uint8_t(client.answer()[3])), 0);

    // The pseudo-terminal's base is the same base: its database has the name.
    sim.process.terminate();
    QVERIFY(sim.process.waitForFinished(10000));
    QCOMPARE(sim.process.exitCode(), 0);
    QFile file(dump);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray image;
    QString error;
    QVERIFY2(basesim::HexImage::Read(file.readAll(), &image, &error), qPrintable(error));
    // In NVM the name is stored length-prefixed at base + 8, which is 0x18608: a length byte of
    // 0x0F, then the 15 characters. This shows the module and the pty share one database.
    QCOMPARE(image.mid(0x18608, 16), QByteArray("\x0FHILLSIDE LAYOUT", 16));
}

void TestBaseSimProgram::oneClientAtATime()
{
    SimWithModule sim;
    QVERIFY(sim.start({}));
    ModuleClient first;
    QVERIFY(first.connectTo(sim.port));
    // A ping is answered with its own body, so the first client has been served before the second
    // connects.
    first.send(Ping());
    QCOMPARE(first.answer(), Ping());

    ModuleClient second;
    QVERIFY(second.connectTo(sim.port));
    // The first one is closed by the module; the second is served.
    QVERIFY(first.socket.state() == QAbstractSocket::UnconnectedState || first.socket.waitForDisconnected(10000));
    second.send(MemRead(2, 0x18600));
    const QByteArray read = second.answer();
    // The 75-byte answer carries the read data from byte 11; the 8 bytes compared are at 0x18600.
    QCOMPARE(read.size(), 75);
    QCOMPARE(read.mid(11, 8), basesim::SampleDatabase::Build().mid(0x18600, 8));
}

void TestBaseSimProgram::networkFaultsFromTheCommandLine()
{
    SimWithModule sim;
    // fail-status:1 refuses the first request with status 2, split sends answers in pieces, and
    // with cut:2 the third request here gets no answer because the module hangs up.
    QVERIFY(sim.start({QStringLiteral("--net-fault"), QStringLiteral("fail-status:1"), QStringLiteral("--net-fault"),
                       QStringLiteral("cut:2"), QStringLiteral("--net-fault"), QStringLiteral("split")}));
    ModuleClient client;
    QVERIFY(client.connectTo(sim.port));
    client.send(MemRead(2, 0));
    QCOMPARE(int(uint8_t(client.answer()[3])), 2); // refused once
    client.send(MemRead(2, 0));
    const QByteArray read = client.answer();        // split on the wire, whole to the reader
    QCOMPARE(read.size(), 75);
    QCOMPARE(int(uint8_t(read[3])), 0);
    client.send(MemRead(2, 64));                     // the third request: the module hangs up
    QVERIFY(client.answer().isEmpty());
    QVERIFY(client.socket.state() == QAbstractSocket::UnconnectedState || client.socket.waitForDisconnected(10000));

    // It takes a new client afterwards.
    ModuleClient again;
    // The faults do not stop the module from serving a fresh client.
    QVERIFY(again.connectTo(sim.port));
    again.send(Ping());
    QCOMPARE(again.answer(), Ping());
}

void TestBaseSimProgram::refusesBadNetworkOptions_data()
{
    // Usage errors must exit with 2 and a port already in use with 1. Either way stderr must start
    // with the program name.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("port not a number") << QStringList{QStringLiteral("--tcp-port"), QStringLiteral("x")} << 2;
    QTest::newRow("port too large") << QStringList{QStringLiteral("--tcp-port"), QStringLiteral("70000")} << 2;
    QTest::newRow("unknown fault")
        << QStringList{QStringLiteral("--tcp-port"), QStringLiteral("0"), QStringLiteral("--net-fault"), QStringLiteral("nope")} << 2;
    // split takes no count, so split:3 is refused.
    QTest::newRow("count on a packaging fault")
        << QStringList{QStringLiteral("--tcp-port"), QStringLiteral("0"), QStringLiteral("--net-fault"), QStringLiteral("split:3")} << 2;
    // TAKEN is replaced by the port that holder has bound.
    QTest::newRow("port taken") << QStringList{QStringLiteral("--tcp-port"), QStringLiteral("TAKEN")} << 1;
}

void TestBaseSimProgram::refusesBadNetworkOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QTcpServer holder;
    // holder takes a free loopback port and keeps it for the whole case, so the program's bind to
    // that port fails.
    QVERIFY(holder.listen(QHostAddress(QHostAddress::LocalHost), 0));
    arguments.replaceInStrings(QStringLiteral("TAKEN"), QString::number(holder.serverPort()));
    QProcess program;
    program.start(TestEnv::binDir() + QStringLiteral("/dorvik-basesim"), arguments);
    // Every row must make the program exit on its own within the limit, without being terminated.
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    QVERIFY(program.readAllStandardError().startsWith("dorvik-basesim: "));
}

QTEST_GUILESS_MAIN(TestBaseSimProgram)
#include "tst_basesimprogram.moc"
