// SPDX-License-Identifier: GPL-3.0-or-later
// Every input the fuzz targets keep as a seed or found as a crash, run
// through the same properties in the regular suite, plus what each named
// input must give through the program's own HEX file path.

#include "FuzzChecks.h"
#include "HexFiles.h"
#include "IntelHex.h"
#include "RecordPrinter.h"
#include "ScriptedHost.h"
#include "Settings.h"
#include "TestEnv.h"

#include <QBuffer>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Collects every regular file under the named fuzz fixture folder and sorts the paths, so the data
// rows come out in the same order whatever order the directory listing gives.
QStringList Fixtures(const QString &folder)
{
    QStringList files;
    QDirIterator it(TestEnv::fixture(QStringLiteral("fuzz/") + folder), QDir::Files);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    // An unreadable or missing file gives an empty byte array rather than a failure, so the checks
    // then run on empty input.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds an image from a fixture's raw bytes through FuzzChecks::ImageFromPatches, starting from a
// freshly made ImageBytes; the caller owns the result.
std::unique_ptr<ImageBytes> PatchedImage(const QString &path)
{
    const QByteArray bytes = ReadFile(path);
    auto image = std::make_unique<ImageBytes>();
    FuzzChecks::ImageFromPatches(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()), *image);
    return image;
}

} // namespace

class tst_fuzzregressions : public QObject {
    Q_OBJECT

private slots:
    void hexProperties_data()
    {
        QTest::addColumn<QString>("path");
        const QStringList files = Fixtures(QStringLiteral("hex"));
        // Checked here because an empty folder would yield no rows at all, and the test would then
        // pass without checking anything.
        QVERIFY(!files.isEmpty());
        for (const QString &f : files)
            QTest::newRow(qPrintable(QFileInfo(f).fileName())) << f;
    }

