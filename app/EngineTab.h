// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Engine Data" tab: one engine record of the memory image at a time,
// its touch-screen keys, the engine count, and the engine fields of the
// debug panel.
//
// How this works: InitEngineData prepares the tab after the engines were
// read and puts the first engine to show into the number box; every change
// of record goes through the number box (RecordChooser), which decodes it
// with Load_Record. Decoding sets the record-loading guard, so the list
// and box handlers it triggers only adjust the lists; at its end the guard
// drops and the change detection disables the save button. From then on
// every edit runs CheckForChanges, which compares the controls with the
// values kept at decoding, highlights what differs and enables cmdModify
// exactly when something does.

#include "EditorContext.h"

#include <QObject>
#include <memory>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QWidget;
class SaveGate;
class RecordChooser;

namespace Ui {
class EngineTab;
}

class EngineTab : public QObject {
    Q_OBJECT
public:
    // The engine fields of the debug panel, which the tab fills.
    struct DebugFields {
        QLineEdit *tbLinkPrev = nullptr;
        QLineEdit *tbLinkNext = nullptr;
        QLineEdit *tbClass = nullptr;
        QLineEdit *tbHardStatus = nullptr;
        QCheckBox *chkModifiedByDVK = nullptr;
        QLineEdit *tbKorvexPN = nullptr;
    };

    // Builds the tab's controls onto `page` (the SSTab1 page "tabEngine").
    EngineTab(EditorContext &ctx, QWidget *page, DebugFields debug);
    ~EngineTab() override;

    Ui::EngineTab &ui() { return *m_ui; }

    void InitEngineData();
    void Load_Record();
    void ReadAllDataFromBaseResult(bool success);
    void UpdateValidEngineRecords();
    void GetStats();

    void CheckForChanges();
    // True when the user keeps unsaved changes (answers No).
    bool CheckForCancel();
    bool HasUnsavedChanges() const;
    SaveGate &saveGate() { return *m_save; }
    // The save buttons after a block started or ended.
    void RefreshSaves();
    // A failed write put the image back as the base holds it; `decoded`:
    // the tab decoded a record while the write ran.
    void AfterFailedWrite(bool decoded);

    // Handlers.
    void cmdModify_Click();
    void cmdDeleteEngineRecord_Click();
    void tbLocoType_Click();
    void tbControlType_Click();
    void tbSoundType_Click();
    void cbTSDBLeft_Click();
    void cbTSDBRight_Click();

    void Update_IconsControlSound();
    void UpdateNewEngineSettings(int locoCode);
    void Update_TSDB_Enables();

    // The encoders: the shown record from the controls into the image.
    void UpdateDataFromWindow();
    void UpdateDataForDelete();

    // Told after every decoded engine (serves a pending unit request).
    std::function<void()> RecordShown;

private:
    void Connect();
    void SelectLocoType(uint8_t code);
    void SelectPosition(class QComboBox *list, uint8_t code);
    int SelectedLocoCode() const;
    void ListChosen(bool left);

    EditorContext &m_ctx;
    QWidget *m_page;
    DebugFields m_debug;
    Ui::EngineTab *m_ui;
    std::unique_ptr<SaveGate> m_save;
    RecordChooser *m_chooser;
};
