// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// restore FILE --only KIND[:N[,N...]]: chosen records of a backup put back
// into the base, each written as its kind's save writes it, every other
// record left as the base holds it. A form of the restore command; it is
// registered before the whole-database form so that it takes the lines
// that carry --only.

#include "PartialRestore.h"

#include <QString>
#include <QStringList>

class CommandTable;

void RegisterPartialRestoreCommand(CommandTable &table);

namespace PartialRestoreCli {
// The --only values as a selection; empty text, or the usage error.
QString ParseOnly(const QStringList &values, PartialRestore::Selection &selection);
} // namespace PartialRestoreCli
