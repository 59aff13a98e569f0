// SPDX-License-Identifier: GPL-3.0-or-later
#include "SampleDatabase.h"

#include <QList>
#include <QString>
#include <algorithm>

namespace basesim {

namespace {

// One engine record's stored content; each of the four icons bytes is written at byte 80 plus its
// key (89, 91, 92 and 94 of the record), and 0xFF there writes the same value as erased memory.
struct Engine {
    int record;
    const char *name;
    const char *road;
    uint8_t locoType, controlType, soundType, classCode;
    uint8_t partNumber[3];
    uint8_t icons[4]; // keys 9, 11, 12, 14
};

// Record numbers are deliberately scattered so that the list order differs
// from the record order.
const Engine kEngines[] = {
    {0, "MILLBROOK MIKADO", "4501", 1, 2, 3, 0, {0x06, 0x38, 0x11}, {0xFF, 0xFF, 0xFF, 0xFF}},
    {1, "ASHFORD FREIGHT GP9", "0716", 0, 2, 1, 0, {0x06, 0x38, 0x42}, {29, 2, 30, 3}},
    {2, "CORRIN YARD SWITCHER", "0012", 10, 1, 0, 1, {0x06, 0x20, 0x07}, {6, 0xFF, 7, 0xFF}},
    {4, "DUNMORE PACIFIC", "2824", 1, 2, 3, 0, {0x06, 0x18, 0x90}, {0xFF, 25, 0xFF, 26}},
    {7, "BLACKWATER SD40", "5360", 0, 2, 2, 0, {0x06, 0x38, 0x55}, {8, 4, 9, 5}},
    {9, "ELLERBY ELECTRIC", "4877", 2, 0, 0, 255, {0x06, 0x38, 0x60}, {0xFF, 0xFF, 0xFF, 0xFF}},
    {12, "FENWICK SUBWAY CAR", "1101", 3, 3, 0, 2, {0x06, 0x38, 0x72}, {0xFF, 0xFF, 0xFF, 0xFF}},
    {15, "GRAYMOOR CRANE", "0042", 9, 2, 0, 255, {0x06, 0x38, 0x81}, {0xFF, 0xFF, 0xFF, 0xFF}},
};

// One unit of a train: flags goes to byte 110 + 2i of the train record and engine, a record number
// in kEngines, to byte 111 + 2i.
struct Unit {
    uint8_t flags;
    uint8_t engine;
};

struct Train {
    int record;
    const char *name;
    const char *road;
    QList<Unit> units;
};

// Each unit's engine number must match a record in kEngines for the train to take its type codes:
// COAL DRAG leads with 7, BLACKWATER SD40, so it shows 0, 2, 2.
const Train kTrains[] = {
    {0, "EVENING MAIL", "0101", {{0x00, 4}, {0x04, 1}}},
    {3, "COAL DRAG", "2200", {{0x00, 7}, {0x10, 1}, {0x14, 7}}},
    {6, "BRANCH LOCAL", "0007", {{0x01, 2}}},
};

struct Named {
    int record;
    const char *name;
    const char *road;
};

// WATER TOWER has an empty road, so its road field is stored as length 0 followed by four 0xFF
// bytes.
const Named kAccessories[] = {
    {0, "STATION LIGHTS", "0001"},
    {1, "CROSSING GATE", "0002"},
    {2, "COAL TIPPLE", "0010"},
    {5, "WATER TOWER", ""},
};

// A switch: extra is stored as a 5-character string at byte 36 of its 64-byte slot.
struct Switch {
    int record;
    const char *name;
    const char *extra;
};

// Records 5 to 9 have no entry, so their slots stay erased.
const Switch kSwitches[] = {
    {0, "YARD LEAD EAST", "A1"},
    {1, "YARD LEAD WEST", "A2"},
    {2, "MAIN CROSSOVER", "B1"},
    {3, "ENGINE SERVICE", "C"},
    {4, "BRANCH JUNCTION", ""},
    {10, "INDUSTRY SPUR", "D10"},
};

struct Component {
    uint8_t type; // 0 through, 1 out left, 2 out right, 3 another route
    uint8_t number;
};

// A route: its components fill the 16 type/number pairs at bytes 96 to 127 of its 128-byte slot.
struct Route {
    int record;
    const char *name;
    QList<Component> components; // kept in ascending order of number
};

const Route kRoutes[] = {
    {0, "YARD ENTRY", {{0, 0}, {1, 1}, {2, 3}}},
    {1, "MAINLINE EAST", {{0, 2}, {0, 4}}},
    {2, "TO INDUSTRY", {{3, 0}, {2, 4}, {1, 10}}},
};

// `at` is an absolute offset into the whole image, not one relative to a record.
void Put(QByteArray &image, int at, uint8_t value)
{
    image[at] = char(value);
}

// Length byte, then up to `room` characters; unused character bytes stay
// erased, as the base stores them.
void PutString(QByteArray &image, int at, const char *text, int room)
{
    // Text longer than `room` is cut, and the length byte holds the stored count: "YARD LEAD EAST"
    // with room 31 gives 14, then 14 characters, then 17 bytes of 0xFF, room + 1 bytes in all.
    const QByteArray bytes = QByteArray(text).left(room);
    Put(image, at, uint8_t(bytes.size()));
    for (int i = 0; i < room; ++i)
        Put(image, at + 1 + i, i < bytes.size() ? uint8_t(bytes[i]) : 0xFF);
}

// Half-open range: `to` itself is not written.
void Fill(QByteArray &image, int from, int to, uint8_t value)
{
    for (int a = from; a < to; ++a)
        Put(image, a, value);
}

// Byte 104 is set so that bytes 75 to 104 sum to 255 modulo 256, so every byte in 75 to 103 must
// be written first; with all 29 bytes 0xFF the sum is 7395 and the check byte is 28 (7395 + 28 =
// 7423, which is 255 modulo 256).
void PutIconCheck(QByteArray &image, int record)
{
    int sum = 0;
    for (int i = 75; i <= 103; ++i)
        sum += uint8_t(image[record + i]);
    Put(image, record + 104, uint8_t((255 - sum) & 0xFF));
}

// Chains records (by record number) between the head and tail sentinels of
// the area, in ascending order of name, ties by record number.
template <typename T, size_t N>
void LinkList(QByteArray &image, int area, const T (&items)[N])
{
    QList<const T *> sorted;
    for (const T &item : items)
        sorted.append(&item);
    // Stable sort by name; records with equal names keep ascending record order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const T *a, const T *b) {
        const int cmp = qstrcmp(a->name, b->name);
        return cmp != 0 ? cmp < 0 : a->record < b->record;
    });
    // The two sentinels are ordinary 256-byte slots at record numbers 100 and 101 of the area.
    const int head = area + SampleDatabase::ListHead * 256;
    const int tail = area + SampleDatabase::ListTail * 256;
    // Starting from the head makes the first record's byte 0 point to 100 and, through the write
    // below, the head's byte 1 point to that record.
    int previous = SampleDatabase::ListHead;
    for (const T *item : sorted) {
        const int at = area + item->record * 256;
        Put(image, at + 0, uint8_t(previous));
        // Sets the next link of the record before; on the first pass this is the head's byte 1.
        Put(image, area + previous * 256 + 1, uint8_t(item->record));
        previous = item->record;
    }
    Put(image, area + previous * 256 + 1, SampleDatabase::ListTail);
    // Closes the chain into a ring through both sentinels; with no items the head and tail would
    // point at each other. For the engines this gives 100, 1, 7, 2, 4, 9, 12, 15, 0, 101.
    Put(image, tail + 0, uint8_t(previous));
    Put(image, tail + 1, SampleDatabase::ListHead);
    Put(image, head + 0, SampleDatabase::ListTail);
}

