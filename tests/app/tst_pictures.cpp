// SPDX-License-Identifier: GPL-3.0-or-later
// Dorvik's own pictures, checked by rendering them: every catalogue icon,
// train unit and route component has a picture of its own, drawn at the
// screen's resolution rather than scaled up.
//
// DORVIK_PICTURES_OUT=folder writes contact sheets there for a look by eye.

#include "CatalogueArt.h"
#include "IconCatalogue.h"
#include "RouteArt.h"
#include "TrainUnitArt.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QtTest>
#include <functional>

namespace {

// Renders every picture of the three sets, catalogue icons, train units and route components, at
// 1x and 2x, and checks that each is there, more than a speck, unlike every other picture in its
// set, and at 2x not a pixel-doubled copy. Sets lists the numbers each art source covers and the
// logical size it is drawn at; everyPictureIsItsOwn takes one set and ratio per data row, renders
// through Render and compares with the images collected so far. Other slots check that on and off
// icons differ visibly, that numbers without art give null icons, and that disabled icons are
// faded. WriteSheet draws contact sheets only when DORVIK_PICTURES_OUT is set.
QImage Render(const QIcon &icon, QSize size, qreal dpr)
{
    // The pixmap has size times dpr device pixels, e.g. 48x28 at 2.0 gives 96x56; ARGB32 lets
    // pixels compare by value and alpha be read directly.
    const QPixmap pm = icon.pixmap(size, dpr);
    return pm.toImage().convertToFormat(QImage::Format_ARGB32);
}

int CoveredPixels(const QImage &image)
{
    // A pixel counts when its alpha is above 40 of 255, so faint edge fringes are not taken as
    // picture.
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            covered += qAlpha(image.pixel(x, y)) > 40 ? 1 : 0;
    return covered;
}

// How many distinct grey levels an edge carries: an upscaled bitmap has the
// 1x image's levels in 2x2 blocks, a redrawn one does not.
bool HasBlockyDoubling(const QImage &twice)
{
    // Steps over aligned 2x2 blocks only, ignoring an odd last row or column. The first block
    // whose four pixels are not all equal returns false, so true means every block is one solid
    // colour, as doubling each pixel of a 1x image would give.
    for (int y = 0; y + 1 < twice.height(); y += 2)
        for (int x = 0; x + 1 < twice.width(); x += 2) {
            const QRgb a = twice.pixel(x, y);
            if (a != twice.pixel(x + 1, y) || a != twice.pixel(x, y + 1) || a != twice.pixel(x + 1, y + 1))
                return false;
        }
    return true;
}

// One group of pictures: its name, the numbers to draw, the function drawing a number, and the
// logical size to draw at.
struct Set {
    QString name;
    QList<int> numbers;
    std::function<QIcon(int)> icon;
    QSize size;
};

QList<Set> Sets()
{
    QList<int> catalogue;
    for (const auto &icon : IconCatalogue::Icons)
        catalogue << icon.number;
    QList<int> units, routes;
    // First and Last are both included.
    for (int i = TrainUnitArt::First; i <= TrainUnitArt::Last; ++i)
        units << i;
    for (int i = RouteArt::First; i <= RouteArt::Last; ++i)
        routes << i;
    // The data rows refer to these three sets by their index in this list.
    return {{QStringLiteral("catalogue"), catalogue, CatalogueArt::Icon, QSize(32, 32)},
            {QStringLiteral("units"), units, TrainUnitArt::Icon, QSize(48, 28)},
            {QStringLiteral("routes"), routes, RouteArt::Icon, QSize(40, 28)}};
}

void WriteSheet(const Set &set, qreal dpr)
{
    const QString out = qEnvironmentVariable("DORVIK_PICTURES_OUT");
    if (out.isEmpty())
        return;
    // Eight icons to a row; each cell adds 16 logical pixels of margin, room for the 12-pixel
    // label under the icon. Rows round up, e.g. 20 icons give (20 + 7) / 8 = 3 rows.
    const int columns = 8;
    const QSize cell = set.size + QSize(16, 16);
    const int rows = int((set.numbers.size() + columns - 1) / columns);
    // Sized in device pixels and then given the ratio, so the painter works in logical units while
    // icons are drawn at dpr.
    QImage sheet(QSize(columns * cell.width(), rows * cell.height()) * dpr, QImage::Format_ARGB32);
    sheet.setDevicePixelRatio(dpr);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    for (int i = 0; i < set.numbers.size(); ++i) {
        const QPoint at((i % columns) * cell.width() + 8, (i / columns) * cell.height() + 4);
        set.icon(set.numbers[i]).paint(&p, QRect(at, set.size));
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 6));
        p.drawText(QRect(at + QPoint(0, set.size.height()), QSize(set.size.width(), 12)), Qt::AlignCenter,
                   QString::number(set.numbers[i]));
    }
    p.end();
    QDir().mkpath(out);
    // E.g. units-2x.png for the unit set at 2.0.
    sheet.save(QDir(out).filePath(QStringLiteral("%1-%2x.png").arg(set.name).arg(dpr)));
}

// Of the 1024 pixels of an icon, how many at least tell on from off.
constexpr int MinChangedPixels = 95;

} // namespace

