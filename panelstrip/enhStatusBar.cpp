// SPDX-License-Identifier: LGPL-3.0-or-later
#include "enhStatusBar.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

// The top bit marks a value that is a system colour index rather than an RGB value. Each of the
// four colours below is this flag plus an index that toQColor's switch maps to a palette role.
constexpr uint32_t SysColorFlag = 0x80000000u;
constexpr uint32_t ColorBtnFace = 0x8000000Fu;
constexpr uint32_t ColorBtnShadow = 0x80000010u;
constexpr uint32_t ColorBtnHighlight = 0x80000014u;
constexpr uint32_t ColorWindowText = 0x80000008u;

// Room around panel contents, in pixels.
constexpr int TextPadding = 12;      // ideal width = text width + this
constexpr int TextIndent = 5;        // text start without an icon
constexpr int IconIndent = 2;        // icon start
constexpr int IconTextGap = 4;       // text start after an icon: icon size + this
constexpr int BarTextMargin = 6;     // bar height = "Xy" height + this

// Layout adds widths in long long, so many wide panels or large icons cannot overflow int there.
// Results saturate at the int limits instead of wrapping.
int ClampToInt(long long value)
{
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// A rectangle given by its left/top and exclusive right/bottom edges, the way
// the layout stores panels. Empty when the edges cross.
QRect EdgeRect(int left, int top, int right, int bottom)
{
    // Equal edges count as crossed, so (10, 0, 10, 20) gives a null QRect. PaintPanel then sees an
    // empty box and draws nothing for it.
    if (right <= left || bottom <= top)
        return QRect();
    return QRect(left, top, right - left, bottom - top);
}

// FindPanel converts these with toString and tries to read the text as a number before using it as
// a key.
bool IsTextVariant(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
        return true;
    default:
        return false;
    }
}

// Bool is here, so true converts to 1 and selects the first panel, while false converts to 0 and
// selects nothing.
bool IsNumberVariant(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

} // namespace

// m_font is set in the initializer list because MeasureBarHeight reads it. The fixed vertical
// policy keeps the bar at the height from sizeHint, which is m_barHeight.
enhStatusBar::enhStatusBar(QWidget *parent) : QWidget(parent), m_font(DefaultFont())
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    MeasureBarHeight();
}

enhStatusBar::~enhStatusBar() = default;

QColor enhStatusBar::toQColor(uint32_t oleColor)
{
    // Without the flag the value is 0x00BBGGRR. For example, 0x000080FF gives red 0xFF, green 0x80
    // and blue 0.
    if ((oleColor & SysColorFlag) == 0) {
        return QColor(static_cast<int>(oleColor & 0xFF), static_cast<int>((oleColor >> 8) & 0xFF),
                      static_cast<int>((oleColor >> 16) & 0xFF));
    }

    // The palette is read on each call, so system colours follow a palette change at the next
    // paint.
    const QPalette pal = QGuiApplication::palette();
    // With the flag masked off, an index with no case, such as 25 or anything above 30, falls
    // through to black.
    switch (oleColor & ~SysColorFlag) {
    case 0:  return pal.color(QPalette::Button);           // scroll bar
    case 1:  return pal.color(QPalette::Window);           // desktop
    case 2:  return pal.color(QPalette::Highlight);        // active caption
    case 3:  return pal.color(QPalette::Mid);              // inactive caption
    case 4:  return pal.color(QPalette::Window);           // menu
    case 5:  return pal.color(QPalette::Base);             // window
    case 6:  return pal.color(QPalette::Shadow);           // window frame
    case 7:  return pal.color(QPalette::WindowText);       // menu text
    case 8:  return pal.color(QPalette::Text);             // window text
    case 9:  return pal.color(QPalette::HighlightedText);  // caption text
    case 10: return pal.color(QPalette::Button);           // active border
    case 11: return pal.color(QPalette::Button);           // inactive border
    case 12: return pal.color(QPalette::Mid);              // application workspace
    case 13: return pal.color(QPalette::Highlight);        // highlight
    case 14: return pal.color(QPalette::HighlightedText);  // highlight text
    case 15: return pal.color(QPalette::Button);           // button face
    case 16: return pal.color(QPalette::Dark);             // button shadow
    case 17: return pal.color(QPalette::Disabled, QPalette::Text); // grey text
    case 18: return pal.color(QPalette::ButtonText);       // button text
    case 19: return pal.color(QPalette::Disabled, QPalette::WindowText); // inactive caption text
    case 20: return pal.color(QPalette::Light);            // button highlight
    case 21: return pal.color(QPalette::Shadow);           // 3D dark shadow
    case 22: return pal.color(QPalette::Midlight);         // 3D light
    case 23: return pal.color(QPalette::ToolTipText);      // info text
    case 24: return pal.color(QPalette::ToolTipBase);      // info background
    case 26: return pal.color(QPalette::Link);             // hot-tracked item
    case 27: return pal.color(QPalette::Highlight);        // active caption gradient
    case 28: return pal.color(QPalette::Mid);              // inactive caption gradient
    case 29: return pal.color(QPalette::Highlight);        // menu highlight
    case 30: return pal.color(QPalette::Window);           // menu bar
    default: return QColor(Qt::black);                     // no such system colour
    }
}

