// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small hand-made database for comparisons: two engines in the engine
// list (12 "ACELA", 5 "GP7"), a train with two units, an accessory, a
// switch, a route with three components and the base record.

#include "ImageBuilder.h"
#include "RecordMap.h"

#include <memory>

namespace DiffFixture {

using namespace RecordMap;

// The address of a record plus a byte offset into it.
inline int At(RecordKind kind, int number, int offset = 0)
{
    return RecordAddress(kind, number) + offset;
}

// Writes Latin-1 text through WriteName at a field of the given record.
inline void Name(ImageBytes &image, RecordKind kind, int number, int offset, const char *text)
{
    WriteName(image, At(kind, number, offset), QString::fromLatin1(text));
}

// Engine list in sort-key order between the sentinels.
inline void LinkEngines(ImageBytes &image, std::initializer_list<int> order)
{
    // After LinkList, the head's first byte points to the tail, and the tail's first two bytes
    // name the last engine and the head. With {12, 5} the tail's byte 0 is 5; with an empty list
    // it is EngineHead.
    ImageBuilder::LinkList(image, RecordKind::Engine, EngineHead, order, EngineTail);
    image[At(RecordKind::Engine, EngineHead)] = EngineTail;
    image[At(RecordKind::Engine, EngineTail)] = order.size() ? static_cast<uint8_t>(*(order.end() - 1)) : EngineHead;
    image[At(RecordKind::Engine, EngineTail, 1)] = EngineHead;
}

inline void Engine(ImageBytes &image, int n, const char *name, const char *road)
{
    image[At(RecordKind::Engine, n, 2)] = 4;
    // Bytes 3 to 29 are cleared first, so the fields written below start from zero.
    for (int o = 3; o < 30; ++o)
        image[At(RecordKind::Engine, n, o)] = 0;
    Name(image, RecordKind::Engine, n, EngineOffset::NameLength, name);
    WriteRoadNumber(image, At(RecordKind::Engine, n, EngineOffset::RoadLength), QString::fromLatin1(road));
    image[At(RecordKind::Engine, n, EngineOffset::LocoType)] = 0;    // DIESEL
    image[At(RecordKind::Engine, n, EngineOffset::ControlType)] = 2; // CORVANE
    image[At(RecordKind::Engine, n, EngineOffset::SoundType)] = 3;   // CORVANE VOXTRAK
    image[At(RecordKind::Engine, n, EngineOffset::ClassCode)] = 0;
    // Everything from the part number up to the icon block is zeroed, and then the icon block
    // itself.
    for (int o = EngineOffset::PartNumber; o < EngineOffset::IconBlock; ++o)
        image[At(RecordKind::Engine, n, o)] = 0;
    for (int i = 0; i < EngineOffset::IconBlockLength; ++i)
        image[At(RecordKind::Engine, n, EngineOffset::IconBlock + i)] = 0;
    const int keys[4][2] = {{9, 29}, {11, 32}, {12, 30}, {14, 33}}; // Ditch Lights, RULE 17
    // Each pair is a control key and its icon; key 9, for example, gets icon 29.
    for (const auto &k : keys)
        image[At(RecordKind::Engine, n, EngineOffset::ControlKeyIcon + k[0])] = static_cast<uint8_t>(k[1]);
    // The check byte is written last, after every other byte of the record is set.
    image[At(RecordKind::Engine, n, EngineOffset::IconCheck)] = IconCheckByte(image, At(RecordKind::Engine, n));
}

// Changes one key's icon and recomputes the check byte, so the record stays consistent after the
// change.
inline void SetIcon(ImageBytes &image, RecordKind kind, int n, int key, uint8_t icon)
{
    image[At(kind, n, EngineOffset::ControlKeyIcon + key)] = icon;
    image[At(kind, n, EngineOffset::IconCheck)] = IconCheckByte(image, At(kind, n));
}

inline std::unique_ptr<ImageBytes> Database()
{
    // The image starts from ImageBuilder's erased image, and only the records below are filled in.
    auto image = ImageBuilder::Erased();
    ImageBytes &m = *image;
    Engine(m, 12, "ACELA", "2001");
    Engine(m, 5, "GP7", "0042");
    // 12 comes before 5, the sort-key order the list must hold.
    LinkEngines(m, {12, 5});

    // Train 2 "COAL DRAG": units engine 12 (flags 1) and engine 5 (flags 2).
    m[At(RecordKind::Train, 2, 2)] = 3;
    Name(m, RecordKind::Train, 2, EngineOffset::NameLength, "COAL DRAG");
    WriteRoadNumber(m, At(RecordKind::Train, 2, EngineOffset::RoadLength), QStringLiteral("77"));
    // Units are stored as pairs of flags and engine number: (1, 12) and then (2, 5).
    m[At(RecordKind::Train, 2, TrainOffset::Units)] = 1;
    m[At(RecordKind::Train, 2, TrainOffset::Units + 1)] = 12;
    m[At(RecordKind::Train, 2, TrainOffset::Units + 2)] = 2;
    m[At(RecordKind::Train, 2, TrainOffset::Units + 3)] = 5;
    m[At(RecordKind::Train, 2, EngineOffset::IconCheck)] = IconCheckByte(m, At(RecordKind::Train, 2));
    // Train 2 is the only member, linked between TrainHead and itself.
    ImageBuilder::LinkList(m, RecordKind::Train, TrainHead, {2}, TrainHead);

    m[At(RecordKind::Acc, 7, 2)] = 1;
    Name(m, RecordKind::Acc, 7, AccOffset::NameLength, "LAMP");
    WriteRoadNumber(m, At(RecordKind::Acc, 7, AccOffset::RoadLength), QStringLiteral("3"));

    m[At(RecordKind::Switch, 14, 2)] = 0;
    Name(m, RecordKind::Switch, 14, SwitchOffset::NameLength, "EAST LEAD");

    // Route 5 "YARD": switch 3 through, switch 9 out right, switch 14 through.
    m[At(RecordKind::Route, 5, 2)] = 2;
    Name(m, RecordKind::Route, 5, RouteOffset::NameLength, "YARD");
    const uint8_t components[3][2] = {{0, 3}, {2, 9}, {0, 14}};
    for (int i = 0; i < 3; ++i) {
        // Each component takes two bytes, a code followed by a switch number, for example {2, 9}
        // for switch 9.
        m[At(RecordKind::Route, 5, RouteOffset::Slots + 2 * i)] = components[i][0];
        m[At(RecordKind::Route, 5, RouteOffset::Slots + 2 * i + 1)] = components[i][1];
    }

    // The base record is number 0, and its fields are written at fixed offsets from its start.
    const int base = At(RecordKind::Base, 0);
    m[base + BaseOffset::KindCode] = 3;
    m[base + BaseOffset::RevisionMajor] = 1;
    m[base + BaseOffset::RevisionMinor] = 5;
    m[base + BaseOffset::ThrowRate] = 2; // 0.25 s
    WriteName(m, base + BaseOffset::NameLength, QStringLiteral("LAYOUT"));
    return image;
}

} // namespace DiffFixture
