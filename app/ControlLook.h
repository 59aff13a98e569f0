// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the record tabs colour their controls and keep a value on a button,
// in one place: the colours of the editors, painting a control's
// background, and a button's tag (the text a button carries besides its
// caption, as the touch-screen keys and route buttons use it).

#include <QColor>
#include <QString>

class QObject;
class QWidget;

namespace ControlLook {

// A record number out of range.
inline QColor LightRed() { return QColor(255, 192, 192); }
// Train unit and route component buttons in use.
inline QColor LightYellow() { return QColor(255, 255, 192); }
// A field that differs from the record as loaded, and a touch-screen key.
inline QColor Changed() { return QColor(255, 208, 208); }
inline QColor ChangedKey() { return QColor(255, 176, 176); }
// The system's colour of a normal text box.
QColor WindowColour();

// Paints the background; an invalid colour gives the control back the
// system's look (the button face of a button). The colour given is kept on
// the control, where the main window's Host reads it back.
void Paint(QWidget *control, const QColor &colour);
// The colour last given with Paint (invalid: the system's look).
QColor Back(const QWidget *control);

void SetTag(QObject *control, const QString &tag);
QString Tag(const QObject *control);
// The integer value of the tag, read as a number box reads its text.
int TagValue(const QObject *control);

} // namespace ControlLook