    // The reader's properties, then the same file through ReadHexFile (file
    // numbers, messages) giving what the reader gave.
    void hexProperties()
    {
        QFETCH(QString, path);
        const QByteArray content = ReadFile(path);
        // CheckHexRead returns an empty string when every property holds, and otherwise a
        // description that becomes the failure text.
        const QString problem = FuzzChecks::CheckHexRead(content);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        QBuffer buffer;
        buffer.setData(content);
        buffer.open(QIODevice::ReadOnly);
        auto expected = std::make_unique<ImageBytes>();
        int32_t expectedLength = 0;
        // The reference result comes from IntelHex::Read on an in-memory buffer holding the same
        // bytes; LoadHexFile must then match its success flag, length, image contents and message
        // text.
        const IntelHex::ReadResult r = IntelHex::Read(buffer, *expected, expectedLength);

        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("settings.conf")));
        // ScriptedHost records messages instead of showing them; the count check below expects
        // none on success and exactly one on failure.
        ScriptedHost host;
        auto state = std::make_unique<AppState>();
        HexFiles files(*state, host, settings);
        QCOMPARE(files.LoadHexFile(path), r.ok);
        QCOMPARE(state->imageLength, expectedLength);
        QVERIFY(state->image == *expected);
        QCOMPARE(int(host.messages.size()), r.ok ? 0 : 1);
        if (!r.ok)
            QCOMPARE(host.messages.front().text, r.message);
    }

    void readHexFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("imageLength");

        QTest::newRow("linear record past the image") << "outside-linear.hex" << false
                                                      << IntelHex::OutsideImageText(0x20010) << 0;
        QTest::newRow("record straddling the end") << "straddles-image-end.hex" << false
                                                   << IntelHex::OutsideImageText(0x20000) << 0;
        // The expected address is written as a sum, 0xFFFF0 + 0x100 = 0x1000F0, and is checked
        // against the text IntelHex itself builds for it.
        QTest::newRow("segment FFFF") << "segment-ffff.hex" << false << IntelHex::OutsideImageText(0xFFFF0 + 0x100) << 0;
        // Written as 0x1234 + 255, which is 4915.
        QTest::newRow("255 data bytes") << "full-line-255.hex" << true << QString() << 0x1234 + 255;
        QTest::newRow("address record without digits") << "short-address-record.hex" << false
                                                        << IntelHex::InvalidHexFileText() << 0;
        QTest::newRow("lower case, CR line ends") << "lower-case-cr-only.hex" << true << QString() << 0x22;
        QTest::newRow("garbage after the end") << "after-end-of-file.hex" << true << QString() << 1;
        QTest::newRow("line cut short") << "truncated-line.hex" << false << IntelHex::InvalidHexFileText() << 0;
        QTest::newRow("letters that are no digits") << "non-hex-digits.hex" << false << IntelHex::InvalidHexFileText() << 0;
        QTest::newRow("endless line") << "long-line-no-end.hex" << false << IntelHex::BadChecksumText(0) << 0;
    }

    // Through the file numbers and ReadHexFile, as a restore reads them.
    void readHexFile()
    {
        QFETCH(QString, file);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QFETCH(int, imageLength);
        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("settings.conf")));
        ScriptedHost host;
        auto state = std::make_unique<AppState>();
        // Starts with a nonzero length and the Engine kind marked loaded, so the checks below show
        // that LoadHexFile clears both: the length becomes the file's own, or 0 on failure.
        state->imageLength = 12345;
        state->setLoaded(RecordKind::Engine, true);
        HexFiles files(*state, host, settings);

        QCOMPARE(files.LoadHexFile(TestEnv::fixture(QStringLiteral("fuzz/hex/") + file)), ok);
        QCOMPARE(state->imageLength, imageLength);
        QCOMPARE(state->isLoaded(RecordKind::Engine), false);
        if (ok) {
            QVERIFY(host.messages.empty());
        } else {
            QCOMPARE(int(host.messages.size()), 1);
            QCOMPARE(host.messages.front().text, message);
            QCOMPARE(host.messages.front().icon, MsgIcon::Critical);
        }
    }

    void imageProperties_data()
    {
        QTest::addColumn<QString>("path");
        const QStringList files = Fixtures(QStringLiteral("image"));
        QVERIFY(!files.isEmpty());
        for (const QString &f : files)
            QTest::newRow(qPrintable(QFileInfo(f).fileName())) << f;
    }

    void imageProperties()
    {
        QFETCH(QString, path);
        // CheckImageDecoding reports the first broken property as text, or an empty string when
        // the image decodes cleanly.
        const QString problem = FuzzChecks::CheckImageDecoding(*PatchedImage(path));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void damagedLists_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<std::vector<int>>("engines");
        QTest::addColumn<std::vector<int>>("trains");
        // The list orders must be finite even when links loop or point out of range; for the
        // circle, engines 3 and 5 each appear once and the walk then stops.
        QTest::newRow("engine links in a circle") << "engine-cycle.bin" << std::vector<int>{3, 5} << std::vector<int>{};
        QTest::newRow("links past the sentinels") << "links-out-of-range.bin" << std::vector<int>{3}
                                                  << std::vector<int>{7};
        QTest::newRow("length bytes past their fields") << "damaged-lengths.bin" << std::vector<int>{4}
                                                        << std::vector<int>{1};
    }

    void damagedLists()
    {
        QFETCH(QString, file);
        QFETCH(std::vector<int>, engines);
        QFETCH(std::vector<int>, trains);
        const auto image = PatchedImage(TestEnv::fixture(QStringLiteral("fuzz/image/") + file));
        QCOMPARE(RecordMap::EngineListOrder(*image), engines);
        QCOMPARE(RecordMap::TrainListOrder(*image), trains);
    }

    void controlCharactersShownEscaped()
    {
        const auto image = PatchedImage(TestEnv::fixture(QStringLiteral("fuzz/image/control-characters.bin")));
        const QString table = RecordPrinter::Table(*image, RecordPrinter::AllSections(), false);
        // The doubled backslashes make these literal text: control bytes must appear in the table
        // as backslash-x escapes, including NUL, 0x9B and DEL.
        QVERIFY2(table.contains(QStringLiteral("\\x1B]0;X\\x07\\x00\\x9B2J\\x7F")), qPrintable(table));
        QVERIFY(table.contains(QStringLiteral("\\x1B[31mRED")));
        QVERIFY(table.contains(QStringLiteral("\\x0D\\x0ABASE")));
        // Neither a raw ESC nor a raw CR may survive, so printing the table cannot move the cursor
        // or send escape sequences to a terminal.
        QVERIFY(!table.contains(QChar(0x1B)));
        QVERIFY(!table.contains(QChar('\r')));
    }
};

QTEST_GUILESS_MAIN(tst_fuzzregressions)
#include "tst_fuzzregressions.moc"
