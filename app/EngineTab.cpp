// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineTab.h"

#include "ControlLook.h"
#include "Host.h"
#include "RecordEncoder.h"
#include "Host.h"
#include "IconCatalogue.h"
#include "InputRules.h"
#include "RecordChooser.h"
#include "RecordCodes.h"
#include "RecordDisplay.h"
#include "RecordTabs.h"
#include "SaveGate.h"
#include "TouchScreenKeys.h"
#include "TypeListRules.h"
#include "ui_EngineTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

using namespace RecordMap;

namespace {

constexpr RecordKind Kind = RecordKind::Engine;

} // namespace

// The tab is parented to the page, so Qt deletes it with the page; m_ui is a plain pointer the tab
// owns and frees in the destructor, while the widgets that setupUi builds belong to the page.
EngineTab::EngineTab(EditorContext &ctx, QWidget *page, DebugFields debug)
    : QObject(page)
    , m_ctx(ctx)
    , m_page(page)
    , m_debug(debug)
    , m_ui(new Ui::EngineTab)
{
    m_ui->setupUi(page);
    // The save gate is built only after setupUi, because it needs the cmdModify button that
    // setupUi creates.
    m_save = std::make_unique<SaveGate>(m_ui->cmdModify, m_ctx.editors.savesBlocked);
    RecordTabs::RaiseNoDataFrame(page, Kind);

    // The five lists are filled before any record is decoded, because SelectLocoType looks codes
    // up in the loco type list's item data and SelectPosition selects control, sound and group
    // entries by position.
    RecordTabs::InitEngineLists(m_ui->tbLocoType, m_ui->tbControlType, m_ui->tbSoundType, m_ui->cbTSDBLeft,
                                m_ui->cbTSDBRight);

    InputRules::DigitsOnly(m_ui->tbEngineNum);
    InputRules::UpperCase(m_ui->tbEngineName);
    InputRules::DigitsOnly(m_ui->tbRoadNum);

    // Keys 9, 11, 12 and 14 are registered on the engine grid; Load_Record,
    // UpdateNewEngineSettings and the change detection address them by these numbers within
    // EngineGrid.
    m_ctx.keys.SetKeys(TouchScreenKeys::EngineGrid,
                       {m_ui->cmdControlKey_9, m_ui->cmdControlKey_11, m_ui->cmdControlKey_12, m_ui->cmdControlKey_14});

    // Every change of record goes through the chooser, which binds the number box, the scroll bar
    // and the valid-only check box to state.currentEngine.
    m_chooser = new RecordChooser({m_ui->tbEngineNum, m_ui->scrollEngineNum, m_ui->chkScanValidOnly},
                                  m_ctx.state.currentEngine, m_ctx.editors.loadingRecord, this);
    // The chooser asks this before it leaves a record, so unsaved edits can keep the current
    // record.
    m_chooser->checkForCancel = [this] { return CheckForCancel(); };
    m_chooser->decode = [this] { Load_Record(); };
    // The chooser's number indexes validEngines directly, so it must lie within that table.
    m_chooser->isActive = [this](int n) { return m_ctx.editors.validEngines[size_t(n)]; };
    m_chooser->setGuard = [this](bool on) { m_ctx.editors.loadingRecord = on; };

    // Sets the group lists' enabled state from the loco type list as setupUi left it, before any
    // record is shown.
    Update_TSDB_Enables();
    Connect();
}

EngineTab::~EngineTab()
{
    delete m_ui;
}

void EngineTab::Connect()
{
    // The text boxes emit textChanged for every keystroke and also for Load_Record's setText
    // calls; during decoding loadingRecord makes CheckForChanges return at once.
    connect(m_ui->cmdModify, &QPushButton::clicked, this, [this] { cmdModify_Click(); });
    connect(m_ui->cmdDeleteEngineRecord, &QPushButton::clicked, this, [this] { cmdDeleteEngineRecord_Click(); });
    connect(m_ui->tbEngineName, &QLineEdit::textChanged, this, [this] { CheckForChanges(); });
    connect(m_ui->tbRoadNum, &QLineEdit::textChanged, this, [this] { CheckForChanges(); });
    // A choice by the user; the program's own selections call the handlers
    // where they must run.
    connect(m_ui->tbLocoType, &QComboBox::activated, this, [this] { tbLocoType_Click(); });
    // activated fires only on the user's choice, not on setCurrentIndex, so Load_Record and
    // UpdateNewEngineSettings call these handlers themselves where they must run.
    connect(m_ui->tbControlType, &QComboBox::activated, this, [this] { tbControlType_Click(); });
    connect(m_ui->tbSoundType, &QComboBox::activated, this, [this] { tbSoundType_Click(); });
    connect(m_ui->cbTSDBLeft, &QComboBox::activated, this, [this] { cbTSDBLeft_Click(); });
    connect(m_ui->cbTSDBRight, &QComboBox::activated, this, [this] { cbTSDBRight_Click(); });
}

