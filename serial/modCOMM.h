// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// modCOMM: the thin port layer under frmComPort. It keeps a table of the 99
// port numbers and one last-error record, and every routine answers with a
// status: 0 (or a byte count) for success, otherwise the error code it also
// stored in the record (-1 from read and write).
//
// Ports are numbered like the base's own documentation numbers them (COM1..
// COM99); a resolver turns a number into a device path (ComPortPaths), and
// a factory makes the device (QtSerialDevice in the program, in-memory
// devices in the tests).
//
// Reads and writes do not process user-interface events themselves: the
// poll timer that reads is already an event of the loop, and a write that
// ran other timers inside itself could re-enter the receive path and send
// the next request before the current one has left. The devices' "data
// arrived" notices are passed on through dataArrived as they come, which
// can be from inside any routine here; the listener must not read there.
//
// An open that fails at any step releases the device and its entry, so a
// failed open never leaves the port "in use". A device that disappears
// while open (USB adapter pulled) releases its entry the moment it is
// noticed, and the port then counts as closed.

#include "SerialDevice.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

struct CommPortRecord {
    std::unique_ptr<SerialDevice> device; // the handle; null when not open
    bool open = false;
    int32_t baud = 0;                     // the line setting applied at open
    QString path;                         // the device this entry opened
};

struct CommLastError {
    int32_t code = 0;
    QString source;
    QString message;
};

class modCOMM {
public:
    using PathResolver = std::function<QString(int port)>;

    modCOMM(SerialDeviceFactory factory, PathResolver resolver);
    ~modCOMM();

    // settings: "baud=<rate> parity=N data=8 stop=1".
    int32_t CommOpen(int port, const QString &portName, const QString &settings);
    int32_t CommClose(int port);
    // Waits until everything written has left the line; 0 or the error.
    // A close or a change of rate with output still queued would cut it off,
    // so frmComPort drains before it touches the lines or closes.
    int32_t CommDrain(int port);
    int32_t CommFlush(int port);
    // Bytes read (0 when none wait) or -1; at most `maxCount`, and never
    // more than the 1024-byte read buffer.
    int32_t CommRead(int port, QByteArray &out, int32_t maxCount);
    int32_t CommWrite(int port, const QByteArray &data);
    // line: 1 break, 2 DTR, 3 RTS.
    int32_t CommSetLine(int port, int line, bool state);

    // Store a failure in the last-error record and return its code.
    int32_t CommSetError(const QString &source, int32_t code, const QString &message = QString());
    // The same with the device's own failure, followed by its line error flags.
    int32_t CommSetErrorEx(const QString &source, SerialDevice &device);
    // The system's text for an errno-style code, trimmed.
    static QString CommSystemMessage(int32_t code);

    const CommLastError &lastError() const { return m_lastError; }

    // Bytes have arrived at the open port `port` (see above: take note only).
    std::function<void(int port)> dataArrived;

    // Whether the port's entry is open; a device found gone is released
    // here, so a pulled adapter reads as closed.
    bool CommIsOpen(int port);
    // The device path port `port` opens (now, by the resolver).
    QString CommDevicePath(int port) const;
    // The entry itself, for inspection (null for an invalid number).
    const CommPortRecord *CommEntry(int port) const;

private:
    CommPortRecord *entry(int port);
    // Closes the device; `drainFirst` lets pending output leave before (at
    // the end of the program; not for a device that failed or has gone).
    void release(CommPortRecord &e, bool drainFirst = false);
    bool checkGone(CommPortRecord &e, const QString &source);

    SerialDeviceFactory m_factory;
    PathResolver m_resolver;
    std::array<CommPortRecord, 99> m_ports;
    CommLastError m_lastError;
};
