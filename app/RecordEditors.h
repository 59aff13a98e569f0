// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// RecordEditors: the six record tabs of the main window and what they
// share: the editors' state (loaded values, guard, valid tables, icon
// pair), the touch-screen keys and their hidden catalogue. It is the face
// the rest of the program sees: the entry points the action machinery
// calls after a load or a write, the tab strip's decode, the
// unsaved-changes questions of the quit and reload paths.
//
// The tabs only read the memory image; whether a kind arrived over the
// serial link, the network link or from a file makes no difference here.

#include "EditorContext.h"
#include "EditorState.h"

#include <QObject>
#include <array>
#include <functional>
#include <memory>

class Host;
class QWidget;
class TouchScreenKeys;
class EngineTab;
class TrainTab;
class AccTab;
class SwitchTab;
class RouteTab;
class BaseTab;
class RecordLock;

class RecordEditors : public QObject {
    Q_OBJECT
public:
    // `window` holds the SSTab1 pages (tabEngine ... tabBase) and the
    // debug panel's engine fields. With `buildTabsNow` false the tabs are
    // built by BuildTabs or by the first call that needs them: they sit on
    // hidden pages, and the window can be shown without them.
    RecordEditors(AppState &state, Host &host, QWidget *window, bool buildTabsNow = true);
    ~RecordEditors() override;

    // InitEngineData ... InitBaseData, after a load (its loaded flag set).
    void InitData(RecordKind kind);
    // ReadAllDataFromBaseResult and its twins, after a write.
    void ReadAllResult(RecordKind kind, bool success);
    // The tab strip shows a loaded kind. A tab holding unsaved changes keeps
    // showing them rather than being decoded afresh.
    void LoadRecord(RecordKind kind);
    // The engine and train unsaved-changes questions (quit, reload).
    bool CheckForCancel();
    bool CheckForTrainCancel();
    // The tab strip's engine tab forgets a pending unit request.
    void ClearEngineShowRequest();
    // Fills the loco type defaults, once at startup.
    void InitEngineIcons();
    // Whether the tab of a kind holds changes not saved to the base.
    bool HasUnsavedChanges(RecordKind kind) const;

    // While any action runs every save, "Clear Engine" and the route
    // editor's Save are unavailable (BlockOtherRoutines / RestoreButtons).
    void SetSavesBlocked(bool blocked);
    // The write of the pending save ended (before its outcome is shown):
    // `confirmed` of its pieces reached the base. A failure puts the rest
    // of the image back as the base holds it; the tab keeps what was typed.
    // Returns the lines the failure's message gains (which records did
    // reach the base); empty when there is no save of this kind pending.
    QString WriteEnded(RecordKind kind, bool success, int confirmed);
    // Records of a kind were written by a restore while its tab held
    // unsaved changes (kept through the writes): asks whether to lose
    // them, and if so shows the record as written. Nothing otherwise.
    void OfferWritten(RecordKind kind);
    // The pending serial engine save's blocks in the order they are sent.
    void WriteOrder(const std::vector<int> &blocks);

    // Builds the six tabs onto their pages, once; true when this call built
    // them.
    bool BuildTabs();
    bool tabsBuilt() const { return m_engine != nullptr; }
    // Called once the tabs exist (the window fills their lists' type codes).
    std::function<void()> TabsBuilt;

    // The calls into the rest of the program (see EditorContext).
    EditorContext &context() { return m_ctx; }
    EditorState &editorState() { return m_editors; }
    TouchScreenKeys &keys() { return *m_keys; }

    EngineTab &engine() { BuildTabs(); return *m_engine; }
    TrainTab &train() { BuildTabs(); return *m_train; }
    AccTab &acc() { BuildTabs(); return *m_acc; }
    SwitchTab &switches() { BuildTabs(); return *m_switch; }
    RouteTab &route() { BuildTabs(); return *m_route; }
    BaseTab &base() { BuildTabs(); return *m_base; }

private:
    // The record a tab shows now.
    int ShownNumber(RecordKind kind) const;
    // The fields of the record whose write runs take no input.
    void UpdateLocks();

    EditorState m_editors;
    std::array<RecordLock *, RecordKindCount> m_locks{};
    // The save whose write ended last, until its redisplay: the serial
    // link reports the end of the write before it hands the outcome over.
    struct Ended {
        bool set = false;
        RecordKind kind = RecordKind::Engine;
        int number = 0;
    } m_ended;
    TouchScreenKeys *m_keys;
    EditorContext m_ctx;
    QWidget *m_window;
    EngineTab *m_engine = nullptr;
    TrainTab *m_train = nullptr;
    AccTab *m_acc = nullptr;
    SwitchTab *m_switch = nullptr;
    RouteTab *m_route = nullptr;
    BaseTab *m_base = nullptr;
};
