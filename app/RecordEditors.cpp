// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordEditors.h"

#include "AccTab.h"
#include "BaseTab.h"
#include "EngineTab.h"
#include "RouteTab.h"
#include "SaveGate.h"
#include "SwitchTab.h"
#include "TouchScreenKeys.h"
#include "RecordLock.h"
#include "RecordTabs.h"
#include "TrainTab.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QWidget>

namespace {

QWidget *Page(QWidget *window, const char *name)
{
    // Asserts only in debug builds; otherwise a missing page comes back null.
    auto *page = window->findChild<QWidget *>(QLatin1String(name));
    Q_ASSERT_X(page, "RecordEditors", name);
    return page;
}

template <typename T>
T *Field(QWidget *window, const char *name)
{
    // Unlike Page it does not assert: a missing widget comes back null, and the callers must allow
    // for that.
    return window->findChild<T *>(QLatin1String(name));
}

} // namespace

RecordEditors::RecordEditors(AppState &state, Host &host, QWidget *window, bool buildTabsNow)
    : QObject(window)
    , m_keys(new TouchScreenKeys(window))
    , m_ctx{state, host, m_editors, *m_keys, {}, {}, {}, {}, {}}
    , m_window(window)
{
    // Routes the context's write-end call to WriteEnded, which the tabs then reach through the
    // context.
    m_ctx.EndWrite = [this](RecordKind kind, bool success, int confirmed) {
        return WriteEnded(kind, success, confirmed);
    };
    if (buildTabsNow)
        BuildTabs();
}

bool RecordEditors::BuildTabs()
{
    // Building is done once: m_engine is the built flag that tabsBuilt tests, so later calls
    // return false.
    if (tabsBuilt())
        return false;
    QWidget *window = m_window;
    EngineTab::DebugFields debug;
    debug.tbLinkPrev = Field<QLineEdit>(window, "tbLinkPrev");
    debug.tbLinkNext = Field<QLineEdit>(window, "tbLinkNext");
    debug.tbClass = Field<QLineEdit>(window, "tbClass");
    debug.tbHardStatus = Field<QLineEdit>(window, "tbHardStatus");
    debug.chkModifiedByDVK = Field<QCheckBox>(window, "chkModifiedByDVK");
    debug.tbKorvexPN = Field<QLineEdit>(window, "tbKorvexPN");

    m_engine = new EngineTab(m_ctx, Page(window, "tabEngine"), debug);
    m_train = new TrainTab(m_ctx, Page(window, "tabTrain"));
    m_acc = new AccTab(m_ctx, Page(window, "tabAcc"));
    m_switch = new SwitchTab(m_ctx, Page(window, "tabSwitch"));
    m_route = new RouteTab(m_ctx, Page(window, "tabRoute"));
    m_base = new BaseTab(m_ctx, Page(window, "tabBase"));
    for (const char *name : {"tbEngineName", "tbTrainName", "tbAccName", "tbSwitchName", "tbRouteName", "tbBaseName"}) {
        if (auto *box = Field<QLineEdit>(window, name))
            RecordTabs::FitNameBox(box);
    }

    // A unit clicked before the engines were read is served once the engine
    // tab has shown its first engine after the read.
    m_engine->RecordShown = [this] { m_train->ServePendingUnit(); };
    // Pairs each kind with its page and number box. The base tab has no number box, so its lock
    // gets a null name and no connection.
    const struct {
        RecordKind kind;
        const char *page;
        const char *number;
    } pages[] = {{RecordKind::Engine, "tabEngine", "tbEngineNum"}, {RecordKind::Train, "tabTrain", "tbTrainNum"},
                 {RecordKind::Acc, "tabAcc", "tbAccNum"},          {RecordKind::Switch, "tabSwitch", "tbSwitchNum"},
                 {RecordKind::Route, "tabRoute", "tbRouteNum"},    {RecordKind::Base, "tabBase", nullptr}};
    for (const auto &p : pages) {
        QWidget *page = Page(window, p.page);
        m_locks[size_t(p.kind)] = new RecordLock(page, p.number, this);
        // After the chooser has decoded the record the box names.
        if (auto *box = p.number ? Field<QLineEdit>(page, p.number) : nullptr)
            connect(box, &QLineEdit::textChanged, this, [this] { UpdateLocks(); });
    }
    // Tabs built while an action runs start with their saves unavailable.
    if (m_editors.savesBlocked)
        SetSavesBlocked(true);
    // Runs last, after the locks and the blocked state are in place.
    if (TabsBuilt)
        TabsBuilt();
    return true;
}

