// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SerialDevice over QSerialPort, for the real ttys of the machine
// (/dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*, pseudo-terminals).
//
// Data are moved without relying on the event loop: bytesAvailable() pulls
// what the kernel holds and write() hands everything to the kernel before it
// returns, so the 50 ms poll sees exactly what has arrived. QSerialPort's
// readyRead is passed on as the "data arrived" notice; it also fires inside
// the waits of bytesAvailable() and write(), which is why listeners only
// take note of it.

#include "SerialDevice.h"

#include <QSerialPort>
#include <array>

class QtSerialDevice : public SerialDevice {
public:
    QtSerialDevice();
    ~QtSerialDevice() override;

    bool open(const QString &path, int32_t baud) override;
    void close() override;
    bool isOpen() const override;
    int64_t bytesAvailable() override;
    bool read(QByteArray &out, int64_t max) override;
    int64_t write(const QByteArray &bytes) override;
    bool clear() override;
    bool drain() override;
    bool setRts(bool on) override;
    bool setDtr(bool on) override;
    bool setBreak(bool on) override;
    int errorCode() const override { return m_errorCode; }
    QString errorMessage() const override { return m_errorMessage; }
    uint32_t takeErrorFlags() override;
    bool isGone() override;

    static SerialDeviceFactory factory();

private:
    void setError(int code, const QString &message = QString());
    bool lineResult(bool ok);
    void noteQtError(QSerialPort::SerialPortError error);

    QSerialPort m_port;
    QString m_path;
    int m_errorCode = 0;
    QString m_errorMessage;
    bool m_gone = false;
    bool m_countsValid = false;
    std::array<int, 5> m_counts{}; // buf_overrun, overrun, parity, frame, brk
};
