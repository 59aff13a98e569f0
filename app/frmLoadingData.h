// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The popup shown while one kind of record loads. Only the end of the load
// takes it down (UnloadForm); closing it by hand would let the load's entry
// point return while the transfer still runs, so the user cannot.

#include <QDialog>

namespace Ui {
class frmLoadingData;
}

class frmLoadingData : public QDialog {
    Q_OBJECT
public:
    explicit frmLoadingData(QWidget *parent = nullptr);
    ~frmLoadingData() override;

    // "Loading " + kind name + " Data...", e.g. kind "Route".
    void Form_Load(const QString &kindName);
    void UnloadForm();

    QString DisplayText() const;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::frmLoadingData *ui;
    bool m_unloading = false;
};
