// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
// enhStatusBar: the status bar that sits at the bottom of a host window and
// shows up to 17 keyed panels side by side (text, optional icon, text colour,
// bold/italic, border style), a size grip in the bottom right corner and a
// simple mode that shows one text instead of the panels.
//
// How this works: every member that changes a panel says what it redraws.
// MeasurePanels finds one panel's ideal width from its text, LayoutPanels turns
// the widths into rectangles on the drawing surface (one spring panel takes
// the free room, the last panel gets room for the grip), and PaintBar draws
// from those rectangles alone. PaintBar takes any QPainter, so the bar can be
// rendered into an image without being shown.
//
// The drawing surface is the widget's client area less 10 twips in each
// direction. At 15 twips per pixel that is 10 / 15 = 0 whole pixels, so the
// surface is the full client area: (0, 0) to (width, height), right and
// bottom exclusive.
//
// Panel selectors (vKey) hold a number (position 1..PanelCount) or a text
// (the first panel whose key equals it, case-sensitively); a text that reads
// as a number counts as a number.

#include "ImageList.h"
#include "StatusBarError.h"
#include "panelstrip_export.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <cstdint>

class QPainter;

enum SBRPanelStyle : int {
    sbrStandard = 0,       // sunken border
    sbrNoBorders = 256,
    sbrRaisedBorder = 512,
};

enum SBRPanelSize : int {
    sbrNoAutoSize = 0,     // minimum width
    sbrSpring = 1,         // takes the free width
    sbrContents = 2,       // ideal width
};

class PANELSTRIP_EXPORT enhStatusBar : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool SizeGrip READ SizeGrip WRITE setSizeGrip NOTIFY SizeGripChanged)
    Q_PROPERTY(QString SimpleText READ SimpleText WRITE setSimpleText NOTIFY SimpleTextChanged)
    Q_PROPERTY(bool SimpleMode READ SimpleMode WRITE setSimpleMode NOTIFY SimpleModeChanged)
    Q_PROPERTY(QFont Font READ StatusFont WRITE setStatusFont NOTIFY FontChanged)

