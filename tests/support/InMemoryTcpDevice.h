// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A TCP client connection that lives in memory, for tests. The test keeps
// this object; handle() (or factory()) gives the program its own view of
// the same connection, as the serial in-memory device does.
//
// Hooks: decide what a connect does (accept, refuse, leave pending), feed
// text from the far end (announced to the program as an arrival, or not),
// read what the program sent, close or break the connection from the far
// end. Like Qt's sockets, it raises no data event while one is being
// handled: text fed meanwhile waits until the program reads it. And like
// the program's socket it holds at most ReadBufferBytes unread: what does
// not fit stays on its way (in the network, or with a far end that keeps
// sending as long as there is room) and moves up as the program reads, so
// a flood the program is not reading costs no memory here. Only loopback hosts (127.0.0.0/8, "localhost") are ever accepted: a
// connect elsewhere fails the running test and is refused without a byte.

#include "TcpDevice.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class InMemoryTcpDevice : public TcpDevice {
public:
    InMemoryTcpDevice();
    ~InMemoryTcpDevice() override;

    std::unique_ptr<TcpDevice> handle() const;
    TcpDeviceFactory factory() const;

    // TcpDevice
    void connectToHost(const QString &host, uint16_t port) override;
    void close() override;
    int state() const override;
    int64_t send(const QByteArray &bytes) override;
    QByteArray read(int64_t maxBytes) override;
    int64_t bytesAvailable() const override;
    QString errorText() const override;
    int earlyDrops() const override;

    // ---- test hooks (act on the shared connection, whichever handle) ----
    // Called at each connect to a loopback host; the default accepts at once.
    std::function<void(const QString &host, uint16_t port)> onConnect;
    void accept();
    void refuse(); // "Connection refused", state 9
    // The far end closes: state 0. With nothing fed since the connection
    // was accepted it counts as an early drop (this device keeps no time).
    void remoteClose();
    void breakOff();    // the connection fails: state 9
    void forceState(int state); // any state value, for the panel's table

    // Text arriving from the far end. With `announce` the program's data
    // event is raised (with the count waiting then), from inside this call.
    void feed(const QByteArray &text, bool announce = true);
    void announce(); // raise the data event for what is waiting
    // A far end that keeps sending: asked for its next piece whenever the
    // read buffer has room for it, as a sender blocked on a full connection
    // goes on once the reader takes some; text fed afterwards comes behind
    // all of it. An empty piece ends it. Started (and announced) at once.
    void setSource(std::function<QByteArray()> next);
    // The most text the program took in one read.
    int64_t largestRead() const;
    // The most unread text the device held at once.
    int64_t largestBuffered() const;
    // Fed but not yet in the read buffer.
    int64_t onItsWay() const;

    QByteArray written() const;
    QList<QByteArray> writes() const; // one entry per send
    // Off: sends reach the write hook only and are not kept (a fuzz run
    // makes thousands and never reads them back).
    void setKeepWrites(bool keep);
    void clearWritten();
    void setOnWrite(std::function<void(const QByteArray &)> onWrite);
    std::function<void()> onClose; // the program closed the connection

    int connects() const;
    QString lastHost() const;
    uint16_t lastPort() const;
    // Hosts a connect was refused for because they are not loopback.
    QStringList forbidden() const;

    static bool IsLoopback(const QString &host);

private:
    struct Shared;
    explicit InMemoryTcpDevice(std::shared_ptr<Shared> shared);
    void fill();
    void dropUnread();

    std::shared_ptr<Shared> m_shared;
};