class TestPictures : public QObject {
    Q_OBJECT
private slots:
    void everyPictureIsItsOwn_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<qreal>("dpr");
        // Three sets times two ratios make six rows; a row carries the set's index, and the test
        // rebuilds Sets to look it up.
        const QList<Set> sets = Sets();
        for (int s = 0; s < sets.size(); ++s)
            for (qreal dpr : {1.0, 2.0})
                QTest::addRow("%s at %gx", qPrintable(sets[s].name), dpr) << s << dpr;
    }
    void everyPictureIsItsOwn()
    {
        QFETCH(int, set);
        QFETCH(qreal, dpr);
        const Set s = Sets().at(set);
        WriteSheet(s, dpr);
        QList<QImage> seen;
        for (int number : s.numbers) {
            const QIcon icon = s.icon(number);
            QVERIFY2(!icon.isNull(), qPrintable(QString::number(number)));
            const QImage image = Render(icon, s.size, dpr);
            // The image must be exactly the logical size times dpr, so an icon that offers only a
            // smaller pixmap fails here.
            QCOMPARE(image.size(), s.size * dpr);
            // Visible, and more than a speck.
            QVERIFY2(CoveredPixels(image) > image.width() * image.height() / 40,
                     qPrintable(QStringLiteral("%1 %2 is nearly empty").arg(s.name).arg(number)));
            // seen[i] was rendered from s.numbers[i], as both follow the same order, which lets
            // the message name the look-alike.
            for (int i = 0; i < seen.size(); ++i)
                QVERIFY2(seen[i] != image, qPrintable(QStringLiteral("%1 %2 looks like %3")
                                                          .arg(s.name)
                                                          .arg(number)
                                                          .arg(s.numbers[i])));
            // Only above 1x can a picture be a doubled copy of its smaller image.
            if (dpr > 1)
                QVERIFY2(!HasBlockyDoubling(image), qPrintable(QStringLiteral("%1 %2 is an upscaled bitmap")
                                                                   .arg(s.name)
                                                                   .arg(number)));
            seen << image;
        }
    }

    void onAndOffDifferAtAGlance_data()
    {
        // Every lamp or sound with an on and an off icon: at the size the
        // editor shows them, a good share of the picture changes.
        QTest::addColumn<int>("on");
        for (const auto &icon : IconCatalogue::Icons) {
            const QString tip = QString::fromLatin1(icon.toolTip).trimmed();
            // A tooltip ending in " On" marks an on icon; its off icon is taken to be the next
            // number, and the row is added only if that number is catalogued.
            if (tip.endsWith(QLatin1String(" On")) && IconCatalogue::IsCatalogued(icon.number + 1))
                QTest::addRow("%s", qPrintable(tip)) << int(icon.number);
        }
    }
    void onAndOffDifferAtAGlance()
    {
        QFETCH(int, on);
        // Painted over white at 32x32, so transparent areas of both icons compare as white.
        const auto onWhite = [](int number) {
            QImage image(32, 32, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter p(&image);
            CatalogueArt::Icon(number).paint(&p, QRect(0, 0, 32, 32));
            return image;
        };
        const QImage a = onWhite(on), b = onWhite(on + 1);
        int changed = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                // The sum of the three channel differences runs from 0 to 765; a pixel counts as
                // changed above 96, e.g. white against grey 200 gives 3 x 55 = 165.
                const int distance = std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q))
                                     + std::abs(qBlue(p) - qBlue(q));
                changed += distance > 96 ? 1 : 0;
            }
        QVERIFY2(changed >= MinChangedPixels, qPrintable(QStringLiteral("only %1 pixels").arg(changed)));
    }

    void numbersWithoutAPictureDrawNothing()
    {
        // These catalogue numbers have no picture of their own, so Icon gives a null icon for
        // each.
        for (int custom : {12, 31, 47, 200})
            QVERIFY(CatalogueArt::Icon(custom).isNull());
        // These unit and route numbers likewise give null icons.
        QVERIFY(TrainUnitArt::Icon(1).isNull());
        QVERIFY(TrainUnitArt::Icon(34).isNull());
        QVERIFY(RouteArt::Icon(0).isNull());
        QVERIFY(RouteArt::Icon(7).isNull());
        // The start picture is not null.
        QVERIFY(!CatalogueArt::StartPicture().isNull());
    }

    void disabledIsFaded()
    {
        const QIcon icon = CatalogueArt::Icon(29);
        // Both at 32x32 and ratio 1, so only the mode differs.
        const QImage normal = icon.pixmap(QSize(32, 32), 1.0, QIcon::Normal).toImage();
        const QImage disabled = icon.pixmap(QSize(32, 32), 1.0, QIcon::Disabled).toImage();
        QVERIFY(normal != disabled);
        int strongest = 0;
        for (int y = 0; y < disabled.height(); ++y)
            for (int x = 0; x < disabled.width(); ++x)
                strongest = std::max(strongest, qAlpha(disabled.pixel(x, y)));
        // No disabled pixel reaches alpha 128, about half opacity, so the whole icon is faded and
        // not just part of it.
        QVERIFY(strongest < 128);
    }
};

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
