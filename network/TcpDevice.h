// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The TCP device seam: the one client connection the network link keeps to
// the module. QtTcpDevice is a QTcpSocket; the tests use an in-memory
// device wired to the simulated module.
//
// The state is the link's own scale (WiFiConst: 0 closed, 3..6 on the way,
// 7 connected, 8 closing, 9 error). A connection that failed or broke
// reports 9 until it is closed or a new connection is started; one the far
// end closed in an orderly way reports 0.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class TcpDevice {
public:
    virtual ~TcpDevice() = default;

    // Starts connecting and returns at once; the state shows the progress.
    virtual void connectToHost(const QString &host, uint16_t port) = 0;
    // Drops the connection at once (whatever its state); the state is 0 after.
    virtual void close() = 0;
    virtual int state() const = 0;
    // Hands all bytes to the connection; the number taken, or -1.
    virtual int64_t send(const QByteArray &bytes) = 0;
    // At most `maxBytes` of what has arrived and not been read yet, in order.
    virtual QByteArray read(int64_t maxBytes) = 0;
    // What has arrived and not been read yet.
    virtual int64_t bytesAvailable() const = 0;
    // The last failure in words ("Connection refused"); kept across new
    // attempts until one connects.
    virtual QString errorText() const = 0;
    // Connections the far end closed within a second of accepting them,
    // before sending anything (a module that serves one client and gives
    // it to another program that keeps taking it back). Counted over the
    // device's life.
    virtual int earlyDrops() const { return 0; }

    // Raised from the event loop when data has arrived, with the number of
    // bytes waiting at that moment. As with Qt's sockets, it is not raised
    // again while a handler of it runs (text that comes meanwhile waits in
    // the device), and the device holds a bounded amount of unread text.
    std::function<void(int64_t bytes)> dataArrived;
};

using TcpDeviceFactory = std::function<std::unique_ptr<TcpDevice>()>;
