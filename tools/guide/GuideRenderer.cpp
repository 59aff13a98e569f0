// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuideRenderer.h"
#include "PdfOutline.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <cmath>
#include <memory>

namespace {

// The same chapters make the same PDF: QPdfWriter stamps the moment of
// writing as the creation date, which is kept only when SOURCE_DATE_EPOCH
// names one (reproducible builds) and otherwise left out. Both edits keep
// the length, so the cross-reference offsets stay right.
void FixCreationDate(QByteArray &pdf)
{
    static const QRegularExpression stamp(QStringLiteral("/CreationDate \\(D:[^)]*\\)"));
    const auto m = stamp.match(QString::fromLatin1(pdf));
    if (!m.hasMatch())
        return;
    QByteArray replacement(m.capturedLength(), ' ');
    bool ok = false;
    const qint64 epoch = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&ok);
    if (ok) {
        const QByteArray date = "/CreationDate (D:" +
                                QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() +
                                "Z)";
        if (date.size() <= replacement.size())
            replacement.replace(0, date.size(), date);
    }
    pdf.replace(m.capturedStart(), m.capturedLength(), replacement);
}

} // namespace

namespace {

// Everything is laid out and painted in the writer's own units (dots at
// WriterDpi), so fonts given in points come out at their size. Lengths are
// written in pixels at 96 dpi; the text layout scales vertical spacing,
// paddings and image sizes to its device by itself, but not left margins,
// page geometry or the painter's own drawing: those go through Dots().
constexpr int WriterDpi = 300;
constexpr qreal Dots(qreal px96) { return px96 * WriterDpi / 96.0; }
constexpr qreal MarginSide = Dots(72);   // 19 mm
constexpr qreal MarginTop = Dots(68);
constexpr qreal MarginBottom = Dots(80); // room for the footer

const QString GuideTitle = QStringLiteral("Dorvik User's Guide");
const QString BodyFamily = QStringLiteral("DejaVu Sans");
const QString MonoFamily = QStringLiteral("DejaVu Sans Mono");
const QColor HeadingColour(0x1f, 0x3a, 0x5f);
const QColor RuleColour(0xa0, 0xa8, 0xb4);
const QColor NoteBackground(0xee, 0xf3, 0xf8);
const QColor CodeBackground(0xf2, 0xf2, 0xf2);
const QColor TableHeadBackground(0xdd, 0xe5, 0xee);
const QString ScreenshotPrefix = QStringLiteral("screenshots/");
// Block property: the block stays on the page of the block after it.
constexpr int KeepWithNext = QTextFormat::UserProperty + 1;

struct Chapters {
    QString markdown;
    QString error;
};

Chapters ReadChapters(const QString &sourceDir)
{
    Chapters out;
    const QDir dir(sourceDir);
    const QStringList files = dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
    if (files.isEmpty()) {
        out.error = QStringLiteral("no chapters (*.md) in %1").arg(sourceDir);
        return out;
    }
    QStringList parts;
    for (const QString &name : files) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            out.error = QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
            return out;
        }
        const QString text = QString::fromUtf8(file.readAll());
        // A chapter is known by its title; a file without one would merge
        // into the previous chapter unseen.
        if (!text.trimmed().startsWith(QStringLiteral("# "))) {
            out.error = QStringLiteral("%1 does not start with a chapter title (# Title)").arg(file.fileName());
            return out;
        }
        parts << text;
    }
    out.markdown = parts.join(QStringLiteral("\n\n"));
    // Qt's Markdown reader drops an image whose alternative text is empty;
    // a blank one keeps it (and gives no caption).
    out.markdown.replace(QStringLiteral("![]("), QStringLiteral("![ ]("));
    return out;
}

QTextCharFormat FontFormat(const QString &family, qreal points, bool bold = false)
{
    QTextCharFormat f;
    f.setFontFamilies({family});
    f.setFontPointSize(points);
    f.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    return f;
}

// Replaces (not merges) the character format of a whole block: the Markdown
// reader's relative heading size would otherwise win over a point size.
void SetBlockChars(QTextBlock block, const QTextCharFormat &format)
{
    QTextCursor c(block);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.setCharFormat(format);
    c.setBlockCharFormat(format);
}

