// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The about box: the program's name, its version and two lines of the maker.
// Shown modeless from the Help menu.

#include <QDialog>

namespace Ui {
class frmAbout;
}

class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget *parent = nullptr);
    ~frmAbout() override;

    // "Version " + major + "." + minor, with "." + revision only when the
    // revision is not 0.
    static QString VersionText(int major, int minor, int revision);

    void Form_Load();
    void cmdOK_Click();

private:
    Ui::frmAbout *ui;
};