RecordEditors::~RecordEditors() = default;

void RecordEditors::InitEngineIcons()
{
    // Touches only the shared editor state, so it does not need the tabs built.
    m_editors.locoDefaults.InitEngineIcons();
}

void RecordEditors::InitData(RecordKind kind)
{
    BuildTabs();
    switch (kind) {
    case RecordKind::Engine: m_engine->InitEngineData(); break;
    case RecordKind::Train: m_train->InitTrainData(); break;
    case RecordKind::Acc: m_acc->InitAccData(); break;
    case RecordKind::Switch: m_switch->InitSwitchData(); break;
    case RecordKind::Route: m_route->InitRouteData(); break;
    case RecordKind::Base: m_base->InitBaseData(); break;
    }
}

int RecordEditors::ShownNumber(RecordKind kind) const
{
    const AppState &s = m_ctx.state;
    switch (kind) {
    case RecordKind::Engine: return s.currentEngine;
    case RecordKind::Train: return s.currentTrain;
    case RecordKind::Acc: return s.currentAcc;
    case RecordKind::Switch: return s.currentSwitch;
    case RecordKind::Route: return s.currentRoute;
    // The base kind has a single record, so it always counts as record 0.
    case RecordKind::Base: return 0;
    }
    return 0;
}

void RecordEditors::UpdateLocks()
{
    if (!tabsBuilt())
        return;
    const SaveRollback &write = m_editors.write;
    for (int k = 0; k < RecordKindCount; ++k) {
        const RecordKind kind = RecordKind(k);
        // Only the tab of the pending write's kind is locked, and only while it shows the record
        // being written. For a pending engine write of record 7, the engine tab is locked on 7 and
        // unlocked once it moves to 8.
        const bool locked = write.pending() && write.kind() == kind && ShownNumber(kind) == write.number();
        if (m_locks[size_t(k)])
            m_locks[size_t(k)]->SetLocked(locked);
    }
}

void RecordEditors::ReadAllResult(RecordKind kind, bool success)
{
    BuildTabs();
    // A link that reports no pieces (the network link sends one record per
    // save): all of it or nothing reached the base.
    const bool ownSave = m_editors.write.pending() && m_editors.write.kind() == kind;
    // When a link already reported the end through EndWrite, the write is no longer pending here.
    // m_ended, filled by that earlier call, then carries the outcome.
    if (ownSave)
        WriteEnded(kind, success, success ? m_editors.write.unitCount() : 0);
    // Read after WriteEnded, which fills m_ended. It is cleared at once so a later result cannot
    // reuse it.
    const bool showsWritten = m_ended.set && m_ended.kind == kind && ShownNumber(kind) == m_ended.number;
    m_ended.set = false;
    UpdateLocks();
    // The tab shows what was written, unless it shows another record with
    // changes typed meanwhile (or a restore wrote records under changes
    // not saved yet): those are kept.
    if (!showsWritten && HasUnsavedChanges(kind))
        return;
    switch (kind) {
    case RecordKind::Engine: m_engine->ReadAllDataFromBaseResult(success); break;
    case RecordKind::Train: m_train->ReadAllTrainDataFromBaseResult(success); break;
    case RecordKind::Acc: m_acc->ReadAllAccDataFromBaseResult(success); break;
    case RecordKind::Switch: m_switch->ReadAllSwitchDataFromBaseResult(success); break;
    case RecordKind::Route: m_route->ReadAllRouteDataFromBaseResult(success); break;
    case RecordKind::Base: m_base->ReadAllBaseDataFromBaseResult(success); break;
    }
}

void RecordEditors::SetSavesBlocked(bool blocked)
{
    // Before the tabs exist only the flag is kept; BuildTabs applies it when it builds them.
    if (!tabsBuilt()) {
        m_editors.savesBlocked = blocked;
        return;
    }
    // Folding happens only on the change from unblocked to blocked, not on a repeated block.
    if (blocked && !m_editors.savesBlocked) {
        // What the buttons say now is what the tabs hold from here on.
        m_engine->saveGate().Fold();
        m_train->saveGate().Fold();
        m_acc->saveGate().Fold();
        m_switch->saveGate().Fold();
        m_route->saveGate().Fold();
        m_base->saveGate().Fold();
    }
    m_editors.savesBlocked = blocked;
    UpdateLocks();
    // The engine and route tabs refresh through RefreshSaves; the other four refresh their save
    // gates directly.
    m_engine->RefreshSaves();
    m_train->saveGate().Refresh();
    m_acc->saveGate().Refresh();
    m_switch->saveGate().Refresh();
    m_route->RefreshSaves();
    m_base->saveGate().Refresh();
}

