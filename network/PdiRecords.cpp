// SPDX-License-Identifier: GPL-3.0-or-later
#include "PdiRecords.h"

#include "NetworkConstants.h"

#include <algorithm>

using namespace PdiConst;
using namespace RecordMap;

namespace {

// Rows are kind number, kind, command, setLength and fieldMask; ByNumber indexes this array with
// number − 1, so the rows must stay in number order 1..6.
constexpr std::array<PdiKindSpec, 6> Kinds{{
    {1, RecordKind::Engine, CmdEngine, 69, 0x03FC},
    {2, RecordKind::Train, CmdTrain, 102, 0x030C},
    {3, RecordKind::Acc, CmdAcc, 47, 0x000C},
    {4, RecordKind::Base, CmdBase, 43, 0x000C},
    {5, RecordKind::Route, CmdRoute, 79, 0x0014},
    {6, RecordKind::Switch, CmdSwitch, 47, 0x0004},
}};

// Engine and train values (packet bytes 49..68) that are one record byte
// each way: value index, record offset. Indices 4, 5 (icons), 7 (bytes 7
// and 8) and 8, 9 (record byte 12) have rules of their own.
constexpr std::array<std::pair<int, int>, 15> PlainValues{{
    {0, 67}, {1, 68}, {2, 69}, {3, 70}, {6, 15}, {10, 106}, {11, 107}, {12, 13},
    {13, 14}, {14, 28}, {15, 29}, {16, 105}, {17, 109}, {18, 9}, {19, 24},
}};
// Indices into r.values for the values that PlainValues does not cover.
constexpr int IconKey9 = 4;
constexpr int IconKey11 = 5;
constexpr int Byte7 = 7;
constexpr int Byte12Low = 8;
constexpr int Byte12High = 9;
constexpr int AuxBitByte = 11;
constexpr uint8_t AuxBit = 0x04;
// The only value a set aux bit turns back into on save.
constexpr int32_t AuxWordSet = 3;
// Record offsets of control key icons 9, 11, 12 and 14; on load, keys 12 and 14 are written as
// values derived from 9 and 11.
constexpr int Key9 = EngineOffset::ControlKeyIcon + 9;
constexpr int Key11 = EngineOffset::ControlKeyIcon + 11;
constexpr int Key12 = EngineOffset::ControlKeyIcon + 12;
constexpr int Key14 = EngineOffset::ControlKeyIcon + 14;
constexpr int SecondTextRoom = SwitchOffset::SecondStringRoom;

// Reads without a range check; ParseAnswer compares the body size with setLength before any read.
uint8_t At(const QByteArray &body, int i)
{
    return uint8_t(body[i]);
}

// A text field of an answer: up to the first zero byte or the field's end;
// a field that starts with 0xFF is empty.
QByteArray FieldText(const QByteArray &body, int first, int width)
{
    // Only the first byte is checked for 0xFF; mid stops at the body's end, and a field with no
    // zero byte keeps all width bytes.
    if (At(body, first) == 0xFF)
        return {};
    QByteArray text = body.mid(first, width);
    const int zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    return text;
}

// Name rule, load: empty gives the 32 bytes of the field erased; otherwise
// the length (at most the 31 characters the field holds), the characters
// and zeros in the rest of the field.
void StoreName(ImageBytes &image, int lengthAddress, const QByteArray &name)
{
    // Example: "ABC" gives length 3, the three characters, then zeros to the end of the NameRoom
    // characters; a longer name is cut to NameRoom.
    if (name.isEmpty()) {
        std::fill_n(image.begin() + lengthAddress, 1 + NameRoom, uint8_t(0xFF));
        return;
    }
    const int n = std::min<int>(name.size(), NameRoom);
    image[lengthAddress] = uint8_t(n);
    for (int i = 0; i < NameRoom; ++i)
        image[lengthAddress + 1 + i] = i < n ? uint8_t(name[i]) : 0;
}

// Road number rule, load: empty gives five bytes erased; otherwise length 4
// and the rightmost four characters of "000" + text.
void StoreRoad(ImageBytes &image, int lengthAddress, const QByteArray &road)
{
    if (road.isEmpty()) {
        std::fill_n(image.begin() + lengthAddress, 1 + RoadRoom, uint8_t(0xFF));
        return;
    }
    // Padding before cutting zero-fills short numbers: "12" gives "0012" and "12345" gives "2345".
    // The length byte is always RoadRoom.
    const QByteArray digits = (QByteArray("000") + road).right(RoadRoom);
    image[lengthAddress] = uint8_t(RoadRoom);
    for (int i = 0; i < RoadRoom; ++i)
        image[lengthAddress + 1 + i] = uint8_t(digits[i]);
}

// A switch's second text as it came: its length and characters, zeros in
// the rest of its room; empty gives the whole field erased.
void StoreSecondText(ImageBytes &image, int lengthAddress, const QByteArray &text)
{
    if (text.isEmpty()) {
        std::fill_n(image.begin() + lengthAddress, 1 + SecondTextRoom, uint8_t(0xFF));
        return;
    }
    // Works like StoreName but with the switch field's own room; a longer text is cut to
    // SecondTextRoom.
    const int n = std::min<int>(text.size(), SecondTextRoom);
    image[lengthAddress] = uint8_t(n);
    for (int i = 0; i < SecondTextRoom; ++i)
        image[lengthAddress + 1 + i] = i < n ? uint8_t(text[i]) : 0;
}

// The characters a length byte selects when it lies in 1..maxLength; empty
// otherwise (0, too long, 255).
QByteArray ReadField(const ImageBytes &image, int lengthAddress, int maxLength)
{
    const int n = image[lengthAddress];
    // An erased field has length byte 0xFF and reads as empty, as does length 0 or a length above
    // maxLength.
    if (n < 1 || n > maxLength)
        return {};
    return QByteArray(reinterpret_cast<const char *>(image.data()) + lengthAddress + 1, n);
}

// Writes a text into a packet field: its characters (at most width) and
// zero bytes up to the field's end.
void PutText(QByteArray &packet, int first, int width, int maxChars, const QByteArray &text)
{
    // The copy is capped by the text, maxChars and width, whichever is smallest. The rest of the
    // field is zeroed, so an empty text gives an all-zero field.
    const int n = std::min<int>({int(text.size()), maxChars, width});
    for (int i = 0; i < width; ++i)
        packet[first + i] = i < n ? text[i] : '\0';
}

} // namespace

