// SPDX-License-Identifier: GPL-3.0-or-later
// The bookmark writer on PDFs that QPdfWriter writes here, and on damaged
// ones: what it writes reads back in poppler with the titles, nesting and
// pages it was given, the original bytes stay as they were, and a file it
// does not understand is refused whole, never half changed.

#include "PdfBookmarks.h"
#include "PdfOutline.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A PDF of `pages` A4 pages, each saying its number.
QByteArray FixturePdf(int pages)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setTitle(QStringLiteral("Fixture"));
    QPainter p(&writer);
    for (int i = 1; i <= pages; ++i) {
        if (i > 1)
            writer.newPage();
        p.drawText(QPointF(100, 100), QStringLiteral("Page %1").arg(i));
    }
    p.end();
    return buffer.data();
}

PdfOutlineEntry Entry(const QString &title, int page, QList<PdfOutlineEntry> children = {}, qreal top = 0)
{
    return {title, page, top, children};
}

// The outline the round trips use: chapters with sections, a third level,
// titles PDFDocEncoding cannot carry and ones that need escapes.
QList<PdfOutlineEntry> SampleOutline()
{
    return {Entry("1 Start", 1,
                  {Entry("1.1 Parens (and) a back\\slash", 2), Entry(QStringLiteral("1.2 Über die Weiche – ½"), 2, {}, 0.5)}),
            Entry(QStringLiteral("2 Signal \U0001F6A6 and Ж"), 4,
                  {Entry("2.1 Deeper", 5, {Entry("2.1.1 Third level", 5, {}, 0.9)})}),
            Entry("3 Last", 5)};
}

QList<PdfBookmark> Flatten(const QList<PdfOutlineEntry> &entries, int level = 1)
{
    QList<PdfBookmark> out;
    for (const PdfOutlineEntry &e : entries) {
        out << PdfBookmark{level, e.title, e.page};
        out << Flatten(e.children, level + 1);
    }
    return out;
}

QString Save(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Every entry of the last cross-reference section points at the object it
// names; poppler would quietly rebuild a wrong table, so this is read here.
QString CheckLastXref(const QByteArray &pdf)
{
    const qsizetype at = pdf.lastIndexOf("startxref");
    const qsizetype xref = pdf.mid(at + 9).trimmed().split('\n').first().toLongLong();
    if (pdf.mid(xref, 4) != "xref")
        return QStringLiteral("startxref does not point to xref");
    const QByteArray section = pdf.mid(xref, pdf.indexOf("trailer", xref) - xref);
    int object = -1;
    int checked = 0;
    for (const QByteArray &line : section.split('\n').mid(1)) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() == 2) {
            object = words[0].toInt();
        } else if (words.size() == 3) {
            if (line.size() != 19) // 20 bytes with the line feed
                return QStringLiteral("entry of %1 bytes").arg(line.size() + 1);
            const QByteArray expected = QByteArray::number(object) + ' ' + QByteArray::number(words[1].toInt()) + " obj";
            if (pdf.mid(words[0].toLongLong(), expected.size()) != expected)
                return QStringLiteral("object %1 is not at %2").arg(object).arg(QString(words[0]));
            ++object;
            ++checked;
        }
    }
    return checked > 0 ? QString() : QStringLiteral("empty section");
}

// Opens cleanly in poppler: no syntax or repair messages, the page count kept.
QString CheckOpens(const QString &path, int pages)
{
    const ProgramRun run = RunProgram(QStringLiteral("pdfinfo"), {path});
    if (!run.ok() || !run.err.trimmed().isEmpty())
        return QString::fromLocal8Bit(run.describe(QStringLiteral("pdfinfo")));
    if (!QRegularExpression(QStringLiteral("^Pages:\\s+%1$").arg(pages), QRegularExpression::MultilineOption)
             .match(run.out)
             .hasMatch())
        return run.out;
    return QString();
}

} // namespace

