// SPDX-License-Identifier: GPL-3.0-or-later
#include "PaintedIconEngine.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace {
// The share of the painter's opacity a disabled icon keeps: at full opacity it is drawn at 0.38.
constexpr qreal DisabledOpacity = 0.38;
}

PaintedIconEngine::PaintedIconEngine(QSizeF design, Painter painter, QString key)
    : m_design(design)
    , m_painter(std::move(painter))
    , m_key(std::move(key))
{
}

void PaintedIconEngine::Draw(QPainter &painter, const QRectF &rect, QIcon::Mode mode) const
{
    // An empty design size is left out here because the scale below divides by its width and
    // height.
    if (!m_painter || rect.isEmpty() || m_design.isEmpty())
        return;
    if (mode == QIcon::Disabled) {
        // Faded as a whole: shapes drawn over each other must not add up
        // their transparency again.
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        // The layer is sized in device pixels: a 16 by 16 rect at ratio 2 gives a 32 by 32 image,
        // and setting its ratio lets the drawing below use the rect's own units.
        QImage layer((rect.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        if (layer.isNull())
            return;
        layer.setDevicePixelRatio(dpr);
        layer.fill(Qt::transparent);
        {
            // The layer painter ends with this block, so the image is finished before it is drawn.
            QPainter lp(&layer);
            Draw(lp, QRectF(QPointF(0, 0), rect.size()), QIcon::Normal);
        }
        painter.save();
        painter.setOpacity(painter.opacity() * DisabledOpacity);
        painter.drawImage(rect.topLeft(), layer);
        painter.restore();
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // The smaller ratio keeps the design's shape: a 20 by 10 design in a 32 by 32 rect scales by
    // 1.6 to 32 by 16 and is moved down 8 to centre it.
    const qreal scale = std::min(rect.width() / m_design.width(), rect.height() / m_design.height());
    const QSizeF drawn = m_design * scale;
    painter.translate(rect.x() + (rect.width() - drawn.width()) / 2, rect.y() + (rect.height() - drawn.height()) / 2);
    painter.scale(scale, scale);
    m_painter(painter);
    painter.restore();
}

void PaintedIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State)
{
    if (painter)
        Draw(*painter, rect, mode);
}

QPixmap PaintedIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

QPixmap PaintedIconEngine::scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale)
{
    // `size` is in device pixels already: the picture is drawn at the
    // device's own resolution, not scaled up from a small bitmap.
    const qreal s = std::max<qreal>(scale, 1.0);
    QPixmap pm(size);
    if (pm.isNull())
        return pm;
    pm.setDevicePixelRatio(s);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // A scale below 1 counts as 1; a 48-pixel size at scale 2 is drawn as a 24-unit rect.
    Draw(p, QRectF(QPointF(0, 0), QSizeF(size) / s), mode);
    return pm;
}

QIconEngine *PaintedIconEngine::clone() const
{
    return new PaintedIconEngine(m_design, m_painter, m_key);
}

QString PaintedIconEngine::key() const
{
    return QStringLiteral("dorvik-painted");
}

QIcon PaintedIconEngine::Icon(QSizeF design, Painter painter, const QString &key)
{
    return QIcon(new PaintedIconEngine(design, std::move(painter), key));
}
