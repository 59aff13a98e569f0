// SPDX-License-Identifier: GPL-3.0-or-later
#include "BaseTab.h"

#include "RecordEncoder.h"

#include "ControlLook.h"
#include "InputRules.h"
#include "RecordDecoder.h"
#include "RecordTabs.h"
#include "SaveGate.h"
#include "ui_BaseTab.h"

using namespace RecordMap;

namespace {
// Every lookup in this tab uses this kind, and the base has only record 0.
constexpr RecordKind Kind = RecordKind::Base;
} // namespace

BaseTab::BaseTab(EditorContext &ctx, QWidget *page)
    : QObject(page)
    , m_ctx(ctx)
    , m_page(page)
    , m_ui(new Ui::BaseTab)
{
    m_ui->setupUi(page);
    // The save button is enabled and disabled through the gate, which also honours the editors'
    // savesBlocked flag.
    m_save = std::make_unique<SaveGate>(m_ui->cmdModifyBase, m_ctx.editors.savesBlocked);
    RecordTabs::RaiseNoDataFrame(page, Kind);
    // Index -1 leaves the throw-rate list blank until a record is loaded.
    m_ui->tbRouteThrowRate->setCurrentIndex(-1);
    InputRules::UpperCase(m_ui->tbBaseName);
    connect(m_ui->tbBaseName, &QLineEdit::textChanged, this, [this] { CheckForBaseChanges(); });
    connect(m_ui->tbRouteThrowRate, &QComboBox::activated, this, [this] { CheckForBaseChanges(); });
    connect(m_ui->cmdModifyBase, &QPushButton::clicked, this, [this] { cmdModifyBase_Click(); });
}

BaseTab::~BaseTab()
{
    delete m_ui;
}

void BaseTab::InitBaseData()
{
    // With no base record loaded, the tab shows the no-data frame and decodes nothing.
    if (!m_ctx.state.isLoaded(Kind)) {
        RecordTabs::ShowNoData(m_page, Kind, true);
        return;
    }
    RecordTabs::HideNoDataFrame(m_page, Kind);
    Load_Base_Record();
}

void BaseTab::ReadAllBaseDataFromBaseResult(bool success)
{
    if (success)
        Load_Base_Record();
}

void BaseTab::Load_Base_Record()
{
    EditorState &ed = m_ctx.editors;
    const ImageBytes &image = m_ctx.state.image;
    const int a = RecordAddress(Kind, 0);
    ed.loadingRecord = true;
    // loadingRecord is set while the fields are filled, so their change signals do not compare
    // against half-loaded values. One check runs at the end instead.
    ++ed.decodes[size_t(Kind)];
    const int code = image[size_t(a + BaseOffset::ThrowRate)];
    // Code c is list position c - 1; 0 and codes past the list select nothing.
    m_ui->tbRouteThrowRate->setCurrentIndex(code > m_ui->tbRouteThrowRate->count() ? -1 : code - 1);
    // The positions and name kept in ed.base are the baseline that CheckForBaseChanges compares
    // against.
    ed.base.throwRatePosition = m_ui->tbRouteThrowRate->currentIndex();
    m_ui->tbBaseName->setText(ReadString(image, a + BaseOffset::NameLength));
    ed.base.name = m_ui->tbBaseName->text();
    m_ui->lblBaseRevision->setText(RecordDecoder::RevisionText(image[size_t(a + BaseOffset::RevisionMajor)],
                                                               image[size_t(a + BaseOffset::RevisionMinor)]));
    ed.loadingRecord = false;
    CheckForBaseChanges();
}

void BaseTab::CheckForBaseChanges()
{
    const EditorState &ed = m_ctx.editors;
    if (ed.loadingRecord)
        return;
    bool changed = RecordTabs::CompareField(m_ui->tbBaseName, m_ui->tbBaseName->text(), ed.base.name);
    // The throw-rate list is painted here by hand, while CompareField handles the name.
    const bool rateDiffers = m_ui->tbRouteThrowRate->currentIndex() != ed.base.throwRatePosition;
    ControlLook::Paint(m_ui->tbRouteThrowRate, rateDiffers ? ControlLook::Changed() : ControlLook::WindowColour());
    changed |= rateDiffers;
    m_save->SetChanged(changed);
}

bool BaseTab::HasUnsavedChanges() const
{
    return m_save->Changed();
}

// ---------------------------------------------------------------- saving

void BaseTab::UpdateDataFromBaseWindow()
{
    // The list position counted from 1; nothing selected stores 0.
    RecordEncoder::EncodeBase(m_ctx.state.image, {m_ui->tbBaseName->text(), m_ui->tbRouteThrowRate->currentIndex() + 1});
}

void BaseTab::cmdModifyBase_Click()
{
    // Save receives the encode step as a callback, so the image is encoded only when Save runs it.
    RecordTabs::Save(m_ctx, Kind, 0, [this] { UpdateDataFromBaseWindow(); });
}

void BaseTab::AfterFailedWrite(bool decoded)
{
    // Reload only if the tab decoded a record during the write and holds no edits. Otherwise the
    // user's edits stay, and only the change marks are recomputed.
    if (decoded && !HasUnsavedChanges())
        Load_Base_Record();
    else
        CheckForBaseChanges();
}
