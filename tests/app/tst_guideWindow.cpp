// SPDX-License-Identifier: GPL-3.0-or-later
// Help always shows the guide: the PDF in the desktop's viewer when the
// desktop has one, otherwise the program's own guide window with the same
// chapters; the old messages only when neither can show it. And the guide
// window itself: contents, pictures, search.

#include "GuideWindow.h"
#include "MainConst.h"
#include "MainFixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QTextCursor>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>

namespace {

// Folder of the guide's chapter sources, taken from the test environment.
QString Sources()
{
    return qEnvironmentVariable("DORVIK_TEST_SOURCE_DIR") + QStringLiteral("/docs/guide");
}

// Returns true only if the file opened and at least one byte was written, so empty text counts as
// a failure.
bool WriteChapter(const QDir &dir, const QString &name, const QString &text)
{
    QFile f(dir.filePath(name));
    return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) > 0;
}

// Creates the parent folders first; QImage::save picks the file format from the name's suffix.
bool WritePicture(const QString &path, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    return QDir().mkpath(QFileInfo(path).path()) && image.save(path);
}

// The size each picture of the chapter shown is laid out at, by name.
QHash<QString, QSize> ShownPictures(const GuideWindow &guide)
{
    // Walks every fragment of every block of the shown document. Image fragments give their name
    // and laid-out width and height, cut to whole pixels; a name that appears twice keeps its last
    // size.
    QHash<QString, QSize> shown;
    const QTextDocument *doc = guide.Browser()->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat()) {
                const QTextImageFormat f = it.fragment().charFormat().toImageFormat();
                shown.insert(f.name(), QSize(int(f.width()), int(f.height())));
            }
        }
    }
    return shown;
}

} // namespace

class TestGuideWindow : public QObject {
    Q_OBJECT
private slots:
    // The viewer is used only when both a PDF and a viewer exist. Otherwise any chapter folder
    // opens the built-in window, whether or not a PDF is there. With neither, a message is shown,
    // and its text depends on whether the PDF exists.
    void helpShowsTheGuideOneWayOrAnother_data()
    {
        QTest::addColumn<bool>("pdf");
        QTest::addColumn<bool>("viewer");
        QTest::addColumn<bool>("chapters");
        QTest::addColumn<QString>("expected"); // viewer, window, or the message
        QTest::newRow("PDF and a viewer") << true << true << true << "viewer";
        QTest::newRow("PDF, no viewer") << true << false << true << "window";
        QTest::newRow("no PDF (make run)") << false << true << true << "window";
        QTest::newRow("no PDF, no viewer") << false << false << true << "window";
        QTest::newRow("nothing at all") << false << false << false << "File not found";
        QTest::newRow("PDF only, no viewer") << true << false << false
                                             << "No application is associated with this file type.";
    }

