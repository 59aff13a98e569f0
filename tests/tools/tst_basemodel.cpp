// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated base against the device contract: every request is built by
// hand here, every answer is checked byte by byte.

#include "BaseLine.h"

#include <QRandomGenerator>
#include <QTest>

using basesim::BaseModel;

// Each private slot is one QtTest test function. A slot ending in _data fills the table of rows
// that QFETCH reads in the slot of the same name, which then runs once per row. Every test builds
// its own BaseLine, so no model state carries over between tests or rows.
class TestBaseModel : public QObject {
    Q_OBJECT

private slots:
    void pingIsAnsweredLockedAndUnlocked();
    void unlockGivesTheVerdict();
    void badAnswersDoNotUnlock_data();
    void badAnswersDoNotUnlock();
    void lockedBaseIgnoresRequests();
    void readsReturnTheRightMemory_data();
    void readsReturnTheRightMemory();
    void writesLandInTheirMemoryOnly_data();
    void writesLandInTheirMemoryOnly();
    void commandsAreAcknowledged_data();
    void commandsAreAcknowledged();
    void baudChangesAndWrongRateIsNotUnderstood();
    void endCommandLocksTheBase();
    void faultsChangeTheAnswers_data();
    void faultsChangeTheAnswers();
    void unsolicitedFramesOnlyBetweenRequests();
    void outOfRangeRequestsAreRefused_data();
    void outOfRangeRequestsAreRefused();
    void garbageNeverWritesAndTheParserRecovers();
    void answersComeWithinTheContractTimes_data();
    void answersComeWithinTheContractTimes();
    void pacedRequestsTakeTheirLineTime_data();
    void pacedRequestsTakeTheirLineTime();
    void idleRelockAndPowerCycle();
    void ownerWaitingInsideTransmitLosesNothing_data();
    void ownerWaitingInsideTransmitLosesNothing();
};

void TestBaseModel::pingIsAnsweredLockedAndUnlocked()
{
    BaseLine line;
    for (int round = 0; round < 2; ++round) {
        // The ping arrives in three separate receive calls of one byte each, so the base has to
        // assemble the request across calls.
        line.model.receive(Bytes({0xFE}), 9600);
        line.model.receive(Bytes({0xFF}), 9600);
        line.model.receive(Bytes({0x80}), 9600);
        // heard is filled only by the transmit callback that BaseLine installs. An empty list here
        // shows that the answer is scheduled on the virtual clock rather than sent from inside
        // receive.
        QVERIFY2(line.heard.isEmpty(), "the answer must not come back inside the program's write");
        line.clock.advance(1000);
        const QByteArray answer = line.take();
        QVERIFY(answer.size() >= 3);
        // Only the third byte is pinned down, leaving the answer's length and other bytes open, so
        // the same check holds both locked and unlocked.
        QCOMPARE(uint8_t(answer[2]), uint8_t(0x80));
        // Round 0 runs on a locked base; unlocking before round 1 repeats the same ping on an
        // unlocked one.
        if (round == 0)
            QVERIFY(line.unlock().contains(BaseModel::SuccessText()));
    }
}

void TestBaseModel::unlockGivesTheVerdict()
{
    BaseLine line;
    // The challenge is one 0x20 byte followed by 32 bytes, and AnswerTo takes the CRC of those 32
    // bytes (mid(1, 32)).
    const QByteArray challenge = line.exchange(BaseModel::UnlockSequence());
    QCOMPARE(challenge.size(), 33);
    QCOMPARE(uint8_t(challenge[0]), uint8_t(0x20));
    QVERIFY(!line.model.isUnlocked());

    const QByteArray answer = BaseLine::AnswerTo(challenge);
    // The answer is split over two calls, as BaseLine::unlock does it, so the base must wait for
    // the second byte before judging.
    line.model.receive(answer.left(1), 9600);
    line.model.receive(answer.mid(1), 9600);
    line.clock.advance(1000);
    const QByteArray verdict = line.take();
    // 28 bytes is the length field 0x001A (26) plus its own two bytes. Inside are 02 10 at offsets
    // 2 and 3, the 22-character text at offsets 4 to 25, and the CRC at 26 and 27.
    QCOMPARE(verdict.size(), 28);
    QCOMPARE(verdict.left(4), Bytes({0x00, 0x1A, 0x02, 0x10}));
    QCOMPARE(verdict.mid(4, 22), QByteArray("CORVANE BASE UNLOCKED!"));
    QVERIFY(FrameIsSound(verdict));
    QVERIFY(line.model.isUnlocked());

    // A second handshake gets a fresh challenge.
    line.model.receive(CommandRequest(0xF0), 9600);
    line.clock.advance(1000);
    // The 0xF0 command sent just before ends the session (see endCommandLocksTheBase). Comparing
    // everything after the 0x20 byte shows the 32 challenge bytes are not reused.
    const QByteArray again = line.exchange(BaseModel::UnlockSequence());
    QCOMPARE(again.size(), 33);
    QVERIFY(again.mid(1) != challenge.mid(1));
}

void TestBaseModel::badAnswersDoNotUnlock_data()
{
    QTest::addColumn<bool>("refuse");
    QTest::newRow("wrong answer") << false;
    QTest::newRow("refusal FF 00") << true;
}

