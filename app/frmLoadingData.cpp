// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmLoadingData.h"

#include "AccessibleNames.h"

#include "ui_frmLoadingData.h"

#include <QCloseEvent>

frmLoadingData::frmLoadingData(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::frmLoadingData)
{
    ui->setupUi(this);
    AccessibleNames::Apply(this);
    // With no close button, Escape ignored and closeEvent refused, UnloadForm is the way the popup
    // goes.
    setWindowFlag(Qt::WindowCloseButtonHint, false);
}

frmLoadingData::~frmLoadingData()
{
    delete ui;
}

void frmLoadingData::Form_Load(const QString &kindName)
{
    m_unloading = false;
    ui->lblDisplay->setText(QStringLiteral("Loading ") + kindName + QStringLiteral(" Data..."));
}

void frmLoadingData::UnloadForm()
{
    // The flag is set before hide, so that a close arriving now is accepted; Form_Load clears it
    // again for the next load.
    m_unloading = true;
    hide();
}

QString frmLoadingData::DisplayText() const
{
    return ui->lblDisplay->text();
}

void frmLoadingData::reject()
{
    // Escape does nothing: the load ends the popup.
}

void frmLoadingData::closeEvent(QCloseEvent *event)
{
    if (m_unloading)
        event->accept();
    else
        event->ignore();
}