// ---------------------------------------------------------------- preparing and choosing

void EngineTab::UpdateValidEngineRecords()
{
    // Rebuilt from the image, so the chooser's isActive and the valid-only scan follow the image
    // as it is now.
    m_ctx.editors.validEngines = ValidEngineWalk(m_ctx.state.image);
}

void EngineTab::InitEngineData()
{
    UpdateValidEngineRecords();
    // Cleared first so change detection is not left suppressed by an earlier guard.
    m_ctx.editors.loadingRecord = false;
    if (!m_ctx.state.isLoaded(Kind)) {
        // Nothing to decode: the emptied box must not pick a record.
        const QSignalBlocker block(m_ui->tbEngineNum);
        m_ui->tbEngineNum->clear();
        m_ui->tbNumOfRecords->clear();
        RecordTabs::ShowNoData(m_page, Kind, true);
        return;
    }
    RecordTabs::HideNoDataFrame(m_page, Kind);
    // The first record shown respects the valid-only check box; decoding runs through the
    // chooser's decode callback.
    RecordTabs::ShowFirstRecord(*m_chooser, m_ui->chkScanValidOnly->isChecked(), m_ctx.editors.validEngines);
    GetStats();
}

void EngineTab::GetStats()
{
    const RecordDisplay::EngineStats stats = RecordDisplay::GetStats(m_ctx.state.image);
    m_ui->tbNumOfRecords->setText(stats.text);
    m_ui->tbNumOfRecords->setToolTip(stats.toolTip);
}

void EngineTab::ReadAllDataFromBaseResult(bool success)
{
    // A failed read leaves the shown fields as they were.
    if (success)
        Load_Record();
}

// ---------------------------------------------------------------- decoding

int EngineTab::SelectedLocoCode() const
{
    const QVariant code = m_ui->tbLocoType->currentData();
    // With no entry selected currentData is invalid and the result is -1, which
    // UpdateNewEngineSettings finds no defaults for and UpdateDataFromWindow leaves unassigned.
    return code.isValid() ? code.toInt() : -1;
}

void EngineTab::SelectLocoType(uint8_t code)
{
    // A code without an entry (7, or above 15) shows no loco type: keeping
    // the previous engine's would show, and later save, a type this engine
    // does not have.
    m_ui->tbLocoType->setCurrentIndex(m_ui->tbLocoType->findData(int(code)));
}

void EngineTab::SelectPosition(QComboBox *list, uint8_t code)
{
    // The list position is the raw code: code 2 selects the third entry; with four entries, code 5
    // gives -1, an empty selection.
    list->setCurrentIndex(code < list->count() ? int(code) : -1);
}

