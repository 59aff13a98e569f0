// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrainTab.h"

#include "RecordEncoder.h"

#include "ControlLook.h"
#include "Host.h"
#include "IconCatalogue.h"
#include "InputRules.h"
#include "RecordChooser.h"
#include "RecordCodes.h"
#include "RecordDecoder.h"
#include "RecordDisplay.h"
#include "RecordTabs.h"
#include "SaveGate.h"
#include "TouchScreenKeys.h"
#include "TrainUnitArt.h"
#include "TrainUnits.h"
#include "ui_TrainTab.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace RecordMap;

namespace {
// Every RecordTabs helper and address lookup in this file that takes a kind uses this one.
constexpr RecordKind Kind = RecordKind::Train;
} // namespace

TrainTab::TrainTab(EditorContext &ctx, QWidget *page)
    : QObject(page)
    , m_ctx(ctx)
    , m_page(page)
    , m_ui(new Ui::TrainTab)
{
    m_ui->setupUi(page);
    // The gate wraps the save button together with the shared savesBlocked flag;
    // CheckForTrainChanges feeds it through SetChanged, and HasUnsavedChanges reads it back.
    m_save = std::make_unique<SaveGate>(m_ui->cmdModifyTrain, m_ctx.editors.savesBlocked);
    RecordTabs::RaiseNoDataFrame(page, Kind);

    RecordTabs::InitEngineLists(m_ui->tbTrainLocoType, m_ui->tbTrainControlType, m_ui->tbTrainSoundType,
                                m_ui->cbTrainTSDBLeft, m_ui->cbTrainTSDBRight);

    InputRules::UpperCase(m_ui->tbTrainName);
    InputRules::DigitsOnly(m_ui->tbTrainRoadNum);

    // Registering the buttons under TrainGrid lets UpdateTDSB, CompareKeys and KeyIconsOf find
    // them; SetKeys also puts each one in its start look.
    m_ctx.keys.SetKeys(TouchScreenKeys::TrainGrid, {m_ui->cmdTrainControlKey_9, m_ui->cmdTrainControlKey_11,
                                                    m_ui->cmdTrainControlKey_12, m_ui->cmdTrainControlKey_14});

    // The 16 unit buttons are found by the names cmdTrEngine_0 to cmdTrEngine_15, and each click
    // passes its own index.
    for (int i = 0; i < 16; ++i) {
        m_units[size_t(i)] = page->findChild<QToolButton *>(QStringLiteral("cmdTrEngine_%1").arg(i));
        connect(m_units[size_t(i)], &QToolButton::clicked, this, [this, i] { cmdTrEngine_Click(i); });
    }

    // The chooser asks checkForCancel before leaving a record, calls decode to show the new one,
    // uses isActive to filter records when scanning valid ones only, and uses setGuard to switch
    // loadingRecord.
    m_chooser = new RecordChooser({m_ui->tbTrainNum, m_ui->scrollTrainNum, m_ui->chkTrainScanValidOnly},
                                  m_ctx.state.currentTrain, m_ctx.editors.loadingRecord, this);
    m_chooser->checkForCancel = [this] { return CheckForTrainCancel(); };
    m_chooser->decode = [this] { Load_Train_Record(); };
    m_chooser->isActive = [this](int n) { return m_ctx.editors.validTrains[size_t(n)]; };
    m_chooser->setGuard = [this](bool on) { m_ctx.editors.loadingRecord = on; };
    connect(m_ui->cmdModifyTrain, &QPushButton::clicked, this, [this] { cmdModifyTrain_Click(); });

    connect(m_ui->tbTrainName, &QLineEdit::textChanged, this, [this] { CheckForTrainChanges(); });
    connect(m_ui->tbTrainRoadNum, &QLineEdit::textChanged, this, [this] { CheckForTrainChanges(); });
    connect(m_ui->cbTrainTSDBLeft, &QComboBox::activated, this, [this] { cbTrainTSDBLeft_Click(); });
    connect(m_ui->cbTrainTSDBRight, &QComboBox::activated, this, [this] { cbTrainTSDBRight_Click(); });
    // The two icon-group lists get an enabled state that matches the loco-type label before any
    // record is shown.
    Update_Train_TSDB_Enables();
}

TrainTab::~TrainTab()
{
    delete m_ui;
}

