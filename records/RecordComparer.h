// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// RecordComparer: two memory images compared record by record with the
// record layouts of the base (see RecordDiff.h for what the result holds).
//
// How this works
//   - Every record of every kind (0..103, and the base record taken as the
//     256 bytes from 0x18600) is scanned with a mask of the bytes its
//     reported changes explain. Each field compares its value on both
//     sides; a field whose value differs is listed and its bytes marked.
//     Whatever differs and is left unmarked afterwards is listed as the
//     record's "bytes ... differ" ranges, so a field that reads the same
//     while its bytes differ (a name's unused character bytes, a length of
//     255 against 0) still shows.
//   - A record 0..99 is in use when it is listed or named (engines,
//     trains), named or numbered (accessories), named (switches), named or
//     active (routes); one that comes into use is "added", one that goes
//     out of use "removed", with no field lines.
//   - The engine and train lists are walked on both sides. A link byte
//     that differs is left out when it agrees with its side's list on both
//     sides (the order changed, so the neighbour changed); any other link
//     change is listed.
//   - The memory above the base record is compared in 256-byte pages;
//     runs of differing pages give one range each.
// Pure: no I/O, both images are only read.

#include "RecordDiff.h"
#include "RecordMap.h"

namespace RecordComparer {

RecordDiff::Comparison Compare(const ImageBytes &before, const ImageBytes &after);

// The text of an icon on touch-screen key `key`: the "Left:"/"Right:" list
// entry whose pair puts it on that key ("Ditch Lights"), else the
// catalogue's description ("Aux Horn"), else "custom icon N".
QString IconText(int key, uint8_t icon);

} // namespace RecordComparer