void TestBaseModel::badAnswersDoNotUnlock()
{
    QFETCH(bool, refuse);
    BaseLine line;
    const QByteArray challenge = line.exchange(BaseModel::UnlockSequence());
    QByteArray answer = BaseLine::AnswerTo(challenge);
    // Flipping the low bit of the second byte makes the answer wrong by exactly one bit. In the
    // refusal row this answer is replaced whole.
    answer[1] = char(answer[1] ^ 0x01);
    if (refuse)
        answer = Bytes({0xFF, 0x00});
    line.model.receive(answer.left(1), 9600);
    line.model.receive(answer.mid(1), 9600);
    line.clock.advance(1000);
    const QByteArray verdict = line.take();
    // A wrong answer still draws a verdict frame, just without "UNLOCKED" in its text bytes; a
    // refusal draws nothing at all.
    QVERIFY(!line.model.isUnlocked());
    if (refuse)
        QVERIFY(verdict.isEmpty());
    else
        QVERIFY(!verdict.mid(4, 22).contains("UNLOCKED"));
    // Still locked: a read meets silence. A new handshake works.
    QVERIFY(line.exchange(ReadRequest(2, 0x11E00, 16)).isEmpty());
    // The failed attempt must leave the base ready for a complete new handshake.
    QVERIFY(line.unlock().contains(BaseModel::SuccessText()));
}

void TestBaseModel::lockedBaseIgnoresRequests()
{
    BaseLine line;
    // The read, command and write are each well framed with a correct CRC, so the silence comes
    // from the lock alone.
    QVERIFY(line.exchange(ReadRequest(2, 0, 16)).isEmpty());
    QVERIFY(line.exchange(CommandRequest(5)).isEmpty());
    const QByteArray before = line.model.database();
    QVERIFY(line.exchange(WriteRequest(2, 0, QByteArray(16, 'x'))).isEmpty());
    // The write must be dropped, not merely left unanswered.
    QCOMPARE(line.model.database(), before);
}

void TestBaseModel::readsReturnTheRightMemory_data()
{
    // In these rows, type 2 addresses the NVM, 5 the RAM and 3 the module. RAM packet addresses
    // are not tied to the NVM image by one offset: 0x01100 holds what 0x00000 holds, while 0x17A00
    // holds what 0x11F00 holds. Each row therefore checks one mapping.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("packetAddress");
    QTest::addColumn<int>("imageAddress"); // where the same bytes sit in the NVM; -1 for the module
    QTest::addColumn<int>("count");
    QTest::newRow("NVM engine 0") << 2 << 0x11E00 << 0x11E00 << 128;
    QTest::newRow("NVM last bytes") << 2 << 0x1FF80 << 0x1FF80 << 128;
    QTest::newRow("RAM switch 0") << 5 << 0x01100 << 0x00000 << 42;
    QTest::newRow("RAM accessory 0") << 5 << 0x05F00 << 0x01A00 << 67;
    QTest::newRow("RAM route 1") << 5 << 0x02B80 << 0x08280 << 128;
    QTest::newRow("RAM train 0") << 5 << 0x11100 << 0x0B600 << 142;
    QTest::newRow("RAM engine 1") << 5 << 0x17A00 << 0x11F00 << 128;
    QTest::newRow("RAM base record") << 5 << 0x1E100 << 0x18600 << 40;
    QTest::newRow("module") << 3 << 0x00100 << -1 << 128;
    // A zero count must still produce a complete 11-byte frame with no data.
    QTest::newRow("zero bytes") << 2 << 0x00000 << 0x00000 << 0;
}

void TestBaseModel::readsReturnTheRightMemory()
{
    QFETCH(int, type);
    QFETCH(int, packetAddress);
    QFETCH(int, imageAddress);
    QFETCH(int, count);
    BaseLine line;
    // The module image is 0xFF except for 0x100 to 0x1FF, which holds 0 to 255. The module row at
    // 0x100 therefore expects exactly the bytes 0x00 to 0x7F.
    QByteArray module(BaseModel::ModuleSize, char(0xFF));
    for (int i = 0; i < 256; ++i)
        module[0x100 + i] = char(i);
    line.model.setModuleMemory(module);
    QVERIFY(line.unlock().contains(BaseModel::SuccessText()));

    const QByteArray answer = line.exchange(ReadRequest(type, packetAddress, count));
    // A read answer is count + 11 bytes: 2 length bytes, 04 10 at offsets 2 and 3, header bytes up
    // to offset 8, data from offset 9, then 2 CRC bytes. Reading 128 bytes gives 139.
    QCOMPARE(answer.size(), count + 11);
    QVERIFY(FrameIsSound(answer));
    QCOMPARE(uint8_t(answer[2]), uint8_t(0x04));
    QCOMPARE(uint8_t(answer[3]), uint8_t(0x10));
    // RAM rows are checked against the NVM image at imageAddress, because the RAM the base starts
    // with holds the sample database's records at other addresses. The module row reads the image
    // set above at its own address.
    const QByteArray expected = imageAddress >= 0 ? line.model.database().mid(imageAddress, count)
                                                  : module.mid(packetAddress, count);
    QCOMPARE(answer.mid(9, count), expected);
    // This guards against a row passing only because both sides are erased 0xFF. Rows from 0x18628
    // on, here only the last NVM bytes, may be all 0xFF in the sample.
    if (imageAddress >= 0 && count > 0)
        QVERIFY2(expected.count(char(0xFF)) < count || imageAddress >= 0x18628,
                 "the sample should hold data at the record addresses read");
}