QFont enhStatusBar::DefaultFont()
{
    const QString tahoma = QStringLiteral("Tahoma");
    QFont font = QFontDatabase::hasFamily(tahoma) ? QFont(tahoma)
                                                  : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // The size is fixed at 8 pt whatever size the system font has, and bold and italic are cleared
    // so the bar starts from a plain face.
    font.setPointSize(8);
    font.setBold(false);
    font.setItalic(false);
    return font;
}

// ---- panel look-up -------------------------------------------------------

int enhStatusBar::FindPanel(const QVariant &vKey) const
{
    // An empty QVariant selects nothing. AddPanel checks for it first and treats it as "append"
    // instead.
    if (!vKey.isValid())
        return -1;

    bool isNumber = IsNumberVariant(vKey);
    double number = 0;
    QString text;
    if (isNumber) {
        number = vKey.toDouble();
    } else if (IsTextVariant(vKey)) {
        text = vKey.toString();
        bool ok = false;
        // The text is trimmed, so " 2 " selects panel 2. A key that reads as a number, such as
        // "7", can therefore never be found by key.
        const double parsed = text.trimmed().toDouble(&ok);
        if (ok) {
            isNumber = true;
            number = parsed;
        }
    } else {
        // Any other type, such as a list or a date, selects no panel.
        return -1;
    }

    if (isNumber) {
        // NaN and infinity are turned away here, which keeps the later cast to int defined.
        if (!std::isfinite(number))
            return -1;
        // This rounds to the nearest whole number, ties to even under the default rounding mode.
        // So 1.4 selects panel 1 and 2.5 selects panel 2.
        const double position = std::nearbyint(number);
        if (position < 1 || position > PanelCount())
            return -1;
        return static_cast<int>(position) - 1;
    }

    // The key is compared case-sensitively and without trimming. With duplicate keys, the lowest
    // position wins.
    for (int i = 0; i < PanelCount(); ++i) {
        if (m_panels.at(i).key == text)
            return i;
    }
    return -1;
}

int enhStatusBar::RequirePanel(const QVariant &vKey) const
{
    const int index = FindPanel(vKey);
    // The message shows the selector as text; for example, 18 gives "Invalid Panel Index: 18".
    if (index < 0)
        RaiseInvalidIndex(vKey.toString());
    return index;
}

void enhStatusBar::RaiseInvalidIndex(const QString &what)
{
    throw StatusBarError(StatusBarError::ErrInvalidPanelIndex, QStringLiteral("Invalid Panel Index: ") + what);
}

// ---- adding and removing -------------------------------------------------