// ---------------------------------------------------------------- kinds

namespace PdiKinds {

const PdiKindSpec &Of(RecordKind kind)
{
    // An unknown kind falls back to the first row, the engine.
    for (const PdiKindSpec &k : Kinds) {
        if (k.kind == kind)
            return k;
    }
    return Kinds[0];
}

std::optional<PdiKindSpec> ByNumber(int16_t number)
{
    // Numbers outside 1..6 give nullopt; the codec methods test for this before using the row.
    if (number < 1 || number > int16_t(Kinds.size()))
        return std::nullopt;
    return Kinds[number - 1];
}

} // namespace PdiKinds

// ---------------------------------------------------------------- requests

QByteArray PdiRecordCodec::GetRequest(uint8_t command, int16_t number)
{
    // Three bytes: the command, the low byte of the record number (a number above 255 loses its
    // high byte), and ActionGet.
    QByteArray body(3, '\0');
    body[0] = char(command);
    body[1] = char(number & 0xFF);
    body[2] = char(ActionGet);
    return body;
}

// ---------------------------------------------------------------- load

bool PdiRecordCodec::ParseAnswer(int16_t kindNumber, const QByteArray &body)
{
    const auto entry = PdiKinds::ByNumber(kindNumber);
    // An unknown kind, or a body shorter than the kind's set length, is refused before any read
    // and leaves m_rec untouched.
    if (!entry || body.size() < entry->setLength)
        return false;
    PdiRecord &r = m_rec;
    r.action = At(body, 2);
    r.status = At(body, 3);
    r.byte4 = At(body, 4);
    // The answer's 16-bit words are little-endian: byte 5 is the mask's low half and byte 6 its
    // high half, as bytes 7 and 8 are for the aux word.
    r.fieldMask = At(body, 5) | At(body, 6) << 8;

    switch (entry->kind) {
    case RecordKind::Engine:
    case RecordKind::Train:
        r.auxWord = At(body, 7) | At(body, 8) << 8;
        r.next = At(body, 9);
        r.previous = At(body, 10);
        r.name = FieldText(body, 11, PdiPacket::NameField);
        r.road = FieldText(body, 44, PdiPacket::RoadField);
        // Trains read the same engine values and add byte 108 and their unit list.
        for (int i = 0; i < int(r.values.size()); ++i)
            r.values[i] = At(body, PdiPacket::EngineValues + i);
        if (entry->kind == RecordKind::Train) {
            r.trainByte108 = At(body, PdiPacket::TrainByte108);
            for (int i = 0; i < int(r.units.size()); ++i)
                r.units[i] = At(body, PdiPacket::TrainUnits + i);
        }
        break;
    case RecordKind::Acc:
        r.next = At(body, 7);
        r.previous = At(body, 8);
        r.name = FieldText(body, 9, PdiPacket::NameField);
        r.road = FieldText(body, 42, PdiPacket::RoadField);
        break;
    case RecordKind::Switch:
    case RecordKind::Route:
        r.links = {At(body, 7), At(body, 8)};
        r.name = FieldText(body, 9, PdiPacket::NameField);
        // A route has no room for its second text; it goes back as it came.
        r.road = entry->kind == RecordKind::Route ? body.mid(42, PdiPacket::RoadField)
                                                 : FieldText(body, 42, PdiPacket::RoadField);
        if (entry->kind == RecordKind::Route) {
            for (int i = 0; i < int(r.routeSlots.size()); ++i)
                r.routeSlots[i] = At(body, PdiPacket::RouteSlots + i);
        }
        break;
    case RecordKind::Base:
        r.revisionMajor = At(body, 7);
        r.revisionMinor = At(body, 8);
        r.throwRate = At(body, 9);
        r.name = FieldText(body, 10, PdiPacket::NameField);
        break;
    }
    return true;
}

