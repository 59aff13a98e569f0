// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuideWindow.h"

#include <QDesktopServices>
#include <QEvent>
#include <QImage>
#include <QImageReader>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The first line starting with "#" and whitespace gives the title: "intro\n# Getting started \n"
// gives "Getting started"; "## Setup" does not match, and with no such line the fallback is used.
QString TitleOf(const QString &text, const QString &fallback)
{
    static const QRegularExpression heading(QStringLiteral("^#\\s+(.+)$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = heading.match(text);
    return m.hasMatch() ? m.captured(1).trimmed() : fallback;
}

QStringList PictureNames(const QString &text)
{
    // The target runs up to a closing parenthesis or whitespace, so "![Map](map.png "t")" yields
    // "map.png".
    static const QRegularExpression picture(QStringLiteral("!\\[[^\\]]*\\]\\(([^)\\s]+)"));
    QStringList names;
    for (auto it = picture.globalMatch(text); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

} // namespace

// The Qt::Window flag makes this a separate top-level window even with a parent.
GuideWindow::GuideWindow(const QString &chapterFolder, const QStringList &pictureFolders, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_folder(chapterFolder)
    , m_pictureFolders(pictureFolders)
{
    setObjectName(QStringLiteral("frmGuide"));
    setWindowTitle(QStringLiteral("Dorvik User's Guide"));

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("tbGuideSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search the guide"));
    m_search->setClearButtonEnabled(true);
    m_contents = new QListWidget;
    m_contents->setObjectName(QStringLiteral("lstGuideContents"));
    m_browser = new QTextBrowser;
    m_browser->setObjectName(QStringLiteral("txtGuide"));
    // With link opening off, every click reaches FollowLink instead of the browser navigating by
    // itself.
    m_browser->setOpenLinks(false);
    // The chapter folder comes first, then the picture folders; PicturePath returns the first
    // folder holding the name.
    QStringList searchPaths{chapterFolder};
    searchPaths << pictureFolders;
    m_browser->setSearchPaths(searchPaths);

    auto *side = new QWidget;
    auto *sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(m_search);
    sideLayout->addWidget(m_contents);
    auto *splitter = new QSplitter;
    splitter->addWidget(side);
    splitter->addWidget(m_browser);
    splitter->setStretchFactor(1, 1);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(splitter);

    // The list is filled before its width is measured below.
    Load(chapterFolder);
    // The side list fits the longest title; the chapter gets the rest.
    const int listWidth = std::max(160, m_contents->sizeHintForColumn(0) + 24);
    splitter->setSizes({listWidth, 760});
    resize(listWidth + 780, 720);

    connect(m_contents, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0)
            return;
        // The row's UserRole holds the chapter index, which stays valid while Search hides rows.
        const int index = m_contents->item(row)->data(Qt::UserRole).toInt();
        if (index == CurrentChapter())
            return;
        ShowChapter(index);
        // ShowChapter moved the cursor to the start, so this finds the first occurrence in the new
        // chapter.
        if (!m_search->text().trimmed().isEmpty())
            m_browser->find(m_search->text().trimmed());
    });
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &words) { Search(words); });
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        // Return goes on to the next place, and round to the first.
        const QString words = m_search->text().trimmed();
        // find searches forward from the cursor; after the last hit it restarts from the start.
        if (!words.isEmpty() && !m_browser->find(words)) {
            m_browser->moveCursor(QTextCursor::Start);
            m_browser->find(words);
        }
    });
    connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) { FollowLink(url); });
    // The viewport's resizes reach eventFilter, which refits the pictures.
    m_browser->viewport()->installEventFilter(this);

    m_search->setAccessibleName(QStringLiteral("Search the guide"));
    m_contents->setAccessibleName(QStringLiteral("Chapters"));
    m_browser->setAccessibleName(QStringLiteral("Chapter text"));
    if (!m_chapters.isEmpty())
        ShowChapter(0);
}

bool GuideWindow::HasChapters(const QString &folder)
{
    // An empty folder name gives false without looking at the disk.
    return !folder.isEmpty() && !QDir(folder).entryList({QStringLiteral("*.md")}, QDir::Files).isEmpty();
}

void GuideWindow::Load(const QString &folder)
{
    const QDir dir(folder);
    // Chapters are read in name order; a file that cannot be opened is skipped, and each item
    // stores its index in m_chapters.
    for (const QString &name : dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        Chapter c;
        c.file = name;
        c.text = QString::fromUtf8(file.readAll());
        c.title = TitleOf(c.text, QFileInfo(name).completeBaseName());
        auto *item = new QListWidgetItem(c.title, m_contents);
        item->setData(Qt::UserRole, int(m_chapters.size()));
        m_chapters.push_back(c);
    }
}