// The base also keeps its accessories, switches and routes chained in name
// order through bytes 0 (previous) and 1 (next), 255 at both ends. The
// program never reads these links, so nothing but the base itself may
// change them; a sample where they are set shows when something does.
template <typename T, size_t N>
void ChainByName(QByteArray &image, int area, int stride, const T (&items)[N])
{
    QList<const T *> sorted;
    for (const T &item : items)
        sorted.append(&item);
    // Sorted by name alone; equal names keep array order, which here is record order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const T *a, const T *b) { return qstrcmp(a->name, b->name) < 0; });
    for (int i = 0; i < sorted.size(); ++i) {
        const int at = area + sorted[i]->record * stride;
        // Ends get 0xFF instead of sentinels: for the switches, BRANCH JUNCTION (4) has 0xFF
        // before it and ENGINE SERVICE (3) after it.
        Put(image, at + 0, i > 0 ? uint8_t(sorted[i - 1]->record) : 0xFF);
        Put(image, at + 1, i + 1 < sorted.size() ? uint8_t(sorted[i + 1]->record) : 0xFF);
    }
}

void PutEngineLike(QByteArray &image, int at, uint8_t kind, const char *name, const char *road)
{
    // Clears bytes 2 to 29 only, leaving bytes 0 and 1 for the links written later; name takes
    // bytes 30 to 61 and road bytes 62 to 66.
    Fill(image, at + 2, at + 30, 0x00);
    Put(image, at + 2, kind);
    PutString(image, at + 30, name, 31);
    PutString(image, at + 62, road, 4);
}

} // namespace

