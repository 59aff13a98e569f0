// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A serial device that lives in memory, for tests. One object is the
// physical device; handle() gives the program another view of it (what the
// device factory hands to modCOMM), so a test keeps its grip on the device
// across every open and close the program makes.
//
// Hooks: feed() bytes from the line, read what was written (per write call
// or all together), make the next opens or writes fail with an errno code,
// stall the device (writes vanish, arriving bytes are held back), make it
// vanish like a pulled USB adapter, and watch the modem lines and baud.
// With arrival notices on, every feed() that delivers bytes announces "data
// arrived" at once, from inside feed() (so a feed from a write hook raises
// it inside the write, as QSerialPort does); off, only the poll reads.

#include "SerialDevice.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QString>
#include <functional>
#include <memory>

class InMemorySerialDevice : public SerialDevice {
public:
    InMemorySerialDevice();
    ~InMemorySerialDevice() override;

    // Another handle on the same device (closed until opened).
    std::unique_ptr<SerialDevice> handle() const;
    SerialDeviceFactory factory() const;

    // SerialDevice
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

    // ---- test hooks (act on the shared device, whichever handle) ----
    void feed(const QByteArray &bytes);      // bytes arriving from the line
    QByteArray pending() const;              // arrived, not yet read
    QByteArray written() const;              // everything written so far
    QList<QByteArray> writes() const;        // one entry per write call
    void clearWritten();                     // the writes and the call log
    // Called with each write (while not stalled), e.g. to pass it to a model.
    void setOnWrite(std::function<void(const QByteArray &)> onWrite);

    void failOpen(int errnoCode);            // every open fails until 0
    void failWrite(int errnoCode);           // every write fails until 0
    void failClear(int errnoCode);
    void failLines(int errnoCode);           // RTS/DTR/break fail until 0
    void setErrorFlags(uint32_t flags);      // line errors to report once
    void stall(bool on);
    void setArrivalNotices(bool on);         // announce arrivals (default off)
    int notices() const;                     // arrivals announced so far
    void vanish();                           // pulled out: gone while open, absent after
    void reappear();

    bool deviceOpen() const;                 // some handle has it open
    int openCount() const;                   // successful opens so far
    QString openedPath() const;
    int32_t baud() const;
    bool rts() const;
    bool dtr() const;
    bool breakOn() const;
    int clears() const;
    // What the program did to the device, in order: "open 9600", "write",
    // "drain", "clear", "rts 0", "dtr 1", "close", ...
    QStringList calls() const;

private:
    struct Shared;
    explicit InMemorySerialDevice(std::shared_ptr<Shared> shared);
    bool fail(int code);
    void announce();

    std::shared_ptr<Shared> m_shared;
    bool m_open = false;
    int m_errorCode = 0;
    QString m_errorMessage;
};