void PdiRecordCodec::TranslateStructToBasedata(ImageBytes &image, int16_t number, int16_t kindNumber)
{
    // Writes from m_rec, so it needs a ParseAnswer of the same kind first. An unknown kind, or a
    // record number whose RecordAddress is below 0, changes nothing.
    const auto entry = PdiKinds::ByNumber(kindNumber);
    if (!entry)
        return;
    const int a = RecordAddress(entry->kind, number);
    if (a < 0)
        return;
    const PdiRecord &r = m_rec;
    auto put = [&image, a](int offset, unsigned value) { image[a + offset] = uint8_t(value); };

    switch (entry->kind) {
    case RecordKind::Engine:
    case RecordKind::Train: {
        // Only bit 0x04 of byte 11 holds the aux word: any non-zero word sets it, zero clears it,
        // and the other seven bits stay as they were.
        image[a + AuxBitByte] = r.auxWord != 0 ? uint8_t(image[a + AuxBitByte] | AuxBit)
                                               : uint8_t(image[a + AuxBitByte] & ~AuxBit);
        put(EngineOffset::Next, r.next);
        put(EngineOffset::Previous, r.previous);
        StoreName(image, a + EngineOffset::NameLength, r.name);
        StoreRoad(image, a + EngineOffset::RoadLength, r.road);
        for (const auto &[index, offset] : PlainValues)
            put(offset, r.values[index]);
        put(Key9, r.values[IconKey9]);
        // Keys 12 and 14 have no value of their own; they are derived from the icons of keys 9 and
        // 11.
        put(Key12, DerivedKeyIcon(uint8_t(r.values[IconKey9])));
        put(Key11, r.values[IconKey11]);
        put(Key14, DerivedKeyIcon(uint8_t(r.values[IconKey11])));
        // Value 7 fills both record bytes 7 and 8.
        put(7, r.values[Byte7]);
        put(8, r.values[Byte7]);
        // A well-formed answer has a high part of 0..31; what does not fit
        // the byte is dropped rather than spilled into a neighbour.
        put(12, r.values[Byte12High] * 8 + r.values[Byte12Low]);
        if (entry->kind == RecordKind::Train) {
            put(108, r.trainByte108);
            for (int i = 0; i < int(r.units.size()); ++i)
                put(TrainOffset::Units + i, r.units[i]);
        }
        // Written after every other byte of the record, since IconCheckByte is given the image as
        // it now stands.
        put(EngineOffset::IconCheck, IconCheckByte(image, a));
        break;
    }
    case RecordKind::Acc:
        // An accessory's next and previous sit at the same offsets as an engine's.
        put(EngineOffset::Next, r.next);
        put(EngineOffset::Previous, r.previous);
        StoreName(image, a + AccOffset::NameLength, r.name);
        StoreRoad(image, a + AccOffset::RoadLength, r.road);
        break;
    case RecordKind::Switch:
        // Switch links have no place in the image; they are kept by record number and given back
        // when the record is saved.
        m_switchLinks[number] = r.links;
        StoreName(image, a + SwitchOffset::NameLength, r.name);
        StoreSecondText(image, a + SwitchOffset::SecondString, r.road);
        break;
    case RecordKind::Route:
        m_routeLinks[number] = r.links;
        // A route keeps its links and its raw second text in the same way.
        m_routeSecondText[number] = r.road;
        StoreName(image, a + RouteOffset::NameLength, r.name);
        for (int i = 0; i < int(r.routeSlots.size()); ++i)
            put(RouteOffset::Slots + i, r.routeSlots[i]);
        break;
    case RecordKind::Base:
        put(BaseOffset::RevisionMajor, r.revisionMajor);
        put(BaseOffset::RevisionMinor, r.revisionMinor);
        put(BaseOffset::ThrowRate, r.throwRate);
        StoreName(image, a + BaseOffset::NameLength, r.name);
        break;
    }
}

