// SPDX-License-Identifier: LGPL-3.0-or-later
#include "Percent.h"

#include "PercentSurface.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The surface is 10 twips narrower and lower than the control. At 15 twips
// per pixel that is two thirds of a pixel; the nearest whole pixel is one,
// which keeps the small gap the control leaves on its right and bottom.
constexpr int TwipsPerPixel = 15;
constexpr int SurfaceMarginTwips = 10;
constexpr int SurfaceMarginPixels = (SurfaceMarginTwips + TwipsPerPixel / 2) / TwipsPerPixel;

// Positions land on whole pixels; an exact half goes to the even neighbour.
int RoundHalfEven(double v)
{
    const double lower = std::floor(v);
    const double fraction = v - lower;
    if (fraction < 0.5)
        return static_cast<int>(lower);
    if (fraction > 0.5)
        return static_cast<int>(lower) + 1;
    return std::fmod(lower, 2.0) == 0.0 ? static_cast<int>(lower) : static_cast<int>(lower) + 1;
}

short ButtonCode(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::RightButton:
        return 2;
    case Qt::MiddleButton:
        return 4;
    default:
        return 0;
    }
}

short ShiftCode(Qt::KeyboardModifiers modifiers)
{
    short code = 0;
    if (modifiers & Qt::ShiftModifier)
        code |= 1;
    if (modifiers & Qt::ControlModifier)
        code |= 2;
    if (modifiers & Qt::AltModifier)
        code |= 4;
    return code;
}

} // namespace

Percent::Percent(QWidget *parent)
    : QWidget(parent)
    , m_surface(new PercentSurface(*this))
{
    DrawPercent();
}

Percent::~Percent() = default;

void Percent::setValue(int value)
{
    m_value = value;
    DrawPercent();
}

void Percent::setBorderStyle(bool single)
{
    m_borderStyle = single;
    m_surface->SetBorder(single);
    DrawPercent();
    emit BorderStyleChanged(single);
}

void Percent::setForeColor(const QColor &color)
{
    m_foreColor = color;
    emit ForeColorChanged(color);
    DrawPercent();
}

void Percent::setPercentFont(const QFont &newFont)
{
    // An unchanged font sends no FontChange, but a set always redraws.
    setFont(newFont);
    DrawPercent();
    emit FontChanged(font());
}

WId Percent::hWnd() const
{
    return m_surface->winId();
}

QSize Percent::SurfaceFrameSize() const
{
    return QSize(qMax(0, width() - SurfaceMarginPixels), qMax(0, height() - SurfaceMarginPixels));
}

QSize Percent::SurfaceClientSize() const
{
    return m_surface->ClientSizeFor(SurfaceFrameSize());
}

bool Percent::FitSurface()
{
    const QSize frame = SurfaceFrameSize();
    const bool resized = m_surface->size() != frame;
    if (resized)
        m_surface->setGeometry(QRect(QPoint(0, 0), frame));

    const QSize client = SurfaceClientSize();
    QImage &canvas = m_surface->Canvas();
    if (canvas.size() != client) {
        if (client.isEmpty()) {
            canvas = QImage();
        } else {
            canvas = QImage(client, QImage::Format_RGB32);
            // Point sizes on the picture come out as they do on the screen.
            canvas.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
            canvas.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));
        }
    }
    return resized;
}

void Percent::DrawPercent()
{
    const bool resized = FitSurface();
    Render(m_surface->Canvas(), m_value, m_foreColor, font());
    // Shown at once, not at some later paint.
    m_surface->repaint();
    if (resized)
        emit Resize();
}

QImage Percent::grabSurface() const
{
    const QSize client = SurfaceClientSize();
    if (m_surface->Canvas().size() == client)
        return m_surface->Canvas();
    // A control resized while hidden gets its resize event only when shown;
    // until then, give the picture it will show at its new size.
    QImage image;
    if (!client.isEmpty())
        image = QImage(client, QImage::Format_RGB32);
    Render(image, m_value, m_foreColor, font());
    return image;
}

QString Percent::PercentText(int value)
{
    const double fraction = value / 100.0;
    const double shown = std::floor(fraction * 100.0 + 0.5);
    return QString::number(static_cast<qint64>(shown)) + QLatin1Char('%');
}

void Percent::Render(QImage &surface, int value, const QColor &foreColor, const QFont &font)
{
    if (surface.isNull())
        return;
    if (surface.format() != QImage::Format_RGB32)
        surface = surface.convertToFormat(QImage::Format_RGB32);

    const double fraction = value / 100.0;
    const int surfaceWidth = surface.width();
    const int surfaceHeight = surface.height();
    // The inverting bar works on whole colours; a translucent pen would
    // smear it.
    const QColor pen = QColor::fromRgb(foreColor.rgb());

    // Setting the background colour clears the surface.
    surface.fill(BackColor());

    // The text is drawn in two colours only, so that the bar turns every
    // text pixel into the background colour and back, with no fringe of
    // half-tones that the inversion would turn into stray colours.
    QFont textFont(font);
    textFont.setStyleStrategy(QFont::NoAntialias);

    QPainter painter(&surface);
    painter.setFont(textFont);
    const QFontMetrics metrics = painter.fontMetrics();
    const QString text = PercentText(value);
    const int textWidth = metrics.horizontalAdvance(text);
    const int textHeight = metrics.height();
    const int x = RoundHalfEven(surfaceWidth / 2.0 - textWidth / 2.0);
    const int y = RoundHalfEven(surfaceHeight / 2.0 - textHeight / 2.0);

    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(QRect(x, y, textWidth, textHeight), BackColor());
    painter.setPen(pen);
    painter.drawText(QPoint(x, y + metrics.ascent()), text);

    // Not-xor pen: white under the bar becomes the fore colour, text in the
    // fore colour becomes white. With no bar the fill would be white, which
    // leaves every pixel as it is, so it is not drawn at all.
    if (fraction > 0) {
        // The bar starts left of and above the surface and is cut off at its
        // right edge; values far past 100 must not overflow the pixel count.
        const double right = std::min(fraction * surfaceWidth, static_cast<double>(surfaceWidth));
        painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        painter.fillRect(QRect(0, 0, RoundHalfEven(right), surfaceHeight), pen);
    }
}

void Percent::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    DrawPercent();
}

void Percent::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The host's font reaches the control by inheritance and is its ambient
    // font; a change of it redraws like a set.
    if (event->type() == QEvent::FontChange)
        DrawPercent();
}

void Percent::SurfaceMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF pos)
{
    short buttonCode = ButtonCode(button);
    short shiftCode = ShiftCode(modifiers);
    float x = static_cast<float>(pos.x() * TwipsPerPixel);
    float y = static_cast<float>(pos.y() * TwipsPerPixel);
    emit MouseDown(buttonCode, shiftCode, x, y);
}

void Percent::SurfaceMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF pos,
                             bool inside)
{
    short buttonCode = ButtonCode(button);
    short shiftCode = ShiftCode(modifiers);
    float x = static_cast<float>(pos.x() * TwipsPerPixel);
    float y = static_cast<float>(pos.y() * TwipsPerPixel);
    emit MouseUp(buttonCode, shiftCode, x, y);

    if (button != Qt::LeftButton)
        return;
    const bool endsDoubleClick = m_releaseEndsDoubleClick;
    m_releaseEndsDoubleClick = false;
    if (inside && !endsDoubleClick)
        emit Click();
}

void Percent::SurfaceDoubleClick(Qt::MouseButton button)
{
    if (button != Qt::LeftButton)
        return;
    m_releaseEndsDoubleClick = true;
    emit DblClick();
}
