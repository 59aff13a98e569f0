// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Route Data" tab: one route record at a time, its name, and its
// components as a row of sixteen picture buttons (the used slots from the
// left, then the add button). Clicking a button opens the route editor.

#include "EditorContext.h"
#include "RouteEditing.h"

#include <QObject>
#include <memory>
#include <QPointer>
#include <array>

class QToolButton;
class QWidget;
class SaveGate;
class frmEditRoute;
class RecordChooser;

namespace Ui {
class RouteTab;
}

class RouteTab : public QObject {
    Q_OBJECT
public:
    RouteTab(EditorContext &ctx, QWidget *page);
    ~RouteTab() override;

    Ui::RouteTab &ui() { return *m_ui; }
    QToolButton *cmdRtEngine(int index) const { return m_buttons[size_t(index)]; }

    void InitRouteData();
    void Load_Route_Record();
    void ReadAllRouteDataFromBaseResult(bool success);
    void cmdRtEngine_Click(int index);
    // The route editor's window while it is open (it closes itself).
    frmEditRoute *EditorWindow() const;

    // The row of component buttons as the route editor and the encoder see
    // it, and setting it (the change detection runs).
    RouteEditing::Buttons Row() const;
    void SetRow(const RouteEditing::Buttons &row);

    // The save button: encode the shown record, then hand it to the link.
    void cmdModifyRoute_Click();
    void UpdateDataFromRouteWindow();
    void CheckForRouteChanges();
    bool CheckForRouteCancel();
    bool HasUnsavedChanges() const;
    SaveGate &saveGate() { return *m_save; }
    // The save buttons after a block started or ended.
    void RefreshSaves();
    // A failed write put the image back as the base holds it; `decoded`:
    // the tab decoded a record while the write ran.
    void AfterFailedWrite(bool decoded);

private:
    EditorContext &m_ctx;
    QWidget *m_page;
    Ui::RouteTab *m_ui;
    std::unique_ptr<SaveGate> m_save;
    RecordChooser *m_chooser;
    void ShowButton(int index, const RouteComponents::ComponentButton &c);

    std::array<QToolButton *, 16> m_buttons{};
    QPointer<frmEditRoute> m_editor;
};