bool IsCode(const QTextBlock &block)
{
    const QTextBlockFormat bf = block.blockFormat();
    return bf.hasProperty(QTextFormat::BlockCodeFence) || bf.hasProperty(QTextFormat::BlockCodeLanguage);
}

QImage Placeholder(const QString &name)
{
    const int w = 700; // as wide as the main window's pictures
    QImage image(w, w * 3 / 8, QImage::Format_RGB32);
    image.fill(QColor(0xf4, 0xf4, 0xf4));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0x90, 0x90, 0x90), 2, Qt::DashLine);
    p.setPen(pen);
    p.drawRect(QRectF(image.rect()).adjusted(2, 2, -2, -2));
    p.setPen(QColor(0x50, 0x50, 0x50));
    QFont font(BodyFamily);
    font.setPixelSize(16);
    p.setFont(font);
    p.drawText(image.rect().adjusted(20, 20, -20, -20), Qt::AlignCenter | Qt::TextWordWrap,
               GuideRenderer::PlaceholderText(name));
    return image;
}

// Replaces every screenshot reference by the picture from the build (or a
// placeholder), scaled to the text width, centred, with its caption below.
void PlaceImages(QTextDocument &doc, const QString &screenshotDir, qreal textWidth, qreal maxHeight,
                 QStringList &missing)
{
    struct Found {
        int position;
        QTextImageFormat format;
    };
    QList<Found> images;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (frag.charFormat().isImageFormat())
                images.append({frag.position(), frag.charFormat().toImageFormat()});
        }
    }
    // Pictures first, in reading order, so the missing ones are reported in
    // the order a reader meets them.
    QList<QImage> pictures;
    QList<bool> placeholders;
    for (const Found &found : images) {
        const QString name = found.format.name();
        QImage image;
        QString shown = name;
        if (name.startsWith(ScreenshotPrefix)) {
            shown = name.mid(ScreenshotPrefix.size());
            image = QImage(QDir(screenshotDir).filePath(shown));
        }
        const bool placeholder = image.isNull();
        if (placeholder) {
            if (!missing.contains(shown))
                missing << shown;
            image = Placeholder(shown);
        }
        placeholders << placeholder;
        doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
        pictures << image;
    }
    // Then from the end, so inserted captions do not move the positions
    // still to do.
    for (auto i = images.size() - 1; i >= 0; --i) {
        QTextImageFormat format = images[i].format;
        const QImage &image = pictures[i];
        // Sizes in pixels at 96 dpi: the layout scales images to its device.
        qreal w = qMin<qreal>(image.width(), textWidth / Dots(1));
        qreal h = w * image.height() / qMax(1, image.width());
        if (h > maxHeight / Dots(1)) {
            h = maxHeight / Dots(1);
            w = h * image.width() / qMax(1, image.height());
        }
        format.setWidth(w);
        format.setHeight(h);
        QString caption = format.property(QTextFormat::ImageAltText).toString().trimmed();
        // The notice is text too, so it is read (and found) like the rest.
        if (placeholders[i]) {
            const QString name = format.name().startsWith(ScreenshotPrefix)
                                     ? format.name().mid(ScreenshotPrefix.size())
                                     : format.name();
            caption = caption.isEmpty() ? GuideRenderer::PlaceholderText(name)
                                        : caption + QStringLiteral(" (") + GuideRenderer::PlaceholderText(name) + ')';
        }

        QTextCursor c(&doc);
        c.setPosition(images[i].position);
        c.setPosition(images[i].position + 1, QTextCursor::KeepAnchor);
        c.setCharFormat(format);
        QTextBlockFormat centred = c.blockFormat();
        centred.setAlignment(Qt::AlignHCenter);
        centred.setTopMargin(6);
        centred.setBottomMargin(caption.isEmpty() ? 10 : 2);
        centred.setLineHeight(100, QTextBlockFormat::SingleHeight);
        if (!caption.isEmpty())
            centred.setProperty(KeepWithNext, true);
        c.setBlockFormat(centred);
        if (!caption.isEmpty()) {
            c.movePosition(QTextCursor::EndOfBlock);
            QTextBlockFormat capFormat = centred;
            capFormat.setTopMargin(0);
            capFormat.setBottomMargin(12);
            QTextCharFormat capChars = FontFormat(BodyFamily, 8.5);
            capChars.setFontItalic(true);
            capChars.setForeground(QColor(0x40, 0x40, 0x40));
            c.insertBlock(capFormat, capChars);
            c.insertText(caption, capChars);
        }
    }
}