void TrainTab::UpdateValidTrainRecords()
{
    // Validity is recomputed from the image, both here at init and after a failed write has put
    // the image back.
    m_ctx.editors.validTrains = ValidTrainWalk(m_ctx.state.image);
}

void TrainTab::InitTrainData()
{
    UpdateValidTrainRecords();
    // The guard is cleared so that change checks are not left suppressed.
    m_ctx.editors.loadingRecord = false;
    if (!m_ctx.state.isLoaded(Kind)) {
        // The blocker keeps clearing the number box from reaching the chooser as a new record
        // number.
        const QSignalBlocker block(m_ui->tbTrainNum);
        m_ui->tbTrainNum->clear();
        RecordTabs::ShowNoData(m_page, Kind, true);
        return;
    }
    RecordTabs::HideNoDataFrame(m_page, Kind);
    RecordTabs::ShowFirstRecord(*m_chooser, m_ui->chkTrainScanValidOnly->isChecked(), m_ctx.editors.validTrains);
}

void TrainTab::ReadAllTrainDataFromBaseResult(bool success)
{
    if (success)
        Load_Train_Record();
}

void TrainTab::ShowEngineInfo(bool shown)
{
    for (QWidget *w : std::initializer_list<QWidget *>{m_ui->lblEngInfo_0, m_ui->lblEngInfo_1, m_ui->lblEngInfo_2,
                                                       m_ui->lblEngInfo_3, m_ui->lblTrEngineName, m_ui->lblTrRoadNum,
                                                       m_ui->lblTrLocoType, m_ui->lblTrControlType})
        w->setVisible(shown);
}

void TrainTab::SelectList(QComboBox *list, uint8_t code, bool byData)
{
    // As in the engine tab, a code without an entry shows no text.
    list->setCurrentIndex(byData ? list->findData(int(code)) : (code < list->count() ? int(code) : -1));
}

void TrainTab::Load_Train_Record()
{
    EditorState &ed = m_ctx.editors;
    const ImageBytes &image = m_ctx.state.image;
    const int n = m_ctx.state.currentTrain;
    const int a = RecordAddress(Kind, n);
    // A negative address means the number names no record, so nothing changes and loadingRecord is
    // left as it was.
    if (a < 0)
        return;

    // The guard stays on for the whole decode, so the textChanged signals fired by setText do not
    // compare against a half-loaded baseline.
    ed.loadingRecord = true;
    ++ed.decodes[size_t(Kind)];
    m_ui->frmTrainData->setTitle(RecordDisplay::FrameCaption(Kind, n));
    ShowEngineInfo(false);
    m_ui->frmEngineInfo->setTitle(QStringLiteral("Engine info:"));
    m_ui->lblClickOnTrain->show();

    m_ui->tbTrainName->setText(ReadString(image, a + EngineOffset::NameLength));
    // The baseline is read back from the box rather than from the image string, so the later
    // comparison checks like against like.
    ed.train.name = m_ui->tbTrainName->text();
    m_ui->tbTrainRoadNum->setText(ReadString(image, a + EngineOffset::RoadLength));
    ed.train.roadNumber = m_ui->tbTrainRoadNum->text();

    SelectList(m_ui->tbTrainLocoType, image[size_t(a + EngineOffset::LocoType)], true);
    SelectList(m_ui->tbTrainControlType, image[size_t(a + EngineOffset::ControlType)], false);
    SelectList(m_ui->tbTrainSoundType, image[size_t(a + EngineOffset::SoundType)], false);
    m_ui->lblTrainLocoType->setText(m_ui->tbTrainLocoType->currentText());
    m_ui->lblTrainControlType->setText(m_ui->tbTrainControlType->currentText());
    m_ui->lblTrainSoundType->setText(m_ui->tbTrainSoundType->currentText());

    for (size_t k = 0; k < ShownControlKeys.size(); ++k) {
        const int key = ShownControlKeys[k];
        // Each key's icon byte lies at ControlKeyIcon plus the key index; key 12, for example, is
        // read from a + ControlKeyIcon + 12.
        m_ctx.keys.UpdateTDSB(image[size_t(a + EngineOffset::ControlKeyIcon + key)], key, TouchScreenKeys::TrainGrid);
        // The baseline comes from the button's tag after UpdateTDSB, so CompareKeys later compares
        // one tag against another.
        ed.train.keys[k] = uint8_t(TouchScreenKeys::KeyIcon(m_ctx.keys.Key(key, TouchScreenKeys::TrainGrid)));
    }
    // The icon block is kept raw here and written back unchanged by UpdateDataFromTrainWindow.
    for (size_t i = 0; i < ed.trainIcons.size(); ++i)
        ed.trainIcons[i] = image[a + EngineOffset::IconBlock + i];
    const auto group = [&](int key) {
        return IconCatalogue::GroupListPosition(
            IconCatalogue::GetIconGroup(image[size_t(a + EngineOffset::ControlKeyIcon + key)]));
    };
    // The left list shows the group of key 9's icon, and the right list shows the group of key
    // 11's icon.
    m_ui->cbTrainTSDBLeft->setCurrentIndex(group(9));
    m_ui->cbTrainTSDBRight->setCurrentIndex(group(11));
    Update_Train_TSDB_Enables();

    // Units: reset the row, then the used slots at its right end.
    for (QToolButton *b : m_units) {
        ControlLook::Paint(b, QColor());
        b->setText(QString());
        b->setIcon(QIcon()); // a unit shown earlier must not leave its picture
        b->setEnabled(false);
        b->hide();
        b->setToolTip(QString());
    }
    m_ui->lblClickOnTrain->hide();
    // Arrange places the decoded units into the 16 button slots; only the slots it marks as used
    // are shown.
    const RecordDecoder::TrainInfo train = RecordDecoder::DecodeTrain(image, n, ed.validTrains);
    const auto row = TrainUnits::Arrange(train);
    bool any = false;
    for (int i = 0; i < TrainUnits::ButtonCount; ++i) {
        const TrainUnits::UnitButton &u = row[size_t(i)];
        if (!u.used)
            continue;
        QToolButton *b = m_units[size_t(i)];
        ControlLook::Paint(b, ControlLook::LightYellow());
        b->setText(QString::number(u.engine));
        b->show();
        b->setEnabled(true);
        // A unit's picture index comes from its engine record, so pictures are set only once
        // engines are loaded; before that a button shows the engine number alone.
        if (m_ctx.state.isLoaded(RecordKind::Engine))
            b->setIcon(TrainUnitArt::Icon(RecordDisplay::GetPictureIndex(image, u.engine, u.flags)));
        any = true;
    }
    m_ui->lblClickOnTrain->setVisible(any);

    // The guard is released before the final check, so the record is compared once against its
    // freshly taken baseline.
    ed.loadingRecord = false;
    CheckForTrainChanges();
}

