// SPDX-License-Identifier: GPL-3.0-or-later
// The status bar control: panel look-up, layout rules, errors and what a
// rendered bar shows. Bars are never shown; they are sized, laid out through
// their resize handler and painted into images.

#include "enhStatusBar.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include <functional>
#include <stdexcept>

using BarOp = std::function<void(enhStatusBar &)>;
// Registers the callable type so that each row of the failure test can carry a bar operation as a
// data column and get it back with QFETCH.
Q_DECLARE_METATYPE(BarOp)

namespace {

// Holds one panel's rectangle as four ints, in the order GetPanelRect writes them; list() flattens
// them so that whole layouts compare as one list of numbers.
struct PanelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    QList<int> list() const { return {left, top, right, bottom}; }
};

// Sizes the bar the way a host window does and lets it lay out, without
// showing it.
void Place(enhStatusBar &bar, int width, int height)
{
    // The resize event carries both the new and the old size, so the old one is read before
    // resize() changes it.
    const QSize old = bar.size();
    bar.resize(width, height);
    // A widget that is not shown does not get its resize event at once, so the event is sent by
    // hand to run the bar's layout now.
    QResizeEvent event(QSize(width, height), old);
    QCoreApplication::sendEvent(&bar, &event);
}

// vKey may be a position or a key, as the selector test shows; the out-arguments come back as
// left, top, right, bottom.
PanelRect RectOf(const enhStatusBar &bar, const QVariant &vKey)
{
    PanelRect r;
    bar.GetPanelRect(vKey, r.left, r.top, r.right, r.bottom);
    return r;
}

// Concatenates the rectangles of positions 1 to PanelCount in order, so a bar with n panels gives
// 4n ints; two panels give eight.
QList<int> AllRects(const enhStatusBar &bar)
{
    QList<int> out;
    for (int i = 1; i <= bar.PanelCount(); ++i)
        out += RectOf(bar, i).list();
    return out;
}