int enhStatusBar::AddPanel(const QVariant &Index, const QString &Key, int ImageIndex, int MinWidth,
                           SBRPanelSize Size, const QString &Text, uint32_t ForeColor, uint32_t BackColor,
                           bool Bold, bool Italic, SBRPanelStyle Style)
{
    // The limit is checked before Index, so a full bar raises the too-many error even when Index
    // is also bad.
    if (PanelCount() >= MaxPanels)
        throw StatusBarError(StatusBarError::ErrTooManyPanels, QStringLiteral("Too many panels."));

    // Index must select an existing panel, and the new panel goes in before it. With three panels,
    // Index 2 makes the new panel position 2 and moves the old one to 3. Position PanelCount + 1
    // is not found, so only an empty Index appends.
    const int index = Index.isValid() ? RequirePanel(Index) : PanelCount();

    Panel panel;
    panel.key = Key;
    panel.text = Text;
    panel.style = Style;
    panel.imageIndex = ImageIndex;
    panel.minWidth = MinWidth;
    panel.foreColor = ForeColor;
    panel.backColor = BackColor;
    panel.bold = Bold;
    panel.italic = Italic;
    panel.autoSize = Size;
    m_panels.insert(index, panel);
    // Making this panel the spring resets every other panel to sbrNoAutoSize.
    if (Size == sbrSpring)
        MakeOnlySpring(index);

    // Measuring comes before layout because BaseWidth reads idealWidth for sbrContents panels.
    // setPanelIcon then looks up the icon and lays out again, since an icon widens the panel.
    const int position = index + 1;
    MeasurePanels(position);
    LayoutPanels();
    setPanelText(position, Text);
    setPanelIcon(position, ImageIndex);
    update();
    return position;
}

void enhStatusBar::RemovePanel(const QVariant &vKey)
{
    // Panels after the removed one move down one position. If the spring panel is removed, the
    // last panel takes the free room. With no panels left, LayoutPanels returns early.
    const int index = RequirePanel(vKey);
    m_panels.removeAt(index);
    LayoutPanels();
    update();
}

void enhStatusBar::MakeOnlySpring(int springIndex)
{
    // One spring panel at a time: the one set last. The rule resets every
    // other panel, whatever its rule was.
    for (int i = 0; i < PanelCount(); ++i) {
        // A panel that was a spring before becomes sbrNoAutoSize, not its earlier rule.
        if (i != springIndex)
            m_panels[i].autoSize = sbrNoAutoSize;
    }
}

// ---- panel properties ----------------------------------------------------

void enhStatusBar::GetPanelRect(const QVariant &vKey, int &iLeftPixels, int &iTopPixels, int &iRightPixels,
                                int &iBottomPixels) const
{
    // These edges come from the last layout, in surface pixels, with right and bottom exclusive.
    // Between two panels, the left panel's right edge stops one pixel short of the next panel's
    // left edge.
    const Panel &panel = m_panels.at(RequirePanel(vKey));
    iLeftPixels = panel.left;
    iTopPixels = panel.top;
    iRightPixels = panel.right;
    iBottomPixels = panel.bottom;
}

QString enhStatusBar::PanelText(const QVariant &vKey) const
{
    return m_panels.at(RequirePanel(vKey)).text;
}

void enhStatusBar::setPanelText(const QVariant &vKey, const QString &value)
{
    // The ideal width stays as measured; a sbrContents panel follows a new text
    // only when its auto size is set again.
    m_panels[RequirePanel(vKey)].text = value;
    update();
}

int enhStatusBar::PanelIdealWidth(const QVariant &vKey) const
{
    return m_panels.at(RequirePanel(vKey)).idealWidth;
}

void enhStatusBar::setPanelIdealWidth(const QVariant &vKey, int value)
{
    // The value affects the layout only while the panel is sbrContents. The next MeasurePanels for
    // this panel, from setPanelAutoSize for example, overwrites it.
    m_panels[RequirePanel(vKey)].idealWidth = value;
    LayoutPanels();
    // The new rectangles would otherwise show only with the next unrelated
    // repaint.
    update();
}

int enhStatusBar::PanelMinWidth(const QVariant &vKey) const
{
    return m_panels.at(RequirePanel(vKey)).minWidth;
}

bool enhStatusBar::PanelItalic(const QVariant &vKey) const
{
    return m_panels.at(RequirePanel(vKey)).italic;
}

void enhStatusBar::setPanelItalic(const QVariant &vKey, bool value)
{
    // The font changes, but the ideal width is not measured again; only a redraw follows.
    m_panels[RequirePanel(vKey)].italic = value;
    update();
}

bool enhStatusBar::PanelBold(const QVariant &vKey) const
{
    return m_panels.at(RequirePanel(vKey)).bold;
}

void enhStatusBar::setPanelBold(const QVariant &vKey, bool value)
{
    m_panels[RequirePanel(vKey)].bold = value;
    update();
}

uint32_t enhStatusBar::PanelBackColor(const QVariant &vKey) const
{
    return m_panels.at(RequirePanel(vKey)).backColor;
}

