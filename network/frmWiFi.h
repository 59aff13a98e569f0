// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// frmWiFi: the network link's hidden form. It owns the socket (behind the
// TCP device seam), the PDI transmit buffer and receiver, and the link's
// three timers; it keeps the "Port" and "Base" panels true for the network
// link and hands every packet that belongs to the running operation to the
// operations (WiFiActionEngine), which it reaches through its calls.
//
// How this works
//   - tmrState ticks every 200 ms (network link selected only): a change of
//     the socket state is shown in the "Port" panel; reaching 7 starts the
//     keep-alive ping, 9 closes the socket; in states 0, 8 and 9 it
//     connects again to HostIP. OpenWiFi always closes the serial port
//     first, so one link is active at a time.
//   - Send_Packet_PDI frames transmit-buffer bytes 0..n-1 and sends them as
//     hex text in one send (dropped while not connected: the request's
//     time-out then ends the operation). Every request restarts tmrWiFiPing
//     (no ping while requests flow) and tmrTimeout (4000 ms).
//   - sockMain_DataArrival reads what is waiting in pieces of at most
//     64 KiB (the socket itself holds at most 64 KiB unread, so a flood
//     while a handler waits is held back by TCP, not kept in memory),
//     echoes each piece to the debug panel when asked, and decodes hex
//     pairs straight into the receiver, byte by byte, so the receiver's
//     state at each digit decides how the text goes on being paired
//     (outside a frame a stray digit is dropped wherever it sits, also in
//     front of an answer in the same arrival). As with Qt's socket,
//     no new data event comes while a packet's handler waits; the level
//     already reading goes on with whatever came meanwhile, in order.
//   - After an operation ended by its time-out or a cancel, BeginSettle
//     holds the link until it has been free of memory and record answers
//     for 1000 ms (at most 5000 ms in all), then calls Settled. The quiet
//     is judged only from the top-level loop: inside a handler's wait
//     unread text goes unseen, so that and text waiting in the socket
//     count as activity.
//   - Every accepted packet shows "Base: Connected" and pushes the base
//     check to 5000 ms. Other than the module's own 0x28/0x29 it is routed:
//     only the answer the running operation takes stops tmrTimeout, so an
//     answer to our ping or a packet nobody asked for never cancels the
//     time-out of the request in flight. Then its debug line is written.

#include "PdiFrame.h"
#include "TcpDevice.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class Clock;
class Host;
class Timer;
struct AppState;

struct WiFiLinkCalls {
    // Closes the serial port (ComPort_Close) before the socket connects.
    std::function<void()> ComPort_Close;
    // The running operation's answer handlers: true when the packet was the
    // operation's answer (and was handled).
    std::function<bool(const QByteArray &body)> RouteToOperation;
    // tmrTimeout ran out.
    std::function<void()> ResponseTimeout;
    // The link has settled after BeginSettle.
    std::function<void()> Settled;
};

class frmWiFi {
public:
    // tmrCheckForBase is the main window's monitor timer.
    frmWiFi(AppState &state, Host &host, Clock &clock, std::unique_ptr<TcpDevice> socket,
            Timer &tmrCheckForBase);
    ~frmWiFi();
    frmWiFi(const frmWiFi &) = delete;
    frmWiFi &operator=(const frmWiFi &) = delete;

    WiFiLinkCalls &calls() { return m_calls; }

    // Connection
    void OpenWiFi(const QString &hostText);
    void CloseWiFi();
    void WiFi_UpdateStatus();
    int SocketState() const { return m_sock->state(); }
    int16_t lastSocketState() const { return m_lastSocketState; }
    bool IsConnected() const;
    // The address search of the connection dialog keeps the "Port" panel.
    bool searching() const { return m_searching; }
    void setSearching(bool on) { m_searching = on; }
    TcpDevice &sockMain() { return *m_sock; }

    // Sending
    uint8_t *txBuffer() { return m_tx.data(); }
    void Send_Packet_PDI(int16_t length);
    // A request: the body into the transmit buffer, sent, and the ping and
    // time-out restarted from it.
    void SendRequest(const QByteArray &body);
    // Stops the response time-out (the answer to the request has come).
    void StopResponseTimeout();

    // Settling after an operation that left a request unanswered.
    void BeginSettle();
    bool Settling() const { return m_settling; }
    void tmrSettle_Timer();
    Timer &tmrSettle() { return *m_tmrSettle; }

    // Receiving
    void sockMain_DataArrival(int64_t bytes);
    // One arrival of hex text into the receiver.
    void ReceiveText(const QByteArray &text);
    void ProcessReceiveByte_PDI(uint8_t b) { m_receiver.ProcessReceiveByte_PDI(b); }
    void ProcessPDI_ReceivePacket(const QByteArray &body);
    void DecodePacket(const QByteArray &body);
    const PdiReceiver &receiver() const { return m_receiver; }

    // Timers
    void tmrState_Timer();
    void tmrWiFiPing_Timer();
    void tmrTimeout_Timer();
    Timer &tmrState() { return *m_tmrState; }
    Timer &tmrWiFiPing() { return *m_tmrWiFiPing; }
    Timer &tmrTimeout() { return *m_tmrTimeout; }

private:
    void Debug(const QString &text);

    AppState &m_state;
    Host &m_host;
    std::unique_ptr<TcpDevice> m_sock;
    Timer &m_tmrCheckForBase;
    std::unique_ptr<Timer> m_tmrState;
    std::unique_ptr<Timer> m_tmrWiFiPing;
    std::unique_ptr<Timer> m_tmrTimeout;
    std::unique_ptr<Timer> m_tmrSettle;
    Clock &m_clock;
    WiFiLinkCalls m_calls;

    int16_t m_lastSocketState = 0;
    bool m_searching = false;
    std::array<uint8_t, PdiConst::TxBufferSize> m_tx{};
    HexTextDecoder m_hex;
    PdiReceiver m_receiver;
    bool m_reading = false;     // sockMain_DataArrival runs (a handler may wait in it)
    uint64_t m_connection = 0;  // counts OpenWiFi: text of an old connection stops
    bool m_settling = false;
    int64_t m_settleStart = 0;
    int64_t m_lastAnswerAt = 0; // the last memory or record answer (while settling)
};
