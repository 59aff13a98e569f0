// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordLock.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QWidget>

// The fields are gathered once, here, so widgets added to the page later are never locked.
RecordLock::RecordLock(QWidget *page, const char *numberBox, QObject *parent) : QObject(parent)
{
    const QString number = numberBox ? QLatin1String(numberBox) : QString();
    // A line edit owned by a combo box is skipped because the combo box itself is taken below, and
    // the number box is left free by its object name.
    for (QLineEdit *box : page->findChildren<QLineEdit *>()) {
        // A read-only box (the engine count) has nothing to lock.
        if (box->objectName() != number && !box->isReadOnly() && qobject_cast<QComboBox *>(box->parent()) == nullptr)
            m_fields.emplace_back(box);
    }
    // Every combo box on the page is taken, whatever its name.
    for (QComboBox *list : page->findChildren<QComboBox *>())
        m_fields.emplace_back(list);
    // The touch-screen keys and the route's component buttons; the train's
    // unit buttons only show another tab, and the save buttons are the
    // save gates' own.
    for (QAbstractButton *key : page->findChildren<QAbstractButton *>()) {
        const QString name = key->objectName();
        if (name.contains(QLatin1String("ControlKey_")) || name.startsWith(QLatin1String("cmdRtEngine_")))
            m_fields.emplace_back(key);
    }
    // The filter stays installed for the object's life and only starts swallowing input once
    // m_locked is set.
    for (const QPointer<QWidget> &field : m_fields)
        field->installEventFilter(this);
}

void RecordLock::SetLocked(bool locked)
{
    // Repeating the current state does nothing, so read-only boxes are not touched twice.
    if (locked == m_locked)
        return;
    m_locked = locked;
    for (const QPointer<QWidget> &field : m_fields) {
        // Only line edits can be made read-only; combo boxes and buttons are held by the event
        // filter alone. A destroyed field reads as null here and is passed over.
        if (auto *box = qobject_cast<QLineEdit *>(field.data()))
            box->setReadOnly(locked);
    }
}

bool RecordLock::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_locked)
        return QObject::eventFilter(watched, event);
    // Returning true stops the event before the widget sees it. Paint, focus and other events
    // still pass, so a locked field keeps redrawing.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}
