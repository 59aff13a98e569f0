// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoopbackOnlyTcpDevice.h"

#include "InMemoryTcpDevice.h"
#include "NetworkConstants.h"
#include "QtTcpDevice.h"

#include <QTest>

// The inner device's data event is forwarded through this wrapper's own dataArrived, which is
// checked at each arrival, so a handler the program sets after construction still receives every
// count.
LoopbackOnlyTcpDevice::LoopbackOnlyTcpDevice(std::unique_ptr<TcpDevice> inner)
    : m_inner(std::move(inner))
{
    m_inner->dataArrived = [this](int64_t n) {
        if (dataArrived)
            dataArrived(n);
    };
}

TcpDeviceFactory LoopbackOnlyTcpDevice::factory()
{
    return [] { return std::make_unique<LoopbackOnlyTcpDevice>(std::make_unique<QtTcpDevice>()); };
}

void LoopbackOnlyTcpDevice::connectToHost(const QString &host, uint16_t port)
{
    // A non-loopback host marks the wrapper refused, closes the inner device and fails the running
    // test; the inner connectToHost is never reached, so no connection attempt leaves the machine.
    if (!InMemoryTcpDevice::IsLoopback(host)) {
        m_refused = true;
        m_inner->close();
        QTest::qFail(qPrintable(QStringLiteral("connect to a non-loopback host: ") + host), __FILE__, __LINE__);
        return;
    }
    // A loopback connect clears any earlier refusal before the real connect starts.
    m_refused = false;
    m_inner->connectToHost(host, port);
}

void LoopbackOnlyTcpDevice::close()
{
    m_refused = false;
    m_inner->close();
}

int LoopbackOnlyTcpDevice::state() const
{
    // While refused, state reports the error state, send returns -1 and errorText names the
    // refusal, whatever the inner device says; close or a loopback connect ends this.
    return m_refused ? WiFiConst::StateError : m_inner->state();
}

int64_t LoopbackOnlyTcpDevice::send(const QByteArray &bytes)
{
    return m_refused ? -1 : m_inner->send(bytes);
}

QByteArray LoopbackOnlyTcpDevice::read(int64_t maxBytes)
{
    // Reads and the waiting count pass straight through, refused or not.
    return m_inner->read(maxBytes);
}

int64_t LoopbackOnlyTcpDevice::bytesAvailable() const
{
    return m_inner->bytesAvailable();
}

QString LoopbackOnlyTcpDevice::errorText() const
{
    return m_refused ? QStringLiteral("not a loopback address") : m_inner->errorText();
}
