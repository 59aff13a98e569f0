// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Switch Data" tab: one switch record at a time and its name. The
// record's second string is read and kept but shown nowhere.

#include "EditorContext.h"

#include <QObject>
#include <memory>

class QWidget;
class SaveGate;
class RecordChooser;

namespace Ui {
class SwitchTab;
}

class SwitchTab : public QObject {
    Q_OBJECT
public:
    SwitchTab(EditorContext &ctx, QWidget *page);
    ~SwitchTab() override;

    Ui::SwitchTab &ui() { return *m_ui; }

    void InitSwitchData();
    void Load_Switch_Record();
    void ReadAllSwitchDataFromBaseResult(bool success);
    // The save button: encode the shown record, then hand it to the link.
    void cmdModifySwitch_Click();
    void UpdateDataFromSwitchWindow();
    void CheckForSwitchChanges();
    bool CheckForSwitchCancel();
    bool HasUnsavedChanges() const;
    SaveGate &saveGate() { return *m_save; }
    // A failed write put the image back as the base holds it; `decoded`:
    // the tab decoded a record while the write ran.
    void AfterFailedWrite(bool decoded);

private:
    EditorContext &m_ctx;
    QWidget *m_page;
    Ui::SwitchTab *m_ui;
    std::unique_ptr<SaveGate> m_save;
    RecordChooser *m_chooser;
};
