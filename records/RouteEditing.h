// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The route editor's rules without its window: what the editor shows when it
// opens on a component button, the preview it draws, and what its Save does
// to the row of buttons (the add button moving on, a "Not Used" gap). The
// record itself changes only when the route is saved from the tab.

#include "RecordEncoder.h"
#include "RouteComponents.h"

#include <QString>
#include <array>

namespace RouteEditing {

using Buttons = std::array<RouteComponents::ComponentButton, RouteComponents::ButtonCount>;

constexpr int OptionNotUsed = 0;
// The largest component number a route slot can hold (255 marks a free slot).
constexpr int MaxComponentNumber = 254;
constexpr int OptionAnotherRoute = 4;
constexpr int OptionCount = 5;
constexpr int MaxIdLength = 3; // tbRouteID

struct EditorValues {
    int option = OptionNotUsed; // optType index: component type + 1, 0 for none
    int number = 0;
};

// The option and number the editor opens with for button `button`.
EditorValues Open(const RouteComponents::ComponentButton &button);

// "Route ID:" for another route, "Switch ID:" for the rest.
QString IdLabel(int option);

// The number box's value: an optional sign and the digits that follow it;
// anything else reads as 0 ("12a" is 12, "x" is 0).
int NumberOf(const QString &text);

struct Preview {
    int picture = RouteComponents::EmptyPicture;
    QString caption;
};
Preview UpdateButton(int number, int option);

bool IsAddButton(const RouteComponents::ComponentButton &button);

enum class SaveResult {
    Changed,   // button `index` (and maybe the next, as add button) changed
    Unchanged, // "Not Used" on the add button: nothing to do
    Refused,   // a negative number: the editor stays open with `error`
};

// The editor's Save on button `index` of the row.
SaveResult Save(Buttons &buttons, int index, const EditorValues &values, QString *error = nullptr);

// The components as the route encoder takes them: each button's tag and
// number (its caption's value).
std::array<RecordEncoder::RouteComponentValue, RouteComponents::ButtonCount> ComponentsOf(const Buttons &buttons);

} // namespace RouteEditing
