// SPDX-License-Identifier: LGPL-3.0-or-later
#include "PercentSurface.h"

#include "Percent.h"

#include <QMouseEvent>
#include <QPainter>

PercentSurface::PercentSurface(Percent &owner)
    : QWidget(&owner)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("surface"));
    // Border and picture cover every pixel, so nothing underneath needs
    // painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PercentSurface::SetBorder(bool single)
{
    if (m_border == single)
        return;
    m_border = single;
    update();
}

QSize PercentSurface::ClientSizeFor(QSize frame) const
{
    const int inset = 2 * BorderWidth();
    return QSize(qMax(0, frame.width() - inset), qMax(0, frame.height() - inset));
}

void PercentSurface::paintEvent(QPaintEvent *)
{
    // The picture is drawn by DrawPercent only; here it is just shown again.
    QPainter painter(this);
    if (m_border) {
        painter.setPen(palette().color(QPalette::Shadow));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (!m_canvas.isNull())
        painter.drawImage(QPoint(BorderWidth(), BorderWidth()), m_canvas);
}

QPointF PercentSurface::PicturePos(const QMouseEvent *event) const
{
    return event->position() - QPointF(BorderWidth(), BorderWidth());
}

void PercentSurface::mousePressEvent(QMouseEvent *event)
{
    m_owner.SurfaceMouseDown(event->button(), event->modifiers(), PicturePos(event));
}

void PercentSurface::mouseReleaseEvent(QMouseEvent *event)
{
    // The surface keeps the mouse from press to release, so the release may
    // come from outside; only a release over the surface completes a click.
    const bool inside = rect().contains(event->position().toPoint());
    m_owner.SurfaceMouseUp(event->button(), event->modifiers(), PicturePos(event), inside);
}

void PercentSurface::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt has already delivered the second press; only the double click is
    // new here.
    m_owner.SurfaceDoubleClick(event->button());
}