void TestBaseModel::writesLandInTheirMemoryOnly_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("address");
    QTest::newRow("NVM engine 3") << 2 << 0x12100;
    // RamAddress gives the RAM address where the record at NVM 0x12100 appears.
    QTest::newRow("RAM engine 3") << 5 << BaseModel::RamAddress(0x12100);
    QTest::newRow("module block") << 3 << 0x00080;
    QTest::newRow("NVM last byte") << 2 << 0x1FFFF;
}

void TestBaseModel::writesLandInTheirMemoryOnly()
{
    QFETCH(int, type);
    QFETCH(int, address);
    BaseLine line;
    QVERIFY(line.unlock().contains(BaseModel::SuccessText()));
    const QByteArray nvm = line.model.database();
    const QByteArray ram = line.model.workingMemory();
    const QByteArray module = line.model.moduleMemory();
    QByteArray data;
    // The byte at 0x1FFFF is the last NVM byte: a 128-byte read from 0x1FF80 succeeds, while 0x81
    // bytes from there is refused.
    const int count = address == 0x1FFFF ? 1 : 128;
    // The data cycles through the 40 values 0x30 to 0x57, so it differs from erased 0xFF memory.
    for (int i = 0; i < count; ++i)
        data += char(0x30 + i % 40);

    const QByteArray answer = line.exchange(WriteRequest(type, address, data));
    // A write acknowledgement is 11 bytes whatever the count, since it carries no data. The bytes
    // 02 10 at offsets 2 and 3 mark success.
    QCOMPARE(answer.size(), 11);
    QVERIFY(FrameIsSound(answer));
    QCOMPARE(uint8_t(answer[2]), uint8_t(0x02));
    QCOMPARE(uint8_t(answer[3]), uint8_t(0x10));

    // Only the memory selected by type may change, and only its count bytes at address. The other
    // two images must match their earlier copies byte for byte.
    QByteArray wantNvm = nvm, wantRam = ram, wantModule = module;
    (type == 2 ? wantNvm : type == 5 ? wantRam : wantModule).replace(address, count, data);
    QCOMPARE(line.model.database(), wantNvm);
    QCOMPARE(line.model.workingMemory(), wantRam);
    QCOMPARE(line.model.moduleMemory(), wantModule);

    // What was written reads back.
    const QByteArray back = line.exchange(ReadRequest(type, address, count));
    // The read back uses the same type and address, so it also shows that the read and write paths
    // agree on RAM and module addressing.
    QCOMPARE(back.mid(9, count), data);
}

void TestBaseModel::commandsAreAcknowledged_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("flags");
    // A flags byte of 0x10 marks an accepted command. An unknown command still gets a sound 02
    // frame, but with flags 0x00.
    QTest::newRow("command 5") << CommandRequest(5) << 0x10;
    QTest::newRow("remote update") << RemoteUpdateRequest(42) << 0x10;
    QTest::newRow("unknown command") << CommandRequest(0x33) << 0x00;
}

void TestBaseModel::commandsAreAcknowledged()
{
    QFETCH(QByteArray, request);
    QFETCH(int, flags);
    BaseLine line;
    QVERIFY(line.unlock().contains(BaseModel::SuccessText()));
    const QByteArray answer = line.exchange(request);
    QVERIFY(FrameIsSound(answer));
    QCOMPARE(uint8_t(answer[2]), uint8_t(0x02));
    QCOMPARE(int(uint8_t(answer[3])), flags);
    // request[2] is the first body byte after the two length bytes. 0x08 marks the remote update,
    // whose last body byte (42) the model must keep.
    if (uint8_t(request[2]) == 0x08)
        QCOMPARE(line.model.lastRemoteUpdate(), 42);
}

void TestBaseModel::baudChangesAndWrongRateIsNotUnderstood()
{
    BaseLine line;
    QVERIFY(line.unlock().contains(BaseModel::SuccessText()));
    // A fresh handshake leaves the base at 9600.
    QCOMPARE(line.model.baud(), 9600);

    line.take();
    // Command 7 switches the base to 57600.
    line.model.receive(CommandRequest(7), 9600);
    line.clock.advance(1000);
    // A single chunk means the whole acknowledgement went out before the rate changed.
    QCOMPARE(line.heard.size(), 1);
    QCOMPARE(line.heard[0].baud, 9600); // the acknowledgement still goes at the old rate
    QCOMPARE(uint8_t(line.heard[0].bytes[3]), uint8_t(0x10));
    line.take();
    QCOMPARE(line.model.baud(), 57600);

    // The same read sent at the old rate is not understood and gets no answer.
    QVERIFY(line.exchange(ReadRequest(2, 0x18600, 40), 9600).isEmpty());
    const QByteArray fast = line.exchange(ReadRequest(2, 0x18600, 40), 57600);
    // 40 data bytes + 11 = 51.
    QCOMPARE(fast.size(), 51);
    QCOMPARE(fast.mid(9, 40), line.model.database().mid(0x18600, 40));

    // Noise at the wrong rate also spoils a request half received.
    const QByteArray read = ReadRequest(2, 0, 8);
    // The request is cut after 5 bytes, and two bytes at 9600 arrive between its halves. Nothing
    // at all is answered, even after the rest arrives.
    line.take();
    line.model.receive(read.left(5), 57600);
    line.model.receive(Bytes({0x12, 0x34}), 9600);
    line.model.receive(read.mid(5), 57600);
    line.clock.advance(1000);
    QVERIFY(line.take().isEmpty());

    line.take();
    // Command 6 returns the base to 9600, and its acknowledgement again leaves at the rate in
    // force when the command arrived.
    line.model.receive(CommandRequest(6), 57600);
    line.clock.advance(1000);
    QCOMPARE(line.heard.size(), 1);
    QCOMPARE(line.heard[0].baud, 57600);
    line.take();
    QCOMPARE(line.model.baud(), 9600);
    QVERIFY(line.exchange(ReadRequest(2, 0, 8), 57600).isEmpty());
    // 8 data bytes + 11 = 19.
    QCOMPARE(line.exchange(ReadRequest(2, 0, 8), 9600).size(), 19);
}