    void helpShowsTheGuideOneWayOrAnother()
    {
        QFETCH(bool, pdf);
        QFETCH(bool, viewer);
        QFETCH(bool, chapters);
        QFETCH(QString, expected);
        QTemporaryDir root;
        QDir program(root.path());
        // An empty file is enough here: for these rows only its presence matters.
        if (pdf) {
            QFile file(program.filePath(MainConst::GuideFileName));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        if (chapters) {
            QVERIFY(program.mkpath(QStringLiteral("guide")));
            QVERIFY(WriteChapter(QDir(program.filePath(QStringLiteral("guide"))), QStringLiteral("01-a.md"),
                                 QStringLiteral("# First steps\n\nHello.\n")));
        }
        MainFixture f;
        f.pdfViewer = viewer;
        // Points the guide lookup at the temporary program folder only.
        f.frm->setGuideFolders({program.path()});
        QList<QUrl> asked;
        // Stands in for the desktop's opener: records the URL and reports success, so the viewer
        // path counts as handled.
        f.frm->setDocumentOpener([&](const QUrl &url) {
            asked << url;
            return true;
        });
        QStringList shown, titles;
        // Catches every message instead of showing a box, keeping both its text and its title.
        f.frm->setMessagePresenter([&](frmMain::MessageKind, const QString &text, const QString &title, MsgIcon) {
            shown << text;
            titles << title;
            return true;
        });
        f.frm->findChild<QAction *>(QStringLiteral("mnuHelHelp"))->trigger();

        // The opener is asked exactly once on the viewer row and never on any other.
        QCOMPARE(asked.size(), expected == QLatin1String("viewer") ? 1 : 0);
        if (expected == QLatin1String("window")) {
            QVERIFY(f.frm->Guide());
            QVERIFY(f.frm->Guide()->isVisible());
            QCOMPARE(f.frm->Guide()->ChapterTitles(), QStringList{QStringLiteral("First steps")});
            // Asked again: the same window comes forward.
            GuideWindow *first = f.frm->Guide();
            // Calling the click handler directly must return the same window object, not build a
            // second one.
            f.frm->mnuHelHelp_Click();
            QCOMPARE(f.frm->Guide(), first);
        } else {
            QVERIFY(!f.frm->Guide());
        }
        QCOMPARE(shown, expected == QLatin1String("viewer") || expected == QLatin1String("window")
                            ? QStringList{}
                            : QStringList{expected});
        // Every message shown carries the help title.
        for (const QString &title : titles)
            QCOMPARE(title, QStringLiteral("DVK Help File"));
    }

    void guideWindowShowsEveryChapterWithItsPictures()
    {
        // The real chapters, with pictures drawn by the test in a folder of
        // their own.
        QTemporaryDir pictures;
        QVERIFY(QDir(pictures.path()).mkpath(QStringLiteral("screenshots")));
        const QStringList names = QDir(Sources()).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
        QVERIFY(names.size() >= 10);
        // Pictures are looked up only in the temporary folder, so the first chapter's screenshot
        // starts out missing.
        GuideWindow guide(Sources(), {pictures.path()});
        // One chapter, and one contents row, for each .md file.
        QCOMPARE(guide.ChapterCount(), names.size());
        QCOMPARE(guide.Contents()->count(), names.size());
        QCOMPARE(guide.ChapterTitles().first(), QStringLiteral("Welcome to Dorvik"));
        QCOMPARE(guide.CurrentChapter(), 0);

        // The first chapter's picture: missing, then drawn.
        QCOMPARE(guide.MissingPictures(), QStringList{QStringLiteral("screenshots/main-1-engine-edited.png")});
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QVERIFY(image.save(QDir(pictures.path()).filePath(QStringLiteral("screenshots/main-1-engine-edited.png"))));
        // Showing the chapter again picks up the picture that now exists, and the document then
        // holds it as an image resource.
        guide.ShowChapter(0);
        QVERIFY(guide.MissingPictures().isEmpty());
        const QVariant shown = guide.Browser()->document()->resource(
            QTextDocument::ImageResource, QUrl(QStringLiteral("screenshots/main-1-engine-edited.png")));
        QVERIFY(shown.isValid());

        // Choosing in the contents shows that chapter.
        guide.Contents()->setCurrentRow(2);
        QCOMPARE(guide.CurrentChapter(), 2);
        QVERIFY(guide.Browser()->toPlainText().contains(guide.ChapterTitles().at(2)));
    }

    void searchListsTheChaptersThatHoldTheWords()
    {
        QTemporaryDir dir;
        const QDir d(dir.path());
        QVERIFY(WriteChapter(d, QStringLiteral("01-a.md"), QStringLiteral("# Alpha\n\nNothing here.\n")));
        QVERIFY(WriteChapter(d, QStringLiteral("02-b.md"), QStringLiteral("# Beta\n\nThe base answers slowly.\n")));
        QVERIFY(WriteChapter(d, QStringLiteral("03-c.md"), QStringLiteral("# Gamma\n\nWhen the BASE answers...\n")));
        GuideWindow guide(dir.path());
        // The search is not case-sensitive: Gamma's "BASE answers" matches as well. Only Alpha is
        // hidden, and the first matching chapter is shown with the words selected.
        guide.SearchBox()->setText(QStringLiteral("base answers"));
        QList<bool> hidden;
        for (int row = 0; row < guide.Contents()->count(); ++row)
            hidden << guide.Contents()->item(row)->isHidden();
        QCOMPARE(hidden, (QList<bool>{true, false, false}));
        QCOMPARE(guide.CurrentChapter(), 1); // the first that holds them
        QCOMPARE(guide.Browser()->textCursor().selectedText(), QStringLiteral("base answers"));

        // Beta holds the words once, so Return wraps round to the same place and the selection
        // stays.
        QTest::keyClick(guide.SearchBox(), Qt::Key_Return); // no second place in it: round to the first
        QCOMPARE(guide.Browser()->textCursor().selectedText(), QStringLiteral("base answers"));
        guide.Contents()->setCurrentRow(2);
        QCOMPARE(guide.CurrentChapter(), 2);
        // Gamma's selection keeps its capitals, so it is compared in lower case.
        QCOMPARE(guide.Browser()->textCursor().selectedText().toLower(), QStringLiteral("base answers"));

        // An empty search shows every chapter again.
        guide.SearchBox()->clear();
        for (int row = 0; row < guide.Contents()->count(); ++row)
            QVERIFY(!guide.Contents()->item(row)->isHidden());
    }

    void picturesFitTheChapterWidth()
    {
        // A wide screenshot is scaled down to the chapter's width, keeping
        // its shape, and follows the window; a small one keeps its size.
        QTemporaryDir dir;
        const QDir d(dir.path());
        QVERIFY(WritePicture(d.filePath(QStringLiteral("screenshots/wide.png")), QSize(1600, 800)));
        QVERIFY(WritePicture(d.filePath(QStringLiteral("screenshots/small.png")), QSize(120, 60)));
        QVERIFY(WriteChapter(d, QStringLiteral("01-a.md"),
                             QStringLiteral("# Pictures\n\n![wide](screenshots/wide.png)\n\n"
                                            "![small](screenshots/small.png)\n")));
        GuideWindow guide(dir.path());
        guide.show();
        const QString wide = QStringLiteral("screenshots/wide.png");
        const QString small = QStringLiteral("screenshots/small.png");
        // At each window width the wide picture must fit both the viewport and its own 1600 pixels
        // and keep its 2:1 shape within 2 pixels; for example, 650 wide needs a height of 324 to
        // 326.
        for (int windowWidth : {700, 1200, 2600}) {
            guide.resize(windowWidth, 600);
            const QHash<QString, QSize> shown = ShownPictures(guide);
            const int room = guide.Browser()->viewport()->width();
            QVERIFY2(shown.value(wide).width() > 0 && shown.value(wide).width() <= std::min(room, 1600),
                     qPrintable(QStringLiteral("%1 in %2").arg(shown.value(wide).width()).arg(room)));
            QVERIFY(qAbs(shown.value(wide).height() * 2 - shown.value(wide).width()) <= 2);
            // Only with more than 1700 pixels of room is the wide picture shown at its full
            // 1600x800.
            if (room > 1700)
                QCOMPARE(shown.value(wide), QSize(1600, 800));
            QCOMPARE(shown.value(small), QSize(120, 60));
        }
    }

    // The left half has one-pixel black stripes every 2 pixels and the right half has 40-pixel
    // text: detail that a scaling without smoothing visibly breaks.
    void picturesAreScaledSmoothly()
    {
        // Fine strokes (one-pixel stripes and letters) scaled down without
        // smoothing lose strokes; what the page draws matches a smooth
        // scaling of the picture, at the screen's device pixels.
        QTemporaryDir dir;
        const QDir d(dir.path());
        QImage fine(1200, 300, QImage::Format_RGB32);
        fine.fill(Qt::white);
        {
            QPainter p(&fine);
            for (int x = 0; x < 600; x += 2)
                p.fillRect(x, 0, 1, 150, Qt::black);
            QFont font = p.font();
            font.setPixelSize(40);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(QRect(600, 0, 600, 300), Qt::AlignCenter, QStringLiteral("Train #3 DIESEL"));
        }
        QVERIFY(QDir().mkpath(d.filePath(QStringLiteral("screenshots"))));
        QVERIFY(fine.save(d.filePath(QStringLiteral("screenshots/fine.png"))));
        QVERIFY(WriteChapter(d, QStringLiteral("01-a.md"), QStringLiteral("![fine](screenshots/fine.png)\n")));
        GuideWindow guide(dir.path());
        guide.resize(700, 500);
        guide.show();
        QVERIFY(QTest::qWaitForWindowExposed(&guide));
        QCoreApplication::processEvents();
        const QSize shown = ShownPictures(guide).value(QStringLiteral("screenshots/fine.png"));
        // At 700 wide the window must shrink the 1200-pixel picture.
        QVERIFY2(shown.width() > 0 && shown.width() < 1200, qPrintable(QString::number(shown.width())));

        const qreal ratio = guide.Browser()->devicePixelRatioF();
        const QImage given = guide.Browser()->document()
                                 ->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("screenshots/fine.png")))
                                 .value<QImage>();
        // The image handed to the document is made at the screen's device pixel ratio; for
        // example, 600x150 logical at ratio 2 is 1200x300.
        QCOMPARE(given.devicePixelRatio(), ratio);
        QCOMPARE(given.size(), (QSizeF(shown) * ratio).toSize());

