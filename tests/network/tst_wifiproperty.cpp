// SPDX-License-Identifier: GPL-3.0-or-later
// Whatever the timing, "done" means the data is right: a module that
// answers each request after a random delay (sometimes past the time-out,
// never later than the time-out and the settle time allow), sometimes not
// at all, and a record answer sometimes twice, while operations are
// cancelled and started again at random. Every operation that reports
// success is checked against the module's memory or records. Fixed seeds,
// on the virtual clock.

#include "NetRig.h"
#include "NetworkConstants.h"
#include "PdiRecords.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

enum class Op { Backup, Restore, LoadEngines, LoadAccs, SaveEngines };

// The image a load leaves from an image of all `fill`, with the module's
// records as they are now.
QByteArray CleanLoad(const QMap<QPair<int, int>, QByteArray> &records, RecordKind kind, uint8_t fill)
{
    NetRig rig;
    rig.module.records = records;
    rig.state.image.fill(fill);
    rig.connect();
    rig.engine->WiFi_LoadData(kind);
    rig.runUntilEnded();
    return rig.Image();
}

// True when every byte a load writes holds what a clean load writes there
// (a byte a load writes is the same from any image it starts from).
bool LoadedRight(const NetRig &rig, RecordKind kind)
{
    const QByteArray a = CleanLoad(rig.module.records, kind, 0x00);
    const QByteArray b = CleanLoad(rig.module.records, kind, 0xFF);
    const QByteArray now = rig.Image();
    for (int i = 0; i < a.size(); ++i) {
        if (a[i] == b[i] && now[i] != a[i])
            return false;
    }
    return true;
}

} // namespace

class TestWiFiProperty : public QObject {
    Q_OBJECT
private slots:
    void successMeansTheDataIsRight_data();
    void successMeansTheDataIsRight();
};

void TestWiFiProperty::successMeansTheDataIsRight_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u, 55u, 89u, 144u, 233u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

void TestWiFiProperty::successMeansTheDataIsRight()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    NetRig rig;
    rig.module.database = NetRig::Pattern();
    rig.FillRecords(0x20);
    rig.FillRecords(0x22);
    // Latest time an answer may leave: past it nothing tells it from the
    // next operation's answers (the residual case the link accepts).
    const int latest = WiFiConst::TimeoutMs + WiFiConst::SettleQuietMs - 100;
    // Rare enough per request that a 2048-block backup often gets through,
    // common enough that most runs meet a late or lost answer.
    rig.module.answerTimes = [&random, latest](int, const QByteArray &request) {
        const int roll = random.bounded(3000);
        if (roll < 2)
            return QList<int>{}; // never answered
        const int at = roll < 5 ? random.bounded(WiFiConst::TimeoutMs, latest) : random.bounded(0, 40);
        const bool record = uint8_t(request[0]) != 0x26;
        if (record && roll >= 2900)
            return QList<int>{at, std::min(latest, at + random.bounded(1, 400))};
        return QList<int>{at};
    };
    rig.connect();

    auto cancel = rig.clock.createTimer(QStringLiteral("testCancel"));
    cancel->setHandler([&rig, &cancel] {
        cancel->setEnabled(false);
        if (rig.engine->Running())
            rig.engine->Cancel();
    });

    int successes = 0;
    int failures = 0;
    for (int step = 0; step < 24; ++step) {
        const Op op = Op(random.bounded(5));
        QList<int> flagged;
        switch (op) {
        case Op::Backup: rig.engine->WiFi_DatabaseBackup(); break;
        case Op::Restore:
            for (int i = 0; i < 64; ++i)
                rig.state.image[random.bounded(AppConst::ImageSize)] = uint8_t(random.bounded(256));
            rig.engine->WiFi_DatabaseRestore();
            break;
        case Op::LoadEngines: rig.engine->WiFi_LoadEngineData(); break;
        case Op::LoadAccs: rig.engine->WiFi_LoadAccData(); break;
        case Op::SaveEngines:
            rig.state.blockFlags.fill(false);
            for (int i = 0; i < 4; ++i) {
                const int n = random.bounded(100);
                rig.state.blockFlags[0x11E00 / 128 + 2 * n] = true;
                if (!flagged.contains(n))
                    flagged << n;
            }
            rig.engine->WiFi_WriteEngineData();
            break;
        }
        QVERIFY(rig.engine->Running());
        const size_t endsBefore = rig.ends.size();
        if (random.bounded(4) == 0)
            cancel->restart(random.bounded(1, 6000));
        QVERIFY(rig.runUntilEnded());
        cancel->setEnabled(false);
        if (rig.ends.size() == endsBefore || !rig.ends.back().success) {
            ++failures;
            continue; // cancelled or failed: nothing is promised
        }
        ++successes;
        const QString where = QStringLiteral("seed %1 step %2").arg(seed).arg(step);
        switch (op) {
        case Op::Backup:
        case Op::Restore: QVERIFY2(rig.Image() == rig.module.database, qPrintable(where)); break;
        case Op::LoadEngines: QVERIFY2(LoadedRight(rig, RecordKind::Engine), qPrintable(where)); break;
        case Op::LoadAccs: QVERIFY2(LoadedRight(rig, RecordKind::Acc), qPrintable(where)); break;
        case Op::SaveEngines:
            for (int n : flagged) {
                PdiRecordCodec codec;
                codec.TranslateBasedataToStruct(rig.state.image, int16_t(n), PdiKinds::Of(RecordKind::Engine).number);
                QVERIFY2(rig.module.records.value({0x20, n}) == codec.BuildSetPacket(int16_t(n), PdiKinds::Of(RecordKind::Engine).number),
                         qPrintable(where + QStringLiteral(" record %1").arg(n)));
            }
            break;
        }
    }
    // Both kinds of run happened, so the restarts after a failure were met.
    QVERIFY(successes > 0);
    QVERIFY(failures > 0);
}

QTEST_GUILESS_MAIN(TestWiFiProperty)
#include "tst_wifiproperty.moc"
