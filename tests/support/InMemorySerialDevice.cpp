// SPDX-License-Identifier: GPL-3.0-or-later
#include "InMemorySerialDevice.h"

#include <cerrno>
#include <cstring>

// One Shared exists per physical device, and every handle made from it holds the same one.
struct InMemorySerialDevice::Shared {
    QByteArray incoming;
    QByteArray held; // arrived while stalled
    QByteArray written;
    QList<QByteArray> writes;
    std::function<void(const QByteArray &)> onWrite;
    int openFailure = 0;
    int writeFailure = 0;
    int clearFailure = 0;
    int lineFailure = 0;
    // Reported once through takeErrorFlags, which resets it.
    uint32_t errorFlags = 0;
    bool stalled = false;
    bool notices = false;
    int noticeCount = 0;
    bool present = true;
    bool gone = false; // vanished while a handle had it open
    InMemorySerialDevice *owner = nullptr; // the handle that has it open
    int openCount = 0;
    int clears = 0;
    QStringList calls;
    QString path;
    int32_t baud = 0;
    bool rts = false;
    bool dtr = false;
    bool brk = false;
};

InMemorySerialDevice::InMemorySerialDevice()
    : m_shared(std::make_shared<Shared>())
{
}

InMemorySerialDevice::InMemorySerialDevice(std::shared_ptr<Shared> shared)
    : m_shared(std::move(shared))
{
}

InMemorySerialDevice::~InMemorySerialDevice()
{
    close();
}

std::unique_ptr<SerialDevice> InMemorySerialDevice::handle() const
{
    // The new handle shares the device state but starts closed. While it holds the device open,
    // every other handle's open fails with EBUSY.
    return std::unique_ptr<SerialDevice>(new InMemorySerialDevice(m_shared));
}

SerialDeviceFactory InMemorySerialDevice::factory() const
{
    auto shared = m_shared;
    return [shared] { return std::unique_ptr<SerialDevice>(new InMemorySerialDevice(shared)); };
}

// Stores the errno value and its system message for errorCode and errorMessage. It returns false
// so that callers can write return fail(...).
bool InMemorySerialDevice::fail(int code)
{
    m_errorCode = code;
    m_errorMessage = QString::fromLocal8Bit(std::strerror(code));
    return false;
}

bool InMemorySerialDevice::open(const QString &path, int32_t baud)
{
    // Closing first lets a handle reopen itself. Without it, owner would still name this handle
    // and the open would fail with EBUSY.
    close();
    Shared &s = *m_shared;
    // The checks run in a fixed order. An injected failure wins over absence (ENOENT), and absence
    // wins over another handle holding the device (EBUSY).
    if (s.openFailure)
        return fail(s.openFailure);
    if (!s.present)
        return fail(ENOENT);
    if (s.owner)
        return fail(EBUSY);
    s.owner = this;
    s.calls << QStringLiteral("open %1").arg(baud);
    s.gone = false;
    s.path = path;
    s.baud = baud;
    // Bytes left from an earlier session, those held during a stall included, are dropped so they
    // never reach the new one.
    s.incoming.clear();
    s.held.clear();
    ++s.openCount;
    m_open = true;
    m_errorCode = 0;
    m_errorMessage.clear();
    return true;
}

void InMemorySerialDevice::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_shared->calls << QStringLiteral("close");
    // Only the owning handle's close resets the modem lines and the gone mark.
    if (m_shared->owner == this) {
        m_shared->owner = nullptr;
        m_shared->rts = m_shared->dtr = m_shared->brk = false;
        m_shared->gone = false;
    }
}

bool InMemorySerialDevice::isOpen() const
{
    return m_open;
}

bool InMemorySerialDevice::isGone()
{
    return m_open && m_shared->gone;
}

int64_t InMemorySerialDevice::bytesAvailable()
{
    // The comma expression records the error, then yields -1.
    if (!m_open)
        return fail(EBADF), -1;
    if (m_shared->gone)
        return fail(EIO), -1;
    return m_shared->incoming.size();
}

bool InMemorySerialDevice::read(QByteArray &out, int64_t max)
{
    out.clear();
    if (!m_open)
        return fail(EBADF);
    if (m_shared->gone)
        return fail(EIO);
    // With 10 bytes waiting, max 4 returns the first 4 and leaves 6, while max 10 or more moves
    // the whole buffer out.
    if (max >= m_shared->incoming.size()) {
        // All of it: hand the buffer over rather than copy it.
        out = std::move(m_shared->incoming);
        // Clearing puts the moved-from buffer in a known empty state.
        m_shared->incoming.clear();
        return true;
    }
    out = m_shared->incoming.left(max);
    m_shared->incoming.remove(0, out.size());
    return true;
}

int64_t InMemorySerialDevice::write(const QByteArray &bytes)
{
    if (!m_open)
        return fail(EBADF), -1;
    if (m_shared->gone)
        return fail(EIO), -1;
    if (m_shared->writeFailure)
        return fail(m_shared->writeFailure), -1;
    m_shared->calls << QStringLiteral("write");
    // A stalled device still logs the call and reports every byte as written. It keeps no record
    // and does not call the hook, so the bytes are lost.
    if (m_shared->stalled)
        return bytes.size();
    m_shared->written += bytes;
    m_shared->writes << bytes;
    // The hook runs inside write. Anything it feeds back is announced, with notices on, before
    // write returns.
    if (m_shared->onWrite)
        m_shared->onWrite(bytes);
    return bytes.size();
}