void StyleTables(QTextDocument &doc)
{
    for (QTextFrame *frame : doc.rootFrame()->childFrames()) {
        auto *table = qobject_cast<QTextTable *>(frame);
        if (!table)
            continue;
        QTextTableFormat tf = table->format();
        tf.setBorder(0.75);
        tf.setBorderBrush(RuleColour);
        tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        tf.setBorderCollapse(true);
        tf.setCellPadding(4);
        tf.setCellSpacing(0);
        tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        tf.setTopMargin(4);
        tf.setBottomMargin(10);
        tf.setHeaderRowCount(1);
        table->setFormat(tf);
        for (int col = 0; col < table->columns(); ++col) {
            QTextTableCell cell = table->cellAt(0, col);
            QTextCharFormat cf = cell.format();
            cf.setBackground(TableHeadBackground);
            cell.setFormat(cf);
            QTextCursor c = cell.firstCursorPosition();
            c.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
            QTextCharFormat bold;
            bold.setFontWeight(QFont::Bold);
            c.mergeCharFormat(bold);
        }
    }
}

// Fonts, spacing and heading numbers over the whole document; returns the
// headings of the contents, pages still unknown.
QList<GuideHeading> StyleText(QTextDocument &doc)
{
    QList<GuideHeading> headings;
    int chapter = 0, section = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QTextBlockFormat bf = b.blockFormat();
        const int level = bf.headingLevel();
        QTextCursor c(b);
        if (level == 1 || level == 2) {
            QString number;
            if (level == 1) {
                ++chapter;
                section = 0;
                number = QString::number(chapter);
            } else {
                number = QStringLiteral("%1.%2").arg(chapter).arg(++section);
            }
            headings.append({level, number, b.text().trimmed(), 0});
            c.insertText(number + QStringLiteral("  "));
            bf.setTopMargin(level == 1 ? 0 : 16);
            bf.setBottomMargin(level == 1 ? 18 : 6);
            bf.setPageBreakPolicy(level == 1 && chapter > 1 ? QTextFormat::PageBreak_AlwaysBefore
                                                             : QTextFormat::PageBreak_Auto);
            bf.setProperty(KeepWithNext, true);
            c.setBlockFormat(bf);
            QTextCharFormat cf = FontFormat(BodyFamily, level == 1 ? 20 : 14, true);
            cf.setForeground(HeadingColour);
            SetBlockChars(b, cf);
        } else if (level >= 3) {
            bf.setTopMargin(10);
            bf.setBottomMargin(4);
            bf.setProperty(KeepWithNext, true);
            c.setBlockFormat(bf);
            QTextCharFormat cf = FontFormat(BodyFamily, 11, true);
            cf.setForeground(HeadingColour);
            SetBlockChars(b, cf);
        } else if (IsCode(b)) {
            bf.setBackground(CodeBackground);
            bf.setLeftMargin(Dots(12));
            bf.setTopMargin(IsCode(b.previous()) ? 0 : 4);
            bf.setBottomMargin(IsCode(b.next()) ? 0 : 8);
            c.setBlockFormat(bf);
            SetBlockChars(b, FontFormat(MonoFamily, 9));
        } else {
            const bool note = bf.hasProperty(QTextFormat::BlockQuoteLevel);
            if (note) {
                bf.setBackground(NoteBackground);
                bf.setLeftMargin(Dots(8));
            }
            bf.setBottomMargin(b.textList() ? 3 : 7);
            bf.setTopMargin(0);
            bf.setLineHeight(115, QTextBlockFormat::ProportionalHeight);
            c.setBlockFormat(bf);
            // Keep weight and italics; set only family and size, and put
            // inline code in the mono face.
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment frag = it.fragment();
                if (frag.charFormat().isImageFormat())
                    continue;
                QTextCursor fc(&doc);
                fc.setPosition(frag.position());
                fc.setPosition(frag.position() + frag.length(), QTextCursor::KeepAnchor);
                const bool mono = frag.charFormat().fontFixedPitch();
                QTextCharFormat cf;
                cf.setFontFamilies({mono ? MonoFamily : BodyFamily});
                cf.setFontPointSize(mono ? 9 : 10);
                fc.mergeCharFormat(cf);
            }
        }
    }
    return headings;
}

