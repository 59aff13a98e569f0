// SPDX-License-Identifier: GPL-3.0-or-later
#include "SwitchTab.h"

#include "RecordEncoder.h"

#include "InputRules.h"
#include "RecordChooser.h"
#include "RecordDisplay.h"
#include "RecordTabs.h"
#include "SaveGate.h"
#include "ui_SwitchTab.h"

using namespace RecordMap;

namespace {
// One kind drives the record address, the frame caption, the tab's initialisation and the save
// path.
constexpr RecordKind Kind = RecordKind::Switch;
} // namespace

SwitchTab::SwitchTab(EditorContext &ctx, QWidget *page)
    : QObject(page)
    , m_ctx(ctx)
    , m_page(page)
    , m_ui(new Ui::SwitchTab)
{
    m_ui->setupUi(page);
    // The gate is built before the textChanged connection below, since CheckForSwitchChanges
    // writes through m_save.
    m_save = std::make_unique<SaveGate>(m_ui->cmdModifySwitch, m_ctx.editors.savesBlocked);
    RecordTabs::RaiseNoDataFrame(page, Kind);
    InputRules::UpperCase(m_ui->tbSwitchName);

    m_chooser = new RecordChooser({m_ui->tbSwitchNum, m_ui->scrollSwitchNum, nullptr}, m_ctx.state.currentSwitch,
                                  m_ctx.editors.loadingRecord, this);
    // The chooser asks this before moving on; it is true only when there are unsaved edits and the
    // user chooses to keep them.
    m_chooser->checkForCancel = [this] { return CheckForSwitchCancel(); };
    m_chooser->decode = [this] { Load_Switch_Record(); };
    m_chooser->setGuard = [this](bool on) { m_ctx.editors.loadingRecord = on; };
    connect(m_ui->cmdModifySwitch, &QPushButton::clicked, this, [this] { cmdModifySwitch_Click(); });

    connect(m_ui->tbSwitchName, &QLineEdit::textChanged, this, [this] { CheckForSwitchChanges(); });
}

SwitchTab::~SwitchTab()
{
    delete m_ui;
}

void SwitchTab::InitSwitchData()
{
    RecordTabs::InitSimpleKind(m_ctx, m_page, Kind, *m_chooser, m_ui->tbSwitchNum);
}

void SwitchTab::ReadAllSwitchDataFromBaseResult(bool success)
{
    if (success)
        Load_Switch_Record();
}

void SwitchTab::Load_Switch_Record()
{
    EditorState &ed = m_ctx.editors;
    const int n = m_ctx.state.currentSwitch;
    const int a = RecordAddress(Kind, n);
    // A negative address means record n does not exist, and the shown fields are left untouched.
    if (a < 0)
        return;
    // Setting the guard makes the textChanged from setText return early instead of comparing
    // against the previous record's name.
    ed.loadingRecord = true;
    ++ed.decodes[size_t(Kind)];
    m_ui->frmSwitchData->setTitle(RecordDisplay::FrameCaption(Kind, n));
    m_ui->tbSwitchName->setText(ReadString(m_ctx.state.image, a + SwitchOffset::NameLength));
    // The baseline is read back from the box, so the later compare matches exactly what the box
    // holds.
    ed.sw.name = m_ui->tbSwitchName->text();
    ed.sw.secondString = ReadString(m_ctx.state.image, a + SwitchOffset::SecondString);
    ed.loadingRecord = false;
    // The guard is already cleared, so this single compare runs and leaves the save state
    // unchanged for a freshly loaded record.
    CheckForSwitchChanges();
}

void SwitchTab::CheckForSwitchChanges()
{
    if (m_ctx.editors.loadingRecord)
        return;
    const bool changed = RecordTabs::CompareField(m_ui->tbSwitchName, m_ui->tbSwitchName->text(), m_ctx.editors.sw.name);
    m_save->SetChanged(changed);
}

bool SwitchTab::HasUnsavedChanges() const
{
    return m_save->Changed();
}

bool SwitchTab::CheckForSwitchCancel()
{
    // With no changes this returns false without asking the user.
    return HasUnsavedChanges() && RecordTabs::KeepChanges(m_ctx, Kind, m_ctx.state.currentSwitch);
}

// ---------------------------------------------------------------- saving

void SwitchTab::UpdateDataFromSwitchWindow()
{
    // Only the name is encoded; the kept second string is not passed.
    RecordEncoder::EncodeSwitch(m_ctx.state.image, m_ctx.state.currentSwitch, m_ui->tbSwitchName->text());
}

void SwitchTab::cmdModifySwitch_Click()
{
    RecordTabs::Save(m_ctx, Kind, m_ctx.state.currentSwitch, [this] { UpdateDataFromSwitchWindow(); });
}

void SwitchTab::AfterFailedWrite(bool decoded)
{
    // A record decoded during the write is reloaded from the restored image only when nothing is
    // unsaved; otherwise the user's edits stay and are compared again against the baseline.
    if (decoded && !HasUnsavedChanges())
        Load_Switch_Record();
    else
        CheckForSwitchChanges();
}