void TestBaseModel::endCommandLocksTheBase()
{
    BaseLine line;
    QVERIFY(line.unlock().contains(BaseModel::SuccessText()));
    // 0xF0 ends the session; any answer it draws is discarded with the exchange.
    line.exchange(CommandRequest(0xF0));
    QVERIFY(!line.model.isUnlocked());
    QVERIFY(line.exchange(ReadRequest(2, 0, 8)).isEmpty());
    // The ping is still answered once the base is locked, as in pingIsAnsweredLockedAndUnlocked.
    QVERIFY(line.exchange(Bytes({0xFE, 0xFF, 0x80})).size() >= 3);
}

// There is one value per row of faultsChangeTheAnswers, and the test turns each into a setting of
// basesim::Faults.
enum class Fault { BadCrc, Silent, Short, RefuseFlow, Malformed, WriteNack, NoModuleWrite, NoModuleRead,
                   CorruptNext, DropNext };
// Registering the enum with the meta-type system lets QTest::addColumn and QFETCH carry it.
Q_DECLARE_METATYPE(Fault)

void TestBaseModel::faultsChangeTheAnswers_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::newRow("bad CRC") << Fault::BadCrc;
    QTest::newRow("silent") << Fault::Silent;
    QTest::newRow("short responses") << Fault::Short;
    QTest::newRow("refused flow control") << Fault::RefuseFlow;
    QTest::newRow("malformed challenge") << Fault::Malformed;
    QTest::newRow("write nack") << Fault::WriteNack;
    QTest::newRow("no module: write") << Fault::NoModuleWrite;
    QTest::newRow("no module: read") << Fault::NoModuleRead;
    QTest::newRow("corrupt next two") << Fault::CorruptNext;
    QTest::newRow("drop next one") << Fault::DropNext;
}

