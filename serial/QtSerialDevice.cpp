// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtSerialDevice.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int WriteWaitMs = 1000;
// On top of the time the queued bytes need on the line: a drain that takes
// longer than this has met a line that does not send (a stuck adapter).
constexpr int DrainMarginMs = 500;

QString SystemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

QtSerialDevice::QtSerialDevice()
{
    QObject::connect(&m_port, &QSerialPort::errorOccurred, &m_port,
                     [this](QSerialPort::SerialPortError e) { noteQtError(e); });
    QObject::connect(&m_port, &QSerialPort::readyRead, &m_port, [this] { notifyDataArrived(); });
}

QtSerialDevice::~QtSerialDevice()
{
    close();
}

SerialDeviceFactory QtSerialDevice::factory()
{
    return [] { return std::make_unique<QtSerialDevice>(); };
}

void QtSerialDevice::setError(int code, const QString &message)
{
    m_errorCode = code;
    m_errorMessage = message.isEmpty() ? SystemText(code) : message;
}

void QtSerialDevice::noteQtError(QSerialPort::SerialPortError error)
{
    // A pulled adapter shows up as a resource error, or as a read error once
    // the device node has gone; either way the port is dead for good.
    if (!m_port.isOpen())
        return;
    if (error == QSerialPort::ResourceError
        || (error == QSerialPort::ReadError && !QFileInfo::exists(m_path)))
        m_gone = true;
}

bool QtSerialDevice::open(const QString &path, int32_t baud)
{
    close();
    m_path = path;
    m_gone = false;
    m_countsValid = false;
    if (path.isEmpty()) {
        setError(ENOENT);
        return false;
    }
    // The lock goes by the name opened: through a link (/dev/serial/by-id/...)
    // the same device would get a second lock, and exclusive mode does not
    // stop root. The device's own path locks it under every name; the
    // name the user gave is still the one shown.
    const QString device = QFileInfo(path).canonicalFilePath();
    // The lock file is "LCK.." and the device's name in the lock folder; a
    // name that leaves no room for the prefix cannot be locked, which Qt
    // would report as a busy port.
    const QString lockName = QStringLiteral("LCK..") + QFileInfo(device.isEmpty() ? path : device).fileName();
    if (QFile::encodeName(lockName).size() > NAME_MAX) {
        setError(ENAMETOOLONG);
        return false;
    }
    m_port.setPortName(device.isEmpty() ? path : device);
    m_port.setBaudRate(baud);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) {
        switch (m_port.error()) {
        case QSerialPort::DeviceNotFoundError:
            setError(ENOENT);
            break;
        case QSerialPort::PermissionError:
            // Qt reports both a refused open and a port locked by another
            // program as a permission error; only the first is about rights.
            if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0 && errno == EACCES)
                setError(EACCES);
            else
                setError(EBUSY);
            break;
        case QSerialPort::OpenError:
            setError(EBUSY);
            break;
        default:
            setError(EIO, m_port.errorString());
            break;
        }
        m_port.clearError();
        return false;
    }
    if (m_port.baudRate() != baud) {
        setError(EINVAL, QStringLiteral("Baud rate %1 not supported").arg(baud));
        m_port.close();
        return false;
    }
    if (!m_port.clear(QSerialPort::AllDirections)) {
        setError(EIO, m_port.errorString());
        m_port.close();
        return false;
    }
    takeErrorFlags(); // start counting line errors from here
    m_errorCode = 0;
    m_errorMessage.clear();
    return true;
}

void QtSerialDevice::close()
{
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
    m_gone = false;
}

bool QtSerialDevice::isOpen() const
{
    return m_port.isOpen();
}

bool QtSerialDevice::isGone()
{
    if (m_port.isOpen() && !m_gone && !QFileInfo::exists(m_path))
        m_gone = true;
    return m_gone;
}

int64_t QtSerialDevice::bytesAvailable()
{
    if (!m_port.isOpen()) {
        setError(EBADF);
        return -1;
    }
    if (m_port.bytesAvailable() == 0) {
        // Pull whatever the kernel holds without waiting.
        m_port.waitForReadyRead(0);
        m_port.clearError();
    }
    if (isGone()) {
        setError(ENODEV);
        return -1;
    }
    return m_port.bytesAvailable();
}

bool QtSerialDevice::read(QByteArray &out, int64_t max)
{
    out.clear();
    if (!m_port.isOpen()) {
        setError(EBADF);
        return false;
    }
    if (max <= 0)
        return true;
    out = m_port.read(max);
    return true;
}

