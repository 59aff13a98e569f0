// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Intel HEX text to and from the memory image. Pure: no files, no messages.
// The writer produces exactly the lines our backups have always had; the
// reader accepts any order of records and stops at the end-of-file record.

#include "RecordMap.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

class QIODevice;

namespace IntelHex {

// The data line under construction: text and running checksum.
struct HexLine {
    QByteArray text;
    int16_t checksum = 0;

    void start();
    // Appends the two upper-case hex digits of the byte and adds it to the sum.
    void lineAdd(uint8_t value);
    // Appends the checksum digits; returns the line without its line end.
    QByteArray finish();
};

inline constexpr char SegmentZeroLine[] = ":020000020000FC";
inline constexpr char LinearOneLine[] = ":020000040001F9";
inline constexpr char EndOfFileLine[] = ":00000001FF";
inline constexpr char LineEnd[] = "\r\n";

// Whole file text for image bytes 0 .. imageLength-1 (whole 16-byte groups
// only; lengths above the image size are cut to it).
QByteArray EncodeImage(const ImageBytes &image, int32_t imageLength);

// Abort messages.
QString FileIncompleteText();                 // "Aborted - file incomplete"
QString InvalidHexFileText();                 // "Aborted - invalid hex file"
QString BadChecksumText(uint16_t addressField);
QString InvalidRecordTypeText(int type);
QString OutsideImageText(int64_t address);

// Addresses first .. end-1 that no data record of a file covers.
struct Gap {
    int32_t first = 0;
    int32_t end = 0;
    bool operator==(const Gap &) const = default;
};

struct ReadResult {
    bool ok = false;    // the end-of-file record was reached
    QString message;    // the abort message when !ok
    int lineCount = 0;  // lines read, the last one included
    int dataRecords = 0;
    // After a successful read: the stretches below the image length that no
    // data record covered (0xFF in the image), in address order. An update
    // file may have them; a database backup never does.
    std::vector<Gap> gaps;
};

// "Aborted - no data at addresses 01A40 to 01A4F ..." for a database file
// with gaps: the first one, and how many more.
QString GapText(const std::vector<Gap> &gaps);
// "01A40 to 01A4F" (five upper-case hex digits each).
QString GapRange(const Gap &gap);

// Fills the image from HEX lines: first every byte 0xFF and the length 0,
// then each data record stored at its address; the length becomes the
// greatest end address of any data record that holds data (one without
// data bytes stores nothing and moves no end). Data that would land at or past
// 0x20000 is refused and ends the read (the image keeps what came before).
ReadResult Read(QIODevice &in, ImageBytes &image, int32_t &imageLength);

} // namespace IntelHex
