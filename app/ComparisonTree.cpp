// SPDX-License-Identifier: GPL-3.0-or-later
#include "ComparisonTree.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <algorithm>
#include <functional>

using RecordDiff::Change;
using RecordDiff::DiffKind;

namespace ComparisonTree {

namespace {

const QString Arrow = QStringLiteral(" \u2192 ");

// The text is made printable first, then wrapped in double quotes when quoted is set.
QString Value(const QString &text, bool quoted)
{
    const QString shown = RecordDiff::Printable(text);
    return quoted ? QLatin1Char('"') + shown + QLatin1Char('"') : shown;
}

// Every row stores its RowType. Only kind and record rows store a kind and a number, which are
// what Checked and SetCheckBoxes read.
QTreeWidgetItem *Row(QTreeWidgetItem *parent, const QString &text, RowType type, DiffKind kind, int number)
{
    auto *item = new QTreeWidgetItem(parent, {text});
    item->setData(0, RowRole, int(type));
    if (type != FieldRow) {
        item->setData(0, KindRole, int(kind));
        item->setData(0, NumberRole, number);
    }
    return item;
}

// Visits each kind row and its record rows. Field rows, and anything nested under a record, are
// skipped.
void ForEachSelectable(QTreeWidget &tree, const std::function<void(QTreeWidgetItem *)> &visit)
{
    for (int k = 0; k < tree.topLevelItemCount(); ++k) {
        QTreeWidgetItem *kind = tree.topLevelItem(k);
        visit(kind);
        for (int r = 0; r < kind->childCount(); ++r) {
            if (kind->child(r)->data(0, RowRole).toInt() == RecordRow)
                visit(kind->child(r));
        }
    }
}

} // namespace

QString RecordText(const RecordDiff::RecordChange &record)
{
    QString text;
    if (record.kind == DiffKind::Memory)
        return QStringLiteral("memory outside the records");
    // A negative number shows the kind's name in place of a number.
    text = record.number >= 0 ? QString::number(record.number) : RecordDiff::KindName(record.kind);
    if (!record.name.isEmpty())
        text += QLatin1Char(' ') + RecordDiff::Printable(record.name);
    if (record.change == Change::Added)
        text += QStringLiteral(" (added)");
    else if (record.change == Change::Removed)
        text += QStringLiteral(" (removed)");
    return text;
}

QString FieldText(const RecordDiff::FieldChange &field)
{
    // Byte-count fields report only how many bytes differ, for example "1 byte differs" or "3
    // bytes differ". Other fields show the old value, an arrow and the new value.
    if (field.byteCount > 0)
        return field.field + QStringLiteral(": ") +
               (field.byteCount == 1 ? QStringLiteral("1 byte differs")
                                     : QStringLiteral("%1 bytes differ").arg(field.byteCount));
    return field.field + QStringLiteral(": ") + Value(field.from, field.quoted) + Arrow + Value(field.to, field.quoted);
}

void Fill(QTreeWidget &tree, const RecordDiff::Comparison &comparison)
{
    tree.clear();
    for (DiffKind kind : RecordDiff::AllKinds) {
        // Kinds appear in AllKinds order, and a kind with no changes gets no row.
        const RecordDiff::Comparison part = comparison.Only(kind);
        if (part.Empty())
            continue;
        auto *kindItem = new QTreeWidgetItem(
            &tree, {QStringLiteral("%1 (%2)").arg(RecordDiff::KindTitle(kind)).arg(part.Count(kind))});
        kindItem->setData(0, RowRole, int(KindRow));
        kindItem->setData(0, KindRole, int(kind));
        // Kind rows carry the number -1.
        kindItem->setData(0, NumberRole, -1);
        for (const RecordDiff::RecordChange &r : part.records) {
            if (kind == DiffKind::Memory) {
                // Memory has no records: its ranges sit under the kind.
                for (const RecordDiff::FieldChange &f : r.fields)
                    Row(kindItem, FieldText(f), FieldRow, kind, -1);
                continue;
            }
            QTreeWidgetItem *recordItem = Row(kindItem, RecordText(r), RecordRow, kind, r.number);
            if (r.change == Change::Added)
                Row(recordItem, QStringLiteral("added: ") + Value(r.name, true), FieldRow, kind, r.number);
            else if (r.change == Change::Removed)
                Row(recordItem, QStringLiteral("removed"), FieldRow, kind, r.number);
            for (const RecordDiff::FieldChange &f : r.fields)
                Row(recordItem, FieldText(f), FieldRow, kind, r.number);
        }
    }
    tree.expandAll();
}

void SetCheckBoxes(QTreeWidget &tree, bool shown)
{
    ForEachSelectable(tree, [shown](QTreeWidgetItem *item) {
        const bool kindRow = item->data(0, RowRole).toInt() == KindRow;
        // Memory rows get no check box. Kind rows are auto-tristate, so their state follows their
        // record rows.
        if (shown && item->data(0, KindRole).toInt() != int(DiffKind::Memory)) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable
                           | (kindRow ? Qt::ItemIsAutoTristate : Qt::ItemFlags()));
            item->setCheckState(0, Qt::Unchecked);
        } else {
            item->setFlags(item->flags() & ~(Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate));
            // Removing the CheckStateRole data takes the box away entirely, rather than only
            // clearing it.
            item->setData(0, Qt::CheckStateRole, QVariant());
        }
    });
}

PartialRestore::Selection Checked(const QTreeWidget &tree)
{
    PartialRestore::Selection selection;
    for (int k = 0; k < tree.topLevelItemCount(); ++k) {
        const QTreeWidgetItem *kindItem = tree.topLevelItem(k);
        const DiffKind kind = DiffKind(kindItem->data(0, KindRole).toInt());
        RecordKind recordKind;
        switch (kind) {
        case DiffKind::Engine: recordKind = RecordKind::Engine; break;
        case DiffKind::Train: recordKind = RecordKind::Train; break;
        case DiffKind::Acc: recordKind = RecordKind::Acc; break;
        case DiffKind::Switch: recordKind = RecordKind::Switch; break;
        case DiffKind::Route: recordKind = RecordKind::Route; break;
        case DiffKind::Base: recordKind = RecordKind::Base; break;
        default: continue; // memory outside the records
        }
        std::vector<int> numbers;
        for (int r = 0; r < kindItem->childCount(); ++r) {
            const QTreeWidgetItem *item = kindItem->child(r);
            if (item->data(0, RowRole).toInt() != RecordRow || item->checkState(0) != Qt::Checked)
                continue;
            // A base record is stored as number 0. Other numbers below 0 become 0.
            numbers.push_back(kind == DiffKind::Base ? 0 : std::max(0, item->data(0, NumberRole).toInt()));
        }
        // A kind with nothing checked is left out of the selection.
        if (!numbers.empty())
            selection.add(recordKind, numbers);
    }
    return selection;
}

} // namespace ComparisonTree
