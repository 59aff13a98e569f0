// SPDX-License-Identifier: GPL-3.0-or-later
// The program's serial side against the simulated base, in-process on the
// virtual clock. The base model is written from the device's side, so these
// rounds check our packets and receive path against an independent reading
// of the protocol.

#include "AppState.h"
#include "BaseModel.h"
#include "BaseSimLink.h"
#include "InMemorySerialDevice.h"
#include "ScriptedHost.h"
#include "VirtualClock.h"
#include "frmComPort.h"
#include "modCOMM.h"

#include <QtTest>

namespace {

// Builds the program's serial side over an in-memory device, with the link joining that device to
// the base model; members are built in the order written, so the clock comes before the host, the
// time-out timer before the port and the base before the link.
struct Rig {
    VirtualClock clock;
    ScriptedHost host{&clock};
    AppState state;
    InMemorySerialDevice device;
    // Maps a port number to a fake device path, so port 1 opens /dev/fake1.
    modCOMM comm{device.factory(), [](int n) { return QStringLiteral("/dev/fake%1").arg(n); }};
    std::unique_ptr<Timer> unlockTimeout = clock.createTimer(QStringLiteral("tmrUnlockTimeout"));
    frmComPort port{state, host, clock, comm, *unlockTimeout};
    basesim::BaseModel base{clock};
    BaseSimLink link{clock, device, base};
    // Counts every call of processRxData, whether it comes from a finished response or from the
    // time-out handler.
    int responses = 0;

    Rig()
    {
        base.loadSample();
        // A fixed seed keeps each run of the model the same.
        base.setSeed(7);
        port.processRxData = [this] { ++responses; };
        // Mirrors the main window: the time-out disables itself and then calls the hook, so
        // silence also counts as a response, and callers must check what arrived.
        unlockTimeout->setHandler([this] {
            unlockTimeout->setEnabled(false);
            port.processRxData();
        });
        port.ComPort_Open(1, true);
    }

    // Notes the count, then runs the virtual clock until the count rises or 5000 ms pass; it
    // returns false on the time-out.
    bool awaitResponse()
    {
        const int before = responses;
        return clock.runUntil([&] { return responses > before; }, 5000);
    }

    QByteArray rx() const
    {
        // Copies only the rxCount bytes received so far, so bytes left over from an earlier
        // response stay out.
        return QByteArray(reinterpret_cast<const char *>(port.rxBuffer()), port.rxCount());
    }

    // Unlock sequence, challenge, answer, verdict; then command 5.
    bool unlock()
    {
        port.ComPort_Unlock_Initiate();
        unlockTimeout->restart(1000);
        // A valid challenge has at least 33 bytes and starts with 0x20; anything else stops the
        // unlock here.
        if (!awaitResponse() || port.rxCount() < 33 || port.rxByte(0) != 0x20)
            return false;
        // serialStep is set before each send because the receive path uses it to decide how the
        // answer ends.
        state.serialStep = 3;
        port.ComPort_Unlock_SendPassword();
        unlockTimeout->restart(1000);
        if (!awaitResponse() || !port.IsUnlockVerdict())
            return false;
        state.serialStep = 4;
        port.ComPort_SendCommand(5);
        // Unlocking counts as done only when the command 5 answer has 0x02 in byte 2 and bit 0x10
        // set in byte 3.
        return awaitResponse() && port.rxByte(2) == 0x02 && (port.rxByte(3) & 0x10);
    }
};

} // namespace

class TestBaseSimLink : public QObject {
    Q_OBJECT
private slots:
    void pingIsAnswered()
    {
        Rig rig;
        QVERIFY(rig.port.IsComPortOpen());
        rig.state.serialStep = 1;
        rig.port.ComPort_SendPing();
        QVERIFY(rig.awaitResponse());
        QVERIFY(rig.port.rxCount() >= 3);
        QCOMPARE(rig.port.rxByte(2), uint8_t(0x80));
        // The ping stays marked outstanding after its answer is received.
        QVERIFY(rig.port.pingOutstanding());
    }

