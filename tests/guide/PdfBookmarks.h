// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A PDF's bookmarks as poppler reads them: `pdftohtml -xml` lists the outline
// as nested <outline> elements of <item page="N">title</item>, which is what a
// reader's viewer shows in its side panel.

#include "ProgramRun.h"

#include <QList>
#include <QString>
#include <QXmlStreamReader>

struct PdfBookmark {
    int level = 1; // 1 for the outline's top
    QString title;
    int page = 0;

    bool operator==(const PdfBookmark &o) const { return level == o.level && title == o.title && page == o.page; }
};

inline QString Describe(const QList<PdfBookmark> &marks)
{
    QString out;
    for (const PdfBookmark &m : marks)
        out += QStringLiteral("%1%2 -> %3\n").arg(QString(2 * (m.level - 1), QLatin1Char(' ')), m.title).arg(m.page);
    return out;
}

// Depth first, as the side panel lists them opened; `ok` is false when
// poppler could not read the file cleanly (it repairs a broken table and says
// so) or its listing.
inline QList<PdfBookmark> ReadBookmarks(const QString &pdf, bool *ok = nullptr, QString *problem = nullptr)
{
    const ProgramRun run = RunProgram(QStringLiteral("pdftohtml"),
                                      {QStringLiteral("-xml"), QStringLiteral("-i"), QStringLiteral("-stdout"),
                                       QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                       QStringLiteral("1"), pdf});
    QList<PdfBookmark> marks;
    QXmlStreamReader xml(run.out);
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("outline")) {
            ++depth;
        } else if (xml.isEndElement() && xml.name() == QLatin1String("outline")) {
            --depth;
        } else if (xml.isStartElement() && xml.name() == QLatin1String("item")) {
            PdfBookmark mark;
            mark.level = depth;
            mark.page = xml.attributes().value(QLatin1String("page")).toInt();
            mark.title = xml.readElementText();
            marks << mark;
        }
    }
    const bool good = run.ok() && run.err.trimmed().isEmpty() && !xml.hasError();
    if (ok)
        *ok = good;
    if (problem && !good)
        *problem = QString::fromLocal8Bit(run.describe(QStringLiteral("pdftohtml"))) + xml.errorString();
    return marks;
}