// ---------------------------------------------------------------- units

void TrainTab::cmdTrEngine_Click(int index)
{
    // The range check keeps a stray index from reading outside m_units.
    if (index < 0 || index >= int(m_units.size()))
        return;
    EditorState &ed = m_ctx.editors;
    if (m_ctx.state.isLoaded(RecordKind::Engine)) {
        // The engine number is parsed back from the caption that Load_Train_Record gave the
        // button.
        ShowTrainsEngineData(RecordDisplay::RecordNumberValue(m_units[size_t(index)]->text()));
        ed.pendingUnit.set = false;
        return;
    }
    // The button index is remembered so that ServePendingUnit can repeat this click once the
    // engines have been read.
    ed.pendingUnit = {true, index};
    // LoadData may be unset, in which case the pending click waits with nothing started.
    if (m_ctx.LoadData)
        m_ctx.LoadData(RecordKind::Engine);
}

void TrainTab::ServePendingUnit()
{
    EditorState &ed = m_ctx.editors;
    if (!ed.pendingUnit.set)
        return;
    // Typed changes of the train stay; only an unchanged train is shown anew.
    if (!HasUnsavedChanges())
        Load_Train_Record();
    // With the engines now loaded, the repeated click takes the first branch and clears the
    // pending flag.
    cmdTrEngine_Click(ed.pendingUnit.button);
}

