#pragma once
// TcpDevice over QTcpSocket. Sends are flushed at once and Nagle's delay is
// off: the link sends one small request and waits for its answer.

#include "TcpDevice.h"

#include <QTcpSocket>

class QtTcpDevice : public TcpDevice {
public:
    QtTcpDevice();
    ~QtTcpDevice() override;

    void connectToHost(const QString &host, uint16_t port) override;
    void close() override;
    int state() const override;
    int64_t send(const QByteArray &bytes) override;
    QByteArray readAll() override;
    QString errorText() const override { return m_errorText; }

    static TcpDeviceFactory factory();

private:
    QTcpSocket m_socket;
    bool m_failed = false;
    QString m_errorText;
};