// The picture a block holds alone, or an invalid format.
QTextImageFormat PictureOf(const QTextBlock &b, int *position)
{
    auto it = b.begin();
    if (it.atEnd())
        return {};
    const QTextFragment frag = it.fragment();
    if (!frag.charFormat().isImageFormat() || frag.length() != 1 || !(++it).atEnd())
        return {};
    *position = frag.position();
    return frag.charFormat().toImageFormat();
}

// Scales the picture of a block that runs over the page's end down to the
// room left on its page (with its caption), when at least MinPictureScale of
// it stays; returns whether it did.
constexpr qreal MinPictureScale = 0.6;
bool ShrinkPictureToFit(QTextDocument &doc, const QTextBlock &b, qreal pageHeight)
{
    int position = 0;
    QTextImageFormat format = PictureOf(b, &position);
    if (!format.isValid() || format.height() <= 0)
        return false;
    QAbstractTextDocumentLayout *layout = doc.documentLayout();
    const QTextLayout *tl = b.layout();
    const qreal textTop = layout->blockBoundingRect(b).top() + tl->lineAt(0).y();
    const qreal pageEnd = (std::floor(textTop / pageHeight) + 1) * pageHeight;
    qreal captionHeight = 0;
    if (b.blockFormat().boolProperty(KeepWithNext) && b.next().isValid())
        captionHeight = layout->blockBoundingRect(b.next()).height();
    const qreal pictureHeight = tl->lineAt(0).height();
    const qreal room = pageEnd - textTop - captionHeight - Dots(4);
    const qreal scale = room / pictureHeight;
    if (scale >= 1 || scale < MinPictureScale)
        return false;
    format.setWidth(format.width() * scale);
    format.setHeight(format.height() * scale);
    QTextCursor c(&doc);
    c.setPosition(position);
    c.setPosition(position + 1, QTextCursor::KeepAnchor);
    c.setCharFormat(format);
    return true;
}

// Moves to the next page, one at a time and in reading order, every
// paragraph that would run over a page's end and every heading or picture
// that would end a page without what belongs to it. Besides reading better,
// this keeps each line of text on one page only: the text layout also draws
// the line just above its clip, which would leave a hidden copy of the last
// line of a split paragraph in the PDF. Blocks in tables are left to the
// table's own row breaks.
void KeepBlocksTogether(QTextDocument &doc, qreal pageHeight)
{
    QAbstractTextDocumentLayout *layout = doc.documentLayout();
    const auto pageOf = [&](qreal y) { return int(std::floor(y / pageHeight)); };
    QSet<int> stuck; // blocks that cannot move (already at a page top)
    for (int round = 0; round < 1000; ++round) {
        layout->documentSize(); // lays out what the last move changed
        QTextBlock move;
        for (QTextBlock b = doc.begin(); b.isValid() && !move.isValid(); b = b.next()) {
            const QTextLayout *tl = b.layout();
            if (!tl || tl->lineCount() == 0 || stuck.contains(b.blockNumber()) || QTextCursor(b).currentTable())
                continue;
            const qreal top = layout->blockBoundingRect(b).top();
            const QTextLine first = tl->lineAt(0), last = tl->lineAt(tl->lineCount() - 1);
            const qreal textTop = top + first.y(), textBottom = top + last.y() + last.height();
            const bool atPageTop = textTop - pageOf(textTop + 0.5) * pageHeight < 1;
            if (atPageTop || textBottom - textTop > pageHeight / 2)
                continue;
            bool breaks = pageOf(textTop + 0.5) != pageOf(textBottom - 0.5);
            const QTextBlock next = b.next();
            if (!breaks && b.blockFormat().boolProperty(KeepWithNext) && next.isValid() && next.layout() &&
                next.layout()->lineCount() > 0) {
                const qreal nextTop = layout->blockBoundingRect(next).top() + next.layout()->lineAt(0).y();
                breaks = pageOf(nextTop + 0.5) != pageOf(textTop + 0.5);
            }
            if (breaks)
                move = b;
        }
        if (!move.isValid())
            return;
        // A picture that nearly fits is made a little smaller instead: moved,
        // it would leave up to two thirds of a page empty.
        if (ShrinkPictureToFit(doc, move, pageHeight))
            continue;
        // A heading that goes takes the picture or heading before it along.
        QTextBlock from = move;
        while (from.previous().isValid() && from.previous().blockFormat().boolProperty(KeepWithNext))
            from = from.previous();
        QTextCursor c(from);
        QTextBlockFormat bf = c.blockFormat();
        if (bf.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) {
            stuck.insert(move.blockNumber());
            continue;
        }
        bf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        c.setBlockFormat(bf);
    }
}

