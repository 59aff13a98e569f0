// End to end: the dorvik-basesim program on a real pseudo-terminal, talked to
// with plain POSIX calls the way a serial program would.

#include "Crc16.h"
#include "HexImage.h"
#include "SampleDatabase.h"
#include "TestEnv.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += char(v & 0xFF);
    return out;
}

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
    cfmakeraw(&tio);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

bool WriteAll(int fd, const QByteArray &bytes)
{
    return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

// Collects `count` bytes, giving up after a generous real-time limit (the
// program answers in tens of milliseconds; the limit only guards a hang).
QByteArray ReadBytes(int fd, int count)
{
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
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

} // namespace

class TestBaseSimProgram : public QObject {
    Q_OBJECT

private slots:
    void servesTheBaseOnAPseudoTerminal();
};

void TestBaseSimProgram::servesTheBaseOnAPseudoTerminal()
{
    QTemporaryDir dir;
    const QString dump = dir.filePath(QStringLiteral("nvm.hex"));
    const QString link = dir.filePath(QStringLiteral("com1"));
    QProcess program;
    program.start(TestEnv::binDir() + QStringLiteral("/dorvik-basesim"),
                  {QStringLiteral("--link"), link, QStringLiteral("--dump-db"), dump});
    QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
    QVERIFY(program.waitForReadyRead(10000));
    const QByteArray path = program.readLine().trimmed();
    QVERIFY2(path.startsWith("/dev/"), path.constData());
    QCOMPARE(QFileInfo(link).symLinkTarget(), QString::fromLocal8Bit(path));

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
    const QByteArray challenge = ReadBytes(fd, 33);
    QCOMPARE(challenge.size(), 33);
    QCOMPARE(uint8_t(challenge[0]), uint8_t(0x20));
    const uint16_t crc = basesim::Crc16(challenge.mid(1), 32);
    QVERIFY(WriteAll(fd, Bytes({crc >> 8})));
    QVERIFY(WriteAll(fd, Bytes({crc & 0xFF})));
    const QByteArray verdict = ReadBytes(fd, 28);
    QCOMPARE(verdict.mid(4, 22), QByteArray("CORVANE BASE UNLOCKED!"));

    QVERIFY(WriteAll(fd, Framed(Bytes({7, 0, 0}))));
    const QByteArray ack = ReadBytes(fd, 7);
    QCOMPARE(ack.size(), 7);
    QCOMPARE(uint8_t(ack[3]), uint8_t(0x10));
    QVERIFY(SetSpeed(fd, B57600));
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
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
    QFile file(dump);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray image;
    QString error;
    QVERIFY2(basesim::HexImage::Read(file.readAll(), &image, &error), qPrintable(error));
    QCOMPARE(image, basesim::SampleDatabase::Build());
}

QTEST_GUILESS_MAIN(TestBaseSimProgram)
#include "tst_basesimprogram.moc"
