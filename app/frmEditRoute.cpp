// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmEditRoute.h"

#include "AccessibleNames.h"

#include "ui_frmEditRoute.h"

#include <algorithm>

// Builds the editor for the button at buttonIndex in the row, then starts it at that button's
// current number and type.
frmEditRoute::frmEditRoute(RouteRow row, int routeNumber, int buttonIndex, QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::frmEditRoute)
    , m_row(std::move(row))
    , m_routeNumber(routeNumber)
    , m_buttonIndex(buttonIndex)
{
    m_ui->setupUi(this);
    AccessibleNames::Apply(this);
    setAttribute(Qt::WA_DeleteOnClose);
    // The radio buttons are found by object name, "optType_0" upward, and each click passes its
    // own index to optType_Click.
    for (int i = 0; i < RouteEditing::OptionCount; ++i) {
        m_optType[size_t(i)] = findChild<QRadioButton *>(QStringLiteral("optType_%1").arg(i));
        connect(m_optType[size_t(i)], &QRadioButton::clicked, this, [this, i] { optType_Click(i); });
    }
    connect(m_ui->tbRouteID, &QLineEdit::textChanged, this, [this] { tbRouteID_Change(); });
    connect(m_ui->cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

    // With no get hook the editor starts from default buttons. The index is clamped for reading
    // only: -1 reads button 0, and ButtonCount reads the last button.
    const RouteEditing::Buttons buttons = m_row.get ? m_row.get() : RouteEditing::Buttons{};
    const auto &button = buttons[size_t(std::clamp(buttonIndex, 0, RouteComponents::ButtonCount - 1))];
    const RouteEditing::EditorValues start = RouteEditing::Open(button);
    m_values.number = start.number;
    {
        // Blocked so that setting the starting text does not run tbRouteID_Change; m_values.number
        // is already set from start.
        const QSignalBlocker quiet(m_ui->tbRouteID);
        m_ui->tbRouteID->setText(QString::number(start.number));
    }
    // setChecked does not emit clicked, so optType_Click is called directly to set the label, the
    // option and the preview.
    m_optType[size_t(start.option)]->setChecked(true);
    optType_Click(start.option);
    SetSaveAvailable(!(m_row.blocked && m_row.blocked()));
}

void frmEditRoute::SetSaveAvailable(bool available)
{
    m_ui->cmdSave->setEnabled(available);
}

frmEditRoute::~frmEditRoute()
{
    delete m_ui;
}

void frmEditRoute::optType_Click(int index)
{
    m_ui->lblID->setText(RouteEditing::IdLabel(index));
    m_values.option = index;
    UpdateButton(m_values.number, m_values.option);
}

void frmEditRoute::tbRouteID_Change()
{
    m_values.number = RouteEditing::NumberOf(m_ui->tbRouteID->text());
    UpdateButton(m_values.number, m_values.option);
}

void frmEditRoute::UpdateButton(int number, int option)
{
    const RouteEditing::Preview p = RouteEditing::UpdateButton(number, option);
    m_ui->cmdRtEngine->setIcon(m_row.picture ? m_row.picture(p.picture) : QIcon());
    m_ui->cmdRtEngine->setText(p.caption);
}

void frmEditRoute::cmdSave_Click()
{
    // blocked is asked again at click time, since an action may have started after the button was
    // enabled.
    if (m_row.blocked && m_row.blocked())
        return;
    // Save works on the row as it is now, not as it was when the editor opened; set runs only when
    // Save reports Changed.
    RouteEditing::Buttons buttons = m_row.get ? m_row.get() : RouteEditing::Buttons{};
    QString error;
    switch (RouteEditing::Save(buttons, m_buttonIndex, m_values, &error)) {
    case RouteEditing::SaveResult::Refused:
        if (m_row.refuse)
            m_row.refuse(error);
        // Refused keeps the editor open, with the number selected for retyping.
        m_ui->tbRouteID->setFocus();
        m_ui->tbRouteID->selectAll();
        return;
    case RouteEditing::SaveResult::Changed:
        if (m_row.set)
            m_row.set(buttons);
        break;
    case RouteEditing::SaveResult::Unchanged:
        break;
    }
    close();
}

void frmEditRoute::cmdCancel_Click()
{
    close();
}
