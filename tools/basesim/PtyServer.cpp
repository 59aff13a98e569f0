// SPDX-License-Identifier: GPL-3.0-or-later
#include "PtyServer.h"

#include "BaseModel.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace basesim {

namespace {

// Cap on bytes waiting for the program to read; only the newest 64 KiB are kept.
constexpr qsizetype MaxPending = 64 * 1024;

int SpeedToBaud(speed_t speed)
{
    switch (speed) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0; // anything else is no rate the base can talk
    }
}

QString SystemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
}

} // namespace

PtyServer::PtyServer(BaseModel &model) : m_model(model)
{
}

PtyServer::~PtyServer()
{
    // The notifiers are deleted before their descriptor is closed, so nothing keeps watching a
    // closed descriptor.
    delete m_readNotifier;
    delete m_writeNotifier;
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

bool PtyServer::open(QString *error)
{
    // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal.
    // Descriptors left open by a failed step are closed by the destructor.
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0) {
        *error = SystemError("posix_openpt");
        return false;
    }
    // The slave cannot be opened until its permissions are granted and it is unlocked.
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        *error = SystemError("grantpt/unlockpt");
        return false;
    }
    const char *name = ptsname(m_master);
    if (!name) {
        *error = SystemError("ptsname");
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY);
    if (m_slave < 0) {
        *error = SystemError("open slave");
        return false;
    }
    // If the slave's settings cannot be read, it keeps its defaults without an error. Otherwise it
    // becomes raw at 9600 baud until the program changes it.
    termios tio{};
    if (tcgetattr(m_slave, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, B9600);
        cfsetospeed(&tio, B9600);
        tcsetattr(m_slave, TCSANOW, &tio);
    }
    const int flags = fcntl(m_master, F_GETFL);
    // Non-blocking lets the read loop stop at EAGAIN and lets write() return short instead of
    // stalling the event loop.
    fcntl(m_master, F_SETFL, flags | O_NONBLOCK);

    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read);
    QObject::connect(m_readNotifier, &QSocketNotifier::activated, [this] { onReadable(); });
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write);
    // Enabled only while m_pending holds bytes; otherwise a writable pseudo-terminal would fire
    // the notifier over and over.
    m_writeNotifier->setEnabled(false);
    QObject::connect(m_writeNotifier, &QSocketNotifier::activated, [this] { onWritable(); });

    m_model.transmit = [this](const QByteArray &bytes) {
        // Answers are rendered for the speed the program reads at (the input speed). The program's
        // own writes are tagged with its output speed in onReadable().
        const int heard = m_ignoreLineRate ? m_model.baud() : hostBaud(true);
        send(BaseModel::HeardAt(bytes, m_model.baud(), heard));
    };
    return true;
}

int PtyServer::hostBaud(bool input) const
{
    termios tio{};
    if (tcgetattr(m_master, &tio) != 0)
        return 0;
    return SpeedToBaud(input ? cfgetispeed(&tio) : cfgetospeed(&tio));
}

void PtyServer::onReadable()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            // The rate is read again for each chunk, so a speed change between writes is seen on
            // the very next chunk.
            const int rate = m_ignoreLineRate ? m_model.baud() : hostBaud(false);
            m_model.receive(QByteArray(buffer, int(n)), rate);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Cannot happen while we hold the slave open; never spin on it.
        m_readNotifier->setEnabled(false);
        return;
    }
}

void PtyServer::send(const QByteArray &bytes)
{
    if (m_pending.isEmpty()) {
        // With nothing queued, a direct write is tried first. Any unwritten tail, or the whole
        // text after EAGAIN or EINTR, goes to m_pending so ordering is kept.
        const ssize_t n = ::write(m_master, bytes.constData(), size_t(bytes.size()));
        if (n == bytes.size())
            return;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return; // the line is broken: the bytes are lost, as on a cable
        m_pending = bytes.mid(n > 0 ? n : 0);
    } else {
        // Something is already waiting, so this text queues behind it rather than overtaking it.
        m_pending += bytes;
    }
    // Nobody reads the line: like a real cable, bytes fall on the floor.
    if (m_pending.size() > MaxPending)
        m_pending = m_pending.right(MaxPending);
    m_writeNotifier->setEnabled(true);
}

void PtyServer::onWritable()
{
    while (!m_pending.isEmpty()) {
        const ssize_t n = ::write(m_master, m_pending.constData(), size_t(m_pending.size()));
        if (n > 0) {
            m_pending.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // still full: wait for the next notification
        // Any other error drops what is queued, as a broken line would.
        m_pending.clear();
        break;
    }
    m_writeNotifier->setEnabled(false);
}

} // namespace basesim