// The page each numbered heading is printed on, counted from `firstPage`
// for the document's first, and how far down that page it is.
void ReadHeadingPages(QTextDocument &doc, QList<GuideHeading> &headings, qreal pageHeight, int firstPage,
                      qreal paperHeight)
{
    int index = 0;
    for (QTextBlock b = doc.begin(); b.isValid() && index < headings.size(); b = b.next()) {
        const int level = b.blockFormat().headingLevel();
        if (level != 1 && level != 2)
            continue;
        // Where the heading's text is, not where its block starts: the space
        // above a heading may end the page before the one it is printed on.
        const QRectF r = doc.documentLayout()->blockBoundingRect(b);
        const qreal textTop = b.layout() && b.layout()->lineCount() > 0 ? r.top() + b.layout()->lineAt(0).y() : r.top();
        const int index0 = int((textTop + 0.5) / pageHeight);
        headings[index].page = firstPage + index0;
        // A bookmark opens the page a little above the heading, so the
        // reader sees it with some air, not cut at the window's edge.
        const qreal onPage = qMax<qreal>(0, textTop - index0 * pageHeight);
        headings[index].top = qMax<qreal>(0, MarginTop + onPage - Dots(16)) / paperHeight;
        ++index;
    }
}

std::unique_ptr<QTextDocument> Contents(const QList<GuideHeading> &headings, const QSizeF &pageSize,
                                        QPaintDevice *device)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->documentLayout()->setPaintDevice(device);
    doc->setDocumentMargin(0);
    doc->setDefaultFont(QFont(BodyFamily, 10));
    QTextCursor c(doc.get());
    QTextBlockFormat title;
    title.setBottomMargin(18);
    QTextCharFormat titleChars = FontFormat(BodyFamily, 20, true);
    titleChars.setForeground(HeadingColour);
    c.setBlockFormat(title);
    c.setBlockCharFormat(titleChars);
    c.insertText(QStringLiteral("Contents"), titleChars);

    QTextTableFormat tf;
    tf.setBorder(0);
    tf.setCellPadding(2);
    tf.setCellSpacing(0);
    tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    tf.setColumnWidthConstraints({QTextLength(QTextLength::PercentageLength, 90),
                                  QTextLength(QTextLength::PercentageLength, 10)});
    c.movePosition(QTextCursor::End);
    QTextTable *table = c.insertTable(int(headings.size()), 2, tf);
    for (int row = 0; row < headings.size(); ++row) {
        const GuideHeading &h = headings[row];
        const bool chapter = h.level == 1;
        QTextCharFormat cf = FontFormat(BodyFamily, chapter ? 10.5 : 9.5, chapter);
        QTextBlockFormat left;
        left.setLeftMargin(chapter ? 0 : Dots(24));
        left.setTopMargin(chapter && row > 0 ? 6 : 0);
        QTextCursor cell = table->cellAt(row, 0).firstCursorPosition();
        cell.setBlockFormat(left);
        cell.insertText(h.number + QStringLiteral("  ") + h.title, cf);
        QTextBlockFormat right = left;
        right.setLeftMargin(0);
        right.setAlignment(Qt::AlignRight);
        QTextCursor num = table->cellAt(row, 1).firstCursorPosition();
        num.setBlockFormat(right);
        // Same width for every number, so filling them in never moves a line.
        num.insertText(h.page > 0 ? QString::number(h.page) : QStringLiteral("000"), cf);
    }
    doc->setPageSize(pageSize);
    return doc;
}

