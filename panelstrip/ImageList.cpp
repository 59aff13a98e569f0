// SPDX-License-Identifier: LGPL-3.0-or-later
#include "ImageList.h"

ImageList::ImageList(int iconSize, const QList<QIcon> &icons) : m_icons(icons)
{
    setIconSize(iconSize);
}

void ImageList::setIconSize(int pixels)
{
    // A list of zero-sized icons would draw nothing and take no room, so keep
    // at least one pixel.
    m_iconSize = pixels > 0 ? pixels : 1;
}

QIcon ImageList::Icon(int index) const
{
    if (index < 0 || index >= m_icons.size())
        return QIcon();
    return m_icons.at(index);
}