void TestBaseModel::faultsChangeTheAnswers()
{
    QFETCH(Fault, fault);
    BaseLine line;
    // f refers to the model's own fault settings, so changing its fields changes how this model
    // answers.
    basesim::Faults &f = line.model.faults();
    // A 128-byte NVM read; a sound answer to it is 139 bytes.
    const QByteArray read = ReadRequest(2, 0x11E00, 128);
    const QByteArray block(128, 'Z');

    // These two faults act on the handshake itself, so they are tested on a locked base and the
    // test returns early.
    if (fault == Fault::Malformed || fault == Fault::Silent) {
        f.malformedChallenge = fault == Fault::Malformed;
        f.silent = fault == Fault::Silent;
        const QByteArray challenge = line.exchange(BaseModel::UnlockSequence());
        if (fault == Fault::Silent) {
            QVERIFY(challenge.isEmpty());
            // Silent also suppresses the answer to a ping.
            QVERIFY(line.exchange(Bytes({0xFE, 0xFF, 0x80})).isEmpty());
        } else {
            // A malformed challenge is either shorter than 33 bytes or lacks the leading 0x20.
            QVERIFY(challenge.size() < 33 || uint8_t(challenge[0]) != 0x20);
            // The program refuses it; the base then accepts a new handshake.
            QVERIFY(line.exchange(Bytes({0xFF, 0x00})).isEmpty());
            // The fault is cleared first; otherwise the next challenge would be malformed as well.
            f.malformedChallenge = false;
            QVERIFY(line.unlock().contains(BaseModel::SuccessText()));
        }
        return;
    }

    // The remaining faults act on requests, so the base is unlocked before any of them is set.
    QVERIFY(line.unlock().contains(BaseModel::SuccessText()));
    const QByteArray nvm = line.model.database();
    const QByteArray module = line.model.moduleMemory();
    switch (fault) {
    case Fault::BadCrc: {
        f.badCrc = true;
        const QByteArray answer = line.exchange(read);
        // The size and data are right; only the CRC is off.
        QCOMPARE(answer.size(), 139);
        QVERIFY(!FrameIsSound(answer));
        QCOMPARE(answer.mid(9, 128), nvm.mid(0x11E00, 128));
        break;
    }
    case Fault::Short: {
        f.shortResponses = true;
        // Short answers lose one byte: 138 instead of 139 for the read, and 10 instead of 11 for
        // the write acknowledgement.
        QCOMPARE(line.exchange(read).size(), 138);
        QCOMPARE(line.exchange(WriteRequest(2, 0, block)).size(), 10);
        break;
    }
    case Fault::RefuseFlow: {
        f.refuseFlowControl = true;
        const QByteArray answer = line.exchange(CommandRequest(5));
        QVERIFY(FrameIsSound(answer));
        QCOMPARE(uint8_t(answer[2]), uint8_t(0x02));
        // Only the 0x10 flag is checked as cleared; the frame is otherwise a normal
        // acknowledgement.
        QCOMPARE(uint8_t(answer[3]) & 0x10, 0);
        break;
    }
    case Fault::WriteNack: {
        f.writeNack = true;
        const QByteArray answer = line.exchange(WriteRequest(2, 0x11E00, block));
        QVERIFY(FrameIsSound(answer));
        QCOMPARE(answer.size(), 11);
        QCOMPARE(uint8_t(answer[3]), uint8_t(0x00));
        // The refused write leaves the NVM untouched.
        QCOMPARE(line.model.database(), nvm);
        break;
    }
    case Fault::NoModuleWrite: {
        f.noModule = true;
        // With no module, a module write is refused with flags 0x00 and the module image stays as
        // it was.
        const QByteArray answer = line.exchange(WriteRequest(3, 0, block));
        QCOMPARE(answer.size(), 11);
        QCOMPARE(uint8_t(answer[3]), uint8_t(0x00));
        QCOMPARE(line.model.moduleMemory(), module);
        // NVM writes are not affected.
        QCOMPARE(uint8_t(line.exchange(WriteRequest(2, 0, block))[3]), uint8_t(0x10));
        break;
    }
    case Fault::NoModuleRead: {
        f.noModule = true;
        const QByteArray answer = line.exchange(ReadRequest(3, 0, 64));
        // 64 data bytes + 11 = 75. The refused read still returns a full-size frame, flagged 0x00.
        QCOMPARE(answer.size(), 75);
        QVERIFY(FrameIsSound(answer));
        QCOMPARE(uint8_t(answer[3]), uint8_t(0x00));
        break;
    }
    case Fault::CorruptNext: {
        // corruptNext counts answers: a value of 2 spoils exactly the next two, and the third is
        // sound again.
        f.corruptNext = 2;
        QVERIFY(!FrameIsSound(line.exchange(read)));
        QVERIFY(!FrameIsSound(line.exchange(read)));
        QVERIFY(FrameIsSound(line.exchange(read)));
        break;
    }
    case Fault::DropNext: {
        // dropNext = 1 swallows the next request entirely, so there is no answer and no write. The
        // read that follows is answered normally.
        f.dropNext = 1;
        QVERIFY(line.exchange(WriteRequest(2, 0, block)).isEmpty());
        QCOMPARE(line.model.database(), nvm);
        QCOMPARE(line.exchange(read).size(), 139);
        break;
    }
    // Silent and Malformed returned earlier, so any value reaching this point has no case above.
    default:
        QFAIL("fault not covered");
    }
}

void TestBaseModel::unsolicitedFramesOnlyBetweenRequests()
{
    BaseLine line;
    // The test asks for an unsolicited frame every 300 ms. Each change of unsolicitedEveryMs in
    // these tests is followed by faultsChanged().
    line.model.faults().unsolicitedEveryMs = 300;
    line.model.faultsChanged();
    line.clock.advance(2000);
    // 2000 ms covers six intervals while the base is locked.
    QVERIFY2(line.take().isEmpty(), "a locked base sends nothing on its own");

    QVERIFY(line.unlock().contains(BaseModel::SuccessText()));
    line.take();
    line.clock.advance(1000);
    // 1000 ms at a 300 ms interval holds three frames.
    QCOMPARE(line.heard.size(), 3);
    for (const HeardChunk &chunk : line.heard) {
        QCOMPARE(chunk.bytes.size(), 11);
        QVERIFY(FrameIsSound(chunk.bytes));
        // A length field of 0x0009 plus its two bytes makes 11. Byte 2 is also 0x09, and the 00 09
        // 09 search in ownerWaitingInsideTransmitLosesNothing relies on this header.
        QCOMPARE(uint8_t(chunk.bytes[1]), uint8_t(9));
        QCOMPARE(uint8_t(chunk.bytes[2]), uint8_t(9));
    }
    // Bytes 6 to 8 differ between the first two frames, so the frames are not copies of one
    // another.
    QVERIFY(line.heard[0].bytes.mid(6, 3) != line.heard[1].bytes.mid(6, 3));

    // With pacing, an answer is never split by an unsolicited frame.
    line.model.setPacing(true);
    // At a 7 ms interval, many unsolicited frames fall due while the paced 211-byte answer is
    // still on the line.
    line.model.faults().unsolicitedEveryMs = 7;
    line.model.faultsChanged();
    line.take();
    line.model.receive(ReadRequest(2, 0x11E00, 200), 9600);
    line.clock.advance(1000);
    const QByteArray all = line.take();
    // This is the read answer's header: length 0x00D1 = 209 = 200 data bytes + 9, followed by 04
    // 10.
    const int at = all.indexOf(Bytes({0x00, 0xD1, 0x04, 0x10}));
    QVERIFY(at >= 0);
    // The 211 bytes from the header on must form one sound frame, so no unsolicited frame was
    // spliced into it.
    QVERIFY(FrameIsSound(all.mid(at, 211)));
}

