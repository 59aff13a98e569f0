// SPDX-License-Identifier: GPL-3.0-or-later
#include "IconCatalogue.h"

namespace IconCatalogue {

const CatalogueIcon *Find(int number)
{
    // A linear search over the table; the pointer returned points into the static array and stays
    // valid.
    for (const CatalogueIcon &icon : Icons) {
        if (icon.number == number)
            return &icon;
    }
    return nullptr;
}

QString CustomToolTip(int number)
{
    return QStringLiteral(" %1 - Custom icon ").arg(number);
}

QString ToolTip(int number)
{
    const CatalogueIcon *icon = Find(number);
    // For example, 12 is not in the table and gives " 12 - Custom icon ".
    return icon ? QString::fromLatin1(icon->toolTip) : CustomToolTip(number);
}

int16_t GetIconGroup(uint8_t icon)
{
    // Only upper-key icons map to a group; a lower-key icon such as 30 falls to GroupOther.
    switch (icon) {
    case 29: return 1;
    case 6: return 2;
    case 8: return 3;
    case 2: return 4;
    case 4: return 5;
    case 32: return 8;
    case 27: return 9;
    case 25: return 10;
    case 0:
    case 255: return GroupBlank;
    default: return GroupOther;
    }
}

int GroupListPosition(int16_t code)
{
    // A code found gives its index in Groups: 255 gives 0 and 0 gives 9.
    for (size_t i = 0; i < Groups.size(); ++i) {
        if (Groups[i].code == code)
            return int(i);
    }
    return -1;
}

void GetIcons(int16_t code, IconPair &pair)
{
    for (const IconGroup &group : Groups) {
        // A group without a pair ("Other") is skipped, so the pair keeps its earlier icons.
        if (group.code == code && group.hasPair) {
            pair.upper = group.upper;
            pair.lower = group.lower;
            return;
        }
    }
}

bool CompareTSDBIcons(int a, int b)
{
    // Blank 255 is folded to 0 first, so the pair 0 and 255 returns false, meaning the same.
    if (a == BlankIcon)
        a = 0;
    if (b == BlankIcon)
        b = 0;
    return a != b;
}

} // namespace IconCatalogue
