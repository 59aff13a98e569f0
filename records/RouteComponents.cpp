// SPDX-License-Identifier: GPL-3.0-or-later
#include "RouteComponents.h"

namespace RouteComponents {

// Buttons 0..15 take the used slots in order; an unknown type keeps its place but stays hidden.
std::array<ComponentButton, ButtonCount> Arrange(const RecordDecoder::RouteInfo &route)
{
    // Value-initialised, so a button not filled below stays hidden with the empty picture, tag 255
    // and no caption.
    std::array<ComponentButton, ButtonCount> buttons{};
    // k is the button of the next used slot: used slots 0, 3 and 5 land on buttons 0, 1 and 2.
    int k = 0;
    for (const RecordDecoder::RouteComponent &c : route.components) {
        if (!c.used)
            continue;
        // A type the editor does not know keeps its button hidden, but the
        // slot still takes its place in the row.
        if (c.type <= RecordCodes::RouteComponentAnotherRoute) {
            ComponentButton &b = buttons[size_t(k)];
            b.picture = PictureOf(c.type);
            b.caption = QString::number(c.number);
            b.tag = c.type;
            b.visible = b.enabled = b.inUse = true;
        }
        ++k;
    }
    // With all sixteen buttons taken there is no add button.
    if (k < ButtonCount) {
        ComponentButton &add = buttons[size_t(k)];
        add.picture = AddPicture;
        add.visible = add.enabled = add.inUse = true;
    }
    return buttons;
}

std::array<bool, ButtonCount> Differences(const RecordDecoder::RouteInfo &route,
                                          const std::array<int, ButtonCount> &tags,
                                          const std::array<QString, ButtonCount> &captions)
{
    std::array<bool, ButtonCount> differs{};
    int k = 0;
    for (const RecordDecoder::RouteComponent &c : route.components) {
        if (!c.used)
            continue;
        // A button matches its slot only when its tag equals the type and its caption is the
        // number in decimal.
        differs[size_t(k)] = tags[size_t(k)] != c.type || captions[size_t(k)] != QString::number(c.number);
        ++k;
    }
    // The add button and hidden buttons have no caption, so they do not count as changes.
    for (; k < ButtonCount; ++k)
        differs[size_t(k)] = !captions[size_t(k)].isEmpty();
    return differs;
}

} // namespace RouteComponents
