// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlLook.h"

#include "RecordDisplay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPalette>
#include <QVariant>
#include <QWidget>

namespace {
// Shared with the main window's Host, which answers backColor() from it.
constexpr char BackColorProperty[] = "dorvikBackColor";
constexpr char TagProperty[] = "dorvikTag";
} // namespace

namespace ControlLook {

QColor WindowColour()
{
    return QApplication::palette().color(QPalette::Active, QPalette::Base);
}

void Paint(QWidget *control, const QColor &colour)
{
    if (!control)
        return;
    control->setProperty(BackColorProperty, colour);
    QPalette p = QApplication::palette(control);
    // Text boxes and lists already are the window colour in the system's
    // look; buttons are not, so a white key stays an explicit white.
    const bool native = !colour.isValid() || (colour == WindowColour() && !qobject_cast<QAbstractButton *>(control));
    if (!native) {
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            p.setColor(g, QPalette::Base, colour);
            p.setColor(g, QPalette::Button, colour);
        }
        // Light backgrounds keep dark text in every state.
        p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x70, 0x70));
    }
    control->setPalette(p);
}

QColor Back(const QWidget *control)
{
    return control ? control->property(BackColorProperty).value<QColor>() : QColor();
}

void SetTag(QObject *control, const QString &tag)
{
    if (control)
        control->setProperty(TagProperty, tag);
}

QString Tag(const QObject *control)
{
    return control ? control->property(TagProperty).toString() : QString();
}

int TagValue(const QObject *control)
{
    return RecordDisplay::RecordNumberValue(Tag(control));
}

} // namespace ControlLook
