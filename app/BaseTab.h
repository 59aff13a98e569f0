// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Base Data" tab: the base's own record, its name, its software
// revision and the route throw rate. The base has a single record and asks
// no unsaved-changes question.

#include "EditorContext.h"

#include <QObject>
#include <memory>

class QWidget;
class SaveGate;

namespace Ui {
class BaseTab;
}

class BaseTab : public QObject {
    Q_OBJECT
public:
    BaseTab(EditorContext &ctx, QWidget *page);
    ~BaseTab() override;

    Ui::BaseTab &ui() { return *m_ui; }

    void InitBaseData();
    void Load_Base_Record();
    void ReadAllBaseDataFromBaseResult(bool success);
    // The save button: encode the shown record, then hand it to the link.
    void cmdModifyBase_Click();
    void UpdateDataFromBaseWindow();
    void CheckForBaseChanges();
    bool HasUnsavedChanges() const;
    SaveGate &saveGate() { return *m_save; }
    // A failed write put the image back as the base holds it; `decoded`:
    // the tab decoded a record while the write ran.
    void AfterFailedWrite(bool decoded);

private:
    EditorContext &m_ctx;
    QWidget *m_page;
    Ui::BaseTab *m_ui;
    std::unique_ptr<SaveGate> m_save;
};
