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

private:
    struct Chapter {
        QString file;
        QString title;
        QString text;
    };
    void Load(const QString &folder);
    void FollowLink(const QUrl &url);

    QString m_folder;
    QStringList m_pictureFolders;
    QList<Chapter> m_chapters;
    QListWidget *m_contents = nullptr;
    QLineEdit *m_search = nullptr;
    QTextBrowser *m_browser = nullptr;
};