void TestBaseModel::outOfRangeRequestsAreRefused_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    // 0x1FF80 + 0x81 ends at 0x20001, one byte past the NVM's end. 0x80 bytes from the same
    // address read fine in readsReturnTheRightMemory.
    QTest::newRow("NVM one past the end") << 2 << 0x1FF80 << 0x81;
    // The address uses all 24 bits that the request carries.
    QTest::newRow("NVM far past the end") << 2 << 0xFFFFF0 << 255;
    // RamSize - 1 is the last RAM byte, so two bytes from there run one past the end.
    QTest::newRow("RAM past the end") << 5 << BaseModel::RamSize - 1 << 2;
    QTest::newRow("module past the end") << 3 << 0x1FFFF << 2;
    // Type 9 names none of the three memories.
    QTest::newRow("unknown memory type") << 9 << 0 << 16;
}

void TestBaseModel::outOfRangeRequestsAreRefused()
{
    QFETCH(int, type);
    QFETCH(int, address);
    QFETCH(int, count);
    BaseLine line;
    QVERIFY(line.unlock().contains(BaseModel::SuccessText()));
    const QByteArray nvm = line.model.database();
    const QByteArray ram = line.model.workingMemory();
    const QByteArray module = line.model.moduleMemory();

    // A refused read still answers with count + 11 bytes and a correct CRC; only byte 3 is 0x00.
    const QByteArray read = line.exchange(ReadRequest(type, address, count));
    QCOMPARE(read.size(), count + 11);
    QVERIFY(FrameIsSound(read));
    QCOMPARE(uint8_t(read[3]), uint8_t(0x00));

    // The write carries count bytes of 'Q'. Refused, it is acknowledged with 11 bytes and flags
    // 0x00.
    const QByteArray write = line.exchange(WriteRequest(type, address, QByteArray(count, 'Q')));
    QCOMPARE(write.size(), 11);
    QCOMPARE(uint8_t(write[3]), uint8_t(0x00));
    QCOMPARE(line.model.database(), nvm);
    QCOMPARE(line.model.workingMemory(), ram);
    QCOMPARE(line.model.moduleMemory(), module);
    // The images must also keep their sizes, so the refused write did not grow any of them.
    QCOMPARE(line.model.database().size(), BaseModel::NvmSize);
    QCOMPARE(line.model.workingMemory().size(), BaseModel::RamSize);
    QCOMPARE(line.model.moduleMemory().size(), BaseModel::ModuleSize);
}

void TestBaseModel::garbageNeverWritesAndTheParserRecovers()
{
    BaseLine line;
    // A fixed seed makes the noise the same on every run, so a failure can be repeated.
    QRandomGenerator random(20240601);
    const QByteArray nvm = line.model.database();
    const QByteArray ram = line.model.workingMemory();
    const QByteArray module = line.model.moduleMemory();
    // Round 0 sends the noise to a locked base, and round 1 to an unlocked one.
    for (int round = 0; round < 2; ++round) {
        if (round == 1)
            QVERIFY(line.unlock().contains(BaseModel::SuccessText()));
        for (int chunk = 0; chunk < 2000; ++chunk) {
            QByteArray noise;
            // Each chunk is 1 to 40 random bytes.
            const int n = 1 + int(random.bounded(40));
            for (int i = 0; i < n; ++i)
                noise += char(random.bounded(256));
            line.model.receive(noise, 9600);
            // bounded(3) gives gaps of 0, 1 or 2 ms between chunks.
            line.clock.advance(int(random.bounded(3)));
        }
        // A write with a bad CRC and a write whose length field lies.
        QByteArray badCrc = WriteRequest(2, 0, QByteArray(16, 'B'));
        // Flipping one bit of the last CRC byte spoils the CRC.
        badCrc[badCrc.size() - 1] = char(badCrc[badCrc.size() - 1] ^ 0x40);
        line.model.receive(badCrc, 9600);
        // Framed keeps the length field and CRC consistent, so only the count byte inside lies: it
        // claims 200 bytes while 16 follow.
        QByteArray lying = Framed(Bytes({0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 200}) + QByteArray(16, 'L'));
        line.model.receive(lying, 9600);
        line.clock.advance(1000);
        // Neither the noise, the bad CRC nor the lying count may change any memory.
        QCOMPARE(line.model.database(), nvm);
        QCOMPARE(line.model.workingMemory(), ram);
        QCOMPARE(line.model.moduleMemory(), module);

        // After a moment of silence the base understands the program again.
        line.clock.advance(500);
        const QByteArray ping = line.exchange(Bytes({0xFE, 0xFF, 0x80}));
        QVERIFY(ping.size() >= 3);
        QCOMPARE(uint8_t(ping[2]), uint8_t(0x80));
    }
    // The final read shows that the unlocked session of round 1 survived all the garbage.
    QCOMPARE(line.exchange(ReadRequest(2, 0x18600, 40)).mid(9, 40), nvm.mid(0x18600, 40));
}

void TestBaseModel::answersComeWithinTheContractTimes_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("isWrite");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("limitMs");
    // limitMs is the most time the program allows for the whole answer. A 246-byte read at 9600
    // needs at least 257 * 10000 / 9600 = 267 ms on the line.
    QTest::newRow("read 246 at 9600") << 9600 << false << 246 << 1000;
    QTest::newRow("read 128 at 57600") << 57600 << false << 128 << 1000;
    QTest::newRow("write 128 at 9600") << 9600 << true << 128 << 600;
    QTest::newRow("write 128 at 57600") << 57600 << true << 128 << 300;
}

