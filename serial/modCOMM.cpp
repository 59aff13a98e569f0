// SPDX-License-Identifier: GPL-3.0-or-later
#include "modCOMM.h"

#include "SerialConstants.h"

#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Turns the line-setting text into a baud rate. Only the 8N1 setting the
// program uses is accepted; anything else is refused like an unparsable
// device control block.
bool ParseSettings(const QString &settings, int32_t &baud)
{
    // Each space-separated token must be key=value with a case-insensitive key, and any unknown
    // key fails the whole text; for example "baud=9600 parity=n data=8 stop=1" gives 9600, while
    // "parity=N data=8" fails because no baud was given.
    baud = 0;
    bool haveBaud = false;
    const QStringList parts = settings.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const int eq = part.indexOf(QLatin1Char('='));
        // -1 means the token has no '=', and 0 means its key is empty ("=9600"); both refuse the
        // text.
        if (eq <= 0)
            return false;
        const QString key = part.left(eq).toLower();
        const QString value = part.mid(eq + 1);
        if (key == QLatin1String("baud")) {
            bool ok = false;
            // "baud=abc" and "baud=0" are refused; if baud appears twice, the last valid value
            // wins.
            baud = value.toInt(&ok);
            if (!ok || baud <= 0)
                return false;
            haveBaud = true;
        } else if (key == QLatin1String("parity")) {
            // Parity is compared ignoring case, but data and stop must match exactly.
            if (value.compare(QLatin1String("N"), Qt::CaseInsensitive) != 0)
                return false;
        } else if (key == QLatin1String("data")) {
            if (value != QLatin1String("8"))
                return false;
        } else if (key == QLatin1String("stop")) {
            if (value != QLatin1String("1"))
                return false;
        } else {
            return false;
        }
    }
    // Parity, data and stop may be left out, but baud is required, so an empty text fails.
    return haveBaud;
}

} // namespace

// Either callable may be empty; CommDevicePath and CommOpen check them at use.
modCOMM::modCOMM(SerialDeviceFactory factory, PathResolver resolver)
    : m_factory(std::move(factory))
    , m_resolver(std::move(resolver))
{
}

modCOMM::~modCOMM()
{
    // Pending output is drained before each close; release skips the drain for entries that are
    // not open or whose device has gone.
    for (auto &e : m_ports)
        release(e, true);
}

CommPortRecord *modCOMM::entry(int port)
{
    // Port numbers start at 1, so port 1 maps to m_ports[0]; 0, negatives and numbers past
    // PortCount give null.
    if (port < 1 || port > SerialConst::PortCount)
        return nullptr;
    return &m_ports[port - 1];
}

const CommPortRecord *modCOMM::CommEntry(int port) const
{
    if (port < 1 || port > SerialConst::PortCount)
        return nullptr;
    return &m_ports[port - 1];
}

void modCOMM::release(CommPortRecord &e, bool drainFirst)
{
    // Draining is skipped for a device that reports itself gone.
    if (e.device && drainFirst && e.open && !e.device->isGone())
        e.device->drain();
    if (e.device) {
        // The handler captures this and the port, so it is detached before the device is closed
        // and dropped.
        e.device->setDataArrivedHandler(nullptr);
        e.device->close();
    }
    e.device.reset();
    e.open = false;
    // path is left as it was, so CommEntry still shows the last device this entry opened.
    e.baud = 0;
}

bool modCOMM::checkGone(CommPortRecord &e, const QString &source)
{
    // A device that is gone is released without draining and ENODEV is stored under the caller's
    // source; true tells callers the failure is already recorded.
    if (!e.device || !e.device->isGone())
        return false;
    release(e);
    CommSetError(source, ENODEV);
    return true;
}

QString modCOMM::CommSystemMessage(int32_t code)
{
    QString text = QString::fromLocal8Bit(std::strerror(code));
    // The text is cut at any embedded NUL, then trimmed.
    const int nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return text.trimmed();
}

int32_t modCOMM::CommSetError(const QString &source, int32_t code, const QString &message)
{
    // Each failure overwrites the record; a success leaves the previous failure in place.
    m_lastError.code = code;
    m_lastError.source = source;
    m_lastError.message = message.isEmpty() ? CommSystemMessage(code) : message;
    return code;
}

