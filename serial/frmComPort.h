// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// frmComPort: the serial link's port, its request packets and its receive
// path. It owns the open port and the receive buffer; the action engine
// (ProcessRxData, StartAction) sits on top and is reached through the
// processRxData hook.
//
// How this works
//   - ComPort_Open opens the port at 9600 baud, 8N1, raises RTS and DTR and
//     starts tmrComPort. Bytes are handed on as they arrive: the device's
//     "data arrived" notice (ComPort_DataArrived) only queues a read, which
//     runs from the event loop and never inside a device call (QSerialPort
//     announces data inside its own waits, in the middle of a request's
//     write). The queued read and the 50 ms tick share ComPort_Poll: read up
//     to 512 bytes and hand them one by one to ComPort_RxByte. The tick is
//     the safety net for a notice that never came; bytes are taken out of
//     the port by whichever reads first, so each is handed on once.
//   - A wait inside the receive path (a retry pause, the backup's save
//     dialog) keeps the loop running, but until that walk has sent the next
//     request a notice or tick that comes meanwhile leaves the bytes in the
//     port: nothing re-enters processRxData from the engine's own waits and
//     no byte overtakes the rest of the walk's chunk. The bytes are picked
//     up by a read queued as the walk ends, or purged by the next request.
//     Once the walk has sent the next request (the lock-down command before
//     the end-of-action message), what arrives is that request's answer and
//     is handed on at once, message or not; the old walk stops at the purge.
//   - Every request starts with ComPort_ResetBase: the port is purged and
//     the receive count goes to 0, so a response is exactly what arrives
//     after its request. The request sets the length its answer must have
//     (read count + 11, write 11, else 0) and arms tmrUnlockTimeout.
//   - ComPort_RxByte stores the byte, re-arms tmrUnlockTimeout as a silence
//     detector (200/400 ms), and from serial step 4 on takes the expected
//     length from the response's own length field. Reaching it calls
//     processRxData at once; otherwise the time-out calls it.
//   - A device that never stops sending must not hold a response open for
//     ever, nor a cancel that waits for it. So every response of a request
//     has a bound, counted from when the request went out: its time-out,
//     plus the line time of the longest answer it can get at the port's
//     rate (count + 11 bytes for a read, the challenge for the handshake,
//     the 769 bytes a length field can announce otherwise), plus one
//     silence. The silence is never re-armed past it; a byte that finds it
//     passed ends the response at once, and bytes after a response has
//     ended are dropped. A full buffer ends a response as well. Only the
//     ping, which nothing waits for, is ended by silence alone.
//   - After a repeated request has succeeded, the engine waits for the line
//     to fall quiet (the repeat's own answer may still be coming). Meanwhile
//     the poll reads and throws away whatever arrives and notes when it
//     came, so the quiet is measured where the bytes really are.
//   - A request sent from inside processRxData purges the port and sets the
//     flushed flag, which stops the poll from handing on the rest of the
//     chunk it is walking through.
//   - The validity tests compare the count with both the length the request
//     asked for and the response's length field, before looking at the
//     CRC; the CRC verdict is computed once per response and kept.
//   - The rate the base talks at is tracked apart from the port's own rate:
//     the base switches when it acknowledges command 7 and comes back when
//     it acknowledges command 6, whatever happened to the port meanwhile
//     (a failed reopen, a cancel), and the lock-down must reach it there.
//     From the moment command 7 or 6 goes out until its acknowledgement the
//     rate is unknown: the base may have switched with its answer lost.
//   - Closing the port, and so every change of rate, first lets the output
//     leave the line: the last command of an action must go out at the rate
//     it was meant for.

#include "ComPortPaths.h"
#include "SerialConstants.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

class Clock;
class Host;
class Timer;
class modCOMM;
struct AppState;

class frmComPort {
public:
    // tmrUnlockTimeout is the main window's response time-out timer; its
    // handler stays the main window's (it calls ProcessRxData).
    frmComPort(AppState &state, Host &host, Clock &clock, modCOMM &comm, Timer &tmrUnlockTimeout);
    ~frmComPort();

    // Called when a response is complete (expected length reached). The
    // main window's tmrUnlockTimeout handler calls the same routine.
    std::function<void()> processRxData;

    // Who owns a device node, for the advice on a refused open; the
    // system's answer unless a test puts its own here.
    std::function<ComPortPaths::DeviceOwner(const QString &path)> deviceOwner;

    // Port routines
    void ComPort_Open(int16_t port, bool showErrors);
    void ComPort_Close();
    bool IsComPortOpen();
    QString ComPort_GetBaud() const { return m_baudText; }
    // Reopens the port at `baud`; false (the port is then closed) when the
    // reopen failed.
    bool ComPort_SetBaud(int32_t baud);
    // The rate the base talks at now, as far as its answers tell;
    // UnknownBaud after a command 7 or 6 that was not acknowledged.
    int32_t BaseBaud() const { return m_baseBaud; }
    void SetBaseBaud(int32_t baud) { m_baseBaud = baud; }
    // The last port failure in words, for a message.
    QString LastErrorText() const;
    int32_t SerOpen();
    void SerClose();
    void SerFlush();
    void SerWrite(const QByteArray &bytes);
    QByteArray SerRead(int32_t maxCount);
    void tmrComPort_Timer();
    // modCOMM's "data arrived" for port `port`: queues one read.
    void ComPort_DataArrived(int port);
    // Reads one chunk and hands it on (the tick and the queued read).
    void ComPort_Poll();
    Timer &tmrComPort() { return *m_tmrComPort; }
    // The warning of the last failed open: "Could not open Com<n>", the
    // device's reason, and for refused rights what to do about it.
    QString OpenFailureText() const;
    // A front end that was given a device path rather than a port number
    // names it here; the open warning then names the device, not "Com1".
    void setPortLabel(const QString &label) { m_portLabel = label; }

