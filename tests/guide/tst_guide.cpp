// SPDX-License-Identifier: GPL-3.0-or-later
// The user's guide as the build renders it (the `guide` target, run once for
// the test run), read back with poppler's tools the way a reader's viewer
// would; and the renderer itself on small chapter sets of its own.

#include "PdfBookmarks.h"
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString GuidePdf = QStringLiteral(DORVIK_GUIDE_PDF);
const QString GuideSources = QStringLiteral(DORVIK_GUIDE_SOURCES);
const QString Screenshots = QStringLiteral(DORVIK_SCREENSHOTS);
const QString Renderer = QStringLiteral(DORVIK_GUIDE_RENDERER);
const QString Version = QStringLiteral("%1.%2.%3")
                            .arg(DORVIK_VERSION_MAJOR)
                            .arg(DORVIK_VERSION_MINOR)
                            .arg(DORVIK_VERSION_PATCH);

// The topics a reader must find, as chapter titles.
const QStringList RequiredChapters{
    "Installing and starting Dorvik", "Connecting to the base", "The main window",
    "The Engine Data tab",            "The Train Data tab",     "The Acc Data and Switch Data tabs",
    "The Route Data tab",             "The Base Data tab",      "Backup and restore",
    "Update modules and engine modules", "The status bar and the debug panel",
    "Messages and what to do",        "The command line",       "Trying Dorvik without a base",
    "Troubleshooting"};

// Text of a PDF (or of pages first..last), with ligatures undone and runs of
// white space made single, so titles compare as typed.
QString PdfText(const QString &pdf, int first = 0, int last = 0, bool layout = false)
{
    QStringList args;
    // With -layout, pdftotext keeps the page's columns, so a contents line keeps its title and
    // page number together for ContentsPage. Without it, the text comes out in reading order.
    if (layout)
        args << "-layout";
    // A last of 0 means the single page first, so PdfText(pdf, 4) reads page 4 only. A first of 0
    // leaves out -f and -l, and every page is read.
    if (first > 0)
        args << "-f" << QString::number(first) << "-l" << QString::number(last > 0 ? last : first);
    // An output name of "-" makes pdftotext write to standard output, which comes back in run.out.
    args << pdf << "-";
    const ProgramRun run = RunProgram("pdftotext", args);
    // A failed run only warns here. The caller's check then fails on whatever text came back.
    if (!run.ok())
        qWarning("%s", run.describe("pdftotext").constData());
    // NFKC folds compatibility characters such as the single "fi" ligature glyph back into plain
    // letters, so extracted titles compare with the typed ones.
    QString text = run.out.normalized(QString::NormalizationForm_KC);
    // Layout text keeps its line breaks for line-anchored matching. Otherwise every run of white
    // space, newlines included, becomes one space.
    return layout ? text : text.simplified();
}