void TrainTab::ShowTrainsEngineData(int engine)
{
    const ImageBytes &image = m_ctx.state.image;
    m_ui->lblClickOnTrain->hide();
    m_ui->frmEngineInfo->setTitle(QStringLiteral("Engine %1 info:").arg(engine));
    const int a = RecordAddress(RecordKind::Engine, engine);
    if (a >= 0) {
        m_ui->lblTrEngineName->setText(ReadString(image, a + EngineOffset::NameLength));
        m_ui->lblTrRoadNum->setText(ReadString(image, a + EngineOffset::RoadLength));
        m_ui->lblTrLocoType->setText(RecordCodes::LocoTypeInfoText(image[size_t(a + EngineOffset::LocoType)]));
        m_ui->lblTrControlType->setText(RecordCodes::ControlTypeInfoText(image[size_t(a + EngineOffset::ControlType)]));
    } else {
        // A unit slot naming no engine record (damaged data).
        m_ui->lblTrEngineName->clear();
        m_ui->lblTrRoadNum->clear();
        m_ui->lblTrLocoType->setText(RecordCodes::UndefinedText());
        m_ui->lblTrControlType->setText(RecordCodes::UndefinedText());
    }
    ShowEngineInfo(true);
}

// ---------------------------------------------------------------- icons and changes

void TrainTab::Update_Train_TSDB_Enables()
{
    // The lists are usable only while the loco-type label has text, that is, while the loco-type
    // code matched a list entry.
    const bool enabled = !m_ui->lblTrainLocoType->text().isEmpty();
    m_ui->cbTrainTSDBLeft->setEnabled(enabled);
    m_ui->cbTrainTSDBRight->setEnabled(enabled);
}

void TrainTab::cbTrainTSDBLeft_Click()
{
    ListChosen(true);
}

void TrainTab::cbTrainTSDBRight_Click()
{
    ListChosen(false);
}

void TrainTab::ListChosen(bool left)
{
    // CompareKeys is rerun only when PutListPair reports that it changed the keys.
    if (RecordTabs::PutListPair(m_ctx, TouchScreenKeys::TrainGrid,
                                left ? m_ui->cbTrainTSDBLeft : m_ui->cbTrainTSDBRight, left))
        CheckForTrainChanges();
}

void TrainTab::CheckForTrainChanges()
{
    const EditorState &ed = m_ctx.editors;
    // Checks fired by setText during a decode are ignored; Load_Train_Record runs one check itself
    // at its end.
    if (ed.loadingRecord)
        return;
    bool changed = false;
    const auto compare = [&changed](QWidget *field, const QString &now, const QString &loaded) {
        // The |= operator does not short-circuit, so every field is compared and marked even after
        // a first difference is found.
        changed |= RecordTabs::CompareField(field, now, loaded);
    };
    compare(m_ui->tbTrainName, m_ui->tbTrainName->text(), ed.train.name);
    compare(m_ui->tbTrainRoadNum, m_ui->tbTrainRoadNum->text(), ed.train.roadNumber);
    changed |= RecordTabs::CompareKeys(m_ctx, TouchScreenKeys::TrainGrid, ed.train.keys);
    m_save->SetChanged(changed);
}

bool TrainTab::HasUnsavedChanges() const
{
    return m_save->Changed();
}

bool TrainTab::CheckForTrainCancel()
{
    // With nothing changed, the chooser may move on without asking.
    if (!HasUnsavedChanges())
        return false;
    return RecordTabs::KeepChanges(m_ctx, Kind, m_ctx.state.currentTrain);
}

// ---------------------------------------------------------------- saving

void TrainTab::UpdateDataFromTrainWindow()
{
    RecordEncoder::TrainValues v;
    v.name = m_ui->tbTrainName->text();
    v.roadNumber = m_ui->tbTrainRoadNum->text();
    // The icon block is the one saved at the last decode, since this tab never edits it.
    v.iconBlock = m_ctx.editors.trainIcons;
    v.controlKeys = RecordTabs::KeyIconsOf(m_ctx, TouchScreenKeys::TrainGrid);
    RecordEncoder::EncodeTrain(m_ctx.state.image, m_ctx.state.blockFlags, m_ctx.state.currentTrain, v);
}

void TrainTab::cmdModifyTrain_Click()
{
    // Save receives the encoder as a callback and runs it as part of the save.
    RecordTabs::Save(m_ctx, Kind, m_ctx.state.currentTrain, [this] { UpdateDataFromTrainWindow(); });
}

void TrainTab::AfterFailedWrite(bool decoded)
{
    // The write failed and the image was restored, so validity is recomputed; the record is
    // decoded again only when the tab decoded during the write and holds no typed changes, and
    // otherwise it is compared again against its baseline.
    UpdateValidTrainRecords();
    if (decoded && !HasUnsavedChanges())
        Load_Train_Record();
    else
        CheckForTrainChanges();
}