public:
    static constexpr int MaxPanels = 17;
    static constexpr int TwipsPerPixel = 15;
    static constexpr int SurfaceInsetTwips = 10;
    static constexpr uint32_t DefaultForeColor = 0x80000008u; // window text
    static constexpr uint32_t DefaultBackColor = 0x80000005u; // window

    explicit enhStatusBar(QWidget *parent = nullptr);
    ~enhStatusBar() override;

    // Colour values as the host writes them: 0x00BBGGRR, or 0x800000xx for
    // system colour xx taken from the application palette.
    static QColor toQColor(uint32_t oleColor);
    // Tahoma 8 pt, or the system's sans font at 8 pt where Tahoma is missing.
    static QFont DefaultFont();

    // Returns the new panel's position.
    int AddPanel(const QVariant &Index = QVariant(), const QString &Key = QString(),
                 int ImageIndex = -1, int MinWidth = 64, SBRPanelSize Size = sbrNoAutoSize,
                 const QString &Text = QString(), uint32_t ForeColor = DefaultForeColor,
                 uint32_t BackColor = DefaultBackColor, bool Bold = false, bool Italic = false,
                 SBRPanelStyle Style = sbrStandard);
    void RemovePanel(const QVariant &vKey);
    void GetPanelRect(const QVariant &vKey, int &iLeftPixels, int &iTopPixels,
                      int &iRightPixels, int &iBottomPixels) const;

    QString PanelText(const QVariant &vKey) const;
    void setPanelText(const QVariant &vKey, const QString &value);
    int PanelIdealWidth(const QVariant &vKey) const;
    void setPanelIdealWidth(const QVariant &vKey, int value);
    int PanelMinWidth(const QVariant &vKey) const;
    bool PanelItalic(const QVariant &vKey) const;
    void setPanelItalic(const QVariant &vKey, bool value);
    bool PanelBold(const QVariant &vKey) const;
    void setPanelBold(const QVariant &vKey, bool value);
    uint32_t PanelBackColor(const QVariant &vKey) const;
    void setPanelBackColor(const QVariant &vKey, uint32_t value);
    uint32_t PanelForeColor(const QVariant &vKey) const;
    void setPanelForeColor(const QVariant &vKey, uint32_t value);
    SBRPanelStyle PanelStyle(const QVariant &vKey) const;
    void setPanelStyle(const QVariant &vKey, SBRPanelStyle value);
    int PanelIcon(const QVariant &vKey) const;
    void setPanelIcon(const QVariant &vKey, int imageIndex);
    SBRPanelSize PanelAutoSize(const QVariant &vKey) const;
    void setPanelAutoSize(const QVariant &vKey, SBRPanelSize value);
    int PanelIndex(const QVariant &vKey) const;
    QString PanelKey(int lIndex) const;
    void setPanelKey(int lIndex, const QString &value);
    // The panel's tool tip: shown while the pointer rests on the panel; an
    // empty text shows none. The bar never sets it by itself, so the host
    // decides what it says (for instance the whole text of a panel too
    // narrow for it). Let: store only, nothing is redrawn.
    QString PanelToolTip(const QVariant &vKey) const;
    void setPanelToolTip(const QVariant &vKey, const QString &value);
    // 1-based position of the panel whose rectangle from the last layout
    // holds `point` (widget pixels), or 0.
    int PanelAt(const QPoint &point) const;

    QString SimpleText() const { return m_simpleText; }
    void setSimpleText(const QString &value);
    bool SimpleMode() const { return m_simpleMode; }
    void setSimpleMode(bool value);
    bool SizeGrip() const { return m_sizeGrip; }
    void setSizeGrip(bool value);
    QFont StatusFont() const { return m_font; }
    void setStatusFont(const QFont &value);

    // Bar height in twips.
    int Height() const { return m_barHeight * TwipsPerPixel; }
    int PanelCount() const { return static_cast<int>(m_panels.size()); }

    // Accepts a QVariant holding an ImageList or a QList<QIcon>; anything else
    // raises the image-list error and leaves the bar without an image list.
    void setImageList(const QVariant &imageList);

    // position is 1..PanelCount.
    void MeasurePanels(int position);
    void LayoutPanels();
    void PaintBar(QPainter &painter) const;

    // The drawing surface in widget pixels: the client area less 10 twips.
    QRect SurfaceRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void SizeGripChanged(bool value);
    void SimpleTextChanged(const QString &value);
    void SimpleModeChanged(bool value);
    void FontChanged(const QFont &value);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Panel {
        QString key;
        QString text;
        SBRPanelStyle style = sbrStandard;
        int imageIndex = -1;
        int minWidth = 0;
        uint32_t foreColor = DefaultForeColor;
        uint32_t backColor = DefaultBackColor;
        bool bold = false;
        bool italic = false;
        SBRPanelSize autoSize = sbrNoAutoSize;
        QIcon icon; // null: none
        QString toolTip;
        int idealWidth = 0;
        int width = 0;
        int left = 0, top = 0, right = 0, bottom = 0;
    };

    // 0-based index of the panel vKey selects, or -1.
    int FindPanel(const QVariant &vKey) const;
    // Like FindPanel, but raises the index error when nothing is selected.
    int RequirePanel(const QVariant &vKey) const;
    [[noreturn]] static void RaiseInvalidIndex(const QString &what);
    QFont PanelFont(const Panel &panel) const;
    int BaseWidth(const Panel &panel) const;
    void MakeOnlySpring(int springIndex);
    void MeasureBarHeight();
    void PaintPanel(QPainter &painter, const Panel &panel, const QRect &box) const;
    void PaintSizeGrip(QPainter &painter, const QRect &client) const;

    QList<Panel> m_panels;
    bool m_sizeGrip = true;
    bool m_simpleMode = false;
    QString m_simpleText;
    QFont m_font;
    bool m_hasImageList = false;
    QList<QIcon> m_images;
    int m_iconSize = 0;
    int m_barHeight = 0;
};