void PaintFooter(QPainter &p, const QSizeF &page, int number, const QString &version)
{
    QFont font(BodyFamily);
    font.setPointSizeF(8);
    p.setFont(font);
    p.setPen(QColor(0x60, 0x60, 0x60));
    const qreal y = page.height() - MarginBottom + Dots(30);
    p.setPen(QPen(RuleColour, Dots(0.5)));
    p.drawLine(QPointF(MarginSide, y - Dots(6)), QPointF(page.width() - MarginSide, y - Dots(6)));
    p.setPen(QColor(0x60, 0x60, 0x60));
    const QRectF band(MarginSide, y, page.width() - 2 * MarginSide, Dots(20));
    p.drawText(band, Qt::AlignLeft | Qt::AlignTop, GuideTitle + QStringLiteral(" \u2014 version ") + version);
    p.drawText(band, Qt::AlignRight | Qt::AlignTop, QStringLiteral("Page %1").arg(number));
}

void PaintDocumentPage(QPainter &p, QTextDocument &doc, int index, const QSizeF &content)
{
    p.save();
    p.translate(MarginSide, MarginTop);
    p.setClipRect(QRectF(QPointF(0, 0), content));
    p.translate(0, -index * content.height());
    QAbstractTextDocumentLayout::PaintContext ctx;
    // The layout draws every line that touches the clip, and the first line
    // of the next page starts exactly on this page's bottom edge: drawn, it
    // would be hidden by the painter's clip but still be text in the PDF,
    // found twice by search and copy. A clip a dot shorter at both edges
    // leaves such lines to their own page.
    ctx.clip = QRectF(0, index * content.height() + 1, content.width(), content.height() - 2);
    ctx.palette.setColor(QPalette::Text, Qt::black);
    doc.documentLayout()->draw(&p, ctx);
    p.restore();
}

void PaintTitlePage(QPainter &p, const QSizeF &page, const GuideOptions &options)
{
    qreal y = page.height() * 0.22;
    const QImage icon = options.iconPath.isEmpty() ? QImage() : QImage(options.iconPath);
    if (!icon.isNull()) {
        const qreal side = Dots(128);
        p.drawImage(QRectF((page.width() - side) / 2, y, side, side), icon);
        y += side + Dots(36);
    }
    QFont title(BodyFamily);
    title.setPointSizeF(30);
    title.setBold(true);
    p.setFont(title);
    p.setPen(HeadingColour);
    p.drawText(QRectF(0, y, page.width(), Dots(60)), Qt::AlignHCenter | Qt::AlignTop, GuideTitle);
    y += Dots(70);
    QFont sub(BodyFamily);
    sub.setPointSizeF(13);
    p.setFont(sub);
    p.setPen(QColor(0x30, 0x30, 0x30));
    p.drawText(QRectF(0, y, page.width(), Dots(30)), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("The maintenance tool for the Corvane command base"));
    y += Dots(60);
    p.setPen(QPen(RuleColour, Dots(1)));
    p.drawLine(QPointF(page.width() * 0.3, y), QPointF(page.width() * 0.7, y));
    y += Dots(20);
    p.setPen(QColor(0x30, 0x30, 0x30));
    p.drawText(QRectF(0, y, page.width(), Dots(30)), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("Version ") + options.version);
}

// The PDF with a bookmark per chapter and its sections below it, or as it
// was, with `why` set, when the bookmark writer cannot read it.
QByteArray Bookmarked(const QByteArray &pdf, const QList<GuideHeading> &headings, QString *why)
{
    QList<PdfOutlineEntry> chapters;
    for (const GuideHeading &h : headings) {
        const PdfOutlineEntry entry{h.number + QLatin1Char(' ') + h.title, h.page, h.top, {}};
        if (h.level == 1 || chapters.isEmpty())
            chapters << entry;
        else
            chapters.last().children << entry;
    }
    const QByteArray marked = PdfOutline::Append(pdf, chapters, why);
    return marked.isEmpty() ? pdf : marked;
}

} // namespace