// ---------------------------------------------------------------- save

void PdiRecordCodec::TranslateBasedataToStruct(const ImageBytes &image, int16_t number, int16_t kindNumber)
{
    // Fills m_rec from the image for BuildSetPacket; an unknown kind, or a record with no address,
    // leaves m_rec as it was.
    const auto entry = PdiKinds::ByNumber(kindNumber);
    if (!entry)
        return;
    const int a = RecordAddress(entry->kind, number);
    if (a < 0)
        return;
    PdiRecord &r = m_rec;
    // The mask sent on save is the kind's fixed one from the table, not the mask the last answer
    // carried.
    r.fieldMask = entry->fieldMask;
    auto get = [&image, a](int offset) { return uint16_t(image[a + offset]); };
    // A name length of 1..32 selects the name (as the base's own rule reads
    // it); a road number length of 1..4.
    constexpr int NameMax = 32;

    switch (entry->kind) {
    case RecordKind::Engine:
    case RecordKind::Train:
        // Only the bit survives in the image: a word loaded as 0x0102 is saved back as 3, and one
        // loaded as 0 as 0.
        r.auxWord = (image[a + AuxBitByte] & AuxBit) ? AuxWordSet : 0;
        r.next = get(EngineOffset::Next);
        r.previous = get(EngineOffset::Previous);
        r.name = ReadField(image, a + EngineOffset::NameLength, NameMax);
        r.road = ReadField(image, a + EngineOffset::RoadLength, RoadRoom);
        for (const auto &[index, offset] : PlainValues)
            r.values[index] = get(offset);
        r.values[IconKey9] = get(Key9);
        r.values[IconKey11] = get(Key11);
        // Only record byte 7 is read back; byte 8 is not.
        r.values[Byte7] = get(7);
        // Example: record byte 29 gives low 29 % 8 = 5 and high 29 / 8 = 3.
        r.values[Byte12Low] = get(12) % 8;
        r.values[Byte12High] = get(12) / 8;
        if (entry->kind == RecordKind::Train) {
            r.trainByte108 = get(108);
            for (int i = 0; i < int(r.units.size()); ++i)
                r.units[i] = uint8_t(get(TrainOffset::Units + i));
        }
        break;
    case RecordKind::Acc:
        r.next = get(EngineOffset::Next);
        r.previous = get(EngineOffset::Previous);
        r.name = ReadField(image, a + AccOffset::NameLength, NameMax);
        r.road = ReadField(image, a + AccOffset::RoadLength, RoadRoom);
        break;
    case RecordKind::Switch:
        // Links come from what the last load stored for this number, not from the image.
        r.links = m_switchLinks[number];
        r.name = ReadField(image, a + SwitchOffset::NameLength, NameMax);
        r.road = ReadField(image, a + SwitchOffset::SecondString, SecondTextRoom);
        break;
    case RecordKind::Route:
        r.links = m_routeLinks[number];
        r.road = m_routeSecondText[number];
        r.name = ReadField(image, a + RouteOffset::NameLength, NameMax);
        for (int i = 0; i < int(r.routeSlots.size()); ++i)
            r.routeSlots[i] = uint8_t(get(RouteOffset::Slots + i));
        break;
    case RecordKind::Base:
        r.revisionMajor = get(BaseOffset::RevisionMajor);
        r.revisionMinor = get(BaseOffset::RevisionMinor);
        r.throwRate = get(BaseOffset::ThrowRate);
        r.name = ReadField(image, a + BaseOffset::NameLength, NameMax);
        break;
    }
}

