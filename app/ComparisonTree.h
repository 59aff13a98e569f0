// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ComparisonTree: a record-by-record comparison shown in a tree widget,
// kind -> record -> field. Kind rows carry the count of records that differ
// ("Engines (2)"); record rows the record's number and name ("12 ACELA");
// field rows "field: before -> after". Each kind and record row keeps its
// kind and record number in the item's data, so a later step can offer the
// records to be written back one by one: SetCheckBoxes shows a check box on
// those rows (none by default; memory outside the records has none, as no
// record holds it). A kind's box checks or clears all its records and shows
// whether some of them are checked.

#include "PartialRestore.h"
#include "RecordDiff.h"

#include <QString>
#include <Qt>

class QTreeWidget;
class QTreeWidgetItem;

namespace ComparisonTree {

// Item data roles of kind and record rows (column 0).
constexpr int KindRole = Qt::UserRole + 1;   // int(RecordDiff::DiffKind)
constexpr int NumberRole = Qt::UserRole + 2; // record number; -1 on kind rows, the base and memory
constexpr int RowRole = Qt::UserRole + 3;    // RowType

enum RowType { KindRow = 1, RecordRow = 2, FieldRow = 3 };

// Empties the tree and fills it; kinds without differences get no row.
void Fill(QTreeWidget &tree, const RecordDiff::Comparison &comparison);

// "12 ACELA", "40 GP9 1750 (added)", "base LAYOUT", "memory outside the records".
QString RecordText(const RecordDiff::RecordChange &record);
// "name: "ACELA" → "ACELA 2"", "bytes 100–103: FF FF → 00 00".
QString FieldText(const RecordDiff::FieldChange &field);

// Shows (or hides) a check box on every kind and record row.
void SetCheckBoxes(QTreeWidget &tree, bool shown);

// The records whose boxes are checked (the base record is number 0).
PartialRestore::Selection Checked(const QTreeWidget &tree);

} // namespace ComparisonTree
