// SPDX-License-Identifier: GPL-3.0-or-later
#include "RouteTab.h"

#include "RecordEncoder.h"

#include "ControlLook.h"
#include "InputRules.h"
#include "RecordChooser.h"
#include "RecordDisplay.h"
#include "RecordTabs.h"
#include "SaveGate.h"
#include "RouteArt.h"
#include "RouteComponents.h"
#include "frmEditRoute.h"
#include "Host.h"
#include "ui_RouteTab.h"

#include <QLabel>
#include <QToolButton>

using namespace RecordMap;

namespace {
constexpr RecordKind Kind = RecordKind::Route;
} // namespace

RouteTab::RouteTab(EditorContext &ctx, QWidget *page)
    : QObject(page)
    , m_ctx(ctx)
    , m_page(page)
    , m_ui(new Ui::RouteTab)
{
    // The page's widgets exist only after this call, so every lookup below must follow it.
    m_ui->setupUi(page);
    // The gate holds a reference to savesBlocked, so each Refresh sees the current block.
    m_save = std::make_unique<SaveGate>(m_ui->cmdModifyRoute, m_ctx.editors.savesBlocked);
    RecordTabs::RaiseNoDataFrame(page, Kind);
    InputRules::UpperCase(m_ui->tbRouteName);

    // Every button starts as an empty, untyped slot until a record is decoded.
    for (int i = 0; i < RouteComponents::ButtonCount; ++i) {
        QToolButton *b = page->findChild<QToolButton *>(QStringLiteral("cmdRtEngine_%1").arg(i));
        m_buttons[size_t(i)] = b;
        b->setIcon(RouteArt::Icon(RouteComponents::EmptyPicture));
        ControlLook::SetTag(b, QString::number(RouteComponents::NoType));
        // The slot index is captured by value, so each button's click names its own slot.
        connect(b, &QToolButton::clicked, this, [this, i] { cmdRtEngine_Click(i); });
    }
    for (int t = 0; t < 4; ++t) {
        // A missing legend label is skipped. Each label shows the picture for type t at 34 by 24.
        if (auto *picture = page->findChild<QLabel *>(QStringLiteral("lblRouteLegendPicture_%1").arg(t)))
            picture->setPixmap(RouteArt::Icon(RouteComponents::PictureOf(t))
                                   .pixmap(QSize(34, 24), picture->devicePixelRatioF()));
    }

    m_chooser = new RecordChooser({m_ui->tbRouteNum, m_ui->scrollRouteNum, m_ui->chkRouteScanValidOnly},
                                  m_ctx.state.currentRoute, m_ctx.editors.loadingRecord, this);
    m_chooser->checkForCancel = [this] { return CheckForRouteCancel(); };
    m_chooser->decode = [this] { Load_Route_Record(); };
    m_chooser->isActive = [this](int n) {
        return CheckIfRouteActive(m_ctx.state.image, RecordAddress(Kind, n));
    };
    // The chooser raises this flag while it decodes, which makes the change detection wait.
    m_chooser->setGuard = [this](bool on) { m_ctx.editors.loadingRecord = on; };
    connect(m_ui->cmdModifyRoute, &QPushButton::clicked, this, [this] { cmdModifyRoute_Click(); });

    // Only the name box is watched here; button changes arrive through SetRow.
    connect(m_ui->tbRouteName, &QLineEdit::textChanged, this, [this] { CheckForRouteChanges(); });
}

RouteTab::~RouteTab()
{
    // The widgets belong to the page; only the generated form object is freed here.
    delete m_ui;
}

void RouteTab::InitRouteData()
{
    RecordTabs::InitSimpleKind(m_ctx, m_page, Kind, *m_chooser, m_ui->tbRouteNum);
}

void RouteTab::ReadAllRouteDataFromBaseResult(bool success)
{
    // A failed read leaves the shown record as it was.
    if (success)
        Load_Route_Record();
}