int GuideWindow::ChapterCount() const
{
    return int(m_chapters.size());
}

QStringList GuideWindow::ChapterTitles() const
{
    QStringList titles;
    for (const Chapter &c : m_chapters)
        titles << c.title;
    return titles;
}

int GuideWindow::CurrentChapter() const
{
    // The browser's "chapter" property holds the chapter shown; before any is shown the result is
    // -1.
    return m_browser->property("chapter").isValid() ? m_browser->property("chapter").toInt() : -1;
}

void GuideWindow::SetPicturesBeingDrawn(bool drawing)
{
    // Only a change of the flag matters, and the chapter is rendered again only when it lacks
    // pictures, so its notes switch between "being drawn" and "not available".
    if (m_drawing == drawing)
        return;
    m_drawing = drawing;
    const int index = CurrentChapter();
    if (index >= 0 && !MissingPictures().isEmpty())
        ShowChapter(index);
}

QString GuideWindow::PictureNote(const QString &caption, bool drawing)
{
    // An empty caption gives "This picture"; the asterisks make the note italic Markdown.
    const QString what = caption.trimmed().isEmpty() ? QStringLiteral("This picture")
                                                     : QStringLiteral("The picture \"%1\"").arg(caption.trimmed());
    return drawing ? QStringLiteral("*%1 is being drawn and appears here in a moment.*").arg(what)
                   : QStringLiteral("*%1 is not available.*").arg(what);
}

QString GuideWindow::WithNotesForMissing(const QString &text) const
{
    // A picture not drawn yet would show as a broken-image sign; the page
    // says what is going on instead.
    static const QRegularExpression picture(QStringLiteral("!\\[([^\\]]*)\\]\\(([^)\\s]+)[^)]*\\)"));
    // Text between matches is copied unchanged; only picture markup whose file cannot be found is
    // replaced, and done marks the end of the last replaced match.
    QString out;
    qsizetype done = 0;
    for (auto it = picture.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!PicturePath(m.captured(2)).isEmpty())
            continue;
        out += text.mid(done, m.capturedStart() - done);
        out += PictureNote(m.captured(1), m_drawing);
        done = m.capturedEnd();
    }
    return out + text.mid(done);
}

void GuideWindow::ShowChapter(int index)
{
    if (index < 0 || index >= ChapterCount())
        return;
    m_browser->setProperty("chapter", index);
    m_browser->document()->setMarkdown(WithNotesForMissing(m_chapters.at(index).text));
    // A picture drawn since the chapter was last shown may have a new size.
    m_pictureSizes.clear();
    m_pictures.clear();
    m_scaled.clear();
    FitPictures();
    m_browser->moveCursor(QTextCursor::Start);
    for (int row = 0; row < m_contents->count(); ++row) {
        if (m_contents->item(row)->data(Qt::UserRole).toInt() == index) {
            // Blocking signals stops the row change from reaching the currentRowChanged handler
            // again.
            const QSignalBlocker quiet(m_contents);
            m_contents->setCurrentRow(row);
        }
    }
}

void GuideWindow::Search(const QString &words)
{
    const QString w = words.trimmed();
    int firstShown = -1;
    bool currentListed = false;
    for (int row = 0; row < m_contents->count(); ++row) {
        QListWidgetItem *item = m_contents->item(row);
        const int index = item->data(Qt::UserRole).toInt();
        // A plain case-insensitive search of the Markdown source; an empty search shows every row
        // and then returns.
        const bool holds = w.isEmpty() || m_chapters.at(index).text.contains(w, Qt::CaseInsensitive);
        item->setHidden(!holds);
        if (holds && firstShown < 0)
            firstShown = index;
        if (holds && index == CurrentChapter())
            currentListed = true;
    }
    if (w.isEmpty())
        return;
    // The browser jumps to the first matching chapter only when the current one does not match;
    // with no match at all it stays put.
    if (!currentListed && firstShown >= 0)
        ShowChapter(firstShown);
    m_browser->moveCursor(QTextCursor::Start);
    m_browser->find(w);
}

QString GuideWindow::PicturePath(const QString &name) const
{
    // The first folder holding a file of that name wins; no hit gives an empty string.
    for (const QString &folder : m_browser->searchPaths()) {
        const QFileInfo file(QDir(folder), name);
        if (file.isFile())
            return file.filePath();
    }
    return QString();
}

QStringList GuideWindow::MissingPictures() const
{
    QStringList missing;
    const int index = CurrentChapter();
    if (index < 0)
        return missing;
    for (const QString &name : PictureNames(m_chapters.at(index).text)) {
        if (PicturePath(name).isEmpty())
            missing << name;
    }
    return missing;
}

