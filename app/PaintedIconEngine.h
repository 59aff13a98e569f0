// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An icon drawn by code at whatever size and pixel density it is asked for,
// so the pictures of the editor tabs stay crisp on ordinary and on
// high-density screens. The painter function draws into a design box of
// fixed proportions; the engine scales and centres that box in the rect it
// is given. A disabled icon is the same drawing, faded.

#include <QIcon>
#include <QIconEngine>
#include <QSizeF>
#include <functional>

class PaintedIconEngine : public QIconEngine {
public:
    // Draws the picture in design units: (0,0) to (design.width, design.height).
    using Painter = std::function<void(QPainter &)>;

    PaintedIconEngine(QSizeF design, Painter painter, QString key);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QIconEngine *clone() const override;
    QString key() const override;
    QString iconName() override { return m_key; }
    bool isNull() override { return !m_painter; }

    // The picture in `rect` of any painter (widgets, images, tests).
    void Draw(QPainter &painter, const QRectF &rect, QIcon::Mode mode = QIcon::Normal) const;

    // An icon whose engine is a PaintedIconEngine.
    static QIcon Icon(QSizeF design, Painter painter, const QString &key);

private:
    QSizeF m_design;
    Painter m_painter;
    QString m_key;
};
