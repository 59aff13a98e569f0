// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Intel HEX for the simulated base's memories: loading a database from a
// backup file and dumping memories at exit. Small and strict on purpose:
// a file that does not describe a 128 KiB memory cleanly is refused whole,
// so the simulator never starts from half a database.

#include <QByteArray>
#include <QString>

namespace basesim {

class HexImage {
public:
    static constexpr int ImageSize = 0x20000;

    // Parses `text` into a 128 KiB image (0xFF where the file has no data).
    // Accepts data (0), end of file (1), extended segment (2) and extended
    // linear (4) records, and skips start-address records (3, 5). Fails on a
    // missing end-of-file record, a bad checksum, a malformed line or data
    // outside the image. On failure `image` is left untouched.
    static bool Read(const QByteArray &text, QByteArray *image, QString *error);

    // Writes `image` as 16-byte data lines (the layout the program's backups
    // use: a segment record first, a linear address record before 0x10000,
    // CR LF line ends, upper-case digits). Trailing bytes short of a whole
    // 16-byte line are not written.
    static QByteArray Write(const QByteArray &image);
};

} // namespace basesim
