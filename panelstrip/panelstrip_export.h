// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
// Symbols the host sees from libpanelstrip.so; everything else stays hidden.

#include <QtCore/qglobal.h>

#if defined(PANELSTRIP_LIBRARY)
#define PANELSTRIP_EXPORT Q_DECL_EXPORT
#else
#define PANELSTRIP_EXPORT Q_DECL_IMPORT
#endif