void EngineTab::Load_Record()
{
    EditorState &ed = m_ctx.editors;
    const ImageBytes &image = m_ctx.state.image;
    const int n = m_ctx.state.currentEngine;
    const int a = RecordAddress(Kind, n);
    // A negative address means the number lies outside the records; the return comes before the
    // guard is set, so nothing on the tab changes.
    if (a < 0)
        return;

    // The guard stays up for the whole decode, so handlers reached from here only adjust the lists
    // and CheckForChanges does nothing until the end.
    ed.loadingRecord = true;
    ++ed.decodes[size_t(Kind)];
    m_ui->frmEngineData->setTitle(RecordDisplay::FrameCaption(Kind, n));

    // Each kept value is read back from its control rather than from the image, so CheckForChanges
    // compares the control with what the control showed at decoding.
    m_ui->tbEngineName->setText(ReadString(image, a + EngineOffset::NameLength));
    ed.engine.name = m_ui->tbEngineName->text();
    m_ui->tbRoadNum->setText(ReadString(image, a + EngineOffset::RoadLength));
    ed.engine.roadNumber = m_ui->tbRoadNum->text();

    SelectLocoType(image[size_t(a + EngineOffset::LocoType)]);
    // Under the guard this only relabels the control and sound lists for this loco type, so their
    // texts are right before positions are selected and stored below.
    tbLocoType_Click(); // under the guard: only the list adjustment
    ed.engine.locoTypeText = m_ui->tbLocoType->currentText();
    SelectPosition(m_ui->tbControlType, image[size_t(a + EngineOffset::ControlType)]);
    ed.engine.controlTypeText = m_ui->tbControlType->currentText();
    SelectPosition(m_ui->tbSoundType, image[size_t(a + EngineOffset::SoundType)]);
    ed.engine.soundTypeText = m_ui->tbSoundType->currentText();

    if (m_debug.tbClass)
        m_debug.tbClass->setText(QString::number(image[size_t(a + EngineOffset::ClassCode)]));
    if (m_debug.tbLinkPrev)
        m_debug.tbLinkPrev->setText(QString::number(image[size_t(a + EngineOffset::Previous)]));
    if (m_debug.tbLinkNext)
        m_debug.tbLinkNext->setText(QString::number(image[size_t(a + EngineOffset::Next)]));

    for (size_t k = 0; k < ShownControlKeys.size(); ++k) {
        const int key = ShownControlKeys[k];
        // For each shown key, the icon byte at ControlKeyIcon plus the key's number goes to the
        // grid; the icon read back from that key becomes the baseline for CompareKeys.
        m_ctx.keys.UpdateTDSB(image[size_t(a + EngineOffset::ControlKeyIcon + key)], key, TouchScreenKeys::EngineGrid);
        ed.engine.keys[k] = uint8_t(TouchScreenKeys::KeyIcon(m_ctx.keys.Key(key, TouchScreenKeys::EngineGrid)));
    }
    for (size_t i = 0; i < ed.engineIcons.size(); ++i)
        ed.engineIcons[i] = image[a + EngineOffset::IconBlock + i];
    const auto group = [&](int key) {
        return IconCatalogue::GroupListPosition(
            IconCatalogue::GetIconGroup(image[size_t(a + EngineOffset::ControlKeyIcon + key)]));
    };
    // The left group list follows key 9's icon and the right one key 11's; setCurrentIndex does
    // not emit activated, so ListChosen does not run here.
    m_ui->cbTSDBLeft->setCurrentIndex(group(9));
    m_ui->cbTSDBRight->setCurrentIndex(group(11));
    Update_TSDB_Enables();

    if (m_debug.tbHardStatus)
        m_debug.tbHardStatus->setText(RecordDisplay::HexTriple(image, a + EngineOffset::HardStatus));
    if (m_debug.chkModifiedByDVK)
        m_debug.chkModifiedByDVK->setChecked((image[size_t(a + EngineOffset::HardStatus)] & 1) == 0);
    if (m_debug.tbKorvexPN)
        m_debug.tbKorvexPN->setText(RecordDisplay::HexTriple(image, a + EngineOffset::PartNumber));

    if (m_ctx.EngineShown)
        m_ctx.EngineShown(ed.validEngines);

    // The guard must drop before CheckForChanges, which otherwise returns at once; with every
    // control equal to its kept value it clears the highlights and disables saving.
    ed.loadingRecord = false;
    CheckForChanges();

    // Called last, so the receiver sees the fully decoded record.
    if (RecordShown)
        RecordShown();
}

// ---------------------------------------------------------------- editing

void EngineTab::tbLocoType_Click()
{
    // While decoding, only the list texts change; defaults are not applied, so the record's own
    // control and sound positions stand.
    if (m_ctx.editors.loadingRecord) {
        Update_IconsControlSound();
        return;
    }
    // Defaults first, then relabelling: control, sound and icons take the new type's defaults
    // before Update_IconsControlSound adjusts the lists and the ACELA name.
    UpdateNewEngineSettings(SelectedLocoCode());
    Update_IconsControlSound();
    Update_TSDB_Enables();
    CheckForChanges();
}

void EngineTab::tbControlType_Click()
{
    // Only a user choice on the ACELA loco type may set the road number; nothing happens when
    // AcelaRoadForControl gives no value.
    if (!m_ctx.editors.loadingRecord && SelectedLocoCode() == TypeListRules::AcelaCode) {
        if (const auto road = TypeListRules::AcelaRoadForControl(m_ui->tbControlType->currentIndex()))
            m_ui->tbRoadNum->setText(*road);
    }
    CheckForChanges();
}

void EngineTab::tbSoundType_Click()
{
    CheckForChanges();
}

