// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmAbout.h"

#include "AccessibleNames.h"

#include "AppState.h"
#include "ui_frmAbout.h"

// Form_Load runs once, right after setupUi, so the title and the three labels are filled before
// the dialog is first shown; it reads only built-in constants.
frmAbout::frmAbout(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::frmAbout)
{
    ui->setupUi(this);
    AccessibleNames::Apply(this);
    connect(ui->cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
    Form_Load();
}

frmAbout::~frmAbout()
{
    delete ui;
}

QString frmAbout::VersionText(int major, int minor, int revision)
{
    QString text = QStringLiteral("Version %1.%2").arg(major).arg(minor);
    // The revision is added only when it is not 0: (2, 5, 0) gives "Version 2.5" and (2, 5, 3)
    // gives "Version 2.5.3".
    if (revision != 0)
        text += QStringLiteral(".%1").arg(revision);
    return text;
}

void frmAbout::Form_Load()
{
    setWindowTitle(QStringLiteral("About ") + QLatin1String(AppConst::AppTitle));
    ui->lblVersion->setText(VersionText(DORVIK_VERSION_MAJOR, DORVIK_VERSION_MINOR, DORVIK_VERSION_PATCH));
    ui->lblGeneral->setText(QStringLiteral("DORVIK"));
    ui->lblMakerNote->setText(QLatin1String(AppConst::LicenceNotice));
}

void frmAbout::cmdOK_Click()
{
    close();
}
