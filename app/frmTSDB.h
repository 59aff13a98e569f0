// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// frmTSDB: the touch-screen icon catalogue as a window that is loaded but
// never shown. Each catalogue icon is a button of the array cmdIcon,
// indexed by icon number, carrying the icon's picture, tool tip and tag;
// cmdIconCustom is the template for every other number, filled from the
// number box tbIconCustom. The keys of the engine and train tabs copy their
// look from here (UpdateTDSB).

#include <QWidget>
#include <map>

class QPushButton;
class QLineEdit;

namespace Ui {
class frmTSDB;
}

class frmTSDB : public QWidget {
    Q_OBJECT
public:
    explicit frmTSDB(QWidget *owner = nullptr);
    ~frmTSDB() override;

    // The catalogue button of an icon number, nullptr for a custom number.
    QPushButton *cmdIcon(int number) const;
    QPushButton *cmdIconCustom() const;
    QLineEdit *tbIconCustom() const;

    // Reads the custom number: below 256 it becomes the template's caption,
    // tag and tool tip (box in the window colour); 256 or more only paints
    // the box light red.
    void tbIconCustom_Change();

private:
    Ui::frmTSDB *ui;
    std::map<int, QPushButton *> m_icons;
};