class TestPdfOutline : public QObject {
    Q_OBJECT
private slots:
    void outlineReadsBackWithTitlesNestingAndPages()
    {
        const QByteArray original = FixturePdf(5);
        QString error;
        const QByteArray marked = PdfOutline::Append(original, SampleOutline(), &error);
        QVERIFY2(!marked.isEmpty(), qPrintable(error));
        QVERIFY(error.isEmpty());
        // An update after the file as written, nothing of it changed.
        QVERIFY(marked.startsWith(original));
        QCOMPARE(CheckLastXref(marked), QString());
        QVERIFY(marked.mid(original.size()).contains("/PageMode /UseOutlines"));

        QTemporaryDir dir;
        const QString path = Save(dir, "marked.pdf", marked);
        QCOMPARE(CheckOpens(path, 5), QString());
        bool ok = false;
        QString problem;
        const QList<PdfBookmark> read = ReadBookmarks(path, &ok, &problem);
        QVERIFY2(ok, qPrintable(problem));
        QVERIFY2(read == Flatten(SampleOutline()), qPrintable(Describe(read)));
        // The page's text is still there: the content was not touched.
        const ProgramRun text = RunProgram("pdftotext", {"-f", "4", "-l", "4", path, "-"});
        QVERIFY(text.out.contains("Page 4"));
    }

    void aSecondOutlineReplacesTheFirst()
    {
        const QByteArray first = PdfOutline::Append(FixturePdf(3), SampleOutlineFor3());
        QVERIFY(!first.isEmpty());
        QString error;
        const QList<PdfOutlineEntry> again{Entry("Only one", 3)};
        const QByteArray second = PdfOutline::Append(first, again, &error);
        QVERIFY2(!second.isEmpty(), qPrintable(error));
        QVERIFY(second.startsWith(first));
        QCOMPARE(CheckLastXref(second), QString());
        QTemporaryDir dir;
        const QString path = Save(dir, "twice.pdf", second);
        QCOMPARE(CheckOpens(path, 3), QString());
        bool ok = false;
        const QList<PdfBookmark> read = ReadBookmarks(path, &ok);
        QVERIFY(ok);
        QVERIFY2(read == Flatten(again), qPrintable(Describe(read)));
    }

