// SPDX-License-Identifier: GPL-3.0-or-later
#include "RouteEditing.h"

#include "RecordCodes.h"

namespace RouteEditing {

using RouteComponents::ComponentButton;

EditorValues Open(const ComponentButton &button)
{
    EditorValues v;
    // An empty or non-numeric caption, as on the add button, opens with number 0.
    v.number = NumberOf(button.caption);
    // Tags 0..3 map to options 1..4; the add button's tag 255, or any other value, opens as Not
    // Used.
    v.option = (button.tag < 0 || button.tag > RecordCodes::RouteComponentAnotherRoute) ? OptionNotUsed
                                                                                         : button.tag + 1;
    return v;
}

QString IdLabel(int option)
{
    return option == OptionAnotherRoute ? QStringLiteral("Route ID:") : QStringLiteral("Switch ID:");
}

int NumberOf(const QString &text)
{
    // Spaces around the text are dropped first, so " 42 " reads as 42, while "- 4" reads as 0
    // because a space follows the sign.
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    long value = 0;
    // Only ASCII digits count, and the loop stops at the first other character: "12a" gives 12,
    // "-7" gives -7.
    for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i) {
        value = value * 10 + (t[i].unicode() - '0');
        if (value > 1000000)
            break; // the box holds three characters; this only bounds a pasted text
    }
    return static_cast<int>(negative ? -value : value);
}

Preview UpdateButton(int number, int option)
{
    if (option == OptionNotUsed)
        return {};
    // Options are type + 1 and pictures type + 2, so the picture is option + 1: Another route,
    // option 4, shows picture 5. Not Used gives the empty picture and no caption.
    return {option + 1, QString::number(number)};
}

bool IsAddButton(const ComponentButton &button)
{
    return button.picture == RouteComponents::AddPicture;
}

SaveResult Save(Buttons &buttons, int index, const EditorValues &values, QString *error)
{
    if (index < 0 || index >= RouteComponents::ButtonCount)
        return SaveResult::Unchanged;
    // A component number is one byte of the record, and 255 there marks an
    // unused slot: a larger number would be dropped by the route's save,
    // which would still end "done".
    if (values.option != OptionNotUsed && (values.number < 0 || values.number > MaxComponentNumber)) {
        if (error) {
            const QString what = values.option == OptionAnotherRoute ? QStringLiteral("route") : QStringLiteral("switch");
            *error = (values.number < 0 ? QStringLiteral("A %1 number cannot be negative. ")
                                        : QStringLiteral("A %1 number above 254 cannot be stored. "))
                         .arg(what)
                     + QStringLiteral("Enter a number from 0 to 254");
        }
        // Refused leaves the row untouched; Not Used skips the range check, since its number is
        // not kept.
        return SaveResult::Refused;
    }
    ComponentButton &b = buttons[size_t(index)];
    // A type saved onto the add button makes it a component and moves the add role to the next
    // button, cleared to no caption and no tag; on the last button the row then has no add button.
    if (IsAddButton(b)) {
        if (values.option == OptionNotUsed)
            return SaveResult::Unchanged;
        if (index + 1 < RouteComponents::ButtonCount) {
            ComponentButton &add = buttons[size_t(index + 1)];
            add.picture = RouteComponents::AddPicture;
            add.caption.clear();
            add.tag = RouteComponents::NoType;
            add.visible = add.enabled = add.inUse = true;
        }
    }
    // On any other button, Not Used leaves a gap (empty picture, no caption, tag 255) while the
    // button stays visible and in use.
    const Preview p = UpdateButton(values.number, values.option);
    b.picture = p.picture;
    b.caption = p.caption;
    b.tag = values.option == OptionNotUsed ? RouteComponents::NoType : values.option - 1;
    return SaveResult::Changed;
}

std::array<RecordEncoder::RouteComponentValue, RouteComponents::ButtonCount> ComponentsOf(const Buttons &buttons)
{
    std::array<RecordEncoder::RouteComponentValue, RouteComponents::ButtonCount> out{};
    // A button without a component gives tag 255 and number 0, from its empty caption.
    for (size_t i = 0; i < buttons.size(); ++i)
        out[i] = {buttons[i].tag, NumberOf(buttons[i].caption)};
    return out;
}

} // namespace RouteEditing