// Paints the bar into a transparent image, optionally wider than the bar so
// that anything drawn past its right edge shows.
QImage Render(const enhStatusBar &bar, int imageWidth = -1)
{
    // A negative imageWidth means "as wide as the bar"; the height always follows the bar.
    QImage image(imageWidth < 0 ? bar.width() : imageWidth, bar.height(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    bar.PaintBar(painter);
    painter.end();
    return image;
}

// Takes a band of reddish values rather than one exact colour, so that pixels where a text edge
// blends the red pen with the background still count; only fully opaque pixels match.
bool IsRed(QRgb px)
{
    return qAlpha(px) == 255 && qRed(px) > 150 && qGreen(px) < 110 && qBlue(px) < 110;
}

// An exact match is enough here because the icons are filled with one solid colour.
bool IsBlue(QRgb px)
{
    return px == qRgb(0, 0, 255);
}

// The area is clipped to the image first, so callers can pass rectangles that reach past the image
// without reading outside it.
int CountPixels(const QImage &image, const QRect &area, const std::function<bool(QRgb)> &match)
{
    int found = 0;
    const QRect box = area.intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            found += match(image.pixel(x, y)) ? 1 : 0;
    return found;
}

// Leftmost column in [x0, x1] holding a red pixel, or -1.
int FirstRedColumn(const QImage &image, int x0, int x1)
{
    // Scans column by column, so the first hit is the leftmost column with red in any row.
    for (int x = x0; x <= x1; ++x)
        for (int y = 0; y < image.height(); ++y)
            if (IsRed(image.pixel(x, y)))
                return x;
    return -1;
}

// Every pixel of the icon has the same colour, so drawn icon pixels can be counted exactly.
QIcon SolidIcon(int size, const QColor &colour)
{
    QPixmap pixmap(size, size);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// A colour value in the bar's BBGGRR byte layout with only the low byte set, which maps to pure
// red (see the "red is 255" colour row).
constexpr uint32_t Red = 0x000000FF;

// Everything a failed call must leave as it was.
struct Snapshot {
    int count = 0;
    QStringList keys, texts;
    QList<int> rects, sizes, icons, ideals;

    // Reads each per-panel property by position, plus all rectangles, so that a failed call which
    // changes any panel shows up.
    static Snapshot Of(const enhStatusBar &bar)
    {
        Snapshot s;
        s.count = bar.PanelCount();
        for (int i = 1; i <= bar.PanelCount(); ++i) {
            s.keys << bar.PanelKey(i);
            s.texts << bar.PanelText(i);
            s.sizes << bar.PanelAutoSize(i);
            s.icons << bar.PanelIcon(i);
            s.ideals << bar.PanelIdealWidth(i);
        }
        s.rects = AllRects(bar);
        return s;
    }
    // The defaulted equality compares every field member by member, so one changed value in any
    // panel makes two snapshots differ.
    bool operator==(const Snapshot &) const = default;
};

} // namespace

// Each test slot with a _data partner runs once per row that the partner adds; the others run
// once.
class tst_enhStatusBar : public QObject
{
    Q_OBJECT

private slots:
    void persistedPropertiesDefaultAndAnnounce_data();
    void persistedPropertiesDefaultAndAnnounce();
    void heightIsTextHeightPlusSixInTwips();
    void colourValues_data();
    void colourValues();

    void layout_data();
    void layout();
    void onlyTheLastSetSpringPanelSprings();
    void measureUsesPanelFontAndMinimum_data();
    void measureUsesPanelFontAndMinimum();
    void contentsWidthStaysUntilAutoSizeIsSetAgain();

    void panelSelector_data();
    void panelSelector();
    void addWithIndexInsertsBefore();
    void failedCallRaisesAndChangesNothing_data();
    void failedCallRaisesAndChangesNothing();
    void eighteenthPanelRaisesAndRemoveThenAddWorks();

    void imageListObjects_data();
    void imageListObjects();
    void iconMinusOneRemovesIconAndItsWidth();
    void textStartsAfterIconOrIndent_data();
    void textStartsAfterIconOrIndent();

    void panelsPastTheEdgeAreClippedThenStop();
    void panelsThatFitReachTheRightEdge();
    void simpleModeReplacesPanels();
    void sizeGripDrawnWhenOn_data();
    void sizeGripDrawnWhenOn();
    void toolTipIsThePanelsUnderThePointer();
};

void tst_enhStatusBar::persistedPropertiesDefaultAndAnnounce_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<QVariant>("newValue");

    // Starts from the default font so that only the point size differs from the default value.
    QFont bigger = enhStatusBar::DefaultFont();
    bigger.setPointSize(14);
    QTest::newRow("SizeGrip") << QByteArray("SizeGrip") << QVariant(true) << QVariant(false);
    QTest::newRow("SimpleText") << QByteArray("SimpleText") << QVariant(QString()) << QVariant(QStringLiteral("Busy"));
    QTest::newRow("SimpleMode") << QByteArray("SimpleMode") << QVariant(false) << QVariant(true);
    QTest::newRow("Font") << QByteArray("Font") << QVariant(enhStatusBar::DefaultFont()) << QVariant(bigger);
}

void tst_enhStatusBar::persistedPropertiesDefaultAndAnnounce()
{
    QFETCH(QByteArray, name);
    QFETCH(QVariant, defaultValue);
    QFETCH(QVariant, newValue);

    enhStatusBar bar;
    QCOMPARE(bar.property(name), defaultValue);

    const QMetaObject *meta = bar.metaObject();
    // indexOfProperty gives -1 for an unknown name, and property(-1) is an invalid QMetaProperty,
    // which the isValid check catches.
    const QMetaProperty prop = meta->property(meta->indexOfProperty(name));
    QVERIFY(prop.isValid());
    // The stored flag marks the property as one that is persisted with the control.
    QVERIFY(prop.isStored());
    QVERIFY(prop.hasNotifySignal());
    // The spy is attached before the set, so the single emission is recorded with the new value as
    // its first argument.
    QSignalSpy announced(&bar, prop.notifySignal());

    QVERIFY(bar.setProperty(name, newValue));
    QCOMPARE(bar.property(name), newValue);
    // Exactly one notification per change: a second emission for the same set would fail here.
    QCOMPARE(announced.count(), 1);
    QCOMPARE(announced.at(0).at(0), newValue);
}

void tst_enhStatusBar::heightIsTextHeightPlusSixInTwips()
{
    enhStatusBar bar;
    const QFont defaultFont = enhStatusBar::DefaultFont();
    QCOMPARE(defaultFont.pointSize(), 8);
    // The expected pixel height is the font's line height plus six; Height() reports it in twips
    // at 15 per pixel, so a 14-pixel line gives 20 pixels and 300 twips.
    const int pixels = QFontMetrics(defaultFont, &bar).height() + 6;
    QCOMPARE(bar.Height(), pixels * 15);
    // sizeHint gives the same height in pixels, not twips.
    QCOMPARE(bar.sizeHint().height(), pixels);

    // The surface draws with the Font property, so a larger font makes a
    // taller bar.
    QFont big = defaultFont;
    // Twenty points is far from the default eight, so the line height, and with it the bar height,
    // surely changes.
    big.setPointSize(20);
    bar.setStatusFont(big);
    QCOMPARE(bar.Height(), (QFontMetrics(big, &bar).height() + 6) * 15);
}

void tst_enhStatusBar::colourValues_data()
{
    QTest::addColumn<uint>("ole");
    QTest::addColumn<QColor>("expected");

    const QPalette pal = QGuiApplication::palette();
    // Plain values hold the bytes as BBGGRR: the low byte is red, so 0x000000FF is pure red.
    QTest::newRow("red is 255") << 0x000000FFu << QColor(255, 0, 0);
    QTest::newRow("blue in the high byte") << 0x00FF0000u << QColor(0, 0, 255);
    // Traced: 0x00123456 splits into blue 0x12, green 0x34 and red 0x56, giving QColor(0x56, 0x34,
    // 0x12).
    QTest::newRow("bytes are BBGGRR") << 0x00123456u << QColor(0x56, 0x34, 0x12);
    QTest::newRow("black") << 0u << QColor(0, 0, 0);
    // A value with the high bit set, 0x80000000 plus an index, selects a colour from the
    // application palette instead; the rows pin which palette role each index maps to.
    QTest::newRow("window text") << 0x80000008u << pal.color(QPalette::Text);
    QTest::newRow("window") << 0x80000005u << pal.color(QPalette::Base);
    QTest::newRow("button face") << 0x8000000Fu << pal.color(QPalette::Button);
    QTest::newRow("button shadow") << 0x80000010u << pal.color(QPalette::Dark);
    QTest::newRow("button highlight") << 0x80000014u << pal.color(QPalette::Light);
}

void tst_enhStatusBar::colourValues()
{
    QFETCH(uint, ole);
    QFETCH(QColor, expected);
    QCOMPARE(enhStatusBar::toQColor(ole), expected);
}

void tst_enhStatusBar::layout_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<int>>("minWidths");
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QList<int>>("expected"); // left, top, right, bottom per panel

    // The rule these rows trace: a panel that is not last spans left to left + width - 1 and the
    // next starts at left + width. The last panel gets its width plus half the bar height, rounded
    // down, unless it is the only panel. When the total fits, the spring panel, or the last one if
    // none springs, grows so the last ends at the edge.
    QTest::newRow("one panel fits: it springs to the edge")
        << 300 << 20 << QList<int>{100} << QList<int>{sbrNoAutoSize} << QList<int>{0, 0, 300, 20};
    // A lone panel gets no extra room, so it keeps exactly its 100 pixels and ends at 100, past
    // the 50-pixel bar.
    QTest::newRow("one panel too wide: no grip allowance")
        << 50 << 20 << QList<int>{100} << QList<int>{sbrNoAutoSize} << QList<int>{0, 0, 100, 20};
    // The total needed is 100 + 100 + 20 / 2 = 210, more than 50, so the panels keep their widths
    // and the last ends at 210, past the bar.
    QTest::newRow("two panels too wide: last gets half the height")
        << 50 << 20 << QList<int>{100, 100} << QList<int>{sbrNoAutoSize, sbrNoAutoSize}
        << QList<int>{0, 0, 99, 20, 100, 0, 210, 20};
    // 21 / 2 is 10 in integer division, so every number matches the 20-pixel row.
    QTest::newRow("odd height: allowance rounds down")
        << 50 << 21 << QList<int>{100, 100} << QList<int>{sbrNoAutoSize, sbrNoAutoSize}
        << QList<int>{0, 0, 99, 21, 100, 0, 210, 21};
    // 210 pixels needed and 210 available: the last panel ends exactly at the edge.
    QTest::newRow("exact fit including allowance")
        << 210 << 20 << QList<int>{100, 100} << QList<int>{sbrNoAutoSize, sbrNoAutoSize}
        << QList<int>{0, 0, 99, 20, 100, 0, 210, 20};
    // 209 is less than the 210 needed, so nothing moves and the last panel still ends at 210, one
    // past the edge.
    QTest::newRow("one short of fitting: nothing stretched")
        << 209 << 20 << QList<int>{100, 100} << QList<int>{sbrNoAutoSize, sbrNoAutoSize}
        << QList<int>{0, 0, 99, 20, 100, 0, 210, 20};
    // 210 of 300 pixels are needed; with no spring the last panel grows from 110 to 200 wide and
    // ends at 300.
    QTest::newRow("no spring: the last panel takes the room")
        << 300 << 20 << QList<int>{100, 100} << QList<int>{sbrNoAutoSize, sbrNoAutoSize}
        << QList<int>{0, 0, 99, 20, 100, 0, 300, 20};
    // The middle panel absorbs the 600 - 310 = 290 spare pixels and ends at 100 + 100 + 290 - 1 =
    // 489; the last keeps 100 + 10 and ends at 600.
    QTest::newRow("spring in the middle: last keeps base width plus allowance")
        << 600 << 20 << QList<int>{100, 100, 100} << QList<int>{sbrNoAutoSize, sbrSpring, sbrNoAutoSize}
        << QList<int>{0, 0, 99, 20, 100, 0, 489, 20, 490, 0, 600, 20};
    // Only the last of the four springs survives (see the next test), so the first three keep
    // their widths and the last grows from 64 + 10 to 440 pixels (560 to 1000).
    QTest::newRow("main window panels, all added as springs")
        << 1000 << 20 << QList<int>{170, 170, 220, 64} << QList<int>{sbrSpring, sbrSpring, sbrSpring, sbrSpring}
        << QList<int>{0, 0, 169, 20, 170, 0, 339, 20, 340, 0, 559, 20, 560, 0, 1000, 20};
}