void RouteTab::Load_Route_Record()
{
    EditorState &ed = m_ctx.editors;
    const int n = m_ctx.state.currentRoute;
    const int a = RecordAddress(Kind, n);
    // A negative address means the current number has no record, and nothing on the tab changes.
    if (a < 0)
        return;
    // The editor works on the row of the route it was opened for.
    if (m_editor)
        m_editor->close();
    // setText below fires textChanged. With the flag set, CheckForRouteChanges returns at once, so
    // the half-filled tab is not compared; the comparison runs once at the end.
    ed.loadingRecord = true;
    // This counts decodes of routes; Save keeps the count at the moment of its click.
    ++ed.decodes[size_t(Kind)];
    m_ui->frmRouteData->setTitle(RecordDisplay::FrameCaption(Kind, n));
    m_ui->tbRouteName->setText(ReadString(m_ctx.state.image, a + RouteOffset::NameLength));
    // The baseline is the box's text, not the raw string read, so both sides of the comparison
    // pass through the same box.
    ed.route.name = m_ui->tbRouteName->text();

    const auto row = RouteComponents::Arrange(RecordDecoder::DecodeRoute(m_ctx.state.image, n));
    for (int i = 0; i < RouteComponents::ButtonCount; ++i)
        ShowButton(i, row[size_t(i)]);

    ed.loadingRecord = false;
    CheckForRouteChanges();
}

namespace {
// The picture index a button shows, kept with it: the row the editor works
// on is read back from the buttons.
const char PictureProperty[] = "routePicture";
} // namespace

void RouteTab::ShowButton(int index, const RouteComponents::ComponentButton &c)
{
    QToolButton *b = m_buttons[size_t(index)];
    b->setIcon(RouteArt::Icon(c.picture));
    // Row reads the picture back from this property, because the icon alone does not tell which
    // picture it is.
    b->setProperty(PictureProperty, c.picture);
    ControlLook::Paint(b, c.inUse ? ControlLook::LightYellow() : QColor());
    b->setText(c.caption);
    ControlLook::SetTag(b, QString::number(c.tag));
    b->setVisible(c.visible);
    b->setEnabled(c.enabled);
    b->setToolTip(c.picture == RouteComponents::AddPicture ? QStringLiteral(" Add a component ")
                  : c.tag != RouteComponents::NoType
                      ? QStringLiteral(" %1 %2 ").arg(RecordCodes::RouteComponentText(uint8_t(c.tag)), c.caption)
                      : QString());
}

RouteEditing::Buttons RouteTab::Row() const
{
    RouteEditing::Buttons row{};
    for (int i = 0; i < RouteComponents::ButtonCount; ++i) {
        const QToolButton *b = m_buttons[size_t(i)];
        RouteComponents::ComponentButton &c = row[size_t(i)];
        const QVariant picture = b->property(PictureProperty);
        // A button never shown through ShowButton has no property and reads as the empty picture.
        c.picture = picture.isValid() ? picture.toInt() : RouteComponents::EmptyPicture;
        c.caption = b->text();
        c.tag = ControlLook::TagValue(b);
        // isVisibleTo is used rather than isVisible, so the row reads right while another tab is
        // current.
        c.visible = b->isVisibleTo(m_page);
        c.enabled = b->isEnabled();
        c.inUse = c.visible;
    }
    return row;
}

void RouteTab::SetRow(const RouteEditing::Buttons &row)
{
    for (int i = 0; i < RouteComponents::ButtonCount; ++i)
        ShowButton(i, row[size_t(i)]);
    CheckForRouteChanges();
}