void EngineTab::Update_IconsControlSound()
{
    const TypeListRules::Lists lists = TypeListRules::ForLocoType(SelectedLocoCode());
    for (int i = 0; i < 4; ++i) {
        m_ui->tbControlType->setItemText(i, lists.controlTexts[size_t(i)]);
        m_ui->tbSoundType->setItemText(i, lists.soundTexts[size_t(i)]);
    }
    m_ui->tbControlType->setEnabled(lists.controlEnabled);
    m_ui->tbSoundType->setEnabled(lists.soundEnabled);
    // During decoding the record's own name and road number are left alone.
    if (m_ctx.editors.loadingRecord)
        return;
    // The ACELA's own name and number go with its loco type.
    if (m_ui->tbEngineName->text() == TypeListRules::AcelaName()) {
        m_ui->tbEngineName->clear();
        m_ui->tbRoadNum->clear();
    }
    if (lists.acelaName) {
        m_ui->tbEngineName->setText(TypeListRules::AcelaName());
        m_ui->tbRoadNum->setText(TypeListRules::AcelaRoad());
    }
}

void EngineTab::UpdateNewEngineSettings(int locoCode)
{
    EditorState &ed = m_ctx.editors;
    const LocoDefaults::Entry *defaults = ed.locoDefaults.Of(locoCode);
    // No defaults for this code, e.g. -1 with nothing selected, leaves every field as it is.
    if (!defaults)
        return;
    // The guard is down here, so tbControlType_Click may also set the ACELA road number for the
    // default control position.
    m_ui->tbControlType->setCurrentIndex(defaults->controlPosition);
    tbControlType_Click();
    m_ui->tbSoundType->setCurrentIndex(defaults->soundPosition);
    tbSoundType_Click();
    if (m_debug.tbClass)
        m_debug.tbClass->setText(QString::number(defaults->classCode));
    // The icon block is replaced by the defaults, and each shown key takes its icon from the
    // default byte that KeyByte maps the key to.
    ed.engineIcons = defaults->icons;
    for (int key : ShownControlKeys)
        m_ctx.keys.UpdateTDSB(ed.engineIcons[size_t(LocoDefaults::KeyByte(key))], key, TouchScreenKeys::EngineGrid);
    // The guard covers only the group-list selection and is dropped before returning, so the
    // caller's CheckForChanges still runs.
    ed.loadingRecord = true;
    const auto group = [&](int key) {
        return IconCatalogue::GroupListPosition(IconCatalogue::GetIconGroup(ed.engineIcons[size_t(LocoDefaults::KeyByte(key))]));
    };
    m_ui->cbTSDBLeft->setCurrentIndex(group(9));
    m_ui->cbTSDBRight->setCurrentIndex(group(11));
    Update_TSDB_Enables();
    ed.loadingRecord = false;
}

void EngineTab::Update_TSDB_Enables()
{
    // The group lists are enabled only while a loco type is selected; a record with a code that
    // has no entry leaves them disabled.
    const bool enabled = m_ui->tbLocoType->currentIndex() >= 0;
    m_ui->cbTSDBLeft->setEnabled(enabled);
    m_ui->cbTSDBRight->setEnabled(enabled);
}

void EngineTab::cbTSDBLeft_Click()
{
    ListChosen(true);
}

void EngineTab::cbTSDBRight_Click()
{
    ListChosen(false);
}

void EngineTab::ListChosen(bool left)
{
    // Change detection runs only when PutListPair returns true.
    if (RecordTabs::PutListPair(m_ctx, TouchScreenKeys::EngineGrid, left ? m_ui->cbTSDBLeft : m_ui->cbTSDBRight, left))
        CheckForChanges();
}

// ---------------------------------------------------------------- change tracking

void EngineTab::CheckForChanges()
{
    const EditorState &ed = m_ctx.editors;
    if (ed.loadingRecord)
        return;
    bool changed = false;
    // Every field is compared, with no short-circuit, so each one's highlight is updated even
    // after a difference was found.
    const auto compare = [&changed](QWidget *field, const QString &now, const QString &loaded) {
        changed |= RecordTabs::CompareField(field, now, loaded);
    };
    compare(m_ui->tbEngineName, m_ui->tbEngineName->text(), ed.engine.name);
    compare(m_ui->tbRoadNum, m_ui->tbRoadNum->text(), ed.engine.roadNumber);
    compare(m_ui->tbLocoType, m_ui->tbLocoType->currentText(), ed.engine.locoTypeText);
    compare(m_ui->tbControlType, m_ui->tbControlType->currentText(), ed.engine.controlTypeText);
    compare(m_ui->tbSoundType, m_ui->tbSoundType->currentText(), ed.engine.soundTypeText);
    changed |= RecordTabs::CompareKeys(m_ctx, TouchScreenKeys::EngineGrid, ed.engine.keys);
    // The save button is enabled exactly when at least one field or key differs.
    m_save->SetChanged(changed);
}

