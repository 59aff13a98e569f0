// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Putting chosen records of a backup back into the base's records: the
// chosen records' bytes are taken from the backup image into an image that
// holds the base's current records of the kinds concerned, the engine and
// train lists are rebuilt with the save's own encoder (serial link only;
// the network module keeps its lists), and what must then go to the base is
// listed record by record.
//
// Each chosen record takes the leading bytes a link moves for its kind (the
// transfer length) from the backup. Its list links (bytes 0 and 1) stay the
// base's: the base chains engines, trains, accessories, switches and routes
// through them, and a backup's links point into the base's lists as they
// were then. Over the serial link the engine and train lists are then built
// anew in name order, so a restored engine that was not listed joins the
// list and one whose name is empty in the backup leaves it; every record
// whose links change is written too.
//
// References held by the restored records (a train's units, a route's
// components) are kept as the backup has them; the ones that name a record
// not active afterwards are listed as warnings.

#include "AppState.h"
#include "RecordEncoder.h"
#include "RecordMap.h"

#include <QString>
#include <QStringList>
#include <array>
#include <vector>

namespace PartialRestore {

// Chosen record numbers per kind (indexed by RecordKind), ascending and
// without repeats; the base record is number 0.
struct Selection {
    std::array<std::vector<int>, RecordKindCount> records;

    std::vector<int> &of(RecordKind kind) { return records[size_t(kind)]; }
    const std::vector<int> &of(RecordKind kind) const { return records[size_t(kind)]; }
    bool has(RecordKind kind) const { return !of(kind).empty(); }
    bool empty() const;
    int count() const;
    // Adds numbers of a kind, keeping the list ascending and unique.
    void add(RecordKind kind, const std::vector<int> &numbers);
};

// The record numbers a kind holds for the user: 0..99, the base only 0.
int RecordCount(RecordKind kind);
// "engine", "train", "accessory", "switch", "route", "base".
QString KindWord(RecordKind kind);

// The kinds whose base records are needed: the chosen ones, plus the kinds
// their references name (engines for trains, switches and routes for
// routes), so the warnings can say what is active afterwards.
std::vector<RecordKind> KindsToRead(const Selection &selection);

struct Plan {
    ImageBytes image;                      // the base's records with the chosen ones put in
    Selection write;                       // what goes to the base, per kind, ascending
    RecordEncoder::BlockFlags engineBlocks{}; // serial: the engine blocks to write
    QStringList warnings;
};

// `base` holds the base's current records of KindsToRead(selection) (other
// bytes are carried along untouched). `rebuildLists` is the serial link's
// list rebuild.
Plan Merge(const ImageBytes &backup, const ImageBytes &base, const Selection &selection, bool rebuildLists);

// "train 2 unit 3 names engine 40, which is not in the base" for every
// reference of the chosen records that names no active record of `image`.
QStringList DanglingReferences(const ImageBytes &image, const Selection &selection);

// Whether a record counts as present in the base for the warnings: engines
// and trains have a list key (a name), switches a name, routes a component.
bool Active(const ImageBytes &image, RecordKind kind, int number);

// The byte range of a record that a restore takes from the backup and a
// serial read-back compares: its first address and length.
struct Range {
    int address;
    int length;
};
Range RestoredRange(RecordKind kind, int number);

} // namespace PartialRestore
