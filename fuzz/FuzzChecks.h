// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The properties the fuzz targets hold the readers of outside data to, and
// that the regression test checks on every saved input. Each check returns
// an empty text when everything holds, otherwise what broke.

#include "RecordMap.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace FuzzChecks {

// Intel HEX text through the reader: the length stays within the image,
// nothing is stored past it, a result is either success or one abort
// message, and a successful read survives a write/read round trip.
QString CheckHexRead(const QByteArray &text);

// An image built from patches (see ImageFromPatches) through the list walks,
// every record decoder, the JSON and table dumps and the engine module
// compiler: walks stay inside 0..99 and agree with their tables, modules
// have their size and block checksums and copy the record bytes by the
// length-byte rule, the tables carry no control characters, the JSON reads
// back from its text. Within one process a record (or module) whose bytes
// were printed and checked before is not printed again: its dump would be
// the same.
QString CheckImageDecoding(const ImageBytes &image);

// Fuzz input to an image: 0xFF everywhere, then patches of
// [3 address bytes, big-endian, taken modulo 0x18700][length n][n bytes]
// (a short last patch copies what is there).
void ImageFromPatches(const uint8_t *data, size_t size, ImageBytes &image);

} // namespace FuzzChecks