void TestBaseModel::answersComeWithinTheContractTimes()
{
    QFETCH(int, baud);
    QFETCH(bool, isWrite);
    QFETCH(int, count);
    QFETCH(int, limitMs);
    BaseLine line;
    QVERIFY(line.unlock().contains(BaseModel::SuccessText()));
    // Command 7 moves the base to 57600 before pacing is turned on.
    if (baud == 57600)
        line.exchange(CommandRequest(7));
    QCOMPARE(line.model.baud(), baud);
    line.model.setPacing(true);
    line.take();
    // The expected answer is 11 bytes for a write acknowledgement and count + 11 bytes for a read.
    const int total = isWrite ? 11 : count + 11;
    const int64_t sent = line.clock.nowMs();
    line.model.receive(isWrite ? WriteRequest(2, 0, QByteArray(count, 'w')) : ReadRequest(2, 0, count), baud);
    QByteArray got;
    int chunks = 0;
    int64_t last = -1;
    // The clock steps 1 ms at a time for at most 5000 ms, and the loop notes when the last chunk
    // arrived.
    while (got.size() < total && line.clock.nowMs() - sent < 5000) {
        line.clock.advance(1);
        for (const HeardChunk &c : line.heard)
            got += c.bytes, last = c.atMs, ++chunks;
        line.heard.clear();
    }
    QCOMPARE(got.size(), total);
    QVERIFY(FrameIsSound(got));
    // Paced: the last byte cannot leave before the line could carry it (10
    // bits a byte), yet it comes within the time the program allows.
    const int64_t took = last - sent;
    // With integer division, a 128-byte write at 57600 needs 11 * 10000 / 57600 = 1 ms.
    QVERIFY2(took >= int64_t(total) * 10000 / baud, qPrintable(QString::number(took)));
    QVERIFY2(took <= limitMs, qPrintable(QString::number(took)));
    // More than one chunk shows that pacing spread the answer over several transmit calls.
    QVERIFY(chunks > 1);
}

void TestBaseModel::pacedRequestsTakeTheirLineTime_data()
{
    QTest::addColumn<int>("baud");
    QTest::newRow("9600") << 9600;
    QTest::newRow("57600") << 57600;
}

// Paced, the base hears a request only once its last byte could have crossed
// the line, and a second request sent at once waits behind the first: the
// answers come at wire time plus the processing delay, no sooner.
void TestBaseModel::pacedRequestsTakeTheirLineTime()
{
    QFETCH(int, baud);
    BaseLine line;
    QVERIFY(line.unlock().contains(BaseModel::SuccessText()));
    if (baud == 57600)
        line.exchange(CommandRequest(7));
    line.model.setPacing(true);
    // This 1 ms processing delay is the "+ 1" in the bounds below.
    line.model.setResponseDelayMs(1);
    line.take();
    // Each write request is 139 bytes on the line: 7 header bytes and 128 data bytes inside
    // Framed's 2 length and 2 CRC bytes.
    const QByteArray first = WriteRequest(2, 0, QByteArray(128, 'a'));
    const QByteArray second = WriteRequest(2, 128, QByteArray(128, 'b'));
    const int64_t sent = line.clock.nowMs();
    line.model.receive(first, baud);
    line.model.receive(second, baud);
    // At 10 bits a byte, 139 bytes take 139 * 10000 / 9600 = 144 ms at 9600 and 24 ms at 57600.
    auto lineMs = [baud](qsizetype bytes) { return int64_t(bytes) * 10000 / baud; };
    // Nothing is understood while the first request is still on the line.
    line.clock.advance(lineMs(first.size()) - 1);
    // At 9600 the clock stops at 143 ms, one short of the first request's line time.
    QVERIFY(line.model.database().left(128) != QByteArray(128, 'a'));
    QVERIFY(line.heard.isEmpty());
    line.clock.advance(1000);
    // After the full second, both writes have landed in order.
    QCOMPARE(line.model.database().left(256), QByteArray(128, 'a') + QByteArray(128, 'b'));
    QByteArray all;
    int64_t firstEnd = -1;
    for (const HeardChunk &c : line.heard) {
        all += c.bytes;
        // firstEnd is the time of the chunk that completes the first 11-byte acknowledgement.
        if (firstEnd < 0 && all.size() >= 11)
            firstEnd = c.atMs;
    }
    // The two answers are 11-byte acknowledgements, 22 bytes in all.
    QCOMPARE(all.size(), 22);
    // At 9600 this bound is sent + 144 + 1.
    const int64_t firstAnswerFrom = sent + lineMs(first.size()) + 1;
    QVERIFY2(line.heard.first().atMs >= firstAnswerFrom, qPrintable(QString::number(line.heard.first().atMs)));
    // The first acknowledgement must finish within its own 11 bytes of line time (11 ms at 9600)
    // plus 3 ms.
    QVERIFY2(firstEnd <= firstAnswerFrom + lineMs(11) + 3, qPrintable(QString::number(firstEnd)));
    // The second answer waits behind both requests: 278 bytes take 289 ms at 9600, plus the delay.
    QVERIFY2(line.heard.last().atMs >= sent + lineMs(first.size() + second.size()) + 1,
             qPrintable(QString::number(line.heard.last().atMs)));
}

