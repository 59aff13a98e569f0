#pragma once
// The "Route Data" tab: one route record at a time, its name, and its
// components as a row of sixteen picture buttons (the used slots from the
// left, then the add button). Clicking a button opens the route editor.

#include "EditorContext.h"

#include <QObject>
#include <array>

class QToolButton;
class QWidget;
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

    void CheckForRouteChanges();
    bool CheckForRouteCancel();
    bool HasUnsavedChanges() const;

private:
    EditorContext &m_ctx;
    QWidget *m_page;
    Ui::RouteTab *m_ui;
    RecordChooser *m_chooser;
    std::array<QToolButton *, 16> m_buttons{};
};