void tst_enhStatusBar::layout()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QList<int>, minWidths);
    QFETCH(QList<int>, sizes);
    QFETCH(QList<int>, expected);

    enhStatusBar bar;
    for (int i = 0; i < minWidths.size(); ++i)
        bar.AddPanel(QVariant(), QString(), -1, minWidths.at(i), static_cast<SBRPanelSize>(sizes.at(i)));
    Place(bar, width, height);
    QCOMPARE(AllRects(bar), expected);
}

void tst_enhStatusBar::onlyTheLastSetSpringPanelSprings()
{
    enhStatusBar bar;
    // Each sbrSpring add clears the spring of the earlier panels, so at most one panel springs at
    // a time.
    for (int i = 0; i < 4; ++i)
        bar.AddPanel(QVariant(), QString(), -1, 100, sbrSpring);
    QCOMPARE(QList<int>({bar.PanelAutoSize(1), bar.PanelAutoSize(2), bar.PanelAutoSize(3), bar.PanelAutoSize(4)}),
             QList<int>({sbrNoAutoSize, sbrNoAutoSize, sbrNoAutoSize, sbrSpring}));

    // Moving the spring to panel 2 turns panel 4 into sbrNoAutoSize.
    bar.setPanelAutoSize(2, sbrSpring);
    QCOMPARE(QList<int>({bar.PanelAutoSize(1), bar.PanelAutoSize(2), bar.PanelAutoSize(3), bar.PanelAutoSize(4)}),
             QList<int>({sbrNoAutoSize, sbrSpring, sbrNoAutoSize, sbrNoAutoSize}));

    Place(bar, 800, 20);
    // Panel 2 takes all the free room; the last ends exactly at the edge.
    QCOMPARE(AllRects(bar), QList<int>({0, 0, 99, 20, 100, 0, 589, 20, 590, 0, 689, 20, 690, 0, 800, 20}));
}

void tst_enhStatusBar::measureUsesPanelFontAndMinimum_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<int>("minWidth");

    QTest::newRow("text wider than minimum") << QStringLiteral("Com Port: COM3 Open") << false << false << 10;
    QTest::newRow("bold text measured bold") << QStringLiteral("Com Port: COM3 Open") << true << false << 10;
    QTest::newRow("italic bold") << QStringLiteral("Status: Download done") << true << true << 10;
    QTest::newRow("minimum wins over short text") << QStringLiteral("A") << false << false << 100;
    QTest::newRow("empty text gets the minimum") << QString() << false << false << 30;
}

void tst_enhStatusBar::measureUsesPanelFontAndMinimum()
{
    QFETCH(QString, text);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(int, minWidth);

    enhStatusBar bar;
    // The bold and italic flags change the panel's font, and the measure must use that font, not
    // the plain bar font.
    bar.AddPanel(QVariant(), QString(), -1, minWidth, sbrContents, text, 0, 0, bold, italic);

    QFont font = bar.StatusFont();
    font.setBold(bold);
    font.setItalic(italic);
    // The ideal width is the text's advance in the panel font plus 12, but never below the
    // minimum: text 90 pixels wide with minimum 10 gives 102, and empty text gives max(12, 30) =
    // 30.
    const int expected = std::max(QFontMetrics(font, &bar).horizontalAdvance(text) + 12, minWidth);
    QCOMPARE(bar.PanelIdealWidth(1), expected);
    // The minimum is kept as given, apart from the ideal width.
    QCOMPARE(bar.PanelMinWidth(1), minWidth);
}

