// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
// The image list object a host hands to enhStatusBar::setImageList: a row of
// icons that all draw at one square size, addressed by 0-based index. A
// QVariant holding it reports the type name "ImageList".

#include "panelstrip_export.h"

#include <QIcon>
#include <QList>
#include <QMetaType>

class PANELSTRIP_EXPORT ImageList
{
public:
    ImageList() = default;
    explicit ImageList(int iconSize, const QList<QIcon> &icons = {});

    int IconSize() const { return m_iconSize; }
    void setIconSize(int pixels);

    void Add(const QIcon &icon) { m_icons.append(icon); }
    int Count() const { return static_cast<int>(m_icons.size()); }
    // A null icon for an index outside the list, as the native lists give none.
    QIcon Icon(int index) const;
    const QList<QIcon> &Icons() const { return m_icons; }

private:
    int m_iconSize = 16;
    QList<QIcon> m_icons;
};

Q_DECLARE_METATYPE(ImageList)
