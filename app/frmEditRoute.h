// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The route editor ("Edit Route"): one component of the route tab's row of
// buttons, its type and number. It changes only the row; the record changes
// when the user saves the route from the tab. Shown without blocking the
// main window; it works on the row through RouteRow so that it needs nothing
// of the tab's widgets.

#include "RouteEditing.h"

#include <QDialog>
#include <QIcon>
#include <array>
#include <functional>

class QRadioButton;

namespace Ui {
class frmEditRoute;
}

struct RouteRow {
    std::function<RouteEditing::Buttons()> get;
    std::function<void(const RouteEditing::Buttons &)> set; // also runs the change detection
    std::function<QIcon(int picture)> picture;              // the route picture list
    std::function<void(const QString &text)> refuse;        // tells the user why Save did nothing
    // True while an action runs: the row must not change under a route
    // write, whose end shows the route again.
    std::function<bool()> blocked;
};

class frmEditRoute : public QDialog {
    Q_OBJECT
public:
    frmEditRoute(RouteRow row, int routeNumber, int buttonIndex, QWidget *parent = nullptr);
    ~frmEditRoute() override;

    Ui::frmEditRoute &ui() { return *m_ui; }
    QRadioButton *optType(int index) const { return m_optType[size_t(index)]; }
    int routeNumber() const { return m_routeNumber; }
    int buttonIndex() const { return m_buttonIndex; }

    void optType_Click(int index);
    void tbRouteID_Change();
    void UpdateButton(int number, int option);
    void cmdSave_Click();
    void cmdCancel_Click();
    // Save is unavailable while an action runs.
    void SetSaveAvailable(bool available);

private:
    Ui::frmEditRoute *m_ui;
    RouteRow m_row;
    int m_routeNumber;
    int m_buttonIndex;
    RouteEditing::EditorValues m_values;
    std::array<QRadioButton *, RouteEditing::OptionCount> m_optType{};
};