bool EngineTab::HasUnsavedChanges() const
{
    return m_save->Changed();
}

bool EngineTab::CheckForCancel()
{
    // Without unsaved changes the chooser moves on without asking.
    if (!HasUnsavedChanges())
        return false;
    return RecordTabs::KeepChanges(m_ctx, Kind, m_ctx.state.currentEngine);
}

// ---------------------------------------------------------------- saving

void EngineTab::UpdateDataFromWindow()
{
    EditorState &ed = m_ctx.editors;
    const int n = m_ctx.state.currentEngine;
    RecordEncoder::EngineValues v;
    v.name = m_ui->tbEngineName->text();
    v.roadNumber = m_ui->tbRoadNum->text();
    // Only a selected entry is assigned; with nothing selected the field keeps EngineValues'
    // default.
    if (const int code = SelectedLocoCode(); code >= 0)
        v.locoType = uint8_t(code);
    if (m_ui->tbControlType->currentIndex() >= 0)
        v.controlType = uint8_t(m_ui->tbControlType->currentIndex());
    if (m_ui->tbSoundType->currentIndex() >= 0)
        v.soundType = uint8_t(m_ui->tbSoundType->currentIndex());
    v.iconBlock = ed.engineIcons;
    v.controlKeys = RecordTabs::KeyIconsOf(m_ctx, TouchScreenKeys::EngineGrid);
    // Over the network the module keeps its own engine list; over the
    // serial link the list is rebuilt inside the write, once the blocks
    // the base may hold otherwise have been read back.
    RecordEncoder::EncodeEngine(m_ctx.state.image, m_ctx.state.blockFlags, n, v, false);
    // Set only after encoding, from the active link: true on the serial link, false over the
    // network.
    m_ctx.state.writeRebuildsList = m_ctx.state.useComPort;
    // A record whose name and road number are both empty is marked unused; any text in either
    // marks it used.
    if (n >= 0 && n < EditorRecords)
        ed.validEngines[size_t(n)] = !(v.name.isEmpty() && v.roadNumber.isEmpty());
}

void EngineTab::cmdModify_Click()
{
    // Save receives the encoder as a callback rather than encoding here.
    RecordTabs::Save(m_ctx, Kind, m_ctx.state.currentEngine, [this] { UpdateDataFromWindow(); });
}

void EngineTab::AfterFailedWrite(bool decoded)
{
    // The image was put back, so validity and the count are recomputed; the record is decoded
    // again only when a decode ran during the write and there are no unsaved edits, otherwise the
    // user's edits are kept and compared again.
    UpdateValidEngineRecords();
    GetStats();
    if (decoded && !HasUnsavedChanges())
        Load_Record();
    else
        CheckForChanges();
}

void EngineTab::UpdateDataForDelete()
{
    // A delete never asks the write to rebuild the engine list.
    m_ctx.state.writeRebuildsList = false;
    RecordEncoder::EncodeEngineClear(m_ctx.state.image, m_ctx.state.blockFlags, m_ctx.state.currentEngine);
}

void EngineTab::cmdDeleteEngineRecord_Click()
{
    // Blocked saves return before the user is asked anything.
    if (RecordTabs::SavesBlocked(m_ctx))
        return;
    const QString title = QStringLiteral("Delete");
    if (!m_ctx.host.askOkCancel(QStringLiteral("Are you sure you want to clear this\rengine record in the Corvane base?"),
                                title, MsgIcon::Critical)) {
        // Cancelling only reports the abort; nothing is encoded or written.
        m_ctx.host.messageBox(QStringLiteral("Clear aborted"), title, MsgIcon::Information);
        return;
    }
    const int n = m_ctx.state.currentEngine;
    // The callback clears the record in the image and marks it unused in the same step.
    const bool handedOver = RecordTabs::Save(m_ctx, Kind, n, [this, n] {
        UpdateDataForDelete();
        if (n >= 0 && n < EditorRecords)
            m_ctx.editors.validEngines[size_t(n)] = false;
    });
    // The chooser's ScrollChanged runs only when Save returns true.
    if (handedOver)
        m_chooser->ScrollChanged();
}

void EngineTab::RefreshSaves()
{
    m_save->Refresh();
    // The delete button follows the shared savesBlocked flag directly, beside the save gate's own
    // refresh.
    m_ui->cmdDeleteEngineRecord->setEnabled(!m_ctx.editors.savesBlocked);
}
