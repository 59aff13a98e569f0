// SPDX-License-Identifier: GPL-3.0-or-later
#include "SaveGate.h"

#include <QAbstractButton>

SaveGate::SaveGate(QAbstractButton *button, const bool &blocked)
    : m_button(button)
    , m_blocked(blocked)
{
}

void SaveGate::SetChanged(bool changed)
{
    m_changed = changed;
    Refresh();
}

bool SaveGate::Changed() const
{
    // While blocked, the button's disabled state is ignored. Outside a block, a disabled button
    // means the changes were dropped.
    return m_changed && (m_blocked || m_button->isEnabled());
}

void SaveGate::Fold()
{
    // This takes the button's verdict into the flag before a block disables it.
    m_changed = Changed();
}

void SaveGate::Refresh()
{
    m_button->setEnabled(m_changed && !m_blocked);
}
