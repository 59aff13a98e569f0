// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
// Percent: a horizontal progress bar that shows its value as a number and a
// percent sign centred on the bar. Where the bar covers the number, the
// number's pixels are inverted, so the text stays readable on both sides of
// the bar's edge.
//
// How this works: the control keeps one drawing surface, a child widget
// covering the control minus 10 twips in width and height. DrawPercent paints
// the whole picture into the surface's persistent image; the surface's paint
// handler only copies that image to the screen, so the drawing stays on the
// surface between changes. Every property change and every resize redraws at
// once.
//
// Properties (defaults): Value 0, BorderStyle true (single-line border round
// the surface), ForeColor RGB(0, 0, 128), Font the host window's font (Qt's
// font inheritance gives the ambient font; setting Font fixes it).

#include "PercentExport.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

class PercentSurface;

class PERCENT_EXPORT Percent : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Value READ Value WRITE setValue USER true)
    Q_PROPERTY(bool BorderStyle READ BorderStyle WRITE setBorderStyle NOTIFY BorderStyleChanged)
    Q_PROPERTY(QColor ForeColor READ ForeColor WRITE setForeColor NOTIFY ForeColorChanged)
    Q_PROPERTY(QFont Font READ PercentFont WRITE setPercentFont NOTIFY FontChanged)
    Q_CLASSINFO("Value", "Returns/sets the percentage.")
    Q_CLASSINFO("BorderStyle", "Returns/sets the border style for an object.")
    Q_CLASSINFO("ForeColor", "Returns/sets the forecolor.")
    Q_CLASSINFO("Font", "Returns a Font object.")

public:
    static constexpr int DefaultValue = 0;
    static constexpr bool DefaultBorderStyle = true;
    static QColor DefaultForeColor() { return QColor(0, 0, 128); }
    static QColor BackColor() { return QColor(255, 255, 255); }

    explicit Percent(QWidget *parent = nullptr);
    ~Percent() override;

    // The percentage; not limited to 0..100. Every set redraws, even with
    // the value already shown.
    int Value() const { return m_value; }
    void setValue(int value);

    bool BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(bool single);

    QColor ForeColor() const { return m_foreColor; }
    void setForeColor(const QColor &color);

    QFont PercentFont() const { return font(); }
    void setPercentFont(const QFont &font);

    // Native window of the drawing surface. Asking for it makes the surface
    // a native child window.
    WId hWnd() const;

    // Paints the current value onto the drawing surface and shows it.
    void DrawPercent();

    // The drawing surface's picture (inside its border), as it is or will
    // be shown; lets a host or a test look at the control without showing it.
    QImage grabSurface() const;

    // The same drawing on any image, without a control: white background,
    // centred text, inverting bar. The image is turned into Format_RGB32
    // when it has another format, because the bar's pen mode needs it.
    static void Render(QImage &surface, int value, const QColor &foreColor, const QFont &font);

    // The text shown for a value: the integer part of value + 0.5 rounded
    // towards minus infinity, then "%".
    static QString PercentText(int value);

signals:
    void BorderStyleChanged(bool single);
    void ForeColorChanged(const QColor &color);
    void FontChanged(const QFont &font);

    // Raised when the drawing surface receives them. Button: 1 left,
    // 2 right, 4 middle. Shift: 1 Shift, 2 Ctrl, 4 Alt. X and Y: position on
    // the surface in twips (15 per pixel).
    void Click();
    void DblClick();
    void MouseDown(short &Button, short &Shift, float &X, float &Y);
    void MouseUp(short &Button, short &Shift, float &X, float &Y);
    // The drawing surface changed size.
    void Resize();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class PercentSurface;

    QSize SurfaceFrameSize() const;
    QSize SurfaceClientSize() const;
    // Gives the surface the control's size minus the margin and its picture
    // the matching size; true when the surface changed size.
    bool FitSurface();

    // Called by the surface with its mouse events.
    void SurfaceMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF pos);
    void SurfaceMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF pos,
                        bool inside);
    void SurfaceDoubleClick(Qt::MouseButton button);

    PercentSurface *m_surface = nullptr;
    int m_value = DefaultValue;
    bool m_borderStyle = DefaultBorderStyle;
    QColor m_foreColor = DefaultForeColor();
    // The release that ends a double click raises MouseUp but no second Click.
    bool m_releaseEndsDoubleClick = false;
};
