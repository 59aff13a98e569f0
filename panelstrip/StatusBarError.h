// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
// The one error the status bar raises to its host: a number, the source
// "panelstrip.StatusBar" and a description, the way the host window expects to
// catch and show control errors.

#include "panelstrip_export.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <exception>

class PANELSTRIP_EXPORT StatusBarError : public std::exception
{
public:
    static constexpr uint32_t ErrImageList = 0x80040419u;
    static constexpr uint32_t ErrInvalidPanelIndex = 0x8004041Au;
    static constexpr uint32_t ErrTooManyPanels = 0x8004041Bu;

    StatusBarError(uint32_t number, const QString &description);

    uint32_t number() const noexcept { return m_number; }
    QString source() const { return m_source; }
    QString description() const { return m_description; }
    const char *what() const noexcept override;

    // The source every error of this library carries: the library's file name
    // without extension, then ".StatusBar".
    static QString SourceName();

private:
    uint32_t m_number;
    QString m_source;
    QString m_description;
    QByteArray m_what;
};
