// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
// The percent control is its own shared library; only the names marked with
// PERCENT_EXPORT are visible to the host program.

#include <QtGlobal>

#if defined(PERCENT_LIBRARY)
#define PERCENT_EXPORT Q_DECL_EXPORT
#else
#define PERCENT_EXPORT Q_DECL_IMPORT
#endif