QByteArray PdiRecordCodec::BuildSetPacket(int16_t number, int16_t kindNumber) const
{
    // An unknown kind number gives an empty packet.
    const auto entry = PdiKinds::ByNumber(kindNumber);
    if (!entry)
        return {};
    const PdiRecord &r = m_rec;
    // The packet is the kind's full set length, zero-filled, so any byte that no case below writes
    // goes out as 0.
    QByteArray p(entry->setLength, '\0');
    // Each value is cut to its low byte.
    auto put = [&p](int i, unsigned value) { p[i] = char(uint8_t(value)); };
    put(0, entry->command);
    put(1, number & 0xFF);
    put(2, ActionSet);
    put(3, 0);
    put(4, 0);
    put(5, r.fieldMask & 0xFF);
    put(6, (r.fieldMask >> 8) & 0xFF);
    // NameChars limits names to 32 characters, but PutText also caps them at the packet's name
    // field width.
    constexpr int NameChars = 32;

    switch (entry->kind) {
    case RecordKind::Engine:
    case RecordKind::Train:
        put(7, r.auxWord & 0xFF);
        put(8, (r.auxWord >> 8) & 0xFF);
        put(9, r.next);
        put(10, r.previous);
        PutText(p, 11, PdiPacket::NameField, NameChars, r.name);
        PutText(p, 44, PdiPacket::RoadField, RoadRoom, r.road);
        for (int i = 0; i < int(r.values.size()); ++i)
            put(PdiPacket::EngineValues + i, r.values[i]);
        if (entry->kind == RecordKind::Train) {
            put(PdiPacket::TrainByte108, r.trainByte108);
            for (int i = 0; i < int(r.units.size()); ++i)
                put(PdiPacket::TrainUnits + i, r.units[i]);
        }
        break;
    case RecordKind::Acc:
        put(7, r.next);
        put(8, r.previous);
        PutText(p, 9, PdiPacket::NameField, NameChars, r.name);
        PutText(p, 42, PdiPacket::RoadField, RoadRoom, r.road);
        break;
    case RecordKind::Switch:
    case RecordKind::Route:
        put(7, r.links[0]);
        put(8, r.links[1]);
        PutText(p, 9, PdiPacket::NameField, NameChars, r.name);
        // The second text is capped only by the field width, so a route's raw text goes back in
        // full, zeros and all.
        PutText(p, 42, PdiPacket::RoadField, PdiPacket::RoadField, r.road);
        if (entry->kind == RecordKind::Route) {
            for (int i = 0; i < int(r.routeSlots.size()); ++i)
                put(PdiPacket::RouteSlots + i, r.routeSlots[i]);
        }
        break;
    case RecordKind::Base:
        put(7, r.revisionMajor);
        put(8, r.revisionMinor);
        put(9, r.throwRate);
        PutText(p, 10, PdiPacket::NameField, NameChars, r.name);
        break;
    }
    return p;
}

void PdiRecordCodec::KeepKeyIconsAsStored(ImageBytes &image, int16_t number, int16_t kindNumber)
{
    // Changes nothing unless key 12 or 14 differs from what keys 9 and 11 derive; then both are
    // derived again, and the check byte is refreshed after them.
    if (!KeyIconsOutOfReach(image, number, kindNumber))
        return;
    // The dereference relies on KeyIconsOutOfReach, which returns true only for a known engine or
    // train kind with a record address of 0 or more.
    const int a = RecordAddress(PdiKinds::ByNumber(kindNumber)->kind, number);
    image[a + Key12] = DerivedKeyIcon(image[a + Key9]);
    image[a + Key14] = DerivedKeyIcon(image[a + Key11]);
    image[a + EngineOffset::IconCheck] = IconCheckByte(image, a);
}

bool PdiRecordCodec::KeyIconsOutOfReach(const ImageBytes &image, int16_t number, int16_t kindNumber)
{
    const auto entry = PdiKinds::ByNumber(kindNumber);
    // Only engines and trains have key icons; any other kind, or an unknown kind number, gives
    // false.
    if (!entry || (entry->kind != RecordKind::Engine && entry->kind != RecordKind::Train))
        return false;
    const int a = RecordAddress(entry->kind, number);
    if (a < 0)
        return false;
    // True when either derived key differs, for example when key 12 was changed in the image while
    // key 9 was not.
    return image[a + Key12] != DerivedKeyIcon(image[a + Key9])
           || image[a + Key14] != DerivedKeyIcon(image[a + Key11]);
}
