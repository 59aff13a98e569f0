#include "RouteTab.h"

#include "ControlLook.h"
#include "InputRules.h"
#include "RecordChooser.h"
#include "RecordDisplay.h"
#include "RecordTabs.h"
#include "RouteArt.h"
#include "RouteComponents.h"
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
    m_ui->setupUi(page);
    RecordTabs::RaiseNoDataFrame(page, Kind);
    InputRules::UpperCase(m_ui->tbRouteName);

    for (int i = 0; i < RouteComponents::ButtonCount; ++i) {
        QToolButton *b = page->findChild<QToolButton *>(QStringLiteral("cmdRtEngine_%1").arg(i));
        m_buttons[size_t(i)] = b;
        b->setIcon(RouteArt::Icon(RouteComponents::EmptyPicture));
        ControlLook::SetTag(b, QString::number(RouteComponents::NoType));
        connect(b, &QToolButton::clicked, this, [this, i] { cmdRtEngine_Click(i); });
    }
    for (int t = 0; t < 4; ++t) {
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
    m_chooser->setGuard = [this](bool on) { m_ctx.editors.loadingRecord = on; };

    connect(m_ui->tbRouteName, &QLineEdit::textChanged, this, [this] { CheckForRouteChanges(); });
}

RouteTab::~RouteTab()
{
    delete m_ui;
}

void RouteTab::InitRouteData()
{
    RecordTabs::InitSimpleKind(m_ctx, m_page, Kind, *m_chooser, m_ui->tbRouteNum, [this] { Load_Route_Record(); });
}

void RouteTab::ReadAllRouteDataFromBaseResult(bool success)
{
    if (success)
        Load_Route_Record();
}

void RouteTab::Load_Route_Record()
{
    EditorState &ed = m_ctx.editors;
    const int n = m_ctx.state.currentRoute;
    const int a = RecordAddress(Kind, n);
    if (a < 0)
        return;
    ed.loadingRecord = true;
    m_ui->frmRouteData->setTitle(RecordDisplay::FrameCaption(Kind, n));
    m_ui->tbRouteName->setText(ReadString(m_ctx.state.image, a + RouteOffset::NameLength));
    ed.route.name = m_ui->tbRouteName->text();

    const auto row = RouteComponents::Arrange(RecordDecoder::DecodeRoute(m_ctx.state.image, n));
    for (int i = 0; i < RouteComponents::ButtonCount; ++i) {
        const RouteComponents::ComponentButton &c = row[size_t(i)];
        QToolButton *b = m_buttons[size_t(i)];
        b->setIcon(RouteArt::Icon(c.picture));
        ControlLook::Paint(b, c.inUse ? ControlLook::LightYellow() : QColor());
        b->setText(c.caption);
        ControlLook::SetTag(b, QString::number(c.tag));
        b->setVisible(c.visible);
        b->setEnabled(c.enabled);
        b->setToolTip(c.picture == RouteComponents::AddPicture ? QStringLiteral(" Add a component ")
                      : c.visible ? QStringLiteral(" %1 %2 ").arg(RecordCodes::RouteComponentText(uint8_t(c.tag)), c.caption)
                                  : QString());
    }

    ed.loadingRecord = false;
    CheckForRouteChanges();
}

void RouteTab::cmdRtEngine_Click(int index)
{
    if (m_ctx.EditRouteComponent)
        m_ctx.EditRouteComponent(index);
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
    const auto differs = RouteComponents::Differences(
        RecordDecoder::DecodeRoute(m_ctx.state.image, m_ctx.state.currentRoute), tags, captions);
    for (int i = 0; i < RouteComponents::ButtonCount; ++i) {
        ControlLook::Paint(m_buttons[size_t(i)], differs[size_t(i)] ? ControlLook::LightRed() : ControlLook::LightYellow());
        changed |= differs[size_t(i)];
    }
    m_ui->cmdModifyRoute->setEnabled(changed);
}

bool RouteTab::HasUnsavedChanges() const
{
    return m_ui->cmdModifyRoute->isEnabled();
}

bool RouteTab::CheckForRouteCancel()
{
    return HasUnsavedChanges() && RecordTabs::KeepChanges(m_ctx, Kind, m_ctx.state.currentRoute);
}