int64_t QtSerialDevice::write(const QByteArray &bytes)
{
    if (!m_port.isOpen()) {
        setError(EBADF);
        return -1;
    }
    if (isGone()) {
        setError(ENODEV);
        return -1;
    }
    const qint64 n = m_port.write(bytes);
    if (n != bytes.size()) {
        setError(EIO, m_port.errorString());
        m_port.clearError();
        return -1;
    }
    while (m_port.bytesToWrite() > 0) {
        if (!m_port.waitForBytesWritten(WriteWaitMs)) {
            if (isGone())
                setError(ENODEV);
            else if (m_port.error() == QSerialPort::TimeoutError)
                setError(ETIMEDOUT);
            else
                setError(EIO, m_port.errorString());
            m_port.clearError();
            return -1;
        }
    }
    return n;
}

bool QtSerialDevice::clear()
{
    if (!m_port.isOpen()) {
        setError(EBADF);
        return false;
    }
    if (!m_port.clear(QSerialPort::AllDirections)) {
        setError(EIO, m_port.errorString());
        m_port.clearError();
        return false;
    }
    return true;
}

bool QtSerialDevice::drain()
{
    if (!m_port.isOpen()) {
        setError(EBADF);
        return false;
    }
    // Qt's own buffer first (write() has emptied it unless it failed).
    while (m_port.bytesToWrite() > 0) {
        if (!m_port.waitForBytesWritten(WriteWaitMs)) {
            setError(isGone() ? ENODEV : ETIMEDOUT);
            m_port.clearError();
            return false;
        }
    }
    // Then the kernel's queue, watched with a bound rather than left to
    // tcdrain alone, which would wait for ever on a line that does not send.
    const int fd = m_port.handle();
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) == -1) {
        if (errno == ENOTTY || errno == EINVAL)
            return true; // not a tty with an output queue: nothing waits
        setError(errno);
        return false;
    }
    const int baud = std::max(1, int(m_port.baudRate()));
    const int64_t limitMs = int64_t(queued) * 10 * 1000 / baud + DrainMarginMs;
    QElapsedTimer waited;
    waited.start();
    while (queued > 0) {
        if (waited.elapsed() > limitMs) {
            setError(ETIMEDOUT, QStringLiteral("Output did not leave the port"));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (::ioctl(fd, TIOCOUTQ, &queued) == -1) {
            setError(errno);
            return false;
        }
    }
    // The queue is empty; tcdrain now only waits for the last bytes in the
    // UART itself.
    while (::tcdrain(fd) == -1) {
        if (errno == EINTR)
            continue;
        if (errno == ENOTTY || errno == EINVAL)
            return true;
        setError(errno);
        return false;
    }
    return true;
}

bool QtSerialDevice::lineResult(bool ok)
{
    if (ok)
        return true;
    m_port.clearError();
    if (!m_port.isOpen()) {
        setError(EBADF);
        return false;
    }
    // A pseudo-terminal (and any tty without modem lines) refuses the
    // modem-line ioctls with ENOTTY; there is no line to set, so nothing
    // is lost. Every other refusal is a real failure.
    int status = 0;
    if (::ioctl(m_port.handle(), TIOCMGET, &status) == -1) {
        const int err = errno;
        if (err == ENOTTY)
            return true;
        setError(err);
        return false;
    }
    setError(EIO, QStringLiteral("Could not set the modem line"));
    return false;
}

bool QtSerialDevice::setRts(bool on)
{
    return lineResult(m_port.setRequestToSend(on));
}

bool QtSerialDevice::setDtr(bool on)
{
    return lineResult(m_port.setDataTerminalReady(on));
}

bool QtSerialDevice::setBreak(bool on)
{
    return lineResult(m_port.setBreakEnabled(on));
}

uint32_t QtSerialDevice::takeErrorFlags()
{
    if (!m_port.isOpen())
        return 0;
    serial_icounter_struct ic{};
    if (::ioctl(m_port.handle(), TIOCGICOUNT, &ic) == -1)
        return 0; // no counters on this kind of tty
    const std::array<int, 5> now{ic.buf_overrun, ic.overrun, ic.parity, ic.frame, ic.brk};
    uint32_t flags = 0;
    if (m_countsValid) {
        if (now[0] != m_counts[0])
            flags |= CommErrorFlags::RxOverflow;
        if (now[1] != m_counts[1])
            flags |= CommErrorFlags::Overrun;
        if (now[2] != m_counts[2])
            flags |= CommErrorFlags::Parity;
        if (now[3] != m_counts[3])
            flags |= CommErrorFlags::Frame;
        if (now[4] != m_counts[4])
            flags |= CommErrorFlags::Break;
    }
    m_counts = now;
    m_countsValid = true;
    return flags;
}
