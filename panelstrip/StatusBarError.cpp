// SPDX-License-Identifier: LGPL-3.0-or-later
#include "StatusBarError.h"

// Both accessors read the fields set here; the source is always SourceName().
StatusBarError::StatusBarError(uint32_t number, const QString &description)
    : m_number(number), m_source(SourceName()), m_description(description)
{
    // Built once and kept, so the pointer what() returns stays valid while the error lives; for
    // example, ErrInvalidPanelIndex shows as "panelstrip.StatusBar (0x8004041a): ..." in eight
    // lowercase hex digits.
    m_what = QStringLiteral("%1 (0x%2): %3")
                 .arg(m_source)
                 .arg(m_number, 8, 16, QLatin1Char('0'))
                 .arg(m_description)
                 .toUtf8();
}

const char *StatusBarError::what() const noexcept
{
    return m_what.constData();
}

QString StatusBarError::SourceName()
{
    return QStringLiteral("panelstrip.StatusBar");
}
