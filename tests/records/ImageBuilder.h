// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers to lay out records in a test image.

#include "RecordMap.h"

#include <QByteArray>
#include <initializer_list>
#include <memory>

namespace ImageBuilder {

inline std::unique_ptr<ImageBytes> Erased()
{
    auto image = std::make_unique<ImageBytes>();
    image->fill(0xFF);
    return image;
}

inline int EngineAddress(int n)
{
    return RecordMap::RecordAddress(RecordKind::Engine, n);
}

inline void PutBytes(ImageBytes &image, int address, const QByteArray &bytes)
{
    for (int i = 0; i < bytes.size(); ++i)
        image[address + i] = static_cast<uint8_t>(bytes[i]);
}

// A string field as stored: length byte then the characters.
inline void PutField(ImageBytes &image, int lengthAddress, const QByteArray &text)
{
    image[lengthAddress] = static_cast<uint8_t>(text.size());
    PutBytes(image, lengthAddress + 1, text);
}

// Links a list: head's next -> members... -> last next = endLink.
inline void LinkList(ImageBytes &image, RecordKind kind, int head, std::initializer_list<int> members, int endLink)
{
    int previous = head;
    for (int m : members) {
        image[RecordMap::RecordAddress(kind, previous) + 1] = static_cast<uint8_t>(m);
        image[RecordMap::RecordAddress(kind, m) + 0] = static_cast<uint8_t>(previous);
        previous = m;
    }
    image[RecordMap::RecordAddress(kind, previous) + 1] = static_cast<uint8_t>(endLink);
}

} // namespace ImageBuilder
