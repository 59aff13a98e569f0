// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordChooser.h"

#include "ControlLook.h"
#include "RecordDisplay.h"
#include "RecordMap.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QLineEdit>
#include <QScrollBar>

// Keeps references to the tab's current number and its loading guard, so both must outlive the
// chooser. Every box edit and every bar move comes in through the two connections below.
RecordChooser::RecordChooser(Parts parts, int &current, const bool &guard, QObject *parent)
    : QObject(parent)
    , m_parts(parts)
    , m_current(current)
    , m_guard(guard)
{
    connect(m_parts.box, &QLineEdit::textChanged, this, [this] { NumberChanged(); });
    connect(m_parts.scroll, &QScrollBar::valueChanged, this, [this] { ScrollChanged(); });
}

int RecordChooser::BoxNumber() const
{
    return RecordDisplay::RecordNumberValue(m_parts.box->text());
}

void RecordChooser::SetNumberText(const QString &text)
{
    m_parts.box->setText(text);
}

void RecordChooser::ShowRecord(int number)
{
    // A different number only sets the box text; the textChanged signal then runs NumberChanged,
    // which asks the question and decodes.
    if (number != m_current) {
        SetNumberText(QString::number(number));
        return;
    }
    if (KeepChanges())
        return;
    {
        // The box may read otherwise ("01", a number out of range): it shows
        // this record's number again without choosing anew.
        const QSignalBlocker quiet(m_parts.box);
        m_parts.box->setText(QString::number(number));
    }
    ControlLook::Paint(m_parts.box, ControlLook::WindowColour());
    // With the guard set by the tab, the setValue below reaches ScrollChanged, which returns at
    // once instead of writing the number back into the box.
    if (setGuard)
        setGuard(true);
    m_parts.scroll->setValue(number);
    if (decode)
        decode();
}

void RecordChooser::ReleaseScrollBar()
{
    // The question box takes the mouse: the bar would never see its button
    // come up and would go on stepping (and asking) by itself.
    if (QGuiApplication::mouseButtons() == Qt::NoButton)
        return;
    // The release is sent at the bar's centre and only while a mouse button is actually down.
    const QPointF at(m_parts.scroll->width() / 2.0, m_parts.scroll->height() / 2.0);
    QMouseEvent release(QEvent::MouseButtonRelease, at, m_parts.scroll->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_parts.scroll, &release);
}

bool RecordChooser::KeepChanges()
{
    // With no question set by the tab, changes are never kept.
    if (!checkForCancel)
        return false;
    ReleaseScrollBar();
    // m_asking is set while the question is open: any box or bar change it causes returns early in
    // NumberChanged and ScrollChanged.
    m_asking = true;
    const bool keep = checkForCancel();
    m_asking = false;
    return keep;
}

void RecordChooser::NumberChanged()
{
    // While the question is open nothing else may change the record.
    if (m_asking)
        return;
    const int value = BoxNumber();
    if (value == m_current)
        return;
    // The question comes before the range check, so even a number out of range asks first. Setting
    // the box back to m_current re-enters NumberChanged, which stops at the equality test.
    if (KeepChanges()) {
        m_parts.scroll->setValue(m_current);
        m_parts.box->setText(QString::number(m_current));
        return;
    }
    // Valid numbers run from 0 to EditorRecords - 1. An out-of-range number leaves m_current and
    // the bar alone.
    if (value < 0 || value >= RecordMap::EditorRecords) {
        ControlLook::Paint(m_parts.box, ControlLook::LightRed());
        return;
    }
    ControlLook::Paint(m_parts.box, ControlLook::WindowColour());
    if (setGuard)
        setGuard(true);
    m_parts.scroll->setValue(value);
    m_current = value;
    if (decode)
        decode();
}

void RecordChooser::ScrollChanged()
{
    if (m_guard || m_asking)
        return;
    const int value = m_parts.scroll->value();
    if (!m_parts.activeOnly || !m_parts.activeOnly->isChecked() || !isActive) {
        m_parts.box->setText(QString::number(value));
        return;
    }
    const int shown = BoxNumber();
    // The search direction comes from the box's shown number. With 5 shown, moving the bar to 6
    // searches upward from 6 and moving it to 4 searches downward. When no active record is found,
    // the bar goes back to 5.
    const bool upwards = shown <= value;
    if (const auto found = RecordDisplay::Search(isActive, value, upwards))
        m_parts.box->setText(QString::number(*found));
    else
        m_parts.scroll->setValue(shown);
}
