// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What differs between two memory images, record by record, in the words a
// user reads: which record of which kind, and for each of its fields the
// value before and after. RecordComparer fills it; the command line prints
// its lines or its JSON, the window shows it as a tree.
//
// Every differing byte of the image ends up somewhere: in a field change,
// in a "bytes ... differ" line of its record (bytes no field explains), in
// an added or removed record, or in a "memory outside the records" range.
// The only bytes left out are list links that changed because the list
// order changed and that agree with their list on both sides: the change
// that moved the list is listed on the record that moved.

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace RecordDiff {

enum class DiffKind { Engine, Train, Acc, Switch, Route, Base, Memory };
constexpr int DiffKindCount = 7;
constexpr DiffKind AllKinds[DiffKindCount] = {DiffKind::Engine, DiffKind::Train, DiffKind::Acc,   DiffKind::Switch,
                                              DiffKind::Route,  DiffKind::Base,  DiffKind::Memory};

// "engine", "train", "accessory", "switch", "route", "base", "memory".
QString KindName(DiffKind kind);
// "Engines", ..., "Base", "Memory outside the records".
QString KindTitle(DiffKind kind);
// The singular or plural name ("engine", "engines", "acc" too).
bool KindFromName(const QString &name, DiffKind &kind);

enum class Change { Changed, Added, Removed };

struct FieldChange {
    QString field; // "name", "key 9 icon", "component 3 switch 14", "bytes 100–103"
    QString from;  // the value as the user reads it (names without quotes)
    QString to;
    bool quoted = false;     // a text value: shown in double quotes
    bool bytesOnly = false;  // bytes no field explains: "... differ", from/to in hex
    int byteCount = 0;       // memory ranges: how many bytes differ in the range

    QString Text() const; // `name "ACELA" -> "ACELA 2"`, `bytes 100–103 differ`
};

struct RecordChange {
    DiffKind kind = DiffKind::Engine;
    int number = -1; // record number; -1 for the base record and memory ranges
    QString name;    // before, or after when it had none before; may be empty
    Change change = Change::Changed;
    std::vector<FieldChange> fields; // empty for added and removed records

    // `engine 12 "ACELA"`, `base "LAYOUT"`, `memory outside the records`.
    QString Prefix() const;
    // The record's lines as printed (one for added and removed records).
    QStringList Lines() const;
};

struct Comparison {
    std::vector<RecordChange> records; // kind by kind, then by record number

    bool Empty() const { return records.empty(); }
    // Records (memory: ranges) of a kind that differ.
    int Count(DiffKind kind) const;
    Comparison Only(DiffKind kind) const;
    QStringList Lines() const;
    // One object per difference: kind, number (null for the base and
    // memory), name, field, from, to (see docs/cli-json.md).
    QJsonArray Json() const;
};

// Control characters of a name shown as "\xNN" so that no byte of a damaged
// record can reach a terminal as a command.
QString Printable(const QString &text);

} // namespace RecordDiff
