// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real TCP device for end-to-end tests that may only ever reach this
// machine: a connect to anything but a loopback host fails the running test
// and is refused before a single packet leaves.

#include "TcpDevice.h"

class LoopbackOnlyTcpDevice : public TcpDevice {
public:
    explicit LoopbackOnlyTcpDevice(std::unique_ptr<TcpDevice> inner);

    void connectToHost(const QString &host, uint16_t port) override;
    void close() override;
    int state() const override;
    int64_t send(const QByteArray &bytes) override;
    QByteArray read(int64_t maxBytes) override;
    int64_t bytesAvailable() const override;
    QString errorText() const override;
    int earlyDrops() const override { return m_inner->earlyDrops(); }

    // QTcpSocket behind the guard.
    static TcpDeviceFactory factory();

private:
    std::unique_ptr<TcpDevice> m_inner;
    bool m_refused = false;
};