QString GuideRenderer::PlaceholderText(const QString &name)
{
    return QStringLiteral("Screenshot %1 is not available in this build").arg(name);
}

QStringList GuideRenderer::ScreenshotNames(const QString &sourceDir, QString *error)
{
    const Chapters chapters = ReadChapters(sourceDir);
    if (error)
        *error = chapters.error;
    if (!chapters.error.isEmpty())
        return {};
    QTextDocument doc;
    doc.setMarkdown(chapters.markdown);
    QStringList names;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat cf = it.fragment().charFormat();
            if (!cf.isImageFormat())
                continue;
            const QString name = cf.toImageFormat().name();
            if (name.startsWith(ScreenshotPrefix) && !names.contains(name.mid(ScreenshotPrefix.size())))
                names << name.mid(ScreenshotPrefix.size());
        }
    }
    return names;
}

GuideResult GuideRenderer::Render(const GuideOptions &options)
{
    GuideResult result;
    const Chapters chapters = ReadChapters(options.sourceDir);
    if (!chapters.error.isEmpty()) {
        result.error = chapters.error;
        return result;
    }

    // Written aside and put in place only when complete, so a failed run
    // never leaves half a guide next to the program. The writer fills memory
    // first: the bookmarks are added to its finished PDF.
    QSaveFile file(options.output);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = QStringLiteral("cannot write %1: %2").arg(options.output, file.errorString());
        return result;
    }
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    QPdfWriter writer(&pdf);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(WriterDpi);
    writer.setTitle(GuideTitle);
    writer.setCreator(QStringLiteral("Dorvik ") + options.version);
    const QSizeF page(writer.width(), writer.height());
    const QSizeF content(page.width() - 2 * MarginSide, page.height() - MarginTop - MarginBottom);

    QTextDocument doc;
    doc.documentLayout()->setPaintDevice(&writer);
    doc.setDocumentMargin(0);
    doc.setDefaultFont(QFont(BodyFamily, 10));
    doc.setMarkdown(chapters.markdown);
    result.headings = StyleText(doc);
    StyleTables(doc);
    PlaceImages(doc, options.screenshotDir, content.width(), content.height() * 0.72,
                result.missingScreenshots);
    doc.setPageSize(content);
    KeepBlocksTogether(doc, content.height());
    // The contents' length decides the chapters' page numbers; numbers of a
    // fixed width keep it stable, but lay it out again to be sure.
    std::unique_ptr<QTextDocument> contents;
    int contentsPages = 0;
    for (int round = 0; round < 4; ++round) {
        contents = Contents(result.headings, content, &writer);
        if (contents->pageCount() == contentsPages)
            break;
        contentsPages = contents->pageCount();
        ReadHeadingPages(doc, result.headings, content.height(), 2 + contentsPages, page.height());
    }
    contents = Contents(result.headings, content, &writer);

    QPainter p;
    if (!p.begin(&writer)) {
        result.error = QStringLiteral("cannot write %1").arg(options.output);
        return result;
    }
    p.setRenderHint(QPainter::Antialiasing);
    PaintTitlePage(p, page, options);
    int number = 1;
    for (int i = 0; i < contents->pageCount(); ++i) {
        writer.newPage();
        PaintDocumentPage(p, *contents, i, content);
        PaintFooter(p, page, ++number, options.version);
    }
    for (int i = 0; i < doc.pageCount(); ++i) {
        writer.newPage();
        PaintDocumentPage(p, doc, i, content);
        PaintFooter(p, page, ++number, options.version);
    }
    if (!p.end()) {
        result.error = QStringLiteral("cannot write %1").arg(options.output);
        return result;
    }
    QByteArray bytes = Bookmarked(pdf.data(), result.headings, &result.bookmarksMissing);
    FixCreationDate(bytes);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        result.error = QStringLiteral("cannot write %1: %2").arg(options.output, file.errorString());
        return result;
    }
    result.pageCount = number;
    result.ok = true;
    return result;
}
