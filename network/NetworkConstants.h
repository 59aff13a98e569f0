// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fixed values of the network link: the PDI frame, the command codes, the
// timers of the link form, the socket states with their "Port" panel texts,
// and every text the operations show. Every user reads them from here.

#include "ActionCodes.h"

#include <QString>
#include <cstdint>

namespace PdiConst {

// Frame on the wire (each byte then written as two upper-case hex digits).
constexpr uint8_t Start = 0xD1;
constexpr uint8_t Escape = 0xDE;
constexpr uint8_t End = 0xDF;
constexpr bool NeedsEscape(uint8_t b) { return b == Start || b == Escape || b == End; }

constexpr int TxBufferSize = 4097;  // transmit buffer, indices 0..4096
constexpr int RxBufferSize = 1025;  // receive buffer, indices 0..1024
constexpr int RxStoreLimit = 1024;  // at most this many body bytes are stored

// Command codes (body byte 0).
constexpr uint8_t CmdAllGet = 0x01;
constexpr uint8_t CmdAllSet = 0x02;
constexpr uint8_t CmdEngine = 0x20;
constexpr uint8_t CmdTrain = 0x21;
constexpr uint8_t CmdAcc = 0x22;
constexpr uint8_t CmdBase = 0x23;
constexpr uint8_t CmdRoute = 0x24;
constexpr uint8_t CmdSwitch = 0x25;
constexpr uint8_t CmdMemory = 0x26;
constexpr uint8_t CmdTxvraxData = 0x27;
constexpr uint8_t CmdModuleLife = 0x28;
constexpr uint8_t CmdModuleKeepAlive = 0x29;
constexpr uint8_t CmdQuiet1 = 0x2A;
constexpr uint8_t CmdQuiet2 = 0x2B;
constexpr uint8_t CmdWiFiGet = 0x34;
constexpr uint8_t CmdWiFiSet = 0x35;
constexpr uint8_t CmdWiFiResp = 0x36;
constexpr uint8_t CmdWiFiPing = 0x37;
constexpr uint8_t CmdKorvexDiag = 0xF0;

// Record packets: byte 2 of a request.
constexpr uint8_t ActionGet = 0x02;
constexpr uint8_t ActionSet = 0xCA;

// Memory packets (command 0x26).
constexpr uint8_t MemRead = 0x02;
constexpr uint8_t MemWrite = 0x82;
constexpr uint8_t MemByte4 = 7;
constexpr uint8_t AreaDatabase = 2;
constexpr uint8_t AreaModule = 3;
constexpr int MemBlock = 64;          // bytes per memory request
constexpr int MemHeaderLength = 11;   // a read request; a write adds its data
constexpr int MemDataOffset = 11;     // first data byte of a read answer
constexpr int StatusByte = 3;         // of every answer

// The module's keep-alive packet as it arrives (one to three of them in one
// arrival are not echoed unless pings are shown).
inline const QString KeepAliveText = QStringLiteral("D129D7DF");

} // namespace PdiConst

namespace WiFiConst {

constexpr uint16_t DefaultPort = 50001;

constexpr int StateIntervalMs = 200;   // tmrState
constexpr int PingIntervalMs = 1000;   // tmrWiFiPing
constexpr int TimeoutMs = 4000;        // tmrTimeout
constexpr int BaseCheckAfterPacketMs = 5000; // tmrCheckForBase after each packet

// After an operation ended by its time-out or a cancel, the link must be
// free of memory and record answers this long before the next request (an
// answer still on its way would otherwise be taken by the next operation),
// and the whole wait is bounded.
constexpr int SettleQuietMs = 1000;
constexpr int SettleLimitMs = 5000;
// How often a settle that met a waiting handler or unread text looks again.
constexpr int SettleRecheckMs = 50;

// The socket keeps at most this much unread text: while a handler waits
// (Qt announces no data then) the peer is held back by TCP instead of
// filling memory. Text is read and decoded in pieces of at most this size.
constexpr int64_t ReadBufferBytes = 64 * 1024;
constexpr int64_t ReadPieceBytes = 64 * 1024;

// A connection the far end closes this soon after accepting it, before
// sending anything, was taken back for another client.
constexpr int EarlyDropMs = 1000;

// Socket states (the TCP device reports these values).
constexpr int StateClosed = 0;
constexpr int StateOpen = 1;
constexpr int StateListening = 2;
constexpr int StatePending = 3;
constexpr int StateResolving = 4;
constexpr int StateResolved = 5;
constexpr int StateConnecting = 6;
constexpr int StateConnected = 7;
constexpr int StateClosing = 8;
constexpr int StateError = 9;

// The "Port" panel's text for a socket state, after "Wi-Fi: ".
inline QString StateText(int state, const QString &hostText)
{
    switch (state) {
    case StateClosed: return QStringLiteral("Socket closed");
    case StateOpen: return QStringLiteral("Open");
    case StateListening: return QStringLiteral("Listening");
    case StatePending: return QStringLiteral("Connection pending, ") + hostText;
    case StateResolving: return QStringLiteral("Resolving host");
    case StateResolved: return QStringLiteral("Host resolved");
    case StateConnecting: return QStringLiteral("Connecting...");
    case StateConnected: return QStringLiteral("Connected");
    case StateClosing: return QStringLiteral("Closing");
    case StateError: return QStringLiteral("Error");
    default: return QStringLiteral("Unknown (%1)").arg(state);
    }
}
inline const QString PortPrefix = QStringLiteral("Wi-Fi: ");

// Debug panel check boxes.
inline const QString ShowFullPdi = QStringLiteral("chkShowFullPDI");
inline const QString ShowPdiPings = QStringLiteral("chkShowPDIPings");

} // namespace WiFiConst

