// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The widget-free rules of the record tabs: how a typed record number is
// read, the searches of the "Show active ... only" scroll bars, the engine
// count, the texts the tabs show (captions, hexadecimal status fields, the
// unsaved-changes question) and the picture of a train unit.

#include "RecordMap.h"

#include <QString>
#include <functional>
#include <optional>

namespace RecordDisplay {

// The record number a number box holds: the leading number of the text
// (blanks, a sign, digits and a decimal part), rounded to the nearest
// integer with halves going to the even neighbour; 0 when the text holds no
// number. Values beyond the 16-bit range are clamped to it.
int RecordNumberValue(const QString &text);

// The first record for which `active` holds, searching from `from` up to
// 99 or down to 0; nothing when none does (or `from` lies outside 0..99 on
// the side searched away from).
std::optional<int> Search(const std::function<bool(int)> &active, int from, bool upwards);
// The lowest engine or train marked in a valid table.
std::optional<int> FirstValid(const RecordMap::ValidTable &valid);

// The engine count box: engines 0..99 counted unless their loco type byte is
// 255 while their next or previous byte is 255 too.
struct EngineStats {
    int count = 0;
    QString text;    // count + " "
    QString toolTip; // " Valid engine #'s: " + numbers joined by "," + " "
};
EngineStats GetStats(const ImageBytes &image);

// "Engine #" + n + " Data:" and its twins ("Base Data:" for the base).
QString FrameCaption(RecordKind kind, int number);
// The word the unsaved-changes question starts with: "Engine", "Train",
// "Acc", "Switch", "Route" (empty for the base, which asks nothing).
QString QuestionWord(RecordKind kind);
// "Engine #5 data has been modified, but has not been" CR "saved to the
// base.  Do you want to continue, which" CR "will result in losing these
// changes?"
QString UnsavedChangesText(RecordKind kind, int number);
inline QString UnsavedChangesTitle() { return QStringLiteral("Warning"); }

// Three bytes from `address` as six upper-case hexadecimal digits (hard
// status, part number); empty when they lie outside the image.
QString HexTriple(const ImageBytes &image, int address);

// Picture of a train unit in the train picture list (2..33): with f = flags
// XOR 4 and s = 16 for steam-type engines (loco type 1, 11 or 14), 2 + 4 x
// ((f / 16) mod 4) + ((f mod 8) / 2) + s. An engine number that names no
// record counts as not steam.
int GetPictureIndex(const ImageBytes &image, int engine, uint8_t flags);
constexpr int FirstUnitPicture = 2;
constexpr int LastUnitPicture = 33;

} // namespace RecordDisplay
