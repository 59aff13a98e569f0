// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names and descriptions for assistive technology, given in one place for
// every form: a screen reader announces a control by its accessible name, and
// most of ours have their caption on a label beside them rather than on
// themselves.
//
// How this works: Apply walks the controls below a window. A control that
// already has a name keeps it. A button is named by its caption (Qt reads
// it, so a caption that changes is announced as it reads now); a picture
// button without a caption, and a few controls whose label is elsewhere, are
// named from the table in AccessibleNames.cpp; every other control is named
// by the label before it in its layout row, which also becomes its buddy,
// so the label's mnemonic reaches it. Controls whose caption says too little
// (a number on a unit button, a picture key) get a description as well.
// Scroll bars that choose a record take the keyboard focus too.
//
// Apply may run again after controls were added; it only fills what is
// still empty.

#include <QString>

class QWidget;

namespace AccessibleNames {

void Apply(QWidget *window);

// The label text as a name: mnemonics and the closing colon go.
QString FromCaption(const QString &caption);

} // namespace AccessibleNames