void enhStatusBar::setPanelBackColor(const QVariant &vKey, uint32_t value)
{
    m_panels[RequirePanel(vKey)].backColor = value;
    update();
}

uint32_t enhStatusBar::PanelForeColor(const QVariant &vKey) const
{
    return m_panels.at(RequirePanel(vKey)).foreColor;
}

void enhStatusBar::setPanelForeColor(const QVariant &vKey, uint32_t value)
{
    m_panels[RequirePanel(vKey)].foreColor = value;
    update();
}

SBRPanelStyle enhStatusBar::PanelStyle(const QVariant &vKey) const
{
    return m_panels.at(RequirePanel(vKey)).style;
}

void enhStatusBar::setPanelStyle(const QVariant &vKey, SBRPanelStyle value)
{
    // The style changes only the border drawn in PaintPanel, not the rectangles.
    m_panels[RequirePanel(vKey)].style = value;
    LayoutPanels();
    update();
}

QString enhStatusBar::PanelToolTip(const QVariant &vKey) const
{
    return m_panels.at(RequirePanel(vKey)).toolTip;
}

void enhStatusBar::setPanelToolTip(const QVariant &vKey, const QString &value)
{
    m_panels[RequirePanel(vKey)].toolTip = value;
}

int enhStatusBar::PanelAt(const QPoint &point) const
{
    const QRect surface = SurfaceRect();
    // The point is moved into surface coordinates, and the test treats right and bottom as
    // exclusive. So the gap pixel between two panels, such as x = 63 when one panel ends at 63 and
    // the next starts at 64, returns 0.
    const QPoint p = point - surface.topLeft();
    for (int i = 0; i < PanelCount(); ++i) {
        const Panel &panel = m_panels.at(i);
        if (p.x() >= panel.left && p.x() < panel.right && p.y() >= panel.top && p.y() < panel.bottom)
            return i + 1;
    }
    return 0;
}

int enhStatusBar::PanelIcon(const QVariant &vKey) const
{
    return m_panels.at(RequirePanel(vKey)).imageIndex;
}

void enhStatusBar::setPanelIcon(const QVariant &vKey, int imageIndex)
{
    Panel &panel = m_panels[RequirePanel(vKey)];
    // The icon is cleared first and imageIndex kept as given, so an index outside the list, or no
    // list at all, leaves the panel with no icon. The icon is looked up now, so the panel keeps it
    // until its icon is set again.
    panel.icon = QIcon();
    panel.imageIndex = imageIndex;
    if (imageIndex >= 0 && m_hasImageList && imageIndex < m_images.size())
        panel.icon = m_images.at(imageIndex);
    // A gained or lost icon changes BaseWidth by m_iconSize, so the rectangles are laid out again.
    LayoutPanels();
    update();
}

SBRPanelSize enhStatusBar::PanelAutoSize(const QVariant &vKey) const
{
    return m_panels.at(RequirePanel(vKey)).autoSize;
}

void enhStatusBar::setPanelAutoSize(const QVariant &vKey, SBRPanelSize value)
{
    const int index = RequirePanel(vKey);
    m_panels[index].autoSize = value;
    if (value == sbrSpring)
        MakeOnlySpring(index);
    // Measuring again lets a sbrContents panel follow text set since its last measurement.
    MeasurePanels(index + 1);
    LayoutPanels();
    update();
}

int enhStatusBar::PanelIndex(const QVariant &vKey) const
{
    return RequirePanel(vKey) + 1;
}

QString enhStatusBar::PanelKey(int lIndex) const
{
    // Positions are 1-based here, so 0 and PanelCount + 1 raise the index error.
    if (lIndex < 1 || lIndex > PanelCount())
        RaiseInvalidIndex(QString::number(lIndex));
    return m_panels.at(lIndex - 1).key;
}

void enhStatusBar::setPanelKey(int lIndex, const QString &value)
{
    if (lIndex < 1 || lIndex > PanelCount())
        RaiseInvalidIndex(QString::number(lIndex));
    m_panels[lIndex - 1].key = value;
}

// ---- bar properties ------------------------------------------------------

void enhStatusBar::setSimpleText(const QString &value)
{
    // An equal value returns early, so no signal is emitted for it.
    if (m_simpleText == value)
        return;
    m_simpleText = value;
    // The text shows only in simple mode, so otherwise no redraw is needed.
    if (m_simpleMode)
        update();
    emit SimpleTextChanged(m_simpleText);
}

