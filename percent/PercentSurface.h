// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
// The drawing surface of the percent control: a child widget that keeps the
// picture in an image of its own and hands its mouse events to the control.

#include <QImage>
#include <QWidget>

class Percent;

class PercentSurface : public QWidget {
public:
    explicit PercentSurface(Percent &owner);

    // Single-line border round the picture; the picture area shrinks by one
    // pixel on each side when it is on.
    bool HasBorder() const { return m_border; }
    void SetBorder(bool single);

    // Picture area for a surface of the given outer size.
    QSize ClientSizeFor(QSize frame) const;

    QImage &Canvas() { return m_canvas; }
    const QImage &Canvas() const { return m_canvas; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    int BorderWidth() const { return m_border ? 1 : 0; }
    // Mouse positions count from the picture's corner, inside the border.
    QPointF PicturePos(const QMouseEvent *event) const;

    Percent &m_owner;
    QImage m_canvas;
    bool m_border = true;
};
