// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The row of component buttons of the route tab: what each of the sixteen
// buttons shows for a route record, and which buttons no longer match the
// record once the route editor has changed them.
//
// A button carries a component in its picture, its caption (the number, the
// authoritative one) and its tag (the type 0..3, or 255 for none). The used
// slots of the record fill the buttons from the left in slot order; the
// button after them is the add button.

#include "RecordDecoder.h"

#include <QString>
#include <array>

namespace RouteComponents {

constexpr int ButtonCount = RecordMap::RouteOffset::SlotCount;
constexpr int NoType = 255;

// The route picture list: 1 an empty component, 2..5 the types 0..3
// (Through, Out left, Out right, Another route), 6 the add button.
constexpr int EmptyPicture = 1;
constexpr int AddPicture = 6;
constexpr int PictureCount = 6;
constexpr int PictureOf(int type) { return type + 2; }

struct ComponentButton {
    int picture = EmptyPicture;
    QString caption;
    int tag = NoType;
    bool visible = false;
    bool enabled = false;
    bool inUse = false; // light yellow rather than the button face
};

std::array<ComponentButton, ButtonCount> Arrange(const RecordDecoder::RouteInfo &route);

// For each button whether it differs from the record: the k-th used slot of
// the record belongs to button k (the order Arrange shows them in), and a
// button beyond the used slots differs when it carries a number.
std::array<bool, ButtonCount> Differences(const RecordDecoder::RouteInfo &route,
                                          const std::array<int, ButtonCount> &tags,
                                          const std::array<QString, ButtonCount> &captions);

} // namespace RouteComponents