void TestBaseModel::idleRelockAndPowerCycle()
{
    BaseLine line;
    // The base relocks after 5000 ms without a request.
    line.model.setIdleRelockMs(5000);
    QVERIFY(line.unlock().contains(BaseModel::SuccessText()));
    // Switching to 57600 lets the relock be seen restoring 9600.
    line.exchange(CommandRequest(7));
    QCOMPARE(line.model.baud(), 57600);
    line.clock.advance(3500); // a request restarts the idle time
    // 4 data bytes + 11 = 15.
    QCOMPARE(line.exchange(ReadRequest(2, 0, 4)).size(), 15);
    line.clock.advance(3500);
    // About 4500 ms have passed since the read arrived (1000 inside exchange plus 3500), so the
    // base is still unlocked. The next 1000 ms makes 5500, past the limit.
    QVERIFY(line.model.isUnlocked());
    line.clock.advance(1000);
    QVERIFY(!line.model.isUnlocked());
    QCOMPARE(line.model.baud(), 9600);

    // A restored database takes effect in RAM at the next power-up only.
    QVERIFY(line.unlock().contains(BaseModel::SuccessText()));
    const QByteArray name("NEW NAME");
    // The write goes to the NVM, 31 bytes into the record at 0x11E00.
    line.exchange(WriteRequest(2, 0x11E00 + 31, name));
    // Until the next power-up, RAM's copy of those 8 bytes is unchanged.
    QVERIFY(line.model.workingMemory().mid(BaseModel::RamAddress(0x11E00 + 31), 8) != name);
    // After powerCycle the RAM shows the new NVM bytes and the base is locked again.
    line.model.powerCycle();
    QVERIFY(!line.model.isUnlocked());
    QCOMPARE(line.model.workingMemory().mid(BaseModel::RamAddress(0x11E00 + 31), 8), name);
}

void TestBaseModel::ownerWaitingInsideTransmitLosesNothing_data()
{
    QTest::addColumn<bool>("paced");
    QTest::newRow("at once") << false;
    QTest::newRow("paced") << true;
}

// A program may keep its event loop running while it handles what it heard
// (a pause before a retry); the base's timers then fire inside its own
// transmit. Nothing may be sent twice, lost or reordered.
void TestBaseModel::ownerWaitingInsideTransmitLosesNothing()
{
    QFETCH(bool, paced);
    BaseLine line;
    QVERIFY(line.unlock().contains(BaseModel::SuccessText()));
    line.model.setPacing(paced);
    line.model.faults().unsolicitedEveryMs = 5;
    line.model.faultsChanged();
    // This timer runs on the same virtual clock as the base's own timers and serves as the owner's
    // pause.
    std::unique_ptr<Timer> pause = line.clock.createTimer(QStringLiteral("pause"));
    bool paused = false;
    // The handler disables the timer, so each restart gives exactly one firing.
    pause->setHandler([&] { paused = true; pause->setEnabled(false); });
    int waits = 0;
    // This callback replaces BaseLine's transmit but records chunks the same way.
    line.model.transmit = [&](const QByteArray &bytes) {
        line.heard.append({line.clock.nowMs(), line.model.baud(), bytes});
        // Only the first three transmits wait, each for 30 ms of virtual time, during which the
        // base's timers can fire inside this call.
        if (waits++ < 3) {
            paused = false;
            pause->restart(30);
            // waitWhile runs the clock until the pause handler has set paused.
            line.clock.waitWhile([&] { return !paused; });
        }
    };
    // Two 64-byte reads arrive in one receive call, and each is answered with a 75-byte frame.
    line.model.receive(ReadRequest(2, 0x11E00, 64) + ReadRequest(2, 0x11F00, 64), 9600);
    line.clock.advance(2);
    // Unsolicited frames are turned off here, so the remaining second carries only the outstanding
    // answers.
    line.model.faults().unsolicitedEveryMs = 0;
    line.model.faultsChanged();
    line.clock.advance(1000);
    QByteArray all = line.take();
    // Unsolicited frames may sit between the answers, never inside one.
    for (;;) {
        // Each unsolicited frame starts with 00 09 09 and is 11 bytes long; each one found is
        // checked and then cut out.
        const int at = all.indexOf(Bytes({0x00, 0x09, 0x09}));
        if (at < 0)
            break;
        QVERIFY(FrameIsSound(all.mid(at, 11)));
        all.remove(at, 11);
    }
    // What remains must be exactly the two 75-byte answers, 150 bytes in all.
    QCOMPARE(all.size(), 150);
    QVERIFY(FrameIsSound(all.left(75)));
    QVERIFY(FrameIsSound(all.mid(75)));
    // The first answer's data sits at offset 9 and the second's at 75 + 9, each matching its own
    // address, which shows the order was kept.
    QCOMPARE(all.mid(9, 64), line.model.database().mid(0x11E00, 64));
    QCOMPARE(all.mid(75 + 9, 64), line.model.database().mid(0x11F00, 64));
}

// QTEST_GUILESS_MAIN supplies a main() with a QCoreApplication. The moc include that follows is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestBaseModel)
#include "tst_basemodel.moc"