int32_t modCOMM::CommSetErrorEx(const QString &source, SerialDevice &device)
{
    // A device that reports code 0 gets EIO instead, so a failure is never returned as 0
    // (success).
    const int32_t code = device.errorCode() ? device.errorCode() : EIO;
    CommSetError(source, code, device.errorMessage());
    // The flags are taken from the device and appended in uppercase hex, e.g. 0x1a becomes "  COMM
    // Error Flags = 1A".
    const uint32_t flags = device.takeErrorFlags();
    m_lastError.message += QStringLiteral("  COMM Error Flags = ")
                           + QString::number(flags, 16).toUpper();
    return code;
}

QString modCOMM::CommDevicePath(int port) const
{
    // With no resolver the path is empty, which CommOpen refuses with ENOENT.
    return m_resolver ? m_resolver(port) : QString();
}

bool modCOMM::CommIsOpen(int port)
{
    CommPortRecord *e = entry(port);
    if (!e || !e->open)
        return false;
    // As a side effect, a gone device is released here, so a later call sees the port closed.
    return !checkGone(*e, QStringLiteral("CommRead (ClearCommError)"));
}

int32_t modCOMM::CommOpen(int port, const QString &portName, const QString &settings)
{
    CommPortRecord *e = entry(port);
    if (!e)
        return CommSetError(QStringLiteral("CommOpen"), EINVAL,
                            QStringLiteral("No such port: %1").arg(portName));
    if (e->open) {
        // A port already in use records and returns -1, not an errno value.
        CommSetError(QStringLiteral("CommOpen"), -1, SerialConst::PortInUse());
        return -1;
    }

    int32_t baud = 0;
    // The text is checked before any device is made, so bad settings touch nothing.
    if (!ParseSettings(settings, baud))
        return CommSetError(QStringLiteral("CommOpen (BuildCommDCB)"), EINVAL);

    const QString path = CommDevicePath(port);
    if (path.isEmpty())
        return CommSetError(QStringLiteral("CommOpen (CreateFile)"), ENOENT,
                            QStringLiteral("No serial device is assigned to %1").arg(portName));

    std::unique_ptr<SerialDevice> device = m_factory ? m_factory() : nullptr;
    if (!device)
        return CommSetError(QStringLiteral("CommOpen (CreateFile)"), ENODEV);
    // On a failed open the new device is closed and dropped when it goes out of scope; the entry
    // stays untouched and closed.
    if (!device->open(path, baud)) {
        const int32_t code = device->errorCode() ? device->errorCode() : EIO;
        CommSetError(QStringLiteral("CommOpen (CreateFile)"), code, device->errorMessage());
        device->close();
        return code;
    }

    // The entry is filled only after a successful open.
    e->device = std::move(device);
    e->open = true;
    e->baud = baud;
    e->path = path;
    // dataArrived is looked up at each notice, so a listener set after the open still receives it.
    e->device->setDataArrivedHandler([this, port] {
        if (dataArrived)
            dataArrived(port);
    });

    // Purged again here (the device starts empty, but the base may already
    // be talking); a failure releases everything rather than leaving the
    // entry marked open behind a port the caller believes closed.
    if (!e->device->clear()) {
        const int32_t code = CommSetErrorEx(QStringLiteral("CommOpen (PurgeComm)"), *e->device);
        release(*e);
        return code;
    }
    return 0;
}

int32_t modCOMM::CommClose(int port)
{
    CommPortRecord *e = entry(port);
    if (!e)
        return CommSetError(QStringLiteral("CommClose"), EINVAL);
    // Closing a port that is already closed still returns 0.
    if (e->open || e->device)
        release(*e);
    return 0;
}

int32_t modCOMM::CommDrain(int port)
{
    CommPortRecord *e = entry(port);
    if (!e)
        return CommSetError(QStringLiteral("CommDrain"), EINVAL);
    if (!e->open)
        return CommSetError(QStringLiteral("CommDrain"), EBADF);
    // checkGone has already stored ENODEV; only the code is returned.
    if (checkGone(*e, QStringLiteral("CommDrain")))
        return ENODEV;
    if (!e->device->drain())
        return CommSetErrorEx(QStringLiteral("CommDrain"), *e->device);
    return 0;
}

