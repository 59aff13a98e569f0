// SPDX-License-Identifier: GPL-3.0-or-later
#include "Percent.h"

#include <QFontInfo>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include <climits>
#include <cmath>
#include <memory>

namespace {

// White is the unbarred background and also the colour text turns under the bar. Navy is the fore
// colour a new control reports, as the defaults test checks.
const QColor White(255, 255, 255);
const QColor Navy(0, 0, 128);
// Control size = picture + 2 for the border + 1 for the margin the surface
// leaves on the right and bottom.
constexpr int FrameExtra = 3;

// Fixing one family and pixel size keeps text metrics and glyph pixels the same between runs, so
// whole pictures can be compared exactly.
QFont TestFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    return font;
}

// Switching antialiasing off leaves glyphs in the fore colour only. The bar's white/fore swap then
// stays two-coloured, which the picture test checks.
QFont TextFont(const QFont &font)
{
    QFont textFont(font);
    textFont.setStyleStrategy(QFont::NoAntialias);
    return textFont;
}

// Width comes from horizontalAdvance and height from the full line height, both under the
// unantialiased font. The tests add a spare amount to this size to build surfaces with chosen free
// space round the text.
QSize TextSize(const QString &text, const QFont &font)
{
    const QFontMetrics metrics(TextFont(font));
    return QSize(metrics.horizontalAdvance(text), metrics.height());
}

// The picture as the control describes it: the text in the fore colour,
// centred on white (exact halves going to the even pixel), then every pixel
// left of the bar's edge swapped between white and the fore colour.
QImage ExpectedPicture(QSize surface, const QString &text, int barRight, const QColor &fore,
                       const QFont &font)
{
    // The expected image is RGB32, the format Render leaves behind (renderOnAnyImage checks this),
    // so QImage equality can match format as well as pixels.
    QImage image(surface, QImage::Format_RGB32);
    image.fill(White);
    {
        QPainter painter(&image);
        painter.setFont(TextFont(font));
        painter.setPen(fore);
        const QSize textSize = TextSize(text, font);
        // Worked numbers with the default rounding mode: spare 120 gives 60; spare 121 gives 60.5,
        // which rounds to 60; spare 123 gives 61.5, which rounds to 62; spare -7 gives -3.5, which
        // rounds to -4, so the text starts left of the surface and is clipped.
        const int x = static_cast<int>(std::nearbyint((surface.width() - textSize.width()) / 2.0));
        const int y = static_cast<int>(std::nearbyint((surface.height() - textSize.height()) / 2.0));
        // drawText places text by its baseline, so the ascent is added to the top edge the
        // centring worked out.
        painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), text);
    }
    // Swapping relies on the image holding only white and the fore colour. White turns to fore and
    // anything else, meaning text pixels, turns to white, so text under the bar reads white on the
    // fore colour.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < barRight; ++x)
            image.setPixelColor(x, y, image.pixelColor(x, y) == White ? fore : White);
    return image;
}

// Gathers each distinct pixel value; a set of exactly white and navy proves no blended shades
// remain after inversion.
QSet<QRgb> Colours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return colours;
}

// The rectangle is clipped to the image first, so boxes widened by a pixel of slack past the image
// edge never read outside it. The loops use <= because QRect right() and bottom() are inclusive.
int CountInRect(const QImage &image, const QRect &rect, const QColor &colour)
{
    int count = 0;
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += image.pixelColor(x, y) == colour ? 1 : 0;
    return count;
}

// A control on a shown window, where the mouse reaches it.
struct ShownPercent {
    // host is declared before percent, so the parent exists when percent is built with it, and
    // percent, as the later member, is destroyed first.
    QWidget host;
    Percent percent{&host};
    ShownPercent()
    {
        // The 120×24 control sits well inside a 300×60 window, so presses land on it, while a
        // point such as x 300 on the surface lies past its right edge.
        host.resize(300, 60);
        percent.setGeometry(0, 0, 120, 24);
        host.show();
    }
};

struct MouseRecord {
    // Names of all four signals in the order they arrived; args holds only the MouseDown and
    // MouseUp entries, in their own order.
    QList<QString> events;
    QList<QList<float>> args; // button, shift, x, y of each MouseDown/MouseUp
};