void enhStatusBar::setSimpleMode(bool value)
{
    if (m_simpleMode == value)
        return;
    m_simpleMode = value;
    update();
    emit SimpleModeChanged(m_simpleMode);
}

void enhStatusBar::setSizeGrip(bool value)
{
    if (m_sizeGrip == value)
        return;
    m_sizeGrip = value;
    update();
    emit SizeGripChanged(m_sizeGrip);
}

void enhStatusBar::setStatusFont(const QFont &value)
{
    if (m_font == value)
        return;
    m_font = value;
    // The surface draws with this font, so the bar's height follows it.
    MeasureBarHeight();
    updateGeometry();
    update();
    emit FontChanged(m_font);
}

void enhStatusBar::setImageList(const QVariant &imageList)
{
    // The list is dropped before the type is checked, so unknown input that raises, and a list
    // found unusable below, both leave the bar without a list.
    m_hasImageList = false;
    m_images.clear();

    QList<QIcon> icons;
    int iconSize = 0;
    if (imageList.metaType() == QMetaType::fromType<ImageList>()) {
        const ImageList list = imageList.value<ImageList>();
        icons = list.Icons();
        iconSize = list.IconSize();
    } else if (imageList.metaType() == QMetaType::fromType<QList<QIcon>>()) {
        icons = imageList.value<QList<QIcon>>();
        if (!icons.isEmpty()) {
            const QList<QSize> sizes = icons.first().availableSizes();
            // The first icon's first available width sets the size for all icons. An icon that
            // reports no sizes gives 16.
            iconSize = sizes.isEmpty() ? 16 : sizes.first().width();
        }
    } else {
        throw StatusBarError(StatusBarError::ErrImageList,
                             QStringLiteral("ImageList property expects ImageList object."));
    }

    // A list whose first image cannot be drawn is no usable list: the bar
    // keeps none rather than failing.
    if (icons.isEmpty() || iconSize <= 0 || icons.first().pixmap(iconSize).isNull())
        return;
    // Every icon is drawn at this one square size, whatever its own sizes are.
    m_images = icons;
    m_iconSize = iconSize;
    m_hasImageList = true;
}

// ---- measuring and layout ------------------------------------------------

QRect enhStatusBar::SurfaceRect() const
{
    // Integer division: 10 / 15 is 0, so the inset is zero.
    const int inset = SurfaceInsetTwips / TwipsPerPixel;
    // The max keeps the size from going negative.
    return QRect(0, 0, std::max(0, width() - inset), std::max(0, height() - inset));
}

QFont enhStatusBar::PanelFont(const Panel &panel) const
{
    // The bar font with only this panel's bold and italic flags applied.
    QFont font = m_font;
    font.setBold(panel.bold);
    font.setItalic(panel.italic);
    return font;
}

void enhStatusBar::MeasureBarHeight()
{
    // The height one line of "Xy" takes: ascent plus descent, whatever the
    // glyphs' own ink reaches.
    m_barHeight = QFontMetrics(m_font, this).height() + BarTextMargin;
}

void enhStatusBar::MeasurePanels(int position)
{
    if (position < 1 || position > PanelCount())
        RaiseInvalidIndex(QString::number(position));
    Panel &panel = m_panels[position - 1];
    // Measured in the font the panel's text is drawn in.
    const QFontMetrics metrics(PanelFont(panel), this);
    // For example, text 40 pixels wide gives 40 + 12 = 52, which is raised to a minWidth of 64.
    panel.idealWidth = std::max(metrics.horizontalAdvance(panel.text) + TextPadding, panel.minWidth);
}

int enhStatusBar::BaseWidth(const Panel &panel) const
{
    // A spring panel starts from minWidth and grows only in LayoutPanels. Adding the icon size,
    // for example 64 + 16, gives 80.
    const int width = panel.autoSize == sbrContents ? panel.idealWidth : panel.minWidth;
    return panel.icon.isNull() ? width : ClampToInt(static_cast<long long>(width) + m_iconSize);
}

