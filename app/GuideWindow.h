// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// GuideWindow: the user's guide inside Dorvik, for a desktop with no PDF
// viewer. It shows the same Markdown chapters the PDF is made from: the
// chapter list on the left (with a search box above it), the chapter on the
// right with its pictures, links between chapters followed in place.
//
// How this works: the chapters are the *.md files of one folder, in file
// name order, titled by their first "# " heading. Pictures are named in the
// chapters as "screenshots/NAME.png"; they are looked up in the chapter
// folder and then in each picture folder given, so a build tree, an
// installed tree and a per-user cache all serve. Searching lists only the
// chapters that hold the words and marks the first place in the one shown.
// A picture is shown at its own size when the chapter is wide enough for it,
// else scaled down to the chapter's width (never up), again at every resize,
// smoothly and to the screen's device pixels.

#include <QHash>
#include <QImage>
#include <QSize>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QTextBrowser;
class QUrl;

class GuideWindow : public QWidget {
    Q_OBJECT
public:
    // `pictureFolders`: folders that hold a "screenshots" folder.
    explicit GuideWindow(const QString &chapterFolder, const QStringList &pictureFolders = {},
                         QWidget *parent = nullptr);

    // Whether `folder` holds any chapter.
    static bool HasChapters(const QString &folder);

    int ChapterCount() const;
    QStringList ChapterTitles() const;
    // Shows chapter `index` (0-based); the list follows.
    void ShowChapter(int index);
    int CurrentChapter() const;
    // The chapters whose text holds `words` stay listed; the first match in
    // the chapter shown is selected. An empty text lists every chapter.
    void Search(const QString &words);
    QTextBrowser *Browser() const { return m_browser; }
    QListWidget *Contents() const { return m_contents; }
    QLineEdit *SearchBox() const { return m_search; }
    // Pictures named by the chapter shown that could not be found.
    QStringList MissingPictures() const;
    // While the program draws the pictures, a missing one is shown as a
    // note that it is being drawn; afterwards as a note that it is missing.
    void SetPicturesBeingDrawn(bool drawing);
    bool PicturesBeingDrawn() const { return m_drawing; }
    static QString PictureNote(const QString &caption, bool drawing);

    // Where the program draws the guide's pictures itself, per user: a
    // folder per program version, since the pictures are its screenshots.
    static QString PictureCache();
    // Removes the pictures that other versions drew beside it.
    static void ForgetOtherVersions();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Chapter {
        QString file;
        QString title;
        QString text;
    };
    void Load(const QString &folder);
    void FollowLink(const QUrl &url);
    QString PicturePath(const QString &name) const;
    void FitPictures();
    void ScalePicture(const QString &name, const QSize &shown);
    QString WithNotesForMissing(const QString &text) const;

    QString m_folder;
    QStringList m_pictureFolders;
    QList<Chapter> m_chapters;
    QHash<QString, QSize> m_pictureSizes; // by name, as found on disk
    QHash<QString, QImage> m_pictures;    // the chapter's pictures as drawn
    QHash<QString, QSize> m_scaled;       // the device pixels each was scaled to
    bool m_drawing = false;
    QListWidget *m_contents = nullptr;
    QLineEdit *m_search = nullptr;
    QTextBrowser *m_browser = nullptr;
};
