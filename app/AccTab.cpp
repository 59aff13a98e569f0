// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccTab.h"

#include "RecordEncoder.h"

#include "InputRules.h"
#include "RecordChooser.h"
#include "RecordDisplay.h"
#include "RecordTabs.h"
#include "SaveGate.h"
#include "ui_AccTab.h"

using namespace RecordMap;

namespace {
constexpr RecordKind Kind = RecordKind::Acc;
} // namespace

AccTab::AccTab(EditorContext &ctx, QWidget *page)
    : QObject(page)
    , m_ctx(ctx)
    , m_page(page)
    , m_ui(new Ui::AccTab)
{
    m_ui->setupUi(page);
    // The save button is tied to the shared savesBlocked flag, so the gate can take other editors'
    // blocking into account.
    m_save = std::make_unique<SaveGate>(m_ui->cmdModifyAcc, m_ctx.editors.savesBlocked);
    RecordTabs::RaiseNoDataFrame(page, Kind);
    InputRules::UpperCase(m_ui->tbAccName);
    InputRules::DigitsOnly(m_ui->tbAccRoadNum);

    // The chooser moves m_ctx.state.currentAcc and uses the shared loadingRecord flag as its
    // guard.
    m_chooser = new RecordChooser({m_ui->tbAccNum, m_ui->scrollAccNum, nullptr}, m_ctx.state.currentAcc,
                                  m_ctx.editors.loadingRecord, this);
    // Before moving to another record the chooser asks whether to cancel; the tab answers through
    // CheckForAccCancel.
    m_chooser->checkForCancel = [this] { return CheckForAccCancel(); };
    m_chooser->decode = [this] { Load_Acc_Record(); };
    m_chooser->setGuard = [this](bool on) { m_ctx.editors.loadingRecord = on; };
    connect(m_ui->cmdModifyAcc, &QPushButton::clicked, this, [this] { cmdModifyAcc_Click(); });

    // Each edit compares both boxes again with the baseline taken at load.
    connect(m_ui->tbAccName, &QLineEdit::textChanged, this, [this] { CheckForAccChanges(); });
    connect(m_ui->tbAccRoadNum, &QLineEdit::textChanged, this, [this] { CheckForAccChanges(); });
}

AccTab::~AccTab()
{
    delete m_ui;
}

void AccTab::InitAccData()
{
    RecordTabs::InitSimpleKind(m_ctx, m_page, Kind, *m_chooser, m_ui->tbAccNum);
}

void AccTab::ReadAllAccDataFromBaseResult(bool success)
{
    if (success)
        Load_Acc_Record();
}

void AccTab::Load_Acc_Record()
{
    EditorState &ed = m_ctx.editors;
    const int n = m_ctx.state.currentAcc;
    const int a = RecordAddress(Kind, n);
    // A negative address means record n has no place in the image; the shown fields are left as
    // they are.
    if (a < 0)
        return;
    // setText fires textChanged before the baseline below is updated; with the flag set,
    // CheckForAccChanges returns at once instead of comparing against the previous record.
    ed.loadingRecord = true;
    ++ed.decodes[size_t(Kind)];
    m_ui->frmAccData->setTitle(RecordDisplay::FrameCaption(Kind, n));
    m_ui->tbAccName->setText(ReadString(m_ctx.state.image, a + AccOffset::NameLength));
    // The baseline is read back from the box after setText, so it holds exactly what the box
    // shows.
    ed.acc.name = m_ui->tbAccName->text();
    m_ui->tbAccRoadNum->setText(ReadString(m_ctx.state.image, a + AccOffset::RoadLength));
    ed.acc.roadNumber = m_ui->tbAccRoadNum->text();
    ed.loadingRecord = false;
    // Runs once the guard is cleared, so the save gate starts out unchanged for a freshly loaded
    // record.
    CheckForAccChanges();
}

void AccTab::CheckForAccChanges()
{
    const EditorState &ed = m_ctx.editors;
    if (ed.loadingRecord)
        return;
    bool changed = false;
    // |= does not short-circuit, so every field is compared and every widget is passed to
    // CompareField, even after one field differs.
    changed |= RecordTabs::CompareField(m_ui->tbAccName, m_ui->tbAccName->text(), ed.acc.name);
    changed |= RecordTabs::CompareField(m_ui->tbAccRoadNum, m_ui->tbAccRoadNum->text(), ed.acc.roadNumber);
    m_save->SetChanged(changed);
}

bool AccTab::HasUnsavedChanges() const
{
    return m_save->Changed();
}

bool AccTab::CheckForAccCancel()
{
    // Asks only when there are unsaved edits; true means the user keeps them and the move is
    // cancelled.
    return HasUnsavedChanges() && RecordTabs::KeepChanges(m_ctx, Kind, m_ctx.state.currentAcc);
}

// ---------------------------------------------------------------- saving

void AccTab::UpdateDataFromAccWindow()
{
    RecordEncoder::EncodeAcc(m_ctx.state.image, m_ctx.state.currentAcc,
                             {m_ui->tbAccName->text(), m_ui->tbAccRoadNum->text()});
}

void AccTab::cmdModifyAcc_Click()
{
    RecordTabs::Save(m_ctx, Kind, m_ctx.state.currentAcc, [this] { UpdateDataFromAccWindow(); });
}

void AccTab::AfterFailedWrite(bool decoded)
{
    // If a record was decoded during the write and nothing is pending, it is reloaded from the
    // restored image; otherwise the user's edits stay and only the changed state is worked out
    // again.
    if (decoded && !HasUnsavedChanges())
        Load_Acc_Record();
    else
        CheckForAccChanges();
}
