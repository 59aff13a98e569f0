// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SaveGate: a record tab's "Save Changes To Base" button. The button shows
// whether the tab holds changes, and is unavailable while any action runs;
// the changes themselves are remembered apart from the button, so a block
// does not make the tab forget them (the quit and move questions still ask).
//
// Outside a block, a button the program disabled by hand (the reload menu
// after "Yes, lose these changes") means the changes are dropped.

class QAbstractButton;

class SaveGate {
public:
    SaveGate(QAbstractButton *button, const bool &blocked);

    // From the change detection.
    void SetChanged(bool changed);
    bool Changed() const;
    // Before a block starts (what the button says now is what counts) and
    // whenever it ends.
    void Fold();
    void Refresh();

private:
    QAbstractButton *m_button;
    const bool &m_blocked;
    bool m_changed = false;
};
