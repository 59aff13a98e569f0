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
#include <QTextBrowser>
#include <QtTest>

namespace {

QString Sources()
{
    return qEnvironmentVariable("DORVIK_TEST_SOURCE_DIR") + QStringLiteral("/docs/guide");
}

bool WriteChapter(const QDir &dir, const QString &name, const QString &text)
{
    QFile f(dir.filePath(name));
    return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) > 0;
}

} // namespace

class TestGuideWindow : public QObject {
    Q_OBJECT
private slots:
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
        f.frm->setGuideFolders({program.path()});
        QList<QUrl> asked;
        f.frm->setDocumentOpener([&](const QUrl &url) {
            asked << url;
            return true;
        });
        QStringList shown, titles;
        f.frm->setMessagePresenter([&](frmMain::MessageKind, const QString &text, const QString &title, MsgIcon) {
            shown << text;
            titles << title;
            return true;
        });
        f.frm->findChild<QAction *>(QStringLiteral("mnuHelHelp"))->trigger();

        QCOMPARE(asked.size(), expected == QLatin1String("viewer") ? 1 : 0);
        if (expected == QLatin1String("window")) {
            QVERIFY(f.frm->Guide());
            QVERIFY(f.frm->Guide()->isVisible());
            QCOMPARE(f.frm->Guide()->ChapterTitles(), QStringList{QStringLiteral("First steps")});
            // Asked again: the same window comes forward.
            GuideWindow *first = f.frm->Guide();
            f.frm->mnuHelHelp_Click();
            QCOMPARE(f.frm->Guide(), first);
        } else {
            QVERIFY(!f.frm->Guide());
        }
        QCOMPARE(shown, expected == QLatin1String("viewer") || expected == QLatin1String("window")
                            ? QStringList{}
                            : QStringList{expected});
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
        GuideWindow guide(Sources(), {pictures.path()});
        QCOMPARE(guide.ChapterCount(), names.size());
        QCOMPARE(guide.Contents()->count(), names.size());
        QCOMPARE(guide.ChapterTitles().first(), QStringLiteral("Welcome to Dorvik"));
        QCOMPARE(guide.CurrentChapter(), 0);

        // The first chapter's picture: missing, then drawn.
        QCOMPARE(guide.MissingPictures(), QStringList{QStringLiteral("screenshots/main-1-engine-edited.png")});
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QVERIFY(image.save(QDir(pictures.path()).filePath(QStringLiteral("screenshots/main-1-engine-edited.png"))));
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
        guide.SearchBox()->setText(QStringLiteral("base answers"));
        QList<bool> hidden;
        for (int row = 0; row < guide.Contents()->count(); ++row)
            hidden << guide.Contents()->item(row)->isHidden();
        QCOMPARE(hidden, (QList<bool>{true, false, false}));
        QCOMPARE(guide.CurrentChapter(), 1); // the first that holds them
        QCOMPARE(guide.Browser()->textCursor().selectedText(), QStringLiteral("base answers"));

        QTest::keyClick(guide.SearchBox(), Qt::Key_Return); // no second place in it: round to the first
        QCOMPARE(guide.Browser()->textCursor().selectedText(), QStringLiteral("base answers"));
        guide.Contents()->setCurrentRow(2);
        QCOMPARE(guide.CurrentChapter(), 2);
        QCOMPARE(guide.Browser()->textCursor().selectedText().toLower(), QStringLiteral("base answers"));

        guide.SearchBox()->clear();
        for (int row = 0; row < guide.Contents()->count(); ++row)
            QVERIFY(!guide.Contents()->item(row)->isHidden());
    }

    void theChaptersAreBesideTheBuiltProgram()
    {
        // After building the program alone (make run) the window has its
        // chapters: the help command finds them by its default folders.
        const QString built = qEnvironmentVariable("DORVIK_BIN_DIR") + QStringLiteral("/../share/dorvik/guide");
        const QStringList names = QDir(Sources()).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
        QCOMPARE(QDir(built).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name), names);
    }
};

QTEST_MAIN(TestGuideWindow)
#include "tst_guideWindow.moc"
