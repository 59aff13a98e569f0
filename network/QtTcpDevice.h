// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TcpDevice over QTcpSocket. Sends are flushed at once and Nagle's delay is
// off: the link sends one small request and waits for its answer.

#include "TcpDevice.h"

#include <QElapsedTimer>
#include <QTcpSocket>

class QtTcpDevice : public TcpDevice {
public:
    QtTcpDevice();
    ~QtTcpDevice() override;

    void connectToHost(const QString &host, uint16_t port) override;
    void close() override;
    int state() const override;
    int64_t send(const QByteArray &bytes) override;
    QByteArray read(int64_t maxBytes) override;
    int64_t bytesAvailable() const override { return m_socket.bytesAvailable(); }
    QString errorText() const override { return m_errorText; }
    int earlyDrops() const override { return m_earlyDrops; }

    static TcpDeviceFactory factory();

private:
    QTcpSocket m_socket;
    bool m_failed = false;
    QElapsedTimer m_connectedFor; // valid from connected until data comes
    int m_earlyDrops = 0;
    QString m_errorText;
};