int PageCount(const QString &pdf)
{
    const ProgramRun run = RunProgram("pdfinfo", {pdf});
    // Reads the number from pdfinfo's "Pages:" line, or gives -1 when no such line is in its
    // output.
    const auto m = QRegularExpression("^Pages:\\s+(\\d+)", QRegularExpression::MultilineOption).match(run.out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QStringList ChapterTitles(const QString &folder)
{
    QStringList titles;
    const QDir dir(folder);
    // Files come in name order, so numeric prefixes such as 01- and 02- fix the chapter order.
    // Only each file's first line is read, and mid(2) drops two leading characters, so "#
    // Troubleshooting" gives "Troubleshooting".
    for (const QString &name : dir.entryList({"*.md"}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            titles << QString::fromUtf8(file.readLine()).trimmed().mid(2);
    }
    return titles;
}

// One Markdown heading; level is the count of leading # signs, from 1 to 3.
struct Heading {
    int level;
    QString number; // "3" or "3.2"; empty below sections
    QString title;
};

// Markdown written as the reader sees it: no emphasis marks, no code ticks,
// links as their text.
QString Plain(QString text)
{
    // Backticks and double asterisks are removed; a single * stays.
    text.remove('`');
    text.remove(QStringLiteral("**"));
    // A link [text](target) is kept as its text alone, e.g. "[Backup](#backup)" gives "Backup".
    text.replace(QRegularExpression("\\[([^\\]]*)\\]\\([^)]*\\)"), "\\1");
    return text.simplified();
}

QList<Heading> Headings(const QString &folder)
{
    QList<Heading> headings;
    const QDir dir(folder);
    // The counters run across all files in name order. chapter counts level-1 headings through the
    // whole guide, and section starts again at each chapter.
    int chapter = 0, section = 0;
    for (const QString &name : dir.entryList({"*.md"}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        bool fenced = false;
        for (const QString &line : QString::fromUtf8(file.readAll()).split('\n')) {
            // A fence line flips the state. Inside a fence, lines are skipped, so lines such as
            // shell comments starting with # are not taken for headings. The closing fence itself
            // fails the heading pattern.
            if (line.startsWith("```"))
                fenced = !fenced;
            if (fenced)
                continue;
            // One to three # signs followed by a space. "#### x" and "#x" do not match.
            const auto m = QRegularExpression("^(#{1,3}) (.*)$").match(line);
            if (!m.hasMatch())
                continue;
            const int level = int(m.captured(1).size());
            QString number;
            // Numbering: the third "# " heading overall gives "3", and the second "## " after it
            // gives "3.2". Level 3 gets no number.
            if (level == 1) {
                number = QString::number(++chapter);
                section = 0;
            } else if (level == 2) {
                // A "## " seen before any "# " would be numbered "0.1".
                number = QStringLiteral("%1.%2").arg(chapter).arg(++section);
            }
            headings.append({level, number, Plain(m.captured(2))});
        }
    }
    return headings;
}

// Every body row of every table: its cells as plain text.
QList<QStringList> TableRows(const QString &folder)
{
    QList<QStringList> rows;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({"*.md"}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QString &line : QString::fromUtf8(file.readAll()).split('\n')) {
            // Any line starting with | counts as a row, except lines containing "---", which drops
            // the separator row. A header row has no dashes, so it is returned like the others.
            if (!line.startsWith('|') || line.contains("---"))
                continue;
            QStringList cells = line.split('|');
            // Splitting "| a | b |" on '|' gives "", " a ", " b ", "". The mid call drops the two
            // ends, leaving two cells; a row without a closing pipe loses its last cell.
            cells = cells.mid(1, cells.size() - 2);
            for (QString &cell : cells)
                cell = Plain(cell);
            rows << cells;
        }
    }
    return rows;
}

// The page the contents gives for a heading, or -1.
int ContentsPage(const QString &layoutText, const QString &number, const QString &title)
{
    QStringList words;
    // Each word is escaped and the words are joined with \s+, so extra spacing in the layout text,
    // or a title wrapped onto a new line, still matches.
    for (const QString &word : title.split(' ', Qt::SkipEmptyParts))
        words << QRegularExpression::escape(word);
    // A contents line is the number, the title, then the page number as the line's last token,
    // e.g. "3.2   Ports   17" gives 17. The first match anywhere in the layout text wins.
    const QRegularExpression line(QStringLiteral("^\\s*%1\\s+%2\\s+(\\d+)\\s*$")
                                      .arg(QRegularExpression::escape(number), words.join("\\s+")),
                                  QRegularExpression::MultilineOption);
    const auto m = line.match(layoutText);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Renders with the fixed program version 9.8.7, which the tests then look for as "Version 9.8.7".
ProgramRun Render(const QString &source, const QString &shots, const QString &output)
{
    return RunProgram(Renderer, {"--source", source, "--screenshots", shots, "--program-version", "9.8.7",
                                 "--output", output});
}

bool Write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // True only when the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

class TestGuide : public QObject {
    Q_OBJECT
private slots:
    void guideIsRenderedWithItsTitlePage()
    {
        QVERIFY2(QFileInfo(GuidePdf).isFile(), qPrintable(GuidePdf));
        const int pages = PageCount(GuidePdf);
        // The page count of the whole guide must fall in this range. Page 1 is the title page, and
        // page 2 must start with the contents.
        QVERIFY2(pages >= 30 && pages <= 90, qPrintable(QString::number(pages)));
        const QString title = PdfText(GuidePdf, 1);
        QVERIFY2(title.contains("Dorvik User's Guide"), qPrintable(title));
        QVERIFY2(title.contains("Version " + Version), qPrintable(title));
        QVERIFY(PdfText(GuidePdf, 2).startsWith("Contents"));
    }

    void guideCoversEveryTopic()
    {
        // Each required topic must equal, exactly, the title line of some source file.
        const QStringList titles = ChapterTitles(GuideSources);
        for (const QString &required : RequiredChapters)
            QVERIFY2(titles.contains(required), qPrintable(required));
    }

    // Chapters and sections alike: the contents names the page on which the
    // heading is printed.
    void everyHeadingIsInTheContentsWithItsPage_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("chapter");
        // Only levels 1 and 2 become rows, since level-3 headings are not numbered.
        for (const Heading &h : Headings(GuideSources)) {
            if (h.level <= 2)
                QTest::newRow(qPrintable(h.number + " " + h.title)) << h.number << h.title << (h.level == 1);
        }
    }
    void everyHeadingIsInTheContentsWithItsPage()
    {
        QFETCH(QString, number);
        QFETCH(QString, title);
        QFETCH(bool, chapter);
        // Static, so the whole guide is read in layout mode once and shared by every data row.
        static const QString layout = PdfText(GuidePdf, 0, 0, true);
        const int page = ContentsPage(layout, number, title);
        // The page must be greater than 2, past the title page and the contents; -1, when no
        // contents line matched, fails here too.
        QVERIFY2(page > 2, qPrintable(title));
        // The text of the named page alone. Simplified text lets the heading read "3 Title" with
        // single spaces.
        const QString text = PdfText(GuidePdf, page);
        if (chapter) // a chapter starts its page
            QVERIFY2(text.startsWith(number + " " + title), qPrintable(text.left(200)));
        else
            QVERIFY2(text.contains(number + " " + title), qPrintable(QString::number(page) + ": " + text.left(300)));
    }

    // The viewer's side panel: a bookmark per chapter, its sections below
    // it, each opening the page the heading is printed on.
    void guideHasABookmarkPerChapterAndSection()
    {
        const ProgramRun info = RunProgram("pdfinfo", {GuidePdf});
        // pdfinfo must also leave stderr empty, since poppler reports syntax and repair problems
        // there.
        QVERIFY2(info.ok() && info.err.trimmed().isEmpty(), info.describe("pdfinfo"));
        bool ok = false;
        QString problem;
        const QList<PdfBookmark> marks = ReadBookmarks(GuidePdf, &ok, &problem);
        QVERIFY2(ok, qPrintable(problem));
        QList<Heading> headings = Headings(GuideSources);
        // Level-3 headings get no bookmarks. Chapters and sections are compared with the marks one
        // to one, in source order.
        headings.removeIf([](const Heading &h) { return h.level > 2; });
        QVERIFY2(marks.size() == headings.size(), qPrintable(Describe(marks)));
        for (int i = 0; i < headings.size(); ++i) {
            const Heading &h = headings[i];
            const QString title = h.number + " " + h.title;
            QCOMPARE(marks[i].level, h.level);
            // NFKC on the mark's title, as PdfText applies to page text, so ligatures compare as
            // letters.
            QCOMPARE(marks[i].title.normalized(QString::NormalizationForm_KC), title);
            const QString text = PdfText(GuidePdf, marks[i].page);
            // The bookmark's page must carry the heading itself, not just a contents entry for it.
            QVERIFY2(text.contains(title), qPrintable(QStringLiteral("%1 -> page %2").arg(title).arg(marks[i].page)));
        }
    }

    // No page ends with a heading whose text is on the next page.
    void noPageEndsWithAHeading()
    {
        QStringList titles;
        for (const Heading &h : Headings(GuideSources))
            titles << (h.number.isEmpty() ? h.title : h.number + " " + h.title);
        const int pages = PageCount(GuidePdf);
        // Starts at page 3, after the title page and the contents.
        for (int page = 3; page <= pages; ++page) {
            QStringList lines = PdfText(GuidePdf, page, page, true).split('\n', Qt::SkipEmptyParts);
            // The footer is the page's last line.
            while (!lines.isEmpty() && (lines.last().trimmed().isEmpty() || lines.last().contains("Page ")))
                lines.removeLast();
            // A page holding only blank lines and footers has nothing to check.
            if (lines.isEmpty())
                continue;
            const QString last = lines.last().simplified();
            // A heading as a page's last line means its text begins on the next page.
            QVERIFY2(!titles.contains(last), qPrintable(QStringLiteral("page %1 ends with \"%2\"").arg(page).arg(last)));
        }
    }

    // A table row is read as a whole: its first and its last cell are on the
    // same page.
    void noTableRowIsSplitAcrossPages()
    {
        const int pages = PageCount(GuidePdf);
        // The empty first entry makes pageTexts[n] the text of page n.
        QStringList pageTexts{QString()};
        for (int page = 1; page <= pages; ++page)
            pageTexts << PdfText(GuidePdf, page);
        int checked = 0;
        for (const QStringList &row : TableRows(GuideSources)) {
            // A few words from each end: wrapped cells are not read back in
            // one piece.
            const QStringList firstWords = row.first().split(' ', Qt::SkipEmptyParts);
            const QStringList lastWords = row.last().split(' ', Qt::SkipEmptyParts);
            // Up to three words from the start of the first cell and from the end of the last.
            // E.g. a last cell "Restart the base now" gives "the base now".
            const QString first = firstWords.mid(0, 3).join(' ');
            const QString last = lastWords.mid(qMax(0, int(lastWords.size()) - 3)).join(' ');
            // Text under six characters is too common to place. Equal ends, as with a short
            // one-cell row, say nothing about a split.
            if (first.size() < 6 || last.size() < 6 || first == last)
                continue;
            QList<int> firstPages, lastPages;
            for (int page = 3; page <= pages; ++page) {
                if (pageTexts[page].contains(first))
                    firstPages << page;
                if (pageTexts[page].contains(last))
                    lastPages << page;
            }
            if (firstPages.size() != 1 || lastPages.isEmpty())
                continue; // text found elsewhere too: not a clean witness
            ++checked;
            // The row's start is on exactly one page, and its end must be found on that page too.
            QVERIFY2(lastPages.contains(firstPages.first()),
                     qPrintable(QStringLiteral("\"%1\" on page %2, \"%3\" on %4")
                                    .arg(first)
                                    .arg(firstPages.first())
                                    .arg(last)
                                    .arg(lastPages.first())));
        }
        QVERIFY(checked > 20); // the check saw the guide's tables
    }

    void everyScreenshotTheGuideShowsIsDrawnByTheProgram_data()
    {
        QTest::addColumn<QString>("name");
        // The renderer lists the picture names its sources use, one per line.
        const ProgramRun run = RunProgram(Renderer, {"--list-screenshots", "--source", GuideSources});
        QVERIFY2(run.ok(), run.describe("dorvik-guide"));
        const QStringList names = run.out.split('\n', Qt::SkipEmptyParts);
        QVERIFY(names.size() >= 10);
        for (const QString &name : names)
            QTest::newRow(qPrintable(name)) << name;
    }
    // A picture shown twice says nothing new the second time.
    void everyPictureIsShownOnce()
    {
        const ProgramRun run = RunProgram(Renderer, {"--list-screenshots", "--source", GuideSources});
        QVERIFY2(run.ok(), run.describe("dorvik-guide"));
        const QDir dir(GuideSources);
        for (const QString &name : run.out.split('\n', Qt::SkipEmptyParts)) {
            int uses = 0;
            // Counts the exact image target "(screenshots/name)" over all source files, so a use
            // in each of two files counts as 2.
            for (const QString &file : dir.entryList({"*.md"}, QDir::Files)) {
                QFile f(dir.filePath(file));
                if (f.open(QIODevice::ReadOnly))
                    uses += int(QString::fromUtf8(f.readAll()).count("(screenshots/" + name + ")"));
            }
            QVERIFY2(uses == 1, qPrintable(QStringLiteral("%1 is shown %2 times").arg(name).arg(uses)));
        }
    }

    void everyScreenshotTheGuideShowsIsDrawnByTheProgram()
    {
        QFETCH(QString, name);
        // A null QImage means the file is missing or cannot be read as an image.
        const QImage picture(QDir(Screenshots).filePath(name));
        QVERIFY2(!picture.isNull(), qPrintable(name));
    }

    void rendererPlacesPicturesAndMarksMissingOnes()
    {
        QTemporaryDir dir;
        const QDir root(dir.path());
        // The test builds its own two-chapter guide in a temporary directory, which QTemporaryDir
        // removes when it goes out of scope.
        QVERIFY(root.mkpath("src") && root.mkpath("shots"));
        QVERIFY(Write(root.filePath("src/01-one.md"),
                      "# First chapter\n\nSome text.\n\n![Present picture](screenshots/present.png)\n\n"
                      "## A section\n\nMore text.\n"));
        QVERIFY(Write(root.filePath("src/02-two.md"), "# Second chapter\n\n![](screenshots/absent.png)\n"));
        // The odd 321 by 123 size makes the picture easy to spot in pdfimages' list and shows it
        // was embedded without scaling.
        QImage present(321, 123, QImage::Format_RGB32);
        present.fill(Qt::red);
        QVERIFY(present.save(root.filePath("shots/present.png")));

        const QString pdf = root.filePath("out.pdf");
        const ProgramRun run = Render(root.filePath("src"), root.filePath("shots"), pdf);
        QVERIFY2(run.ok(), run.describe("dorvik-guide"));
        // A missing picture is only a warning: the run still succeeds, and the page carries a
        // placeholder sentence instead.
        QVERIFY2(run.err.contains("warning: screenshot absent.png is missing"), qPrintable(run.err));
        QVERIFY(!run.err.contains("present.png"));
        QVERIFY2(!run.err.contains("no bookmarks"), qPrintable(run.err));

        const QString text = PdfText(pdf);
        QVERIFY(text.contains("Version 9.8.7"));
        QVERIFY(text.contains("Present picture"));
        QVERIFY(text.contains("Screenshot absent.png is not available in this build"));
        const QString layout = PdfText(pdf, 0, 0, true);
        // Title page 1, contents page 2, chapter one on page 3 with its section, and chapter two
        // opening page 4, the last page.
        QCOMPARE(ContentsPage(layout, "1", "First chapter"), 3);
        QCOMPARE(ContentsPage(layout, "1.1", "A section"), 3);
        QCOMPARE(ContentsPage(layout, "2", "Second chapter"), 4);
        QCOMPARE(PageCount(pdf), 4);
        QVERIFY(PdfText(pdf, 4).startsWith("2 Second chapter"));
        const QList<PdfBookmark> marks = ReadBookmarks(pdf);
        const QList<PdfBookmark> expected{
            {1, "1 First chapter", 3}, {2, "1.1 A section", 3}, {1, "2 Second chapter", 4}};
        QVERIFY2(marks == expected, qPrintable(Describe(marks)));

        // The picture from the build is embedded at its own size.
        const ProgramRun images = RunProgram("pdfimages", {"-list", pdf});
        QVERIFY2(images.ok(), images.describe("pdfimages"));
        // The width and height columns of pdfimages -list, matched with white space around both.
        QVERIFY2(QRegularExpression("\\s321\\s+123\\s").match(images.out).hasMatch(), qPrintable(images.out));
    }

    void textRunningOverPagesIsThereOnce()
    {
        // Lines that continue on the next page belong to that page only: a
        // reader's search or copy finds each of them once.
        QTemporaryDir dir;
        const QDir root(dir.path());
        QVERIFY(root.mkpath("src"));
        QByteArray chapter = "# Long chapter\n\n";
        // Every third paragraph (i divisible by 3) is long enough to wrap. Page breaks can then
        // fall both between and inside paragraphs.
        for (int i = 1; i <= 400; ++i)
            chapter += "Paragraph " + QByteArray::number(i) + (i % 3 ? " ends here.\n\n" : " runs on with more words "
                       "so that it takes a second line in the text column of the page, at least.\n\n");
        QVERIFY(Write(root.filePath("src/01-long.md"), chapter));
        const QString pdf = root.filePath("out.pdf");
        // This chapter uses no pictures, so the temporary root serves as the screenshot folder.
        const ProgramRun run = Render(root.filePath("src"), root.path(), pdf);
        QVERIFY2(run.ok(), run.describe("dorvik-guide"));
        QVERIFY(PageCount(pdf) > 5);
        const QString text = PdfText(pdf);
        for (int i = 1; i <= 400; ++i) {
            // \b keeps "Paragraph 1" from matching inside "Paragraph 10". Each number must occur
            // exactly once in the whole text.
            const QRegularExpression once(QStringLiteral("\\bParagraph %1\\b").arg(i));
            QCOMPARE(text.count(once), 1);
        }
    }

    // The same chapters give the same file: no creation date unless
    // SOURCE_DATE_EPOCH gives one, and then that one.
    void guideIsReproducible()
    {
        QTemporaryDir dir;
        const QDir root(dir.path());
        QVERIFY(root.mkpath("src"));
        QVERIFY(Write(root.filePath("src/01-one.md"), "# One chapter\n\nSome text.\n"));
        const auto render = [&](const QString &name, const QString &epoch) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // SOURCE_DATE_EPOCH is removed from the inherited environment first, so an outer value
            // cannot reach the undated renders.
            env.remove("SOURCE_DATE_EPOCH");
            if (!epoch.isEmpty())
                env.insert("SOURCE_DATE_EPOCH", epoch);
            const ProgramRun run = RunProgram(Renderer, {"--source", root.filePath("src"), "--screenshots", root.path(),
                                                         "--program-version", "9.8.7", "--output", root.filePath(name)},
                                              env);
            QFile file(root.filePath(name));
            // An empty array stands for a failed run or an unreadable output file, and the checks
            // below then fail on it.
            return run.ok() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray first = render("a.pdf", QString());
        QVERIFY(!first.isEmpty());
        // Two undated renders of the same chapter must match byte for byte.
        QCOMPARE(render("b.pdf", QString()), first);
        QVERIFY(!first.contains("/CreationDate"));
        // A given epoch must show up as a fixed /CreationDate string, and rendering again with it
        // must give the same bytes.
        const QByteArray dated = render("c.pdf", "1765800000");
        QVERIFY(dated.contains("/CreationDate (D:20251215120000Z)"));
        QCOMPARE(render("d.pdf", "1765800000"), dated);
        QVERIFY(PageCount(root.filePath("c.pdf")) > 0); // still a PDF its readers take
    }

    void rendererRefusesChaptersItCannotUse_data()
    {
        QTest::addColumn<QByteArray>("chapter");
        QTest::addColumn<QString>("error");
        // No chapter file is written for this row, leaving the source folder empty.
        QTest::newRow("no chapters") << QByteArray() << "no chapters";
        QTest::newRow("chapter without a title") << QByteArray("Text before any title.\n# Late\n")
                                                 << "does not start with a chapter title";
    }
    void rendererRefusesChaptersItCannotUse()
    {
        QFETCH(QByteArray, chapter);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QDir root(dir.path());
        QVERIFY(root.mkpath("src"));
        if (!chapter.isEmpty())
            QVERIFY(Write(root.filePath("src/01-bad.md"), chapter));
        // A guide rendered before stays as it was.
        const QString pdf = root.filePath("out.pdf");
        // A placeholder stands for a guide rendered earlier, and its bytes must survive the failed
        // run unchanged.
        QVERIFY(Write(pdf, "earlier guide"));
        const ProgramRun run = Render(root.filePath("src"), root.path(), pdf);
        QVERIFY(run.finished);
        // The refusal is a normal exit with code 1, and the message on stderr names the reason.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(error), qPrintable(run.err));
        QFile kept(pdf);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("earlier guide"));
    }
};

// Runs the tests with a console-only application object, without a GUI.
QTEST_GUILESS_MAIN(TestGuide)
#include "tst_guide.moc"