// The network action codes (frmWiFi's running operation).
namespace WiFiCode {
constexpr int16_t None = 0; // none, or cancelled
constexpr int16_t Ended = 1;
constexpr int16_t Backup = 2;
constexpr int16_t Restore = 3;
constexpr int16_t HxModule = 4;
constexpr int16_t BaseModule = 5;
constexpr int16_t LoadFirst = 6;  // 6..11: load engine, train, acc, switch, route, base
constexpr int16_t LoadLast = 11;
constexpr int16_t SaveFirst = 12; // 12..17: save in the same order
constexpr int16_t SaveLast = 17;
constexpr int16_t EngineModule = 18;
// Whole-database reads into a buffer of their own (never the image): a
// plain read, the safety backup before a restore, the restore's read-back.
constexpr int16_t ReadDatabase = 19;
constexpr int16_t SafetyBackup = 20;
constexpr int16_t ReadBack = 21;
constexpr bool IsBufferRead(int16_t code) { return code >= ReadDatabase && code <= ReadBack; }

constexpr bool IsLoad(int16_t code) { return code >= LoadFirst && code <= LoadLast; }
constexpr bool IsSave(int16_t code) { return code >= SaveFirst && code <= SaveLast; }
constexpr bool IsRunning(int16_t code) { return code > Ended; }
} // namespace WiFiCode

namespace WiFiText {
inline const QString DownloadDone = QStringLiteral("Download done");
inline const QString UpdateDone = QStringLiteral("Update done");
inline const QString RestoreDone = QStringLiteral("Restore done");
inline const QString ModuleDone = QStringLiteral("Module creation done");
inline const QString EngineModuleDone = QStringLiteral("Engine module creation done");
inline const QString Cancelled = QStringLiteral("Cancelled");
inline const QString DatabaseSaved = QStringLiteral("Database successfully saved!");
inline const QString DatabaseRestored =
    QStringLiteral("Database successfully restored!\r\rYou must power cycle the base before the\r"
                   "new database will be used.");
inline const QString ModuleWritten = QStringLiteral("Module successfully written!");
inline const QString EngineModuleWritten = QStringLiteral("Engine module successfully written!");

inline const QString ReadFailedMessage = QStringLiteral("Read failed!");
inline const QString ReadFailedStatus = QStringLiteral("Error - Read failed");
inline const QString WriteFailedMessage = QStringLiteral("Write failed!");
inline const QString WriteFailedStatus = QStringLiteral("Error - Write failed");
inline const QString ModuleMissingMessage =
    QStringLiteral("Module write failed!\r\rMake sure there is a memory module plugged\rinto the base.");
inline const QString ModuleLooseMessage =
    QStringLiteral("Module write failed!\r\rMake sure the memory module is plugged firmly\rinto the base.");
inline const QString SameDataMessage = QStringLiteral("Save failed - same data");
inline const QString SameDataStatus = QStringLiteral("Error - Same data");
inline const QString SaveFailedMessage = QStringLiteral("Save failed!");
inline const QString SaveFailedStatus = QStringLiteral("Error - Save failed");
inline const QString NoResponseMessage = QStringLiteral("Communication error - No response from base");
inline const QString NoResponseStatus = QStringLiteral("Error - No response from base");
// The set packet carries the icons of control keys 9 and 11 only; the
// module derives keys 12 and 14 from them.
inline const QString KeyIconsNeedSerial =
    QStringLiteral("The other changes were saved, but the icons of control keys 12 and 14 "
                   "cannot be changed over the Wi-Fi link.\rSave them over the serial link.");

inline const QString RetryMark = QStringLiteral("R");
// A record answer for another record than the one asked for, dropped.
inline const QString DroppedMark = QStringLiteral("x");
inline const QString WaitingForLink = QStringLiteral("Status: Waiting for the link");
inline const QString BlockMark = QStringLiteral("w");
inline const QString LastBlockMark = QStringLiteral("w - done\r\n");

// "Status" panel texts by network action code 0 and 2..21 (1 shows the last status).
inline QString StatusText(int16_t code)
{
    switch (code) {
    case 0: return QStringLiteral("Status: Idle");
    case 2: return QStringLiteral("Status: Reading database");
    case 3: return QStringLiteral("Status: Restoring database");
    case 4: return QStringLiteral("Status: Making HX module");
    case 5: return QStringLiteral("Status: Making base module");
    case 6: return QStringLiteral("Status: Reading engine data");
    case 7: return QStringLiteral("Status: Reading train data");
    case 8: return QStringLiteral("Status: Reading accessory data");
    case 9: return QStringLiteral("Status: Reading switch data");
    case 10: return QStringLiteral("Status: Reading route data");
    case 11: return QStringLiteral("Status: Reading base data");
    case 12: return QStringLiteral("Status: Writing engine data");
    case 13: return QStringLiteral("Status: Writing train data");
    case 14: return QStringLiteral("Status: Writing accessory data");
    case 15: return QStringLiteral("Status: Writing switch data");
    case 16: return QStringLiteral("Status: Writing route data");
    case 17: return QStringLiteral("Status: Writing base data");
    case 18: return QStringLiteral("Status: Writing engine module");
    case 19: return QStringLiteral("Status: Reading database");
    case 20: return ActionCode::SafetyBackupStatus;
    case 21: return ActionCode::ReadBackStatus;
    default: return QString();
    }
}
} // namespace WiFiText