void tst_enhStatusBar::contentsWidthStaysUntilAutoSizeIsSetAgain()
{
    enhStatusBar bar;
    // The spring panel takes the free room, so the sbrContents panel keeps its measured width as
    // the last panel.
    bar.AddPanel(QVariant(), QStringLiteral("fill"), -1, 50, sbrSpring);
    bar.AddPanel(QVariant(), QStringLiteral("fit"), -1, 10, sbrContents, QStringLiteral("A"));
    Place(bar, 600, 20);

    const QFontMetrics metrics(bar.StatusFont(), &bar);
    const int shortIdeal = metrics.horizontalAdvance(QStringLiteral("A")) + 12;
    QCOMPARE(bar.PanelIdealWidth("fit"), shortIdeal);
    // The last panel ends at 600 and is its ideal width plus the 10-pixel extra (height 20 / 2)
    // wide, so its left is 600 - ideal - 10.
    QCOMPARE(RectOf(bar, "fit").list(), QList<int>({600 - shortIdeal - 10, 0, 600, 20}));

    const QString longText = QStringLiteral("Status: Reading engine records");
    // Changing the text does not measure again: the ideal width stays the one taken when the panel
    // was added, even after a new layout.
    bar.setPanelText("fit", longText);
    Place(bar, 600, 20);
    QCOMPARE(bar.PanelIdealWidth("fit"), shortIdeal);
    QCOMPARE(RectOf(bar, "fit").list(), QList<int>({600 - shortIdeal - 10, 0, 600, 20}));

    // Setting sbrContents again, although the panel already has it, measures the current text
    // anew.
    bar.setPanelAutoSize("fit", sbrContents);
    const int longIdeal = metrics.horizontalAdvance(longText) + 12;
    QVERIFY(longIdeal > shortIdeal);
    QCOMPARE(bar.PanelIdealWidth("fit"), longIdeal);
    QCOMPARE(RectOf(bar, "fit").list(), QList<int>({600 - longIdeal - 10, 0, 600, 20}));

    // The host may set the ideal width itself; the layout follows at once.
    bar.setPanelIdealWidth("fit", 80);
    // No Place call is needed; 600 - 80 - 10 gives a left of 510.
    QCOMPARE(RectOf(bar, "fit").list(), QList<int>({600 - 80 - 10, 0, 600, 20}));
}

void tst_enhStatusBar::panelSelector_data()
{
    QTest::addColumn<QVariant>("vKey");
    QTest::addColumn<int>("position");   // 0: selects nothing
    QTest::addColumn<QString>("shownAs"); // in the error description

    // Text that parses as a number is read as a position, so "2" selects panel 2, "second", even
    // though panel 1's key is "2".
    QTest::newRow("text 2 is position 2, not key 2") << QVariant(QStringLiteral("2")) << 2 << QString();
    QTest::newRow("number 2") << QVariant(2) << 2 << QString();
    // A floating value that is a whole number is taken as that position.
    QTest::newRow("number 2.0") << QVariant(2.0) << 2 << QString();
    // Spaces around numeric text are dropped before it is read as a position, so " 3 " selects
    // panel 3.
    QTest::newRow("numeric text with spaces") << QVariant(QStringLiteral(" 3 ")) << 3 << QString();
    QTest::newRow("key") << QVariant(QStringLiteral("b")) << 2 << QString();
    // An empty string is a key, not a position, and matches panel 3, whose key is empty.
    QTest::newRow("empty key selects first empty-keyed panel") << QVariant(QString()) << 3 << QString();
    // From here on, rows fail; the description echoes the selector as text, and a null QVariant
    // adds nothing after the colon.
    QTest::newRow("keys are case-sensitive") << QVariant(QStringLiteral("B")) << 0 << QStringLiteral("B");
    QTest::newRow("unknown key") << QVariant(QStringLiteral("Port")) << 0 << QStringLiteral("Port");
    QTest::newRow("position 0") << QVariant(0) << 0 << QStringLiteral("0");
    QTest::newRow("text 0") << QVariant(QStringLiteral("0")) << 0 << QStringLiteral("0");
    QTest::newRow("past the last") << QVariant(4) << 0 << QStringLiteral("4");
    QTest::newRow("negative") << QVariant(-1) << 0 << QStringLiteral("-1");
    QTest::newRow("no value") << QVariant() << 0 << QString();
}

