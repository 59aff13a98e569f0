// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmTSDB.h"

#include "AccessibleNames.h"

#include "CatalogueArt.h"
#include "ControlLook.h"
#include "IconCatalogue.h"
#include "InputRules.h"
#include "RecordDisplay.h"
#include "ui_frmTSDB.h"

#include <QGridLayout>
#include <QPushButton>

namespace {
// Buttons fill the grid row by row, Columns to a row: the icon at catalogue position i goes to row
// i / Columns and column i % Columns, so the tenth icon (i = 9) lands in row 1, column 1.
constexpr int Columns = 8;
constexpr int ButtonSize = 48;
constexpr int IconSize = 36;
} // namespace

frmTSDB::frmTSDB(QWidget *owner)
    : QWidget(owner, Qt::Window)
    , ui(new Ui::frmTSDB)
{
    // setupUi has to run first, because the loop below adds its buttons to ui->frmIconSelect and
    // ui->gridIcons, which exist only after it.
    ui->setupUi(this);
    int i = 0;
    // i counts positions in catalogue order and not icon numbers, so gaps between icon numbers
    // leave no gaps in the grid.
    for (const IconCatalogue::CatalogueIcon &icon : IconCatalogue::Icons) {
        auto *button = new QPushButton(ui->frmIconSelect);
        button->setObjectName(QStringLiteral("cmdIcon_%1").arg(icon.number));
        button->setFixedSize(ButtonSize, ButtonSize);
        button->setIcon(CatalogueArt::Icon(icon.number));
        button->setIconSize(QSize(IconSize, IconSize));
        button->setToolTip(QString::fromLatin1(icon.toolTip));
        ControlLook::SetTag(button, QString::number(icon.number));
        ui->gridIcons->addWidget(button, i / Columns, i % Columns);
        // The map is keyed by icon number, so if a number appeared twice in the catalogue, the
        // later button would replace the earlier one here while both stayed in the grid.
        m_icons[icon.number] = button;
        ++i;
    }
    // Before anything is typed, the custom template is tagged 200 and painted white.
    ControlLook::SetTag(ui->cmdIconCustom, QStringLiteral("200"));
    ControlLook::Paint(ui->cmdIconCustom, Qt::white);
    InputRules::DigitsOnly(ui->tbIconCustom);
    connect(ui->tbIconCustom, &QLineEdit::textChanged, this, [this] { tbIconCustom_Change(); });
    // This runs last, after every catalogue button has been created.
    AccessibleNames::Apply(this);
}

frmTSDB::~frmTSDB()
{
    delete ui;
}

QPushButton *frmTSDB::cmdIcon(int number) const
{
    const auto it = m_icons.find(number);
    // Only numbers that appear in the catalogue have an entry, so any other number gives nullptr.
    return it == m_icons.end() ? nullptr : it->second;
}

QPushButton *frmTSDB::cmdIconCustom() const
{
    return ui->cmdIconCustom;
}

QLineEdit *frmTSDB::tbIconCustom() const
{
    return ui->tbIconCustom;
}

void frmTSDB::tbIconCustom_Change()
{
    const int number = RecordDisplay::RecordNumberValue(ui->tbIconCustom->text());
    // If the value is 256 or more, the box is flagged and the template keeps its previous caption,
    // tag and tool tip. For example, typing "300" only turns the box red, while "42" makes the
    // caption and tag "42".
    if (number >= 256) {
        ControlLook::Paint(ui->tbIconCustom, ControlLook::LightRed());
        return;
    }
    ControlLook::Paint(ui->tbIconCustom, ControlLook::WindowColour());
    ui->cmdIconCustom->setText(QString::number(number));
    ControlLook::SetTag(ui->cmdIconCustom, QString::number(number));
    ui->cmdIconCustom->setToolTip(IconCatalogue::CustomToolTip(number));
}
