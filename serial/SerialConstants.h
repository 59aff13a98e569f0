// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fixed values of the serial link: what goes on the wire, the time-outs of
// the requests and the texts the link shows. Every user reads them from here.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace SerialConst {

// Ports
constexpr int PortCount = 99;       // port numbers 1..99
constexpr int PollIntervalMs = 50;  // tmrComPort
constexpr int PollReadMax = 512;    // bytes handed on per poll
constexpr int ReadBufferSize = 1024;
constexpr int32_t LowBaud = 9600;
constexpr int32_t HighBaud = 57600;

// Lines of CommSetLine
constexpr int LineBreak = 1;
constexpr int LineDtr = 2;
constexpr int LineRts = 3;

// Frame
constexpr uint8_t ReqWrite = 0x01;
constexpr uint8_t ReqRead = 0x03;
constexpr uint8_t ReqRemoteUpdate = 0x08;
constexpr uint8_t RespWrite = 0x02; // also the answer to a command
constexpr uint8_t RespRead = 0x04;
constexpr uint8_t AckFlag = 0x10;
constexpr int ReadOverhead = 11;    // a read answer is count + 11 bytes
constexpr int WriteResponseLength = 11;
constexpr int MaxWriteCount = 246;  // count + 9 must fit the single length byte
constexpr int DataOffset = 9;       // first data byte of a read answer

// Memory types
constexpr uint16_t MemNvm = 2;
constexpr uint16_t MemModule = 3;
constexpr uint16_t MemRam = 5;

// Commands
constexpr uint8_t CmdFlowCheck = 5;
constexpr uint8_t CmdLowSpeed = 6;
constexpr uint8_t CmdHighSpeed = 7;
constexpr uint8_t CmdEndUnlock = 0xF0;

// Ping: three bytes, no frame; the answer carries 0x80 at position 2.
constexpr uint8_t PingBytes[3] = {0xFE, 0xFF, 0x80};
constexpr uint8_t PingAnswerMark = 0x80;

// Unlock handshake, shared with the base.
constexpr uint8_t UnlockSequence[9] = {0x55, 0xAA, 0x01, 0x55, 0xAA, 0x02, 0x55, 0xAA, 0x03};
constexpr uint8_t RefusalAnswer[2] = {0xFF, 0x00};
constexpr uint8_t ChallengeLength = 0x20;  // first byte of the 33-byte challenge
constexpr int VerdictTextOffset = 4;
inline const char VerdictText[] = "CORVANE BASE UNLOCKED!"; // 22 characters
constexpr int VerdictTextLength = 22;
constexpr int VerdictLength = 28;

// Response time-outs (tmrUnlockTimeout), ms
constexpr int ReadTimeoutMs = 1000;
constexpr int CommandTimeoutMs = 1000;
constexpr int WriteTimeoutHighMs = 300;
constexpr int WriteTimeoutLowMs = 600;
constexpr int SilenceHighMs = 200;
constexpr int SilenceLowMs = 400;
// The unlock sequence and the challenge answer: their callers arm this long
// for the base's answer.
constexpr int HandshakeTimeoutMs = 1000;
// After a change of rate the base is given this long before the next request.
constexpr int BaudSettleMs = 250;
// A rate the base's answers have not told (command 7 or 6 went out and no
// acknowledgement came back).
constexpr int32_t UnknownBaud = 0;
// When command 6 at 57600 is not acknowledged either, the base may have
// taken bytes at the wrong rate as the start of a request: it is left this
// long to give them up before 0xF0 goes out at 9600.
constexpr int UnknownRateSettleMs = 1000;
// The longest answer a length field can announce (high byte below 3), and
// the longest handshake answer (the challenge).
constexpr int MaxFrameLength = 2 * 256 + 255 + 2;
constexpr int ChallengeFrameLength = 33;

// Messages
inline QString MustSelectPort() { return QStringLiteral("Must select com port"); }
inline QString CouldNotOpen() { return QStringLiteral("Could not open Com"); }
// The same warning for a device named by its path.
inline QString CouldNotOpenDevice() { return QStringLiteral("Could not open "); }
inline QString PortInUse() { return QStringLiteral("Port in use."); }

// The check box whose state selects 57600 baud and the shorter time-outs.
inline QString HighSpeedControl() { return QStringLiteral("ConComHighSpeed"); }

// Settings: per-port device path overrides ("Ports" / "COM<n>").
inline QString PortsSection() { return QStringLiteral("Ports"); }

} // namespace SerialConst