void enhStatusBar::LayoutPanels()
{
    const int n = PanelCount();
    // With no panels, the rectangles from the last layout are not touched.
    if (n == 0)
        return;

    const QRect client = SurfaceRect();
    const long long l = client.left();
    const long long t = client.top();
    const long long r = l + client.width();
    const long long b = t + client.height();

    // Right edges, exclusive; the last panel gets room for the size grip when
    // it is not the only one.
    std::vector<long long> edge(n);
    // Each right edge builds on the one before it, so recomputing from any index shifts every
    // later panel.
    auto computeEdges = [&](int from) {
        for (int i = from; i < n; ++i) {
            edge[i] = (i == 0 ? l : edge[i - 1]) + BaseWidth(m_panels.at(i));
            if (i == n - 1 && i > 0)
                edge[i] += (b - t) / 2;
        }
    };
    computeEdges(0);

    // When no panel is a spring, the last panel takes the free room.
    int spring = n - 1;
    for (int i = 0; i < n; ++i) {
        if (m_panels.at(i).autoSize == sbrSpring) {
            spring = i;
            break;
        }
    }
    // Free room is shared out only when the panels fit. A surface narrower than the panels leaves
    // them at their base widths, running past the right edge. For example, with width 300 and two
    // 64-pixel panels, edges are 64 and 138, and the last panel grows by 162 to 300.
    if (r >= edge[n - 1]) {
        edge[spring] += r - edge[n - 1];
        // The panels after the spring move right by the added room, and the last one ends at r.
        computeEdges(spring + 1);
    }

    for (int i = 0; i < n; ++i) {
        Panel &panel = m_panels[i];
        // Measured from 0, not from l, which is 0 anyway since SurfaceRect starts at the origin.
        const long long previous = i == 0 ? 0 : edge[i - 1];
        panel.width = ClampToInt(edge[i] - previous);
        panel.left = ClampToInt(i == 0 ? l : edge[i - 1]);
        panel.right = ClampToInt(i == n - 1 ? edge[i] : edge[i] - 1); // one pixel between panels
        panel.top = ClampToInt(t);
        panel.bottom = ClampToInt(b);
    }
}

// ---- painting ------------------------------------------------------------

void enhStatusBar::PaintBar(QPainter &painter) const
{
    const QRect client = SurfaceRect();
    const int r = client.left() + client.width();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(client, toQColor(ColorBtnFace));

    // Simple mode shows only SimpleText; the panel rectangles are kept but not drawn.
    if (m_simpleMode) {
        painter.setFont(m_font);
        painter.setPen(toQColor(ColorWindowText));
        painter.drawText(client, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_simpleText);
    } else {
        for (const Panel &panel : m_panels) {
            // Panels past the right edge: the first one that crosses it is cut
            // one pixel short of the edge, the ones after it are not drawn.
            const bool crosses = panel.right > r;
            // r is exclusive, so a panel whose right edge passes it is cut at r - 1 and no later
            // panel is drawn.
            const int right = crosses ? r - 1 : panel.right;
            PaintPanel(painter, panel, EdgeRect(panel.left, panel.top, right, panel.bottom));
            if (crosses)
                break;
        }
    }

    if (m_sizeGrip)
        PaintSizeGrip(painter, client);
    painter.restore();
}

void enhStatusBar::PaintPanel(QPainter &painter, const Panel &panel, const QRect &box) const
{
    // Empty boxes come from EdgeRect when a cut panel's edges cross.
    if (box.isEmpty())
        return;

    painter.save();
    painter.setClipRect(box);

    // Style values are flags, so sbrStandard, which has neither bit, gets the sunken border.
    if ((panel.style & sbrNoBorders) == 0) {
        QStyleOptionFrame frame;
        frame.initFrom(this);
        frame.rect = box;
        frame.frameShape = QFrame::Panel;
        frame.lineWidth = 1;
        frame.midLineWidth = 0;
        frame.state &= ~(QStyle::State_Sunken | QStyle::State_Raised);
        // Both states are cleared first so exactly one of them reaches the style's frame drawing.
        frame.state |= (panel.style & sbrRaisedBorder) ? QStyle::State_Raised : QStyle::State_Sunken;
        style()->drawControl(QStyle::CE_ShapedFrame, &frame, &painter, this);
    }

    int textLeft = box.left() + TextIndent;
    if (!panel.icon.isNull()) {
        // The icon is centred in the box less one pixel of border on each side. A 20-pixel box
        // with a 16-pixel icon gives y = top + 1 + (20 - 16 - 2) / 2 = top + 2.
        const int y = box.top() + 1 + (box.height() - m_iconSize - 2) / 2;
        panel.icon.paint(&painter, QRect(box.left() + IconIndent, y, m_iconSize, m_iconSize));
        textLeft = box.left() + m_iconSize + IconTextGap;
    }

    // The text runs from its start to the box's right edge. A start past that edge gives an empty
    // box, and no text is drawn.
    const QRect textBox = EdgeRect(textLeft, box.top(), box.left() + box.width(), box.top() + box.height());
    if (!panel.text.isEmpty() && !textBox.isEmpty()) {
        // This narrows the clip to the text box so the text cannot draw over the icon.
        painter.setClipRect(textBox);
        painter.setFont(PanelFont(panel));
        painter.setPen(toQColor(panel.foreColor));
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, panel.text);
    }
    painter.restore();
}

