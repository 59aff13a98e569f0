// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial device seam: one port the program can open, read, write and
// drive the modem lines of. QtSerialDevice talks to a real tty; the tests use
// an in-memory device wired to the simulated base.
//
// Errors are reported as errno-style codes (0 = none) with a readable
// message, so modCOMM can keep one last-error record whatever the device.
//
// A device may announce "data arrived". The announcement can come from
// inside any of its own calls (QSerialPort announces data inside its waits,
// which write() uses), so whoever listens only takes note there and reads
// later, from the event loop. A device that never announces is still read
// by the poll.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

// Line error flags as modCOMM reports them after "COMM Error Flags = ".
namespace CommErrorFlags {
constexpr uint32_t RxOverflow = 0x0001; // input buffer overflow
constexpr uint32_t Overrun = 0x0002;    // character lost by the UART
constexpr uint32_t Parity = 0x0004;
constexpr uint32_t Frame = 0x0008;
constexpr uint32_t Break = 0x0010;
} // namespace CommErrorFlags

class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    // Opens `path` for exclusive use at `baud`, 8 data bits, no parity,
    // 1 stop bit, no flow control. Both directions start empty.
    virtual bool open(const QString &path, int32_t baud) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Bytes waiting to be read; -1 on failure.
    virtual int64_t bytesAvailable() = 0;
    // Up to `max` waiting bytes (none waiting: empty). False on failure.
    virtual bool read(QByteArray &out, int64_t max) = 0;
    // Writes all bytes; returns the number written or -1.
    virtual int64_t write(const QByteArray &bytes) = 0;
    // Drops everything queued in both directions.
    virtual bool clear() = 0;
    // Waits until everything written has left the line at the current rate.
    // Closing or changing the rate before that would send the tail of the
    // output at the wrong speed, or not at all. False when the output could
    // not leave (the device has gone, or it did not drain within a bound).
    virtual bool drain() = 0;

    // Modem lines. A device without modem lines (a pseudo-terminal) treats
    // them as a successful no-op.
    virtual bool setRts(bool on) = 0;
    virtual bool setDtr(bool on) = 0;
    virtual bool setBreak(bool on) = 0;

    // The last failure.
    virtual int errorCode() const = 0;
    virtual QString errorMessage() const = 0;
    // Line errors seen since the last call (CommErrorFlags); reading clears them.
    virtual uint32_t takeErrorFlags() = 0;

    // True once the device has disappeared while open (a USB adapter pulled
    // out, the far end of a pseudo-terminal closed). Such a device stays
    // gone: it has to be closed and opened again.
    virtual bool isGone() = 0;

    // Who hears "data arrived" (null: nobody).
    void setDataArrivedHandler(std::function<void()> handler) { m_dataArrived = std::move(handler); }

protected:
    void notifyDataArrived()
    {
        if (m_dataArrived)
            m_dataArrived();
    }

private:
    std::function<void()> m_dataArrived;
};

using SerialDeviceFactory = std::function<std::unique_ptr<SerialDevice>()>;