bool InMemorySerialDevice::clear()
{
    // clear does not check gone. It drops only incoming, not held.
    if (!m_open)
        return fail(EBADF);
    if (m_shared->clearFailure)
        return fail(m_shared->clearFailure);
    m_shared->incoming.clear();
    ++m_shared->clears;
    m_shared->calls << QStringLiteral("clear");
    return true;
}

bool InMemorySerialDevice::drain()
{
    if (!m_open)
        return fail(EBADF);
    if (m_shared->gone)
        return fail(EIO);
    m_shared->calls << QStringLiteral("drain");
    return true;
}

bool InMemorySerialDevice::setRts(bool on)
{
    if (!m_open)
        return fail(EBADF);
    if (m_shared->lineFailure)
        return fail(m_shared->lineFailure);
    m_shared->rts = on;
    m_shared->calls << QStringLiteral("rts %1").arg(int(on));
    return true;
}

bool InMemorySerialDevice::setDtr(bool on)
{
    if (!m_open)
        return fail(EBADF);
    if (m_shared->lineFailure)
        return fail(m_shared->lineFailure);
    m_shared->dtr = on;
    m_shared->calls << QStringLiteral("dtr %1").arg(int(on));
    return true;
}

bool InMemorySerialDevice::setBreak(bool on)
{
    if (!m_open)
        return fail(EBADF);
    if (m_shared->lineFailure)
        return fail(m_shared->lineFailure);
    m_shared->brk = on;
    return true;
}

uint32_t InMemorySerialDevice::takeErrorFlags()
{
    const uint32_t f = m_shared->errorFlags;
    m_shared->errorFlags = 0;
    return f;
}

void InMemorySerialDevice::feed(const QByteArray &bytes)
{
    // Nothing arrives at a device nobody has open, as on a real port.
    if (!m_shared->owner || m_shared->gone)
        return;
    // Held bytes are neither readable nor announced until stall(false).
    if (m_shared->stalled) {
        m_shared->held += bytes;
        return;
    }
    m_shared->incoming += bytes;
    announce();
}

void InMemorySerialDevice::announce()
{
    Shared &s = *m_shared;
    // The notice goes to the handle that has the device open, whichever object fed the bytes, and
    // only when something waits to be read.
    if (!s.notices || !s.owner || s.incoming.isEmpty())
        return;
    ++s.noticeCount;
    s.owner->notifyDataArrived();
}

void InMemorySerialDevice::setArrivalNotices(bool on) { m_shared->notices = on; }
int InMemorySerialDevice::notices() const { return m_shared->noticeCount; }

QByteArray InMemorySerialDevice::pending() const { return m_shared->incoming; }
QByteArray InMemorySerialDevice::written() const { return m_shared->written; }
QList<QByteArray> InMemorySerialDevice::writes() const { return m_shared->writes; }

void InMemorySerialDevice::clearWritten()
{
    m_shared->written.clear();
    m_shared->writes.clear();
    m_shared->calls.clear();
}

void InMemorySerialDevice::setOnWrite(std::function<void(const QByteArray &)> onWrite)
{
    m_shared->onWrite = std::move(onWrite);
}

void InMemorySerialDevice::failOpen(int code) { m_shared->openFailure = code; }
void InMemorySerialDevice::failWrite(int code) { m_shared->writeFailure = code; }
void InMemorySerialDevice::failClear(int code) { m_shared->clearFailure = code; }
void InMemorySerialDevice::failLines(int code) { m_shared->lineFailure = code; }
void InMemorySerialDevice::setErrorFlags(uint32_t flags) { m_shared->errorFlags = flags; }

void InMemorySerialDevice::stall(bool on)
{
    m_shared->stalled = on;
    // Releasing a stall appends the held bytes after any already waiting and announces them once.
    if (!on && !m_shared->held.isEmpty()) {
        m_shared->incoming += m_shared->held;
        m_shared->held.clear();
        announce();
    }
}

// Once present is false, later opens fail with ENOENT. An open handle is marked gone, so its
// reads, writes and drain fail with EIO until it closes. Unread bytes are lost.
void InMemorySerialDevice::vanish()
{
    m_shared->present = false;
    if (m_shared->owner)
        m_shared->gone = true;
    m_shared->incoming.clear();
}

// Only future opens are affected; a handle still open stays gone until it closes.
void InMemorySerialDevice::reappear()
{
    m_shared->present = true;
}

bool InMemorySerialDevice::deviceOpen() const { return m_shared->owner != nullptr; }
int InMemorySerialDevice::openCount() const { return m_shared->openCount; }
QString InMemorySerialDevice::openedPath() const { return m_shared->path; }
int32_t InMemorySerialDevice::baud() const { return m_shared->baud; }
bool InMemorySerialDevice::rts() const { return m_shared->rts; }
bool InMemorySerialDevice::dtr() const { return m_shared->dtr; }
bool InMemorySerialDevice::breakOn() const { return m_shared->brk; }
int InMemorySerialDevice::clears() const { return m_shared->clears; }
QStringList InMemorySerialDevice::calls() const { return m_shared->calls; }