QByteArray SampleDatabase::Build()
{
    // Everything not written below stays at the erased value 0xFF.
    QByteArray image(Size, char(0xFF));

    for (const Engine &e : kEngines) {
        const int at = EngineArea + e.record * 256;
        PutEngineLike(image, at, 4, e.name, e.road);
        // Hard status: bit 0 of byte 25 clear, as after a save by the program.
        Put(image, at + 25, 0x00);
        Put(image, at + 26, 0x1C);
        // Byte 27 follows the record number: 0x40 + 4 = 0x44 for DUNMORE PACIFIC.
        Put(image, at + 27, uint8_t(0x40 + e.record));
        Put(image, at + 67, e.locoType);
        Put(image, at + 68, e.controlType);
        Put(image, at + 69, e.soundType);
        Put(image, at + 70, e.classCode);
        for (int i = 0; i < 3; ++i)
            Put(image, at + 71 + i, e.partNumber[i]);
        Put(image, at + 74, 0x00);
        const int keys[4] = {9, 11, 12, 14};
        // Icon i lands at byte 80 + keys[i], inside the range that PutIconCheck sums.
        for (int i = 0; i < 4; ++i)
            Put(image, at + 80 + keys[i], e.icons[i]);
        // Written after the icons so their bytes enter the check.
        PutIconCheck(image, at);
    }
    // Records are linked only after they are written; the record writes never touch bytes 0 and 1.
    LinkList(image, EngineArea, kEngines);

    for (const Train &t : kTrains) {
        const int at = TrainArea + t.record * 256;
        PutEngineLike(image, at, 3, t.name, t.road);
        // PutEngineLike zeroed bytes 25 to 29; a train sets them back to 0xFF, where an engine
        // writes its own 25 to 27.
        Fill(image, at + 25, at + 30, 0xFF);
        // The train shows the type codes of its lead unit.
        const Engine *lead = nullptr;
        // If the train has no units, or its first unit's engine number matches no engine, lead
        // stays null and bytes 67 to 69 get 0xFF.
        for (const Engine &e : kEngines)
            if (!t.units.isEmpty() && e.record == t.units.first().engine)
                lead = &e;
        Put(image, at + 67, lead ? lead->locoType : 0xFF);
        Put(image, at + 68, lead ? lead->controlType : 0xFF);
        Put(image, at + 69, lead ? lead->soundType : 0xFF);
        PutIconCheck(image, at);
        // At most 16 units are stored (bytes 110 to 141); any more are left out.
        for (int i = 0; i < t.units.size() && i < 16; ++i) {
            Put(image, at + 110 + 2 * i, t.units[i].flags);
            Put(image, at + 111 + 2 * i, t.units[i].engine);
        }
    }
    LinkList(image, TrainArea, kTrains);

    for (const Named &a : kAccessories) {
        const int at = AccArea + a.record * 256;
        Fill(image, at + 2, at + 30, 0x00);
        Put(image, at + 2, 1);
        PutString(image, at + 30, a.name, 31);
        PutString(image, at + 62, a.road, 4); // "" stores the empty form: length 0, 0xFF digits
    }
    ChainByName(image, AccArea, 256, kAccessories);

    for (const Switch &s : kSwitches) {
        // Switch slots are 64 bytes: name in bytes 4 to 35, extra in 36 to 41.
        const int at = SwitchArea + s.record * 64;
        Put(image, at + 2, 0);
        Put(image, at + 3, 0x00);
        PutString(image, at + 4, s.name, 31);
        PutString(image, at + 36, s.extra, 5);
    }
    ChainByName(image, SwitchArea, 64, kSwitches);

    for (const Route &r : kRoutes) {
        // Route slots are 128 bytes, and byte 2 holds 2 as the kind, as accessories hold 1 and
        // switches 0.
        const int at = RouteArea + r.record * 128;
        Put(image, at + 2, 2);
        Put(image, at + 3, 0x00);
        PutString(image, at + 4, r.name, 31);
        for (int i = 0; i < 16; ++i) {
            // Unused pairs are written as 0xFF, 0xFF, so a route with three components ends in 13
            // erased pairs.
            const bool used = i < r.components.size();
            Put(image, at + 96 + 2 * i, used ? r.components[i].type : 0xFF);
            Put(image, at + 97 + 2 * i, used ? r.components[i].number : 0xFF);
        }
    }
    ChainByName(image, RouteArea, 128, kRoutes);

    // Bytes 0 to 7 of the base record are zeroed, then bytes 2, 4, 5 and 6 are set; the layout
    // name starts at byte 8.
    Fill(image, BaseRecord, BaseRecord + 8, 0x00);
    Put(image, BaseRecord + 2, 3);
    Put(image, BaseRecord + 4, 1); // revision 1.6
    Put(image, BaseRecord + 5, 6);
    Put(image, BaseRecord + 6, 3); // route throw rate 0.50 s
    PutString(image, BaseRecord + 8, "RIVERBEND LAYOUT", 31);

    return image;
}

} // namespace basesim