    void unlockReadAndWriteAtBothSpeeds_data()
    {
        QTest::addColumn<bool>("highSpeed");
        QTest::newRow("9600") << false;
        QTest::newRow("57600") << true;
    }
    void unlockReadAndWriteAtBothSpeeds()
    {
        QFETCH(bool, highSpeed);
        Rig rig;
        rig.host.checked["ConComHighSpeed"] = highSpeed;
        QVERIFY(rig.unlock());
        QVERIFY(rig.base.isUnlocked());
        if (highSpeed) {
            rig.state.serialStep = 5;
            rig.port.ComPort_SendCommand(7);
            QVERIFY(rig.awaitResponse());
            QCOMPARE(rig.port.rxByte(2), uint8_t(0x02));
            rig.port.ComPort_SetBaud(57600);
            // 250 ms of virtual time let the base follow the speed change before its baud is
            // checked.
            rig.clock.advance(250);
            QCOMPARE(rig.base.baud(), 57600);
        }

        // Engine records from database memory and from working memory.
        for (uint16_t type : {uint16_t(2), uint16_t(5)}) {
            rig.state.serialStep = 12;
            rig.port.ComPort_SendDataRead(type, 0x11E00, 128);
            QVERIFY(rig.awaitResponse());
            QVERIFY2(rig.port.IsReadResponseValid(), qPrintable(rig.rx().toHex(' ')));
            // The data start at byte 9, after the 2-byte length, the code, the flags and 5 more
            // bytes; both memory types must return the database bytes at 0x11E00.
            QCOMPARE(rig.rx().mid(9, 128), rig.base.database().mid(0x11E00, 128));
        }

        // A write lands at the image address in both memories.
        for (int i = 0; i < 128; ++i)
            rig.state.image[0x1A00 + i] = static_cast<uint8_t>(0xA0 ^ i);
        // Keeps the pattern (0xA0 ^ i) so both writes can be compared against the same bytes.
        const QByteArray written(reinterpret_cast<const char *>(rig.state.image.data() + 0x1A00), 128);
        rig.state.serialStep = 10;
        rig.port.ComPort_SendDataWrite(2, 0x1A00, 128, rig.state.image);
        QVERIFY(rig.awaitResponse());
        QVERIFY(rig.port.IsWriteResponseValid());
        QCOMPARE(rig.base.database().mid(0x1A00, 128), written);
        rig.state.serialStep = 11;
        rig.port.ComPort_SendDataWrite(5, 0x1A00, 128, rig.state.image);
        QVERIFY(rig.awaitResponse());
        QVERIFY(rig.port.IsWriteResponseValid());
        // The type 5 write is checked by reading it back, not through database().
        rig.state.serialStep = 12;
        rig.port.ComPort_SendDataRead(5, 0x1A00, 128);
        QVERIFY(rig.awaitResponse());
        QVERIFY(rig.port.IsReadResponseValid());
        QCOMPARE(rig.rx().mid(9, 128), written);
    }

    void faultsAreCaught_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("bad CRC") << "badCrc" << "Read error: Bad CRC in response";
        // With shortened answers, a 139-byte read answer arrives 1 byte short.
        QTest::newRow("short answers") << "short" << "Read error: Incomplete packet (1 bytes short):";
        // Dropping the answer leaves all 139 bytes missing: 128 data bytes plus 11 of framing.
        QTest::newRow("silence") << "drop" << "Read error: Incomplete packet (139 bytes short):";
    }
    void faultsAreCaught()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        Rig rig;
        QVERIFY(rig.unlock());
        if (fault == "badCrc")
            rig.base.faults().badCrc = true;
        else if (fault == "short")
            rig.base.faults().shortResponses = true;
        else
            rig.base.faults().dropNext = 1;
        rig.state.serialStep = 12;
        rig.port.ComPort_SendDataRead(2, 0x11E00, 128);
        QVERIFY(rig.awaitResponse());
        QVERIFY(!rig.port.IsReadResponseValid());
        // Clearing the trace first means only this decode's text is searched.
        rig.host.debugText.clear();
        rig.port.DecodeReadError();
        QVERIFY2(rig.host.debugText.contains(reason), qPrintable(rig.host.debugText));
    }

    void refusedWriteIsReported()
    {
        Rig rig;
        QVERIFY(rig.unlock());
        rig.base.faults().writeNack = true;
        rig.state.serialStep = 7;
        rig.port.ComPort_SendDataWrite(2, 0, 128, rig.state.image);
        QVERIFY(rig.awaitResponse());
        QVERIFY(!rig.port.IsWriteResponseValid());
        rig.host.debugText.clear();
        rig.port.DecodeWriteError();
        QVERIFY2(rig.host.debugText.contains("Write error: Flags indicate write failed: flags = 0x"),
                 qPrintable(rig.host.debugText));
    }

    void malformedChallengeIsNotAChallenge()
    {
        Rig rig;
        rig.base.faults().malformedChallenge = true;
        rig.port.ComPort_Unlock_Initiate();
        rig.unlockTimeout->restart(1000);
        QVERIFY(rig.awaitResponse());
        QVERIFY(rig.port.rxCount() > 0);
        // Some bytes do arrive, but they never take the challenge's shape of 33 or more bytes led
        // by 0x20.
        QVERIFY(!(rig.port.rxCount() >= 33 && rig.port.rxByte(0) == 0x20));
        rig.port.ComPort_Unlock_SendBadPassword();
        // A refused password ends with two single-byte writes, 0xFF and then 0x00.
        QCOMPARE(rig.device.writes().mid(rig.device.writes().size() - 2),
                 (QList<QByteArray>{QByteArray("\xFF", 1), QByteArray(1, '\0')}));
    }
};

// Runs without a GUI, since everything runs on the virtual clock.
QTEST_GUILESS_MAIN(TestBaseSimLink)
#include "tst_basesimlink.moc"
