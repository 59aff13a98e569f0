// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Acc Data" tab: one accessory record at a time, its name and road
// number, with change tracking and the unsaved-changes question.

#include "EditorContext.h"

#include <QObject>
#include <memory>

class QWidget;
class SaveGate;
class RecordChooser;

namespace Ui {
class AccTab;
}

class AccTab : public QObject {
    Q_OBJECT
public:
    AccTab(EditorContext &ctx, QWidget *page);
    ~AccTab() override;

    Ui::AccTab &ui() { return *m_ui; }

    void InitAccData();
    void Load_Acc_Record();
    void ReadAllAccDataFromBaseResult(bool success);
    // The save button: encode the shown record, then hand it to the link.
    void cmdModifyAcc_Click();
    void UpdateDataFromAccWindow();
    void CheckForAccChanges();
    bool CheckForAccCancel();
    bool HasUnsavedChanges() const;
    SaveGate &saveGate() { return *m_save; }
    // A failed write put the image back as the base holds it; `decoded`:
    // the tab decoded a record while the write ran.
    void AfterFailedWrite(bool decoded);

private:
    EditorContext &m_ctx;
    QWidget *m_page;
    Ui::AccTab *m_ui;
    std::unique_ptr<SaveGate> m_save;
    RecordChooser *m_chooser;
};
