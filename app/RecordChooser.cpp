#include "RecordChooser.h"

#include "ControlLook.h"
#include "RecordDisplay.h"
#include "RecordMap.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QScrollBar>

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

void RecordChooser::NumberChanged()
{
    const int value = BoxNumber();
    if (value == m_current)
        return;
    if (checkForCancel && checkForCancel()) {
        m_parts.scroll->setValue(m_current);
        m_parts.box->setText(QString::number(m_current));
        return;
    }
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
    if (m_guard)
        return;
    const int value = m_parts.scroll->value();
    if (!m_parts.activeOnly || !m_parts.activeOnly->isChecked() || !isActive) {
        m_parts.box->setText(QString::number(value));
        return;
    }
    const int shown = BoxNumber();
    const bool upwards = shown <= value;
    if (const auto found = RecordDisplay::Search(isActive, value, upwards))
        m_parts.box->setText(QString::number(*found));
    else
        m_parts.scroll->setValue(shown);
}