void enhStatusBar::PaintSizeGrip(QPainter &painter, const QRect &client) const
{
    if (client.isEmpty())
        return;

    // The grip is a square in the bottom right corner, 2 pixels in from the
    // right and 1 up, as large as the bar font at 4/3 of its size. Each ridge
    // is a highlight diagonal with two shadow diagonals below it.
    const int gripSize = std::max(4, QFontInfo(m_font).pixelSize() * 4 / 3);
    // On a 300 by 20 surface, the corner is (297, 18).
    const int cornerX = client.left() + client.width() - 1 - 2;
    const int cornerY = client.top() + client.height() - 1 - 1;

    painter.save();
    painter.setClipRect(client);
    const QColor highlight = toQColor(ColorBtnHighlight);
    const QColor shadow = toQColor(ColorBtnShadow);
    // Each diagonal is a line of the given length from the corner, running up and to the left at
    // 45 degrees.
    auto diagonal = [&](int distance, const QColor &colour) {
        painter.setPen(colour);
        painter.drawLine(cornerX - distance, cornerY, cornerX, cornerY - distance);
    };
    // At least one ridge is drawn because gripSize is at least 4. A font pixel size of 11 gives
    // 14, so there are three ridges with diagonals at 3, 2, 1, then 7, 6, 5, then 11, 10, 9.
    for (int ridge = 0; ridge + 4 <= gripSize; ridge += 4) {
        diagonal(ridge + 3, highlight);
        diagonal(ridge + 2, shadow);
        diagonal(ridge + 1, shadow);
    }
    painter.restore();
}

// ---- widget plumbing -----------------------------------------------------

QSize enhStatusBar::sizeHint() const
{
    long long width = 0;
    for (const Panel &panel : m_panels)
        width += BaseWidth(panel);
    // Like the grip room in LayoutPanels, half the height is added when there is more than one
    // panel, here using the bar height.
    if (PanelCount() > 1)
        width += m_barHeight / 2;
    // The width is at least 100 pixels, and the sum is clamped back into int.
    return QSize(ClampToInt(std::max<long long>(width, 100)), m_barHeight);
}

QSize enhStatusBar::minimumSizeHint() const
{
    // The smallest size is a square of the bar's height.
    return QSize(m_barHeight, m_barHeight);
}

bool enhStatusBar::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        // In simple mode no panel is shown, so no panel tip applies.
        const int position = m_simpleMode ? 0 : PanelAt(help->pos());
        const QString tip = position > 0 ? m_panels.at(position - 1).toolTip : QString();
        if (tip.isEmpty()) {
            QToolTip::hideText();
            // With no tip, any shown tip is hidden. The event still returns true, so QWidget's own
            // tool tip handling does not run.
            event->ignore();
        } else {
            const Panel &panel = m_panels.at(position - 1);
            // The tip stays up while the pointer is inside this panel's rectangle, in widget
            // coordinates, and hides once it leaves.
            const QRect area(SurfaceRect().topLeft() + QPoint(panel.left, panel.top),
                             QSize(panel.right - panel.left, panel.bottom - panel.top));
            QToolTip::showText(help->globalPos(), tip, this, area);
        }
        return true;
    }
    return QWidget::event(event);
}

void enhStatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // All drawing goes through PaintBar, which works with any QPainter.
    PaintBar(painter);
}

void enhStatusBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The base class runs first; then the panels are laid out again because the surface size, and
    // with it the free room and the grip room, changed.
    LayoutPanels();
}