void tst_enhStatusBar::panelSelector()
{
    QFETCH(QVariant, vKey);
    QFETCH(int, position);
    QFETCH(QString, shownAs);

    enhStatusBar bar;
    bar.AddPanel(QVariant(), QStringLiteral("2"), -1, 64, sbrNoAutoSize, QStringLiteral("first"));
    bar.AddPanel(QVariant(), QStringLiteral("b"), -1, 64, sbrNoAutoSize, QStringLiteral("second"));
    bar.AddPanel(QVariant(), QString(), -1, 64, sbrNoAutoSize, QStringLiteral("third"));
    const QStringList texts{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")};

    // Rows with position 0 skip this branch and run the error branch below.
    if (position > 0) {
        QCOMPARE(bar.PanelIndex(vKey), position);
        QCOMPARE(bar.PanelText(vKey), texts.at(position - 1));
        return;
    }
    // A bad selector raises StatusBarError as an exception rather than returning a value; QFAIL is
    // reached only if nothing is thrown.
    try {
        bar.PanelText(vKey);
        QFAIL("no error raised");
    } catch (const StatusBarError &e) {
        QCOMPARE(e.number(), StatusBarError::ErrInvalidPanelIndex);
        QCOMPARE(e.description(), QStringLiteral("Invalid Panel Index: ") + shownAs);
    }
}

void tst_enhStatusBar::addWithIndexInsertsBefore()
{
    enhStatusBar bar;
    bar.AddPanel(QVariant(), QStringLiteral("a"));
    bar.AddPanel(QVariant(), QStringLiteral("b"));
    // With a key as index the new panel goes before that panel and its position is returned: "x"
    // lands before "b", at 2.
    QCOMPARE(bar.AddPanel(QStringLiteral("b"), QStringLiteral("x")), 2);
    // Position 1 inserts at the front and shifts the rest down, giving y, a, x, b.
    QCOMPARE(bar.AddPanel(1, QStringLiteral("y")), 1);
    QCOMPARE(QStringList({bar.PanelKey(1), bar.PanelKey(2), bar.PanelKey(3), bar.PanelKey(4)}),
             QStringList({"y", "a", "x", "b"}));
}

void tst_enhStatusBar::failedCallRaisesAndChangesNothing_data()
{
    // Each row holds an operation on the three-panel bar built below, the error number it must
    // raise and the exact description.
    QTest::addColumn<BarOp>("op");
    QTest::addColumn<uint>("number");
    QTest::addColumn<QString>("description");

    const uint invalid = StatusBarError::ErrInvalidPanelIndex;
    QTest::newRow("remove unknown key") << BarOp([](enhStatusBar &b) { b.RemovePanel(QStringLiteral("nope")); })
                                        << invalid << QStringLiteral("Invalid Panel Index: nope");
    QTest::newRow("remove position 0") << BarOp([](enhStatusBar &b) { b.RemovePanel(0); }) << invalid
                                       << QStringLiteral("Invalid Panel Index: 0");
    QTest::newRow("insert before unknown key")
        << BarOp([](enhStatusBar &b) { b.AddPanel(QStringLiteral("nope"), QStringLiteral("new")); }) << invalid
        << QStringLiteral("Invalid Panel Index: nope");
    QTest::newRow("insert past the end") << BarOp([](enhStatusBar &b) { b.AddPanel(4, QStringLiteral("new")); })
                                         << invalid << QStringLiteral("Invalid Panel Index: 4");
    QTest::newRow("set text on unknown key")
        << BarOp([](enhStatusBar &b) { b.setPanelText(QStringLiteral("zz"), QStringLiteral("x")); }) << invalid
        << QStringLiteral("Invalid Panel Index: zz");
    QTest::newRow("spring on position 9") << BarOp([](enhStatusBar &b) { b.setPanelAutoSize(9, sbrSpring); })
                                          << invalid << QStringLiteral("Invalid Panel Index: 9");
    QTest::newRow("icon on unknown key") << BarOp([](enhStatusBar &b) { b.setPanelIcon(QStringLiteral("zz"), 0); })
                                         << invalid << QStringLiteral("Invalid Panel Index: zz");
    QTest::newRow("ideal width on text 0") << BarOp([](enhStatusBar &b) { b.setPanelIdealWidth(QStringLiteral("0"), 5); })
                                           << invalid << QStringLiteral("Invalid Panel Index: 0");
    QTest::newRow("bold on unknown key") << BarOp([](enhStatusBar &b) { b.setPanelBold(QStringLiteral("zz"), true); })
                                         << invalid << QStringLiteral("Invalid Panel Index: zz");
    QTest::newRow("tool tip on unknown key")
        << BarOp([](enhStatusBar &b) { b.setPanelToolTip(QStringLiteral("zz"), QStringLiteral("x")); }) << invalid
        << QStringLiteral("Invalid Panel Index: zz");
    QTest::newRow("set key at position 0") << BarOp([](enhStatusBar &b) { b.setPanelKey(0, QStringLiteral("k")); })
                                           << invalid << QStringLiteral("Invalid Panel Index: 0");
    QTest::newRow("read key at position 4") << BarOp([](enhStatusBar &b) { b.PanelKey(4); }) << invalid
                                            << QStringLiteral("Invalid Panel Index: 4");
    // Also checks that GetPanelRect leaves its out-arguments untouched when it fails: they start
    // at -7, and any change turns the error into std::logic_error, which the test's StatusBarError
    // handler does not catch, so the test cannot pass.
    QTest::newRow("rectangle of unknown key")
        << BarOp([](enhStatusBar &b) {
               int l = -7, t = -7, r = -7, bt = -7;
               try {
                   b.GetPanelRect(QStringLiteral("zz"), l, t, r, bt);
               } catch (...) {
                   if (QList<int>({l, t, r, bt}) != QList<int>({-7, -7, -7, -7}))
                       throw std::logic_error("out-arguments written");
                   // Throws the original error again so that its number and description are still
                   // checked.
                   throw;
               }
           })
        << invalid << QStringLiteral("Invalid Panel Index: zz");
    // A plain number is not an image list, so this row expects a different error number from all
    // the index rows.
    QTest::newRow("image list from a number") << BarOp([](enhStatusBar &b) { b.setImageList(42); })
                                              << uint(StatusBarError::ErrImageList)
                                              << QStringLiteral("ImageList property expects ImageList object.");
}

void tst_enhStatusBar::failedCallRaisesAndChangesNothing()
{
    QFETCH(BarOp, op);
    QFETCH(uint, number);
    QFETCH(QString, description);

    enhStatusBar bar;
    // One panel of each auto-size kind, so a failed call has contents, spring and fixed state that
    // it could disturb.
    bar.AddPanel(QVariant(), QStringLiteral("a"), -1, 80, sbrContents, QStringLiteral("alpha"));
    bar.AddPanel(QVariant(), QStringLiteral("b"), -1, 90, sbrSpring, QStringLiteral("beta"));
    bar.AddPanel(QVariant(), QStringLiteral("c"), -1, 70, sbrNoAutoSize, QStringLiteral("gamma"));
    // Laid out before the snapshot, so the rectangles it captures are real ones.
    Place(bar, 400, 20);
    const Snapshot before = Snapshot::Of(bar);

    try {
        op(bar);
        QFAIL("no error raised");
    } catch (const StatusBarError &e) {
        QCOMPARE(e.number(), number);
        // The source is the same fixed text for every error raised in these rows.
        QCOMPARE(e.source(), QStringLiteral("panelstrip.StatusBar"));
        QCOMPARE(e.description(), description);
    }
    QVERIFY(Snapshot::Of(bar) == before);
}

void tst_enhStatusBar::eighteenthPanelRaisesAndRemoveThenAddWorks()
{
    enhStatusBar bar;
    // Seventeen panels, the most the bar takes.
    for (int i = 1; i <= 17; ++i)
        bar.AddPanel(QVariant(), QStringLiteral("k%1").arg(i), -1, 20);
    QCOMPARE(bar.PanelCount(), 17);
    Place(bar, 500, 20);
    const Snapshot full = Snapshot::Of(bar);

    // Appending (null index) and inserting at position 1 must both fail at seventeen panels and
    // leave the bar as it was.
    for (const QVariant &index : {QVariant(), QVariant(1)}) {
        try {
            bar.AddPanel(index, QStringLiteral("k18"));
            QFAIL("18th panel accepted");
        } catch (const StatusBarError &e) {
            QCOMPARE(e.number(), StatusBarError::ErrTooManyPanels);
            QCOMPARE(e.source(), QStringLiteral("panelstrip.StatusBar"));
            QCOMPARE(e.description(), QStringLiteral("Too many panels."));
        }
        QVERIFY(Snapshot::Of(bar) == full);
    }

    // Removal lays the bar out again without a new resize event: the new panel 16 already ends at
    // the 500-pixel edge.
    bar.RemovePanel(QStringLiteral("k5"));
    QCOMPARE(bar.PanelCount(), 16);
    // Positions after the removed panel move down by one: k6 goes from 6 to 5.
    QCOMPARE(bar.PanelIndex(QStringLiteral("k6")), 5);
    QCOMPARE(RectOf(bar, 16).right, 500);

    // With a free slot the same add succeeds, appends at 17 and again reaches the edge.
    QCOMPARE(bar.AddPanel(QVariant(), QStringLiteral("new")), 17);
    QCOMPARE(bar.PanelCount(), 17);
    QCOMPARE(bar.PanelKey(17), QStringLiteral("new"));
    QCOMPARE(RectOf(bar, 17).right, 500);
}

void tst_enhStatusBar::imageListObjects_data()
{
    QTest::addColumn<QVariant>("list");
    QTest::addColumn<bool>("raises");
    QTest::addColumn<int>("iconWidth"); // room icon 0 then takes; 0: no icon

    const QIcon blue = SolidIcon(16, Qt::blue);
    // The room comes from the list's own icon size, 20, not from the 16-pixel pixmap inside it.
    QTest::newRow("ImageList object") << QVariant::fromValue(ImageList(16, {blue})) << false << 16;
    QTest::newRow("ImageList with its own icon size") << QVariant::fromValue(ImageList(20, {blue})) << false << 20;
    // A plain list of icons is accepted as well; the room then matches its 24-pixel icon.
    QTest::newRow("list of icons") << QVariant::fromValue(QList<QIcon>{SolidIcon(24, Qt::blue)}) << false << 24;
    // An empty ImageList clears the list without an error, so icon 0 then takes no room.
    QTest::newRow("empty ImageList: no list, no error") << QVariant::fromValue(ImageList()) << false << 0;
    // The remaining rows are values that are neither form of list and raise ErrImageList.
    QTest::newRow("number") << QVariant(42) << true << 0;
    QTest::newRow("text") << QVariant(QStringLiteral("ImageList")) << true << 0;
    QTest::newRow("single icon") << QVariant::fromValue(blue) << true << 0;
    QTest::newRow("no value") << QVariant() << true << 0;
}

void tst_enhStatusBar::imageListObjects()
{
    QFETCH(QVariant, list);
    QFETCH(bool, raises);
    QFETCH(int, iconWidth);

    enhStatusBar bar;
    // A good list first: a failed set must not leave it in place.
    bar.setImageList(QVariant::fromValue(ImageList(30, {SolidIcon(30, Qt::green)})));
    // The registered name of the list type is checked as spelled.
    QCOMPARE(QMetaType::fromType<ImageList>().name(), "ImageList");

    bool raised = false;
    try {
        bar.setImageList(list);
    } catch (const StatusBarError &e) {
        raised = true;
        QCOMPARE(e.number(), StatusBarError::ErrImageList);
        QCOMPARE(e.description(), QStringLiteral("ImageList property expects ImageList object."));
    }
    QCOMPARE(raised, raises);

    // Panel 1 shows icon 0 of whatever list is left in place; panel 2 has none.
    bar.AddPanel(QVariant(), QString(), 0, 50);
    bar.AddPanel(QVariant(), QString(), -1, 50);
    Place(bar, 400, 20);
    // Panel 1 is its minimum plus the icon width wide, so its right is 50 + w - 1: a 16-pixel list
    // gives 65, and the raising rows give 49, so a failed set leaves no list behind.
    QCOMPARE(RectOf(bar, 1).right, 50 + iconWidth - 1);
}

void tst_enhStatusBar::iconMinusOneRemovesIconAndItsWidth()
{
    enhStatusBar bar;
    bar.setSizeGrip(false);
    bar.setImageList(QVariant::fromValue(ImageList(16, {SolidIcon(16, Qt::blue)})));
    bar.AddPanel(QVariant(), QStringLiteral("icon"), 0, 50);
    bar.AddPanel(QVariant(), QStringLiteral("rest"), -1, 50);
    Place(bar, 300, 22);
    // 50 + 16 - 1 = 65: the icon's width is added to the panel's minimum.
    QCOMPARE(RectOf(bar, "icon").right, 50 + 16 - 1);

    // Drawn square at left + 2, centred: top + 1 + (height - size - 2) / 2.
    const QImage withIcon = Render(bar);
    // With height 22 and icon 16 this is 1 + 4 / 2 = 3.
    const int y = 1 + (22 - 16 - 2) / 2;
    QCOMPARE(CountPixels(withIcon, withIcon.rect(), IsBlue), 16 * 16);
    // All 256 blue pixels lie in that one square, so the icon is drawn once, unscaled, at x 2 and
    // y 3.
    QCOMPARE(CountPixels(withIcon, QRect(2, y, 16, 16), IsBlue), 16 * 16);

    // -1 removes the icon, and the panel falls back to its 50-pixel minimum (right 49) without a
    // new Place call.
    bar.setPanelIcon("icon", -1);
    QCOMPARE(bar.PanelIcon("icon"), -1);
    QCOMPARE(RectOf(bar, "icon").right, 49);
    const QImage withoutIcon = Render(bar);
    QCOMPARE(CountPixels(withoutIcon, withoutIcon.rect(), IsBlue), 0);

    // An index the list does not have gives no icon and no icon room.
    bar.setPanelIcon("icon", 7);
    // The index is kept as set even though the list has no icon at 7.
    QCOMPARE(bar.PanelIcon("icon"), 7);
    QCOMPARE(RectOf(bar, "icon").right, 49);
}

void tst_enhStatusBar::textStartsAfterIconOrIndent_data()
{
    QTest::addColumn<int>("imageIndex");
    QTest::addColumn<int>("textStart");

    // Panel 2 starts at 100, so without an icon its text starts at 105.
    QTest::newRow("no icon: left + 5") << -1 << 100 + 5;
    // With the 16-pixel icon the text starts at 100 + 16 + 4 = 120.
    QTest::newRow("icon: left + icon size + 4") << 0 << 100 + 16 + 4;
}

void tst_enhStatusBar::textStartsAfterIconOrIndent()
{
    QFETCH(int, imageIndex);
    QFETCH(int, textStart);

    enhStatusBar bar;
    bar.setSizeGrip(false);
    bar.setImageList(QVariant::fromValue(ImageList(16, {SolidIcon(16, Qt::blue)})));
    bar.AddPanel(QVariant(), QString(), -1, 100);
    // Panel 2 has bold red text "HHH"; its image index comes from the row.
    bar.AddPanel(QVariant(), QString(), imageIndex, 100, sbrNoAutoSize, QStringLiteral("HHH"), Red, 0, true);
    Place(bar, 400, 22);
    QCOMPARE(RectOf(bar, 2).left, 100);

    // Where the same text drawn at x = 0 on the bar's face shows its first ink.
    QFont font = bar.StatusFont();
    font.setBold(true);
    QImage probe(100, 22, QImage::Format_ARGB32);
    // The probe uses the bar's face colour (0x8000000F, button face) so that anti-aliased edges
    // blend as they do on the bar.
    probe.fill(enhStatusBar::toQColor(0x8000000F));
    QPainter painter(&probe);
    painter.setFont(font);
    painter.setPen(QColor(Qt::red));
    painter.drawText(QRect(0, 0, 100, 22), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QStringLiteral("HHH"));
    painter.end();
    // The gap between the drawing x and the first inked column comes from the font itself; adding
    // it to the expected start gives the expected first red column, such as 105 + 1 = 106 for a
    // bearing of 1.
    const int bearing = FirstRedColumn(probe, 0, probe.width() - 1);
    QVERIFY(bearing >= 0);

    const QImage image = Render(bar);
    // Panel 1 is empty and the blue icon has no red, so the first red column can only be panel 2's
    // text.
    QCOMPARE(FirstRedColumn(image, 0, image.width() - 1), textStart + bearing);
}

void tst_enhStatusBar::panelsPastTheEdgeAreClippedThenStop()
{
    enhStatusBar bar;
    bar.setSizeGrip(false);
    // The text is far wider than 100 pixels, so each panel's text runs past its own right edge.
    const QString text = QStringLiteral("MMMMMMMMMMMMMMMMMMMMMMMM");
    for (int i = 0; i < 3; ++i)
        bar.AddPanel(QVariant(), QString(), -1, 100, sbrNoAutoSize, text, Red, 0, true);
    Place(bar, 150, 20);
    // 3 × 100 + 10 = 310 is needed against 150, so nothing stretches and panel 3 starts at 200,
    // wholly past the bar.
    QCOMPARE(AllRects(bar), QList<int>({0, 0, 99, 20, 100, 0, 199, 20, 200, 0, 310, 20}));

    // Painted into an image twice as wide: whatever lands right of the bar
    // was drawn past its edge.
    const QImage image = Render(bar, 400);
    const QRgb face = enhStatusBar::toQColor(0x8000000F).rgb();

    // Nothing at all lands right of column 149, so painting stops at the bar's width and panel 3
    // is not drawn.
    QCOMPARE(CountPixels(image, QRect(150, 0, 250, 20), [](QRgb px) { return qAlpha(px) != 0; }), 0);
    // Panel 1's text starts at left + 5, so its red is looked for from x 5 to 98.
    QVERIFY(CountPixels(image, QRect(5, 0, 94, 20), IsRed) > 0);   // panel 1 drawn
    // Panel 2 starts at 100 and its text at 105; only columns up to 147 are searched, inside the
    // cut.
    QVERIFY(CountPixels(image, QRect(105, 0, 43, 20), IsRed) > 0); // panel 2 drawn, cut
    // Cut at R - 1: the last column stays plain, the border ends just before.
    QCOMPARE(CountPixels(image, QRect(149, 0, 1, 20), [face](QRgb px) { return px != face; }), 0);
    // Rows 2 to 17 of column 148 hold the border, so the cut panel still draws a right border at
    // the edge.
    QVERIFY(CountPixels(image, QRect(148, 2, 1, 16), [face](QRgb px) { return px != face; }) > 0);
}

void tst_enhStatusBar::panelsThatFitReachTheRightEdge()
{
    enhStatusBar bar;
    bar.setSizeGrip(false);
    bar.AddPanel(QVariant(), QString(), -1, 100);
    bar.AddPanel(QVariant(), QString(), -1, 100);
    // The last panel grows from 100 + 10 to 200 pixels and reports right 300.
    Place(bar, 300, 20);

    const QImage image = Render(bar);
    const QRgb face = enhStatusBar::toQColor(0x8000000F).rgb();
    // Last panel's border on the last column; the one-pixel gap between
    // panels stays plain.
    QVERIFY(CountPixels(image, QRect(299, 2, 1, 16), [face](QRgb px) { return px != face; }) > 0);
    // Panels draw up to right - 1: panel 1 reports right 99 and leaves column 99 plain, while the
    // last reports 300 and draws on 299.
    QCOMPARE(CountPixels(image, QRect(99, 0, 1, 20), [face](QRgb px) { return px != face; }), 0);
}

void tst_enhStatusBar::simpleModeReplacesPanels()
{
    enhStatusBar bar;
    bar.setSizeGrip(false);
    // One spring panel with bold red text, so panel painting can be detected by its red.
    bar.AddPanel(QVariant(), QString(), -1, 100, sbrSpring, QStringLiteral("Panel text"), Red, 0, true);
    Place(bar, 300, 22);
    QVERIFY(CountPixels(Render(bar), QRect(0, 0, 300, 22), IsRed) > 0);

    bar.setSimpleText(QStringLiteral("Simple"));
    QVERIFY(CountPixels(Render(bar), QRect(0, 0, 300, 22), IsRed) > 0); // text alone does not switch

    bar.setSimpleMode(true);
    const QImage simple = Render(bar);
    // No red at all: in simple mode the panels are not drawn, only the simple text.
    QCOMPARE(CountPixels(simple, simple.rect(), IsRed), 0);
    // The simple text uses the palette text colour (0x80000008), found within the first 60
    // columns.
    const QRgb text = enhStatusBar::toQColor(0x80000008).rgb();
    QVERIFY(CountPixels(simple, QRect(0, 0, 60, 22), [text](QRgb px) { return px == text; }) > 0);

    bar.setSimpleMode(false);
    // Turning simple mode off draws the panels again with their text kept.
    QVERIFY(CountPixels(Render(bar), QRect(0, 0, 300, 22), IsRed) > 0);
}

void tst_enhStatusBar::sizeGripDrawnWhenOn_data()
{
    QTest::addColumn<bool>("grip");
    QTest::addColumn<bool>("simple");

    QTest::newRow("grip on") << true << false;
    QTest::newRow("grip off") << false << false;
    // The same checks run in simple mode, where the panels are hidden but the grip must still
    // follow SizeGrip.
    QTest::newRow("grip on in simple mode") << true << true;
    QTest::newRow("grip off in simple mode") << false << true;
}

void tst_enhStatusBar::sizeGripDrawnWhenOn()
{
    QFETCH(bool, grip);
    QFETCH(bool, simple);

    enhStatusBar bar;
    bar.setSizeGrip(grip);
    bar.setSimpleMode(simple);
    // With sbrNoBorders, no panel border draws shadow or highlight, so such pixels in the corner
    // can only come from the grip.
    bar.AddPanel(QVariant(), QString(), -1, 50, sbrNoAutoSize, QString(), 0, 0, false, false, sbrNoBorders);
    bar.AddPanel(QVariant(), QString(), -1, 50, sbrNoAutoSize, QString(), 0, 0, false, false, sbrNoBorders);
    Place(bar, 200, 22);

    const QImage image = Render(bar);
    const QRgb shadow = enhStatusBar::toQColor(0x80000010).rgb();
    const QRgb highlight = enhStatusBar::toQColor(0x80000014).rgb();
    // The bottom-right 20 × 20 square, columns 180 to 199 and rows 2 to 21.
    const QRect corner(200 - 20, 22 - 20, 20, 20);
    const int shadowPixels = CountPixels(image, corner, [shadow](QRgb px) { return px == shadow; });
    const int highlightPixels = CountPixels(image, corner, [highlight](QRgb px) { return px == highlight; });
    // Both grip colours appear when SizeGrip is on and neither when it is off, in either mode.
    QCOMPARE(shadowPixels > 0, grip);
    QCOMPARE(highlightPixels > 0, grip);
    // Nothing of the grip on the last column or the bottom row.
    QCOMPARE(CountPixels(image, QRect(199, 0, 1, 22), [shadow](QRgb px) { return px == shadow; }), 0);
    QCOMPARE(CountPixels(image, QRect(0, 21, 200, 1), [shadow](QRgb px) { return px == shadow; }), 0);
}

// Defines main, which creates the application object and runs every private slot of the class; the
// moc output is included here because the class is declared in this file.
QTEST_MAIN(tst_enhStatusBar)
#include "tst_enhStatusBar.moc"

void tst_enhStatusBar::toolTipIsThePanelsUnderThePointer()
{
    // Each panel has its own tip, kept apart from its text; the bar shows
    // the tip of the panel under the pointer and none where a panel has none.
    enhStatusBar bar;
    // The sixth argument is the panel's text; it is not used as its tool tip.
    bar.AddPanel(QVariant(), QStringLiteral("A"), -1, 100, sbrNoAutoSize, QStringLiteral("first"));
    bar.AddPanel(QVariant(), QStringLiteral("B"), -1, 100, sbrNoAutoSize, QStringLiteral("second"));
    Place(bar, 300, 20);
    // A new panel has an empty tip.
    QCOMPARE(bar.PanelToolTip(QStringLiteral("A")), QString());
    bar.setPanelToolTip(QStringLiteral("B"), QStringLiteral("the whole second text"));
    // Setting the tip by key and reading it by position reach the same panel, and the text is left
    // as it was.
    QCOMPARE(bar.PanelToolTip(2), QStringLiteral("the whole second text"));
    QCOMPARE(bar.PanelText(2), QStringLiteral("second"));
    QCOMPARE(bar.PanelToolTip(QStringLiteral("A")), QString());

    // PanelAt maps a bar point to a position: x 150 falls in panel 2 (100 to 300), and y 50, below
    // the 20-pixel bar, gives 0.
    QCOMPARE(bar.PanelAt(QPoint(10, 5)), 1);
    QCOMPARE(bar.PanelAt(QPoint(150, 5)), 2);
    QCOMPARE(bar.PanelAt(QPoint(10, 50)), 0);

    // A tool tip is a real pop-up, so unlike the other tests the bar is shown and exposed before
    // help events are sent.
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QHelpEvent onSecond(QEvent::ToolTip, QPoint(150, 5), bar.mapToGlobal(QPoint(150, 5)));
    // sendEvent returns true here only if the bar handles the help event.
    QVERIFY(QCoreApplication::sendEvent(&bar, &onSecond));
    // The comparison is retried, since the tip may appear only after pending events are processed.
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("the whole second text"));
    QHelpEvent onFirst(QEvent::ToolTip, QPoint(10, 5), bar.mapToGlobal(QPoint(10, 5)));
    // Panel 1 has no tip, so the tip shown for panel 2 must close rather than stay open or show
    // empty text.
    QCoreApplication::sendEvent(&bar, &onFirst);
    QTRY_VERIFY(!QToolTip::isVisible());
}