// The lambdas capture record by reference, so record must stay alive for as long as percent can
// emit these signals.
void Record(Percent &percent, MouseRecord &record)
{
    QObject::connect(&percent, &Percent::Click, [&record] { record.events << "Click"; });
    QObject::connect(&percent, &Percent::DblClick, [&record] { record.events << "DblClick"; });
    QObject::connect(&percent, &Percent::MouseDown,
                     [&record](short &button, short &shift, float &x, float &y) {
                         record.events << "MouseDown";
                         record.args << QList<float>{float(button), float(shift), x, y};
                     });
    QObject::connect(&percent, &Percent::MouseUp,
                     [&record](short &button, short &shift, float &x, float &y) {
                         record.events << "MouseUp";
                         record.args << QList<float>{float(button), float(shift), x, y};
                     });
}

} // namespace

// Checks Percent end to end: its text, its picture pixel for pixel, redraws, defaults, properties
// set by name, surface size and border, the mouse signals, and the static Render used without a
// control.
class TestPercent : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Pixel checks need the same font on every run.
        QCOMPARE(QFontInfo(TestFont()).family(), QStringLiteral("DejaVu Sans"));
    }

    // Each row pairs an int with the exact text expected, including negatives and both int limits,
    // so the text must be built without overflow at INT_MIN.
    void textRoundsTowardsMinusInfinity_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << "0%";
        QTest::newRow("half") << 50 << "50%";
        QTest::newRow("full") << 100 << "100%";
        QTest::newRow("past full") << 150 << "150%";
        QTest::newRow("minus one") << -1 << "-1%";
        QTest::newRow("minus five") << -5 << "-5%";
        QTest::newRow("largest") << INT_MAX << "2147483647%";
        QTest::newRow("smallest") << INT_MIN << "-2147483648%";
    }
    void textRoundsTowardsMinusInfinity()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        // PercentText is static, so the text is checked without building a control.
        QCOMPARE(Percent::PercentText(value), text);
    }

    // The whole picture for the values the bar meets in use and beyond, with
    // the free space round the text odd and even so that both directions of
    // the half-pixel rounding show.
    void picture_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("spareWidth");  // surface width - text width
        QTest::addColumn<int>("spareHeight"); // surface height - text height
        QTest::newRow("0, even spare") << 0 << "0%" << 120 << 10;
        QTest::newRow("0, odd spare rounds down") << 0 << "0%" << 121 << 11;
        QTest::newRow("0, odd spare rounds up") << 0 << "0%" << 123 << 13;
        QTest::newRow("50") << 50 << "50%" << 100 << 10;
        QTest::newRow("50, odd spare") << 50 << "50%" << 101 << 9;
        // At 33% of a width of text plus 107 pixels, the bar edge falls between pixels, so
        // barRight depends on rounding to the nearest pixel.
        QTest::newRow("33, edge between pixels") << 33 << "33%" << 107 << 10;
        QTest::newRow("100") << 100 << "100%" << 80 << 10;
        QTest::newRow("150") << 150 << "150%" << 80 << 10;
        QTest::newRow("-5") << -5 << "-5%" << 90 << 10;
        QTest::newRow("largest") << INT_MAX << "2147483647%" << 20 << 10;
        QTest::newRow("smallest") << INT_MIN << "-2147483648%" << 20 << 10;
        // A negative spare makes the surface narrower than the text, so the centred text is
        // clipped on both sides; the QVERIFY below keeps the surface non-empty.
        QTest::newRow("text wider than surface") << 50 << "50%" << -7 << 10;
    }
    void picture()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        QFETCH(int, spareWidth);
        QFETCH(int, spareHeight);

        const QSize textSize = TextSize(text, TestFont());
        // The surface size is derived from the measured text, so the spare amounts hold whatever
        // the exact metrics of the font are.
        const QSize surface(textSize.width() + spareWidth, textSize.height() + spareHeight);
        QVERIFY(surface.width() > 0);

        Percent percent;
        percent.setPercentFont(TestFont());
        // Adding FrameExtra to each side makes the drawn surface exactly the wanted size; the next
        // check confirms this arithmetic.
        percent.resize(surface + QSize(FrameExtra, FrameExtra));
        percent.setValue(value);
        const QImage picture = percent.grabSurface();
        QCOMPARE(picture.size(), surface);

        // The division is done in double, so INT_MAX cannot overflow. Worked numbers: 50 on a
        // 100-pixel surface gives an edge of 50; 150 gives 150, clamped to 100 so everything
        // inverts; zero, negative values and INT_MIN give no bar at all.
        const double edge = value / 100.0 * surface.width();
        const int barRight = value <= 0 ? 0 : static_cast<int>(std::nearbyint(std::min(edge, double(surface.width()))));
        const QImage expected = ExpectedPicture(surface, text, barRight, Navy, TestFont());
        QCOMPARE(picture, expected);
        // Two colours and nothing in between, or the inversion would leave
        // stray colours at the glyph edges.
        QCOMPARE(Colours(picture), (QSet<QRgb>{White.rgb(), Navy.rgb()}));
    }

    // On a 200×30 surface, 50% puts the bar edge at x 100. The two halves below split there, and
    // the text box straddles the split.
    void halfBarInvertsTheTextItCovers()
    {
        Percent percent;
        percent.setPercentFont(TestFont());
        percent.resize(200 + FrameExtra, 30 + FrameExtra);
        percent.setValue(50);
        const QImage picture = percent.grabSurface();
        const QSize textSize = TextSize("50%", TestFont());
        // One pixel of slack round the text box spares this check the rounding
        // of the text position, which the picture test pins down.
        const QRect textBox =
            QRect(QPoint((200 - textSize.width()) / 2, (30 - textSize.height()) / 2), textSize).adjusted(-1, -1, 1, 1);
        const QRect leftHalf(0, 0, 100, 30);
        const QRect rightHalf(100, 0, 100, 30);

        // Under the bar: fore colour, with the covered part of the text white.
        QVERIFY(CountInRect(picture, leftHalf.intersected(textBox), White) > 0);
        // Every white pixel of the left half lies inside the text box, so the bar fills the rest
        // of that half with the fore colour.
        QCOMPARE(CountInRect(picture, leftHalf, White), CountInRect(picture, leftHalf.intersected(textBox), White));
        // Beyond the edge: white, with the rest of the text in the fore colour.
        QVERIFY(CountInRect(picture, rightHalf.intersected(textBox), Navy) > 0);
        QCOMPARE(CountInRect(picture, rightHalf, Navy), CountInRect(picture, rightHalf.intersected(textBox), Navy));
    }

    void fullBarShowsWhiteText_data()
    {
        QTest::addColumn<int>("value");
        QTest::newRow("100") << 100;
        QTest::newRow("150") << 150;
    }
    // At 100% and beyond, the whole surface is inverted, so the only white left is the text
    // itself.
    void fullBarShowsWhiteText()
    {
        QFETCH(int, value);
        Percent percent;
        percent.setPercentFont(TestFont());
        // The size is set without FrameExtra, so the text box is centred on the grabbed picture's
        // own size rather than on a chosen one.
        percent.resize(160, 24);
        percent.setValue(value);
        const QImage picture = percent.grabSurface();
        const QSize textSize = TextSize(Percent::PercentText(value), TestFont());
        const QRect textBox(QPoint((picture.width() - textSize.width()) / 2, (picture.height() - textSize.height()) / 2),
                            textSize);
        const int white = CountInRect(picture, picture.rect(), White);
        QVERIFY(white > 0);
        // Every white pixel in the picture falls within the text box plus one pixel of slack.
        QCOMPARE(CountInRect(picture, textBox.adjusted(-1, -1, 1, 1), White), white);
    }

    // The bar is drawn by inverting; a redraw that did not start from a clean
    // surface would invert the old picture back.
    void redrawingGivesTheSamePicture_data()
    {
        QTest::addColumn<QList<int>>("values");
        QTest::newRow("same value twice") << QList<int>{50, 50};
        QTest::newRow("after a larger value") << QList<int>{80, 50};
        QTest::newRow("after a negative value") << QList<int>{-30, 50};
        QTest::newRow("after a value past full") << QList<int>{250, 50};
    }
    // A control drawn once at the final value is the reference. The other control passes through
    // the listed values first and must end with an identical picture.
    void redrawingGivesTheSamePicture()
    {
        QFETCH(QList<int>, values);
        Percent fresh;
        fresh.setPercentFont(TestFont());
        fresh.resize(150, 25);
        fresh.setValue(values.last());

        Percent percent;
        percent.setPercentFont(TestFont());
        percent.resize(150, 25);
        for (int value : values)
            percent.setValue(value);
        QCOMPARE(percent.grabSurface(), fresh.grabSurface());

        // Forcing a redraw, and setting the border to the value it already holds, must also leave
        // the picture unchanged.
        percent.DrawPercent();
        percent.setBorderStyle(true);
        QCOMPARE(percent.grabSurface(), fresh.grabSurface());
    }

    void defaults()
    {
        QWidget host;
        QFont hostFont = TestFont();
        // Pixel size 17 differs from the test font's 14, so the comparisons below can only pass if
        // the control took the host's font.
        hostFont.setPixelSize(17);
        host.setFont(hostFont);
        Percent percent(&host);
        QCOMPARE(percent.Value(), 0);
        QCOMPARE(percent.BorderStyle(), true);
        QCOMPARE(percent.ForeColor(), Navy);
        QCOMPARE(percent.PercentFont(), hostFont);
        // The same font must be seen through the meta-property named "Font" as through the
        // accessor.
        QCOMPARE(percent.property("Font").value<QFont>(), hostFont);
    }

    // The host's font is the control's until the control is given its own.
    void hostFontChangeRedraws()
    {
        QWidget host;
        host.setFont(TestFont());
        Percent percent(&host);
        // 120 + FrameExtra by 30 + FrameExtra gives a 120×30 surface, the size the expected
        // picture below uses.
        percent.resize(120 + FrameExtra, 30 + FrameExtra);
        const QImage before = percent.grabSurface();

        QFont larger = TestFont();
        larger.setPixelSize(22);
        host.setFont(larger);
        const QImage after = percent.grabSurface();
        QVERIFY(after != before);
        // At value 0 there is no bar, so barRight is 0 and the picture is just the text in the
        // host's new font.
        QCOMPARE(after, ExpectedPicture(QSize(120, 30), "0%", 0, Navy, larger));
    }

    // Hosts set the properties by name (forms, saved properties); each one
    // must reach the picture and announce itself where it should.
    void propertiesByName_data()
    {
        // announced records whether the property has a notify signal; Value is the one row without
        // one.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("announced");
        QFont big = TestFont();
        big.setPixelSize(20);
        QTest::newRow("Value") << QByteArray("Value") << QVariant(75) << false;
        QTest::newRow("ForeColor") << QByteArray("ForeColor") << QVariant(QColor(200, 0, 0)) << true;
        QTest::newRow("Font") << QByteArray("Font") << QVariant(big) << true;
        QTest::newRow("BorderStyle") << QByteArray("BorderStyle") << QVariant(false) << true;
    }
    void propertiesByName()
    {
        QFETCH(QByteArray, name);
        QFETCH(QVariant, value);
        QFETCH(bool, announced);

        Percent percent;
        // Starting from value 40 and the test font, each new row value changes the picture: the
        // bar moves, the colour changes, the text grows, or the surface grows when the border
        // goes.
        percent.setPercentFont(TestFont());
        percent.resize(150, 30);
        percent.setValue(40);
        const QImage before = percent.grabSurface();

        // The property is looked up by name through the meta-object, the same way hosts that set
        // properties by name reach it.
        const QMetaProperty property =
            percent.metaObject()->property(percent.metaObject()->indexOfProperty(name.constData()));
        QVERIFY(property.isValid());
        QCOMPARE(property.hasNotifySignal(), announced);
        // A QSignalSpy needs its signal when it is built, so it is created only when the property
        // has a notify signal.
        std::unique_ptr<QSignalSpy> spy;
        if (announced)
            spy = std::make_unique<QSignalSpy>(&percent, property.notifySignal());

        QVERIFY(percent.setProperty(name.constData(), value));
        QCOMPARE(percent.property(name.constData()), value);
        QVERIFY(percent.grabSurface() != before);
        if (announced) {
            QCOMPARE(spy->count(), 1);
            // The signal fires once, and its first argument is the new value itself.
            QCOMPARE(spy->at(0).at(0), value);
        }
    }

    void foreColourPaintsBarAndText()
    {
        // A 100-wide surface at 50% puts the bar edge at pixel 50, so the bar and the text share
        // the new colour and swap with white at x 50.
        const QColor red(200, 10, 20);
        Percent percent;
        percent.setPercentFont(TestFont());
        percent.resize(100 + FrameExtra, 24 + FrameExtra);
        percent.setForeColor(red);
        percent.setValue(50);
        QCOMPARE(percent.grabSurface(), ExpectedPicture(QSize(100, 24), "50%", 50, red, TestFont()));
    }

    // The surface is the control less one pixel (10 twips) each way, and
    // the border takes one more pixel on each side.
    void surfaceSizeAndBorder_data()
    {
        QTest::addColumn<bool>("border");
        QTest::addColumn<QSize>("control");
        QTest::addColumn<QSize>("picture");
        // 100×20 with a border gives 97×17: one pixel of margin and two of border. Without a
        // border it gives 99×19: the margin only.
        QTest::newRow("border") << true << QSize(100, 20) << QSize(97, 17);
        QTest::newRow("no border") << false << QSize(100, 20) << QSize(99, 19);
        // A 3×3 control with a border has nothing left after the three pixels, so the grab is
        // empty or null.
        QTest::newRow("too small for a picture") << true << QSize(3, 3) << QSize(0, 0);
        QTest::newRow("empty") << false << QSize(0, 0) << QSize(0, 0);
    }
    void surfaceSizeAndBorder()
    {
        QFETCH(bool, border);
        QFETCH(QSize, control);
        QFETCH(QSize, picture);

        Percent percent;
        percent.setPercentFont(TestFont());
        percent.resize(control);
        percent.setBorderStyle(border);
        percent.setValue(50);
        const QImage image = percent.grabSurface();
        // A null image counts as 0×0, so both empty cases compare alike.
        QCOMPARE(image.isNull() ? QSize(0, 0) : image.size(), picture);
        if (picture.isEmpty())
            return;

        const QImage shown = percent.grab().toImage();
        // The border is expected in the palette's Shadow colour.
        const QColor frame = percent.palette().color(QPalette::Shadow);
        // Top-right corner: the bar stops at the middle, so the picture is
        // white there and only a border changes the pixel.
        const QPoint corner(control.width() - 2, 0);
        // x is one in from the right, past the margin column. It lands on the right border when
        // there is one, and on the picture's last column otherwise.
        QCOMPARE(shown.pixelColor(corner).rgb(), (border ? frame : White).rgb());
        // The picture sits inside the border.
        const int inset = border ? 1 : 0;
        // The grabbed pixmap's format may differ, so it is converted to RGB32 before comparing
        // with the surface image.
        QCOMPARE(shown.copy(QRect(QPoint(inset, inset), picture)).convertToFormat(QImage::Format_RGB32), image);
    }

    void resizeIsRaisedWhenTheSurfaceChangesSize()
    {
        QWidget host;
        host.resize(400, 100);
        Percent percent(&host);
        percent.setGeometry(0, 0, 100, 20);
        host.show();
        // The control sits on an exposed window, as it would in use, before resizes are watched.
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        QSignalSpy spy(&percent, &Percent::Resize);
        percent.resize(180, 20);
        QCOMPARE(spy.count(), 1);
        // A 180×20 control gives a 177×17 surface: three pixels less each way with the border on.
        QCOMPARE(percent.grabSurface().size(), QSize(177, 17));
        percent.resize(180, 20);
        percent.setBorderStyle(false);
        // A second resize to the same size, followed by a border change, leaves the count at one.
        QCOMPARE(spy.count(), 1);
    }

    void mouseEvents_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("buttonCode");
        QTest::addColumn<int>("shiftCode");
        QTest::addColumn<bool>("click");
        // Left, right and middle map to 1, 2 and 4. Shift alone maps to 1 and control with alt to
        // 6. Only the left button adds a Click.
        QTest::newRow("left") << Qt::LeftButton << Qt::KeyboardModifiers() << 1 << 0 << true;
        QTest::newRow("right") << Qt::RightButton << Qt::KeyboardModifiers() << 2 << 0 << false;
        QTest::newRow("middle") << Qt::MiddleButton << Qt::KeyboardModifiers() << 4 << 0 << false;
        QTest::newRow("shift") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier) << 1 << 1 << true;
        QTest::newRow("ctrl alt")
            << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier) << 1 << 6 << true;
    }
    void mouseEvents()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, buttonCode);
        QFETCH(int, shiftCode);
        QFETCH(bool, click);

        ShownPercent shown;
        Percent &percent = shown.percent;
        // Mouse events are sent to the child widget named "surface", not to the control itself.
        auto *surface = percent.findChild<QWidget *>("surface");
        QVERIFY(surface);
        MouseRecord record;
        Record(percent, record);

        // (11, 5) on the surface is (10, 4) on the picture inside the border:
        // 150 and 60 twips.
        QTest::mouseClick(surface, button, modifiers, QPoint(11, 5));
        QList<QString> expected{"MouseDown", "MouseUp"};
        if (click)
            expected << "Click";
        // MouseDown and MouseUp arrive first, and Click, when there is one, comes after MouseUp.
        QCOMPARE(record.events, expected);
        const QList<float> args{float(buttonCode), float(shiftCode), 150.0f, 60.0f};
        // MouseDown and MouseUp carry the same button, shift and twip coordinates.
        QCOMPARE(record.args, (QList<QList<float>>{args, args}));
    }

    void doubleClickRaisesOneClickAndOneDblClick()
    {
        ShownPercent shown;
        Percent &percent = shown.percent;
        auto *surface = percent.findChild<QWidget *>("surface");
        QVERIFY(surface);
        MouseRecord record;
        Record(percent, record);

        // What the window system delivers for a double click.
        const QPoint pos(20, 8);
        // The second press raises MouseDown, the double-click event raises DblClick with no
        // further MouseDown, and the last release raises MouseUp without a Click.
        QTest::mousePress(surface, Qt::LeftButton, {}, pos);
        QTest::mouseRelease(surface, Qt::LeftButton, {}, pos);
        QTest::mousePress(surface, Qt::LeftButton, {}, pos);
        QTest::mouseDClick(surface, Qt::LeftButton, {}, pos);
        QTest::mouseRelease(surface, Qt::LeftButton, {}, pos);
        QCOMPARE(record.events,
                 (QList<QString>{"MouseDown", "MouseUp", "Click", "MouseDown", "DblClick", "MouseUp"}));

        // The next single click is a click again.
        record.events.clear();
        // After the double click is complete, a plain click is reported as MouseDown, MouseUp and
        // Click again.
        QTest::mouseClick(surface, Qt::LeftButton, {}, pos);
        QCOMPARE(record.events, (QList<QString>{"MouseDown", "MouseUp", "Click"}));
    }

    void releaseOutsideIsNoClick()
    {
        ShownPercent shown;
        Percent &percent = shown.percent;
        auto *surface = percent.findChild<QWidget *>("surface");
        QVERIFY(surface);
        MouseRecord record;
        Record(percent, record);

        QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(20, 8));
        // Releasing at x 300, outside the control, still raises MouseUp but no Click.
        QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(300, 8));
        QCOMPARE(record.events, (QList<QString>{"MouseDown", "MouseUp"}));
    }

    // The drawing without a control, on an image of any format.
    void renderOnAnyImage()
    {
        // An ARGB32 image goes in; Render converts it to RGB32 and draws 50% across 90 pixels, so
        // the bar ends at 45.
        QImage image(90, 20, QImage::Format_ARGB32);
        Percent::Render(image, 50, Navy, TestFont());
        QCOMPARE(image.format(), QImage::Format_RGB32);
        QCOMPARE(image, ExpectedPicture(QSize(90, 20), "50%", 45, Navy, TestFont()));

        // A null image stays null.
        QImage none;
        Percent::Render(none, 50, Navy, TestFont());
        QVERIFY(none.isNull());
    }
};

QTEST_MAIN(TestPercent)
#include "tst_percent.moc"