void GuideWindow::FitPictures()
{
    QTextDocument *doc = m_browser->document();
    // With a viewport 800 wide and a margin of 4 the room is 800 − 8 − 2 = 790; it is never below
    // 1.
    const int room = std::max(1, int(m_browser->viewport()->width() - 2 * doc->documentMargin()) - 2);
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat picture = fragment.charFormat().toImageFormat();
            auto known = m_pictureSizes.find(picture.name());
            if (known == m_pictureSizes.end())
                known = m_pictureSizes.insert(picture.name(), QImageReader(PicturePath(picture.name())).size());
            const QSize natural = *known;
            if (!natural.isValid() || natural.width() <= 0)
                continue;
            const int width = std::min(natural.width(), room);
            // 1200×900 with room 790 gives width 790 and height 900·790/1200 = 592; the 64-bit
            // product avoids overflow, and a narrower picture keeps its natural size.
            const int height = std::max(1, int(qint64(natural.height()) * width / natural.width()));
            ScalePicture(picture.name(), QSize(width, height));
            // The document is edited only when the shown size differs, so a resize that changes
            // nothing leaves the text alone.
            if (int(picture.width()) == width && int(picture.height()) == height)
                continue;
            picture.setWidth(width);
            picture.setHeight(height);
            // The cursor spans exactly the picture's fragment, so setCharFormat changes only that
            // picture.
            QTextCursor cursor(doc);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(picture);
        }
    }
}

void GuideWindow::ScalePicture(const QString &name, const QSize &shown)
{
    // The text browser would draw the picture scaled without smoothing, and
    // thin strokes of the screenshots' letters fall between the pixels it
    // picks. The picture is handed over already scaled, smoothly, to the
    // pixels it covers on this screen, so it is drawn one to one.
    const qreal ratio = m_browser->devicePixelRatioF();
    // Shown at 790×592 with a ratio of 1.5, the picture needs 1185×888 pixels.
    const QSize pixels = (QSizeF(shown) * ratio).toSize();
    const auto done = m_scaled.constFind(name);
    // A picture already handed over at this pixel size is not scaled again.
    if (done != m_scaled.constEnd() && *done == pixels)
        return;
    auto original = m_pictures.find(name);
    if (original == m_pictures.end())
        original = m_pictures.insert(name, QImage(PicturePath(name)));
    // A file that cannot be loaded adds no resource, and the browser loads the picture itself.
    if (original->isNull())
        return;
    QImage scaled = original->size() == pixels
                        ? *original
                        : original->scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    // The resource under the picture's name takes the place of the file the browser would load
    // from its search paths.
    m_browser->document()->addResource(QTextDocument::ImageResource, QUrl(name), scaled);
    m_scaled.insert(name, pixels);
    m_browser->viewport()->update();
}

bool GuideWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A resize or a screen change, which may change the pixel ratio, refits every picture.
    if (watched == m_browser->viewport()
        && (event->type() == QEvent::Resize || event->type() == QEvent::ScreenChangeInternal))
        FitPictures();
    return QWidget::eventFilter(watched, event);
}

QString GuideWindow::PictureCache()
{
    // A per-user cache folder under "Dorvik/guide", with one subfolder named from the three
    // version macros.
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Dorvik/guide/")
           + QStringLiteral("%1.%2.%3").arg(DORVIK_VERSION_MAJOR).arg(DORVIK_VERSION_MINOR).arg(DORVIK_VERSION_PATCH);
}

void GuideWindow::ForgetOtherVersions()
{
    const QFileInfo own(PictureCache());
    const QDir root = own.dir();
    // Every sibling folder except this build's own is removed with its contents; the own folder
    // need not exist.
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (name != own.fileName())
            QDir(root.filePath(name)).removeRecursively();
    }
}

void GuideWindow::FollowLink(const QUrl &url)
{
    const QString target = url.path();
    for (int i = 0; i < ChapterCount(); ++i) {
        // Links match chapters by file name alone: "../x/02-setup.md#keys" opens the chapter whose
        // file is "02-setup.md" and then scrolls to "keys".
        if (!target.isEmpty() && QFileInfo(target).fileName() == m_chapters.at(i).file) {
            ShowChapter(i);
            if (!url.fragment().isEmpty())
                m_browser->scrollToAnchor(url.fragment());
            return;
        }
    }
    // A link with no scheme and only a fragment scrolls within the chapter shown.
    if (url.scheme().isEmpty() && !url.fragment().isEmpty()) {
        m_browser->scrollToAnchor(url.fragment());
        return;
    }
    // Only http, https and mailto links go to the system; any other scheme is ignored.
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")
        || url.scheme() == QLatin1String("mailto"))
        QDesktopServices::openUrl(url);
}