QString RecordEditors::WriteEnded(RecordKind kind, bool success, int confirmed)
{
    SaveRollback &write = m_editors.write;
    // Returns an empty note for a write of another kind, or when none is pending.
    if (!write.pending() || write.kind() != kind)
        return {};
    // A write the link never took (port closed) has no outcome to show.
    m_ended = {m_ctx.ActionRunning && m_ctx.ActionRunning(), kind, write.number()};
    const int decodesBefore = m_editors.decodesAtSave;
    const auto reached = write.End(m_ctx.state.image, success, confirmed);
    UpdateLocks();
    if (success || !tabsBuilt())
        return {};
    // The tab keeps what was typed, so Save can be pressed again; a tab that
    // decoded a record while the write ran shows the image, which may have
    // changed back under it.
    const bool decoded = m_editors.decodes[size_t(kind)] != decodesBefore;
    switch (kind) {
    case RecordKind::Engine: m_engine->AfterFailedWrite(decoded); break;
    case RecordKind::Train: m_train->AfterFailedWrite(decoded); break;
    case RecordKind::Acc: m_acc->AfterFailedWrite(decoded); break;
    case RecordKind::Switch: m_switch->AfterFailedWrite(decoded); break;
    case RecordKind::Route: m_route->AfterFailedWrite(decoded); break;
    case RecordKind::Base: m_base->AfterFailedWrite(decoded); break;
    }
    return SaveRollback::ReachedNote(reached);
}

void RecordEditors::OfferWritten(RecordKind kind)
{
    // Nothing happens without unsaved changes, or when the user chooses to keep them.
    if (!HasUnsavedChanges(kind) || RecordTabs::KeepChanges(m_ctx, kind, ShownNumber(kind)))
        return;
    switch (kind) {
    case RecordKind::Engine: m_engine->Load_Record(); break;
    case RecordKind::Train: m_train->Load_Train_Record(); break;
    case RecordKind::Acc: m_acc->Load_Acc_Record(); break;
    case RecordKind::Switch: m_switch->Load_Switch_Record(); break;
    case RecordKind::Route: m_route->Load_Route_Record(); break;
    case RecordKind::Base: m_base->Load_Base_Record(); break;
    }
}

void RecordEditors::WriteOrder(const std::vector<int> &blocks)
{
    SaveRollback &write = m_editors.write;
    // Only a pending engine write takes the block order; any other call is ignored.
    if (write.pending() && write.kind() == RecordKind::Engine)
        write.SetUnits(SaveRollback::EngineBlockUnits(blocks));
}

bool RecordEditors::HasUnsavedChanges(RecordKind kind) const
{
    // A tab not built yet has held nothing.
    if (!tabsBuilt())
        return false;
    switch (kind) {
    case RecordKind::Engine: return m_engine->HasUnsavedChanges();
    case RecordKind::Train: return m_train->HasUnsavedChanges();
    case RecordKind::Acc: return m_acc->HasUnsavedChanges();
    case RecordKind::Switch: return m_switch->HasUnsavedChanges();
    case RecordKind::Route: return m_route->HasUnsavedChanges();
    case RecordKind::Base: return m_base->HasUnsavedChanges();
    }
    return false;
}

void RecordEditors::LoadRecord(RecordKind kind)
{
    // Decoding again would drop what the user typed, without a question.
    if (HasUnsavedChanges(kind))
        return;
    BuildTabs();
    switch (kind) {
    case RecordKind::Engine: m_engine->Load_Record(); break;
    case RecordKind::Train: m_train->Load_Train_Record(); break;
    case RecordKind::Acc: m_acc->Load_Acc_Record(); break;
    case RecordKind::Switch: m_switch->Load_Switch_Record(); break;
    case RecordKind::Route: m_route->Load_Route_Record(); break;
    case RecordKind::Base: m_base->Load_Base_Record(); break;
    }
}

bool RecordEditors::CheckForCancel()
{
    // The tabs are built first so the question can always be asked; the engine tab's answer is
    // returned as it stands.
    BuildTabs();
    return m_engine->CheckForCancel();
}

bool RecordEditors::CheckForTrainCancel()
{
    BuildTabs();
    return m_train->CheckForTrainCancel();
}

void RecordEditors::ClearEngineShowRequest()
{
    // Only clears the pending request's flag; the rest of the request is left as it was.
    m_editors.pendingUnit.set = false;
}
