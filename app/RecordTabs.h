// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small pieces every record tab shares: the no-data frame, preparing the
// tab of a kind after it was read, comparing a field with its loaded value,
// and the unsaved-changes question.

#include "EditorContext.h"

#include <QString>
#include <functional>

class QComboBox;
class QLineEdit;
class QWidget;
class RecordChooser;

namespace RecordTabs {

// The window's no-data frame of a kind (with its label and retry button)
// lies over the record frame, in the same place of the page's layout.
void RaiseNoDataFrame(QWidget *page, RecordKind kind);
// A record's name box is wide enough for a whole name of wide capitals.
void FitNameBox(QLineEdit *box);
void ShowNoData(QWidget *page, RecordKind kind, bool shown);
// Only the frame goes: the record lies open.
void HideNoDataFrame(QWidget *page, RecordKind kind);

// The engine and train tabs' lists: the loco types and the two icon groups
// carry their codes; all five start with nothing chosen.
void InitEngineLists(QComboBox *locoType, QComboBox *controlType, QComboBox *soundType, QComboBox *tsdbLeft,
                     QComboBox *tsdbRight);

// InitAccData, InitSwitchData and InitRouteData: a kind that was read shows
// record 1; one that was not shows its no-data frame, label and button.
void InitSimpleKind(EditorContext &ctx, QWidget *page, RecordKind kind, RecordChooser &chooser, QLineEdit *box);

// After engines or trains were read: the lowest active record with the
// active-only box ticked (record 1 when none is active), otherwise record 1.
void ShowFirstRecord(RecordChooser &chooser, bool activeOnly, const RecordMap::ValidTable &valid);

// Paints a field changed or plain and says whether it differs.
bool CompareField(QWidget *field, const QString &now, const QString &loaded);

// The touch-screen keys of a grid (engine or train) against the icons they
// had when the record was shown: each key painted changed or plain; true
// when any differs.
bool CompareKeys(EditorContext &ctx, int grid, const EditorValues::KeyIcons &loaded);
// The icons the keys of a grid carry now, as a save writes them.
EditorValues::KeyIcons KeyIconsOf(EditorContext &ctx, int grid);
// An icon list of a grid chose a group: its pair goes onto keys 9 and 12
// (left list) or 11 and 14 (right list). False when nothing changed
// ("Other" offers no pair, and the keys keep what they show).
bool PutListPair(EditorContext &ctx, int grid, QComboBox *list, bool left);

// A save of record `number` of `kind` (the number and the kind the write
// takes are the ones of this click): refused while an action runs (false);
// otherwise the image is kept as it was, `encode` writes the record into
// it and the write goes to the link. A write the link does not start leaves
// the image as the base holds it, and the tab keeps what was typed.
bool Save(EditorContext &ctx, RecordKind kind, int number, const std::function<void()> &encode);
bool SavesBlocked(const EditorContext &ctx);

// Asks the unsaved-changes question for record `number` of `kind`; true
// when the user keeps the changes (answers No).
bool KeepChanges(EditorContext &ctx, RecordKind kind, int number);

} // namespace RecordTabs
