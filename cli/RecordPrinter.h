// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The records of a memory image as the command line shows them: a readable
// table per record kind, or one JSON document (its fields are described in
// docs/cli-json.md). Record bytes come from a file and may be damaged; the
// table never lets a control character of a name reach the terminal.

#include "RecordMap.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace RecordPrinter {

enum class Section { Engines, Trains, Accessories, Switches, Routes, Base };

// "engines", "trains", "accessories", "switches", "routes", "base".
QStringList SectionNames();
bool SectionFromName(const QString &name, Section &section);
std::vector<Section> AllSections();

// Records 0..99 shown for a kind: those in use (listed, named or, for a
// route, active), or all of them with everyRecord.
std::vector<int> ShownRecords(const ImageBytes &image, Section section, bool everyRecord);

QString Table(const ImageBytes &image, const std::vector<Section> &sections, bool everyRecord);
// Keys: the section names (arrays of records, "base" an object) and
// "engineList"/"trainList" (record numbers in list order) with their kinds.
QJsonObject Json(const ImageBytes &image, const std::vector<Section> &sections, bool everyRecord);

// The records `numbers` of one kind, as the two above show them, with the
// list membership of `listed` (for engines and trains: the editor's table,
// which a save sets without walking the list) in place of a walk of the
// image's list.
QString Table(const ImageBytes &image, Section section, const std::vector<int> &numbers,
              const RecordMap::ValidTable &listed);
QJsonObject Json(const ImageBytes &image, Section section, const std::vector<int> &numbers,
                 const RecordMap::ValidTable &listed);

// Text safe for a terminal: control characters (0..31, 127..159) become
// "\xNN"; everything else stays.
QString Printable(const QString &text);

} // namespace RecordPrinter
