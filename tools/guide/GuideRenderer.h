// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Renders the user's guide, kept as Markdown chapters, into one PDF with Qt's
// own text engine: a title page with the version, a table of contents with
// page numbers, then the chapters, each on a new page.
//
// How this works: the chapter files (NN-name.md, in name order) are joined
// into one Markdown text, which QTextDocument's Markdown reader turns into a
// document. That document is then styled: fonts, spacing, tables, code,
// notes, numbered headings; a level-1 heading is a chapter and starts a page.
// Images named screenshots/NAME.png are taken from the build's screenshot
// folder and scaled to the page; an image's alternative text becomes its
// caption. The chapters are laid out on A4 content pages in 96-dpi logical
// units and the page each heading lands on is read from the layout. The
// contents is a second document laid out the same way; its own length decides
// where the chapters start, so it is laid out again until that length holds.
// Every page is painted onto a QPdfWriter, scaled from logical units to the
// writer's resolution, with a footer. The finished PDF then gets bookmarks,
// one per chapter with its sections below it, from the same heading pages
// (see PdfOutline.h); a PDF the bookmark writer cannot read is kept without
// them, with a warning.
//
// A screenshot the build does not render (yet) is drawn as a framed
// placeholder that says so and is reported as a warning, so a chapter written
// ahead of its feature still renders.

#include <QList>
#include <QString>
#include <QStringList>

struct GuideOptions {
    QString sourceDir;     // the chapter files
    QString screenshotDir; // where `Dorvik --screenshots` wrote its pictures
    QString version;       // shown on the title page and in the footer
    QString output;        // the PDF to write
    QString iconPath;      // optional picture for the title page
};

struct GuideHeading {
    int level = 1;  // 1 chapter, 2 section
    QString number; // "3" or "3.2"
    QString title;  // without the number
    int page = 0;   // 1-based page of the PDF
    qreal top = 0;  // just above the heading: fraction of the page's height from its top edge
};

struct GuideResult {
    bool ok = false;
    QString error;
    QStringList missingScreenshots; // names drawn as placeholders
    QString bookmarksMissing;       // why the PDF has no bookmarks; empty when it has them
    QList<GuideHeading> headings;
    int pageCount = 0;
};

class GuideRenderer {
public:
    static GuideResult Render(const GuideOptions &options);

    // The screenshot names the chapters refer to, in order of first use;
    // empty with `error` set when the chapters cannot be read.
    static QStringList ScreenshotNames(const QString &sourceDir, QString *error = nullptr);

    // The text the placeholder of a missing screenshot carries.
    static QString PlaceholderText(const QString &name);
};
