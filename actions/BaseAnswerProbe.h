// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// BaseAnswerProbe: the port doctor's last check, run with the program's own
// link machinery (ActionStack) on a private state, settings file and quiet
// host, so the window's link, image and settings stay as they are.
//
// Serial: the port opens at 9600 and the monitor pings until the base
// answers; then the base record is read with the high speed on, which
// unlocks the base, proves flow control, switches to 57600, reads there and
// returns the base to 9600 and locks it again, exactly as any read does.
// Nothing is written to the base. Network: the module must accept the
// connection and send its first packet.

#include "PortDoctor.h"
#include "SerialDevice.h"
#include "TcpDevice.h"

class Clock;
struct AppState;

class BaseAnswerProbe {
public:
    BaseAnswerProbe(Clock &clock, SerialDeviceFactory serial, TcpDeviceFactory tcp = {});

    PortDoctor::LinkAnswer Try(const QString &deviceOrHost, bool network);
    // From a signal or a click while Try waits: a read in progress is
    // cancelled through the cancel request, so the lock-down has gone out
    // to the base before Try returns; a wait for an answer just ends. Every
    // later Try returns at once, cancelled.
    void Cancel();

    // A PortDoctor::AnswerProbe over this object (which must outlive it).
    PortDoctor::AnswerProbe AsProbe();

    int pingWaitMs = 3000;
    int connectWaitMs = 5000;
    int readWaitMs = 30000;

private:
    bool Stopped() const { return m_cancelled; }

    Clock &m_clock;
    bool m_cancelled = false;
    AppState *m_running = nullptr; // the state of the link Try is on
    SerialDeviceFactory m_serial;
    TcpDeviceFactory m_tcp;
};