        // Where the page drew it: the line of the picture's character.
        QTextCursor at(guide.Browser()->document());
        const QRect line = guide.Browser()->cursorRect(at);
        const QImage page = guide.Browser()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage smooth = fine.scaled(given.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_RGB32);
        const QImage rough = fine.scaled(given.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                 .convertToFormat(QImage::Format_RGB32);
        // Mean absolute grey difference per pixel, from 0 to 255, over the first image's size.
        const auto distance = [](const QImage &a, const QImage &b) {
            qint64 sum = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x)
                    sum += qAbs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
            return double(sum) / (a.width() * a.height());
        };
        // The picture sits on the line somewhere between its top and its
        // baseline: the best place counts.
        double fromSmooth = 1e9;
        // slack is the line height minus the picture height. With a 160-pixel line and a 150-pixel
        // picture, dy runs from -2 to 12 and dx from -2 to 2, and the closest match is kept.
        const int slack = line.height() - shown.height();
        for (int dy = std::min(0, slack) - 2; dy <= std::max(0, slack) + 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                // Logical positions are multiplied by the ratio to reach the device pixels of the
                // grabbed page.
                const QImage drawn = page.copy(QRect((line.topLeft() + QPoint(dx, dy)) * ratio, given.size()));
                fromSmooth = std::min(fromSmooth, distance(drawn, smooth));
            }
        }
        // Guard: if the fast and smooth scalings differed by 20 grey levels or less, the test
        // picture could not tell which one the page used.
        QVERIFY2(distance(rough, smooth) > 20, "the test picture does not tell the scalings apart");
        QVERIFY2(fromSmooth < 3, qPrintable(QStringLiteral("drawn differs from a smooth scaling by %1").arg(fromSmooth)));
    }

    void missingPicturesSayTheyAreBeingDrawn()
    {
        // No broken-image sign: while the program draws the pictures the page
        // says so, afterwards the picture itself or a note that it is missing.
        QTemporaryDir dir;
        const QDir d(dir.path());
        QVERIFY(WriteChapter(d, QStringLiteral("01-a.md"),
                             QStringLiteral("# A\n\nBefore.\n\n![The engine tab](screenshots/late.png)\n\nAfter.\n")));
        GuideWindow guide(dir.path());
        // While drawing is under way, the page shows a note in place of the picture and no image,
        // and the text after it is still shown.
        guide.SetPicturesBeingDrawn(true);
        // The note's '*' characters are removed before it is looked for in the page's plain text.
        QVERIFY(guide.Browser()->toPlainText().contains(GuideWindow::PictureNote(QStringLiteral("The engine tab"), true).remove(QLatin1Char('*'))));
        QVERIFY(ShownPictures(guide).isEmpty());
        QVERIFY(guide.Browser()->toPlainText().contains(QStringLiteral("After.")));

        QVERIFY(WritePicture(d.filePath(QStringLiteral("screenshots/late.png")), QSize(50, 40)));
        // Once drawing ends and the chapter is shown again, the new picture appears at its own
        // 50x40 and the note goes.
        guide.SetPicturesBeingDrawn(false);
        guide.ShowChapter(0);
        QCOMPARE(ShownPictures(guide).value(QStringLiteral("screenshots/late.png")), QSize(50, 40));
        QVERIFY(!guide.Browser()->toPlainText().contains(QStringLiteral("being drawn")));

        // With the file gone, the next showing gives a "not available" note and lists the picture
        // as missing.
        QVERIFY(QFile::remove(d.filePath(QStringLiteral("screenshots/late.png"))));
        guide.ShowChapter(0);
        QVERIFY(guide.Browser()->toPlainText().contains(QStringLiteral("is not available")));
        QCOMPARE(guide.MissingPictures(), QStringList{QStringLiteral("screenshots/late.png")});
    }

    void picturesOfAnotherVersionAreDrawnAgain()
    {
        // The pictures are screenshots of the program: those another version
        // drew (the folder without a version too) are not shown, and go when
        // this version draws its own.
        QTemporaryDir cache;
        // The old value is kept so that XDG_CACHE_HOME can be restored at the end.
        const QByteArray before = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
        // The cache path must be a subfolder of Dorvik/guide under the redirected cache folder.
        const QString own = GuideWindow::PictureCache();
        const QString root = cache.path() + QStringLiteral("/Dorvik/guide");
        QVERIFY(own.startsWith(root + QLatin1Char('/')));
        // Pictures from another version folder, and from the folder without a version, are not
        // used: the chapter's picture counts as missing.
        QVERIFY(WritePicture(root + QStringLiteral("/screenshots/a.png"), QSize(40, 30)));
        QVERIFY(WritePicture(root + QStringLiteral("/0.0.1/screenshots/a.png"), QSize(40, 30)));
        QTemporaryDir chapters;
        QVERIFY(WriteChapter(QDir(chapters.path()), QStringLiteral("01-a.md"),
                             QStringLiteral("# A\n\n![a](screenshots/a.png)\n")));
        GuideWindow guide(chapters.path(), {own});
        QCOMPARE(guide.MissingPictures(), QStringList{QStringLiteral("screenshots/a.png")});

        // Removes every folder but this version's own, so only it is left under the root.
        GuideWindow::ForgetOtherVersions();
        QVERIFY(WritePicture(own + QStringLiteral("/screenshots/a.png"), QSize(40, 30)));
        guide.ShowChapter(0);
        QVERIFY(guide.MissingPictures().isEmpty());
        QCOMPARE(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QFileInfo(own).fileName()});
        if (before.isNull())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", before);
    }

    // The built share folder must hold the same .md chapter names as the sources, in the same
    // order.
    void theChaptersAreBesideTheBuiltProgram()
    {
        // After building the program alone (make run) the window has its
        // chapters: the help command finds them by its default folders.
        const QString built = qEnvironmentVariable("DORVIK_BIN_DIR") + QStringLiteral("/../share/dorvik/guide");
        const QStringList names = QDir(Sources()).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
        QCOMPARE(QDir(built).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name), names);
    }
};

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is declared in
// this source file.
QTEST_MAIN(TestGuideWindow)
#include "tst_guideWindow.moc"
