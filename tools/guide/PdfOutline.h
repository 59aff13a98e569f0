// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Adds bookmarks (a PDF outline) to a finished PDF. QPdfWriter has no outline
// of its own, so the guide gets one the way a PDF editor saves a change: the
// original bytes stay exactly as written and an incremental update is
// appended after them: the outline items, a new catalog that refers to them
// and asks the viewer to show them, a cross-reference section for these
// objects and a trailer that points back to the one before.
//
// Only what that needs is read from the file: the last cross-reference table
// and its trailer (and the earlier ones through /Prev), the catalog and the
// page tree. A file in any other form (cross-reference streams, encryption,
// objects that are not where the table says) is refused with a reason and no
// output, so the caller keeps the file it had rather than a broken one.

#include <QByteArray>
#include <QList>
#include <QString>

struct PdfOutlineEntry {
    QString title;
    int page = 1;  // 1-based
    qreal top = 0; // where the view starts: fraction of the page's height from its top edge
    QList<PdfOutlineEntry> children;
};

class PdfOutline {
public:
    // The PDF with the outline appended, or an empty array with `error` set.
    // Chapters (top-level entries) are shown closed, their sections one
    // click away.
    static QByteArray Append(const QByteArray &pdf, const QList<PdfOutlineEntry> &entries,
                             QString *error = nullptr);

    // A title as a PDF text string: plain ASCII as a literal string (which
    // PDFDocEncoding reads the same), anything else UTF-16BE with its BOM.
    static QByteArray TextString(const QString &text);
};