    void titlesAreEncodedAsPdfText_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("ascii") << "3.2 Ports" << QByteArray("(3.2 Ports)");
        QTest::newRow("escapes") << "a(b)c\\" << QByteArray("(a\\(b\\)c\\\\)");
        QTest::newRow("latin") << QStringLiteral("Ü") << QByteArray("<FEFF00DC>");
        QTest::newRow("beyond the BMP") << QStringLiteral("\U0001F6A6") << QByteArray("<FEFFD83DDEA6>");
        QTest::newRow("control") << "a\tb" << QByteArray("<FEFF006100090062>");
        QTest::newRow("empty") << "" << QByteArray("()");
    }
    void titlesAreEncodedAsPdfText()
    {
        QFETCH(QString, title);
        QFETCH(QByteArray, encoded);
        QCOMPARE(PdfOutline::TextString(title), encoded);
    }

    void refusesWhatItCannotRead_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QString>("reason");
        const QByteArray good = FixturePdf(3);
        // Changes to the trailer move nothing the tables point to.
        auto trailerWith = [&](const QByteArray &from, const QByteArray &to) {
            QByteArray pdf = good;
            const qsizetype at = pdf.lastIndexOf(from);
            Q_ASSERT(at > pdf.lastIndexOf("trailer"));
            return pdf.replace(at, from.size(), to);
        };
        QByteArray farXref = good;
        farXref.truncate(farXref.lastIndexOf("startxref"));
        farXref += "startxref\n99999999\n%%EOF\n";
        QTest::newRow("not a PDF") << QByteArray("<html>hello</html>") << "not a PDF";
        QTest::newRow("cut short") << good.left(good.size() / 2) << "no startxref";
        QTest::newRow("startxref past the end") << farXref << "past the end";
        QTest::newRow("encrypted") << trailerWith("/Info", "/Encrypt") << "encrypted";
        QTest::newRow("no root") << trailerWith("/Root", "/Roof") << "no /Root";
        QTest::newRow("cross-reference stream")
            << QByteArray("%PDF-1.5\n1 0 obj\n<< /Type /XRef /Size 2 /Root 1 0 R >>\nstream\n\nendstream\nendobj\n"
                          "startxref\n9\n%%EOF\n")
            << "cross-reference streams are not supported";

        // The catalog's entry pointing at another object.
        QByteArray moved = good;
        const qsizetype xref = moved.lastIndexOf("\nxref\n") + 1;
        const qsizetype entries = moved.indexOf('\n', moved.indexOf('\n', xref) + 1) + 1;
        const QByteArray info = QByteArray::number(moved.indexOf("1 0 obj")).rightJustified(10, '0');
        const int root = QRegularExpression("/Root (\\d+) 0 R").match(QString::fromLatin1(good)).captured(1).toInt();
        Q_ASSERT(root > 1);
        moved.replace(entries + root * 20, 10, info);
        QTest::newRow("catalog not where the table says") << moved << "not where the cross-reference table says";

        // The page tree listing itself as its first page.
        const auto kids = QRegularExpression("/Kids\\s*\\[\\s*(\\d+) 0 R").match(QString::fromLatin1(good));
        Q_ASSERT(kids.hasMatch());
        const auto pagesNum = QRegularExpression("/Pages (\\d+) 0 R").match(QString::fromLatin1(good));
        QByteArray looped = good;
        looped.replace(kids.capturedStart(1), kids.capturedLength(1),
                       pagesNum.captured(1).toLatin1().rightJustified(kids.capturedLength(1), ' '));
        QTest::newRow("page tree loops") << looped << "page tree loops";
    }
    void refusesWhatItCannotRead()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QString, reason);
        QString error;
        QVERIFY(PdfOutline::Append(pdf, {Entry("1 Start", 1)}, &error).isEmpty());
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

    void refusesBookmarksItCannotPlace()
    {
        const QByteArray pdf = FixturePdf(3);
        QString error;
        QVERIFY(PdfOutline::Append(pdf, {Entry("1 Start", 1, {Entry("1.1 Beyond", 4)})}, &error).isEmpty());
        QVERIFY2(error.contains("points to page 4 of 3"), qPrintable(error));
        QVERIFY(PdfOutline::Append(pdf, {}, &error).isEmpty());
        QVERIFY2(error.contains("no bookmarks"), qPrintable(error));
    }

    // Damaged files, cut and flipped at random (fixed seed): never a crash,
    // and whatever is given out still begins with the file as it was.
    void damagedFilesNeverCrashTheWriter()
    {
        const QByteArray good = FixturePdf(3);
        QRandomGenerator random(27);
        for (int round = 0; round < 400; ++round) {
            QByteArray pdf = good;
            if (round % 4 == 0)
                pdf.truncate(random.bounded(1, int(pdf.size())));
            const int flips = 1 + random.bounded(8);
            for (int i = 0; i < flips; ++i) {
                // Most damage where the writer reads: the tables at the end.
                const int size = int(pdf.size());
                const int at = random.bounded(2) ? size - 1 - random.bounded(qMin(600, size)) : random.bounded(size);
                pdf[at] = char(random.bounded(256));
            }
            QString error;
            const QByteArray out = PdfOutline::Append(pdf, SampleOutlineFor3(), &error);
            if (out.isEmpty())
                QVERIFY(!error.isEmpty());
            else
                QVERIFY(out.startsWith(pdf));
        }
    }

private:
    static QList<PdfOutlineEntry> SampleOutlineFor3()
    {
        return {Entry("1 One", 1, {Entry("1.1 Two", 2)}), Entry("2 Three", 3)};
    }
};

QTEST_MAIN(TestPdfOutline)
#include "tst_pdfoutline.moc"