int32_t modCOMM::CommFlush(int port)
{
    CommPortRecord *e = entry(port);
    if (!e)
        return CommSetError(QStringLiteral("CommFlush"), EINVAL);
    if (!e->open)
        return CommSetError(QStringLiteral("CommFlush (PurgeComm)"), EBADF);
    if (checkGone(*e, QStringLiteral("CommFlush (PurgeComm)")))
        return ENODEV;
    if (!e->device->clear())
        return CommSetErrorEx(QStringLiteral("CommFlush (PurgeComm)"), *e->device);
    return 0;
}

int32_t modCOMM::CommRead(int port, QByteArray &out, int32_t maxCount)
{
    // out is cleared first, so every failure path returns it empty.
    out.clear();
    CommPortRecord *e = entry(port);
    if (!e) {
        CommSetError(QStringLiteral("CommRead"), EINVAL);
        return -1;
    }
    if (!e->open) {
        CommSetError(QStringLiteral("CommRead (ClearCommError)"), EBADF);
        return -1;
    }
    if (checkGone(*e, QStringLiteral("CommRead (ClearCommError)")))
        return -1;
    e->device->takeErrorFlags(); // reading the error state clears it

    const int64_t waiting = e->device->bytesAvailable();
    if (waiting < 0) {
        // A negative count is recorded either as the device having gone (ENODEV) or as the
        // device's own error with its flags.
        if (!checkGone(*e, QStringLiteral("CommRead (ClearCommError)")))
            CommSetErrorEx(QStringLiteral("CommRead (ClearCommError)"), *e->device);
        return -1;
    }
    // With 3000 bytes waiting and maxCount 2000, count becomes 2000 and is then capped at
    // ReadBufferSize; a maxCount of 0 or less returns 0 without reading.
    int64_t count = std::min<int64_t>(waiting, maxCount);
    count = std::min<int64_t>(count, SerialConst::ReadBufferSize);
    if (count <= 0)
        return 0;

    if (!e->device->read(out, count)) {
        out.clear();
        if (!checkGone(*e, QStringLiteral("CommRead (ReadFile)")))
            CommSetErrorEx(QStringLiteral("CommRead (ReadFile)"), *e->device);
        return -1;
    }
    // If the device returns more than was asked, the extra is cut off, so the result never exceeds
    // count.
    if (out.size() > count)
        out.truncate(count);
    return static_cast<int32_t>(out.size());
}

int32_t modCOMM::CommWrite(int port, const QByteArray &data)
{
    CommPortRecord *e = entry(port);
    if (!e) {
        CommSetError(QStringLiteral("CommWrite"), EINVAL);
        return -1;
    }
    if (!e->open) {
        CommSetError(QStringLiteral("CommWrite (WriteFile)"), EBADF);
        return -1;
    }
    if (checkGone(*e, QStringLiteral("CommWrite (WriteFile)")))
        return -1;
    // A short write returns its count as it is; only a negative result counts as a failure.
    const int64_t n = e->device->write(data);
    if (n < 0) {
        if (!checkGone(*e, QStringLiteral("CommWrite (WriteFile)")))
            CommSetErrorEx(QStringLiteral("CommWrite (WriteFile)"), *e->device);
        return -1;
    }
    return static_cast<int32_t>(n);
}

int32_t modCOMM::CommSetLine(int port, int line, bool state)
{
    CommPortRecord *e = entry(port);
    if (!e)
        return CommSetError(QStringLiteral("CommSetLine"), EINVAL);
    if (!e->open)
        return CommSetError(QStringLiteral("CommSetLine (EscapeCommFunction)"), EBADF);
    if (checkGone(*e, QStringLiteral("CommSetLine (EscapeCommFunction)")))
        return ENODEV;
    bool ok = false;
    // The open and gone checks come before this, so an unopened port with a bad line number gets
    // EBADF rather than EINVAL.
    switch (line) {
    case SerialConst::LineBreak:
        ok = e->device->setBreak(state);
        break;
    case SerialConst::LineDtr:
        ok = e->device->setDtr(state);
        break;
    case SerialConst::LineRts:
        ok = e->device->setRts(state);
        break;
    default:
        return CommSetError(QStringLiteral("CommSetLine"), EINVAL);
    }
    if (!ok)
        return CommSetErrorEx(QStringLiteral("CommSetLine (EscapeCommFunction)"), *e->device);
    return 0;
}