void RouteTab::cmdRtEngine_Click(int index)
{
    // One editor at a time: a second click brings the open one forward.
    if (m_editor) {
        m_editor->raise();
        m_editor->activateWindow();
        return;
    }
    RouteRow access;
    // The editor reads and writes the row only through these callbacks, and every change passes
    // through SetRow and the change detection.
    access.get = [this] { return Row(); };
    access.set = [this](const RouteEditing::Buttons &row) { SetRow(row); };
    access.picture = [](int picture) { return RouteArt::Icon(picture); };
    access.refuse = [this](const QString &text) {
        m_ctx.host.messageBox(text, QStringLiteral("Edit Route"), MsgIcon::Exclamation);
    };
    access.blocked = [this] { return RecordTabs::SavesBlocked(m_ctx); };
    // The window is parented to the main window and is non-modal. m_editor is a QPointer, so it
    // reads null once the window object is destroyed.
    m_editor = new frmEditRoute(std::move(access), m_ctx.state.currentRoute, index, m_page->window());
    m_editor->setWindowModality(Qt::NonModal);
    m_editor->show();
}

frmEditRoute *RouteTab::EditorWindow() const
{
    return m_editor;
}

void RouteTab::CheckForRouteChanges()
{
    const EditorState &ed = m_ctx.editors;
    if (ed.loadingRecord)
        return;
    bool changed = RecordTabs::CompareField(m_ui->tbRouteName, m_ui->tbRouteName->text(), ed.route.name);
    std::array<int, RouteComponents::ButtonCount> tags{};
    std::array<QString, RouteComponents::ButtonCount> captions;
    for (int i = 0; i < RouteComponents::ButtonCount; ++i) {
        tags[size_t(i)] = ControlLook::TagValue(m_buttons[size_t(i)]);
        captions[size_t(i)] = m_buttons[size_t(i)]->text();
    }
    // Buttons are compared with the record decoded from the image now, so after a save encodes
    // into the image the new content is the baseline.
    const auto differs = RouteComponents::Differences(
        RecordDecoder::DecodeRoute(m_ctx.state.image, m_ctx.state.currentRoute), tags, captions);
    for (int i = 0; i < RouteComponents::ButtonCount; ++i) {
        // Every button is repainted here, red when it differs and yellow otherwise, which replaces
        // the colour ShowButton gave unused slots.
        ControlLook::Paint(m_buttons[size_t(i)], differs[size_t(i)] ? ControlLook::LightRed() : ControlLook::LightYellow());
        changed |= differs[size_t(i)];
    }
    m_save->SetChanged(changed);
}

bool RouteTab::HasUnsavedChanges() const
{
    return m_save->Changed();
}

bool RouteTab::CheckForRouteCancel()
{
    // True means the user keeps the changes, and the chooser then stays on this route.
    return HasUnsavedChanges() && RecordTabs::KeepChanges(m_ctx, Kind, m_ctx.state.currentRoute);
}

// ---------------------------------------------------------------- saving

void RouteTab::UpdateDataFromRouteWindow()
{
    RecordEncoder::RouteValues v;
    v.name = m_ui->tbRouteName->text();
    // The components are taken from the buttons as shown, so the encoder writes exactly the row on
    // screen.
    v.components = RouteEditing::ComponentsOf(Row());
    RecordEncoder::EncodeRoute(m_ctx.state.image, m_ctx.state.currentRoute, v);
}

void RouteTab::cmdModifyRoute_Click()
{
    // Save refuses and does nothing while saves are blocked or an action runs.
    RecordTabs::Save(m_ctx, Kind, m_ctx.state.currentRoute, [this] { UpdateDataFromRouteWindow(); });
}

void RouteTab::RefreshSaves()
{
    m_save->Refresh();
    if (m_editor)
        m_editor->SetSaveAvailable(!m_ctx.editors.savesBlocked);
}

void RouteTab::AfterFailedWrite(bool decoded)
{
    // With no typed changes, the record is decoded again from the restored image. Otherwise the
    // typed values stay and are recoloured against it.
    if (decoded && !HasUnsavedChanges())
        Load_Route_Record();
    else
        CheckForRouteChanges();
}