    // Requests
    void ComPort_ResetBase();
    void ComPort_TxSend(uint8_t byte);
    void ComPort_SendPing();
    void ComPort_Unlock_Initiate();
    void ComPort_Unlock_SendPassword();
    void ComPort_Unlock_SendBadPassword();
    // The read and write return false when the request cannot be built
    // (count too large, data outside `data`); nothing is sent then, but the
    // time-out is armed all the same so the engine retries and gives up
    // through its usual path.
    bool ComPort_SendDataRead(uint16_t memType, int32_t address, uint16_t count);
    bool ComPort_SendDataWrite(uint16_t memType, int32_t address, uint16_t count,
                               std::span<const uint8_t> data);
    void ComPort_SendCommand(uint8_t number);
    void ComPort_SendRemoteUpdate(uint8_t value);
    // `ms`, but no further than the bound of the response being awaited
    // (at least 1): the wait for the real answer after an unsolicited frame.
    int ResponseTimeLeft(int ms) const;

    // Settling after a repeated request: while on, the poll reads what
    // arrives and throws it away, noting when it came.
    void ComPort_BeginDiscard();
    void ComPort_EndDiscard();
    // How long the line has been quiet: since the last byte thrown away, or
    // since the discard began.
    int64_t ComPort_QuietMs() const;
    int64_t discardedBytes() const { return m_discarded; }
    bool discarding() const { return m_discarding; }

    // Receive path
    void ComPort_RxByte(uint8_t byte);
    bool ComPort_VerifyCRC();
    bool IsReadResponseValid();
    bool IsWriteResponseValid();
    // A whole, intact answer to a write that says it was not done (the
    // acknowledgement bit clear): the base heard the write and refused it.
    bool IsWriteRefused();
    bool IsUnlockVerdict() const;
    // The answer to a command: byte 2 = 0x02 with the acknowledgement bit,
    // in bytes of this answer (the buffer still holds the previous one).
    bool IsCommandAcknowledged() const;
    void DecodeReadError();
    void DecodeWriteError();

    // Receive state, for the engine
    const uint8_t *rxBuffer() const { return m_rx.data(); }
    uint8_t rxByte(int index) const; // 0 outside the buffer
    int16_t rxCount() const { return m_rxCount; }
    void setRxCount(int16_t count); // e.g. 0 after an unsolicited message
    int16_t expectedLength() const { return m_expectedLength; }
    int16_t requestLength() const { return m_requestLength; }
    bool pingOutstanding() const { return m_pingOutstanding; }
    bool flushed() const { return m_flushed; }
    int16_t portNumber() const { return m_portNumber; }

private:
    bool highSpeed() const;
    int silenceMs() const;
    // How long `bytes` take on the line at the port's rate (10 bits a byte).
    int LineTimeMs(int bytes) const;
    // Arms the request's time-out and the bound of its response.
    void armTimeout(int ms, int longestAnswer);
    bool responseValid(uint8_t code);
    int16_t wantedLength() const;
    void queueRead();
    // The bound of the awaited response: now (the request has just gone
    // out) plus its time-out, the line time of its longest answer and one
    // silence.
    void setDeadline(int timeoutMs, int longestAnswer);
    // The debug echo of a received byte (before the transfer steps).
    void echo(uint8_t byte);

    AppState &m_state;
    Host &m_host;
    Clock &m_clock;
    modCOMM &m_comm;
    Timer &m_tmrUnlockTimeout;
    std::unique_ptr<Timer> m_tmrComPort;
    // Asked on every received byte (the silence follows the speed setting).
    const QString m_speedControl = SerialConst::HighSpeedControl();

    int16_t m_portNumber = 0;
    QString m_baudText = QStringLiteral("9600");
    QString m_portLabel;
    int32_t m_baseBaud = SerialConst::LowBaud;
    int64_t m_deadline = -1; // clock time the response must end by; -1 none
    bool m_open = false;
    bool m_flushed = false;
    bool m_pingOutstanding = false;
    bool m_readQueued = false; // a read is queued on the loop
    int64_t m_purges = 0;      // SerFlush calls so far
    int64_t m_walkStart = -1;  // m_purges when the innermost walk began; -1 none
    bool m_pollSkipped = false;
    bool m_discarding = false;
    int64_t m_lastHeardMs = 0; // while discarding: when the last byte came
    int64_t m_discarded = 0;   // bytes thrown away while settling, so far
    // Queued reads hold this weakly: one that runs after the form has gone
    // does nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    std::array<uint8_t, SerialConst::ReadBufferSize + 1> m_rx{};
    int16_t m_rxCount = 0;
    int16_t m_expectedLength = 0; // from the request, then the length field
    int16_t m_requestLength = 0;  // what the request itself asked for
    std::optional<bool> m_crcVerdict;
};
