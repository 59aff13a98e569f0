// SPDX-License-Identifier: GPL-3.0-or-later
#include "TouchScreenKeys.h"

#include "CatalogueArt.h"
#include "ControlLook.h"
#include "IconCatalogue.h"
#include "RecordMap.h"
#include "frmTSDB.h"

#include <QLineEdit>
#include <QPushButton>

TouchScreenKeys::TouchScreenKeys(QWidget *owner)
    : QObject(owner)
    , m_owner(owner)
{
}

TouchScreenKeys::~TouchScreenKeys()
{
    // m_catalogue is a QPointer, so it reads null if the catalogue was already destroyed along
    // with its owner widget; deleting null does nothing, and otherwise the catalogue is deleted
    // here.
    delete m_catalogue;
}

void TouchScreenKeys::SetKeys(int grid, const Keys &keys)
{
    (grid == EngineGrid ? m_engineKeys : m_trainKeys) = keys;
    for (QPushButton *key : keys)
        StartLook(key);
}

const TouchScreenKeys::Keys &TouchScreenKeys::KeysOf(int grid) const
{
    return grid == EngineGrid ? m_engineKeys : m_trainKeys;
}

QPushButton *TouchScreenKeys::Key(int key, int grid) const
{
    const Keys &keys = KeysOf(grid);
    // The button array follows the order of ShownControlKeys, so the position where the key index
    // is found selects the button; an index not in the list falls through to nullptr.
    for (size_t i = 0; i < RecordMap::ShownControlKeys.size(); ++i) {
        if (RecordMap::ShownControlKeys[i] == key)
            return keys[i];
    }
    return nullptr;
}

void TouchScreenKeys::StartLook(QPushButton *key)
{
    // The arrays start out value-initialised to nullptrs, so a key array passed with empty slots
    // is skipped here.
    if (!key)
        return;
    key->setIcon(CatalogueArt::StartPicture());
    key->setText(QString());
    key->setToolTip(IconCatalogue::ToolTip(IconCatalogue::BlankIcon));
    // The tag holds the icon number as text, which KeyIcon reads back for change detection and the
    // save.
    ControlLook::SetTag(key, QString::number(IconCatalogue::BlankIcon));
    ControlLook::Paint(key, Qt::white);
}

frmTSDB &TouchScreenKeys::Catalogue()
{
    if (!m_catalogue) {
        // The catalogue is created on first use only and parented to the owner; it serves as a
        // source of button looks and is kept hidden.
        m_catalogue = new frmTSDB(m_owner);
        m_catalogue->hide();
    }
    return *m_catalogue;
}

int TouchScreenKeys::KeyIcon(const QPushButton *key)
{
    return ControlLook::TagValue(key);
}

void TouchScreenKeys::UpdateTDSB(uint8_t icon, int key, int grid)
{
    // The target is recorded before the lookup, so TargetKey and TargetGrid report this call even
    // when the key index matches no button.
    m_targetKey = key;
    m_targetGrid = grid;
    frmTSDB &tsdb = Catalogue();
    QPushButton *source = tsdb.cmdIcon(icon);
    if (!source) {
        // A custom icon: the template takes the number first.
        tsdb.tbIconCustom()->setText(QString::number(icon));
        source = tsdb.cmdIconCustom();
    }
    // Key returns nullptr for an index outside ShownControlKeys; then no button changes, but the
    // catalogue is still hidden.
    if (QPushButton *target = Key(key, grid)) {
        target->setIcon(source->icon());
        target->setToolTip(source->toolTip());
        // Copying the tag makes KeyIcon on the target return the source's icon number.
        ControlLook::SetTag(target, ControlLook::Tag(source));
        ControlLook::Paint(target, ControlLook::Back(source));
        target->setText(source->text());
    }
    tsdb.hide();
}
