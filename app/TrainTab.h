// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Train Data" tab: one train record at a time with its name, road
// number, the loco, control and sound types (shown, never edited), its
// touch-screen keys, and its units as a row of picture buttons. Clicking a
// unit shows that engine's information; before the engines were ever read
// the click starts reading them and is served once they are shown.

#include "EditorContext.h"

#include <QObject>
#include <memory>
#include <array>

class QToolButton;
class QWidget;
class SaveGate;
class RecordChooser;

namespace Ui {
class TrainTab;
}

class TrainTab : public QObject {
    Q_OBJECT
public:
    TrainTab(EditorContext &ctx, QWidget *page);
    ~TrainTab() override;

    Ui::TrainTab &ui() { return *m_ui; }
    QToolButton *cmdTrEngine(int index) const { return m_units[size_t(index)]; }

    void InitTrainData();
    void Load_Train_Record();
    void ReadAllTrainDataFromBaseResult(bool success);
    void UpdateValidTrainRecords();

    void cmdTrEngine_Click(int index);
    void ShowTrainsEngineData(int engine);
    // After the engines were read and shown: decode the train again (the
    // units now get their pictures) and repeat the pending click.
    void ServePendingUnit();

    // The save button: encode the shown record, then hand it to the link.
    void cmdModifyTrain_Click();
    void UpdateDataFromTrainWindow();
    void CheckForTrainChanges();
    bool CheckForTrainCancel();
    bool HasUnsavedChanges() const;
    SaveGate &saveGate() { return *m_save; }
    // A failed write put the image back as the base holds it; `decoded`:
    // the tab decoded a record while the write ran.
    void AfterFailedWrite(bool decoded);

    void cbTrainTSDBLeft_Click();
    void cbTrainTSDBRight_Click();
    void Update_Train_TSDB_Enables();

private:
    void ListChosen(bool left);
    void ShowEngineInfo(bool shown);
    void SelectList(class QComboBox *list, uint8_t code, bool byData);

    EditorContext &m_ctx;
    QWidget *m_page;
    Ui::TrainTab *m_ui;
    std::unique_ptr<SaveGate> m_save;
    RecordChooser *m_chooser;
    std::array<QToolButton *, 16> m_units{};
};
