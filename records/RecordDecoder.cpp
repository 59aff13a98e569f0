// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordDecoder.h"

#include <QJsonArray>

using namespace RecordMap;

namespace RecordDecoder {

// Pairs the raw length byte with the text ReadString makes of the same field, so a dump shows
// both. A length the text does not bear out, such as 255, stays visible.
static TextField ReadField(const ImageBytes &image, int lengthAddress)
{
    return TextField{image[lengthAddress], ReadString(image, lengthAddress)};
}

// Reads a big-endian 24-bit value, so bytes 0x12, 0x34, 0x56 at address, address+1 and address+2
// give 0x123456. The result never exceeds 0xFFFFFF, so Hex6 prints it in exactly six digits.
static uint32_t Read3(const ImageBytes &image, int address)
{
    return (uint32_t(image[address]) << 16) | (uint32_t(image[address + 1]) << 8) | image[address + 2];
}

// Serves both engines and trains, whose icon layout shares the EngineOffset positions. The whole
// icon block is copied. Of the control-key icon bytes, only the keys in ShownControlKeys are read,
// and controlKeyIcons[k] holds key ShownControlKeys[k].
template <typename Info>
static void ReadIcons(const ImageBytes &image, int address, Info &info)
{
    for (int i = 0; i < EngineOffset::IconBlockLength; ++i)
        info.icons[i] = image[address + EngineOffset::IconBlock + i];
    for (size_t k = 0; k < ShownControlKeys.size(); ++k)
        info.controlKeyIcons[k] = image[address + EngineOffset::ControlKeyIcon + ShownControlKeys[k]];
    info.iconCheck = image[address + EngineOffset::IconCheck];
    // The check byte is recomputed from the image and compared with the stored one. A mismatch
    // only sets the flag false; nothing in the image is corrected.
    info.iconCheckValid = info.iconCheck == IconCheckByte(image, address);
}

// Numbers the record and finds it; -1 (and the info left as it is) when the
// number names no record of the kind.
template <typename Info>
static int Locate(RecordKind kind, int number, Info &info)
{
    // The number is stored before the lookup, so even an unknown number is carried in the info.
    // The address keeps its default of 0 when RecordAddress gives a negative value.
    info.number = number;
    const int a = RecordAddress(kind, number);
    if (a >= 0)
        info.address = a;
    return a;
}

// Engines and trains share the head of their records: list links, names and
// the type codes.
template <typename Info>
static void ReadListedHead(const ImageBytes &image, int a, const ValidTable &valid, Info &info)
{
    // previous and next are the raw link bytes, kept whatever they hold. Membership comes only
    // from the valid table, not from the links.
    info.previous = image[a + EngineOffset::Previous];
    info.next = image[a + EngineOffset::Next];
    // The bound check keeps the table index in range. Numbers at or above EditorRecords are never
    // listed and are never looked up in the table.
    info.listed = info.number < EditorRecords && valid[info.number];
    info.kindCode = image[a + EngineOffset::KindCode];
    info.name = ReadField(image, a + EngineOffset::NameLength);
    info.roadNumber = ReadField(image, a + EngineOffset::RoadLength);
    info.locoType = image[a + EngineOffset::LocoType];
    info.controlType = image[a + EngineOffset::ControlType];
    info.soundType = image[a + EngineOffset::SoundType];
    // Only the sound type text is filled here. Engines take list texts and trains take info texts
    // for the loco and control types, so each caller adds its own.
    info.soundTypeText = RecordCodes::SoundTypeListText(info.soundType);
}

EngineInfo DecodeEngine(const ImageBytes &image, int number, const ValidTable &validEngines)
{
    EngineInfo e;
    const int a = Locate(RecordKind::Engine, number, e);
    if (a < 0)
        return e;
    ReadListedHead(image, a, validEngines, e);
    e.locoTypeText = RecordCodes::LocoTypeListText(e.locoType);
    e.locoTypeInfo = RecordCodes::LocoTypeInfoText(e.locoType);
    e.controlTypeText = RecordCodes::ControlTypeListText(e.controlType);
    e.classCode = image[a + EngineOffset::ClassCode];
    e.hardStatus = Read3(image, a + EngineOffset::HardStatus);
    // This is bit 0 of the first HardStatus byte, which is also the top byte of hardStatus. A
    // hardStatus of 0x01A0B0 gives modified true, and 0x02A0B0 gives false.
    e.modified = (image[a + EngineOffset::HardStatus] & 1) != 0;
    e.partNumber = Read3(image, a + EngineOffset::PartNumber);
    ReadIcons(image, a, e);
    return e;
}

TrainInfo DecodeTrain(const ImageBytes &image, int number, const ValidTable &validTrains)
{
    TrainInfo t;
    const int a = Locate(RecordKind::Train, number, t);
    if (a < 0)
        return t;
    ReadListedHead(image, a, validTrains, t);
    t.locoTypeInfo = RecordCodes::LocoTypeInfoText(t.locoType);
    t.controlTypeInfo = RecordCodes::ControlTypeInfoText(t.controlType);
    ReadIcons(image, a, t);
    // Each unit slot is two bytes, flags then engine number, at Units + 2*i, so slot 3 reads
    // Units+6 and Units+7. Only the engine byte decides whether the slot is used; the flags are
    // kept even in unused slots.
    for (int i = 0; i < TrainOffset::UnitCount; ++i) {
        TrainUnit &u = t.units[i];
        u.flags = image[a + TrainOffset::Units + 2 * i];
        u.engine = image[a + TrainOffset::Units + 2 * i + 1];
        u.used = u.engine != NoLink;
    }
    return t;
}

AccInfo DecodeAcc(const ImageBytes &image, int number)
{
    AccInfo r;
    const int a = Locate(RecordKind::Acc, number, r);
    if (a < 0)
        return r;
    // Accessory, switch and route records keep their kind code at fixed offset 2. Engines and
    // trains read theirs at EngineOffset::KindCode instead.
    r.kindCode = image[a + 2];
    r.name = ReadField(image, a + AccOffset::NameLength);
    r.roadNumber = ReadField(image, a + AccOffset::RoadLength);
    return r;
}

SwitchInfo DecodeSwitch(const ImageBytes &image, int number)
{
    SwitchInfo r;
    const int a = Locate(RecordKind::Switch, number, r);
    if (a < 0)
        return r;
    r.kindCode = image[a + 2];
    r.name = ReadField(image, a + SwitchOffset::NameLength);
    r.secondString = ReadField(image, a + SwitchOffset::SecondString);
    return r;
}

RouteInfo DecodeRoute(const ImageBytes &image, int number)
{
    RouteInfo r;
    const int a = Locate(RecordKind::Route, number, r);
    if (a < 0)
        return r;
    r.kindCode = image[a + 2];
    r.name = ReadField(image, a + RouteOffset::NameLength);
    r.active = CheckIfRouteActive(image, a);
    // Route slots use the same two-byte layout, type then number. An unused slot always gets the
    // "not used" text, even when a type code remains, but its raw type byte is still kept in
    // c.type.
    for (int i = 0; i < RouteOffset::SlotCount; ++i) {
        RouteComponent &c = r.components[i];
        c.type = image[a + RouteOffset::Slots + 2 * i];
        c.number = image[a + RouteOffset::Slots + 2 * i + 1];
        c.used = c.number != NoLink;
        c.typeText = c.used ? RecordCodes::RouteComponentText(c.type) : RecordCodes::RouteNotUsedText();
    }
    return r;
}

// The text starts with a space, and the minor number is not zero-padded. Major 2 and minor 10 give
// " V2.10".
QString RevisionText(uint8_t major, uint8_t minor)
{
    return QStringLiteral(" V%1.%2").arg(major).arg(minor);
}

// The lookup always uses number 0, and the info has no number field. The fields are read at
// BaseOffset positions from that address.
BaseInfo DecodeBase(const ImageBytes &image)
{
    BaseInfo b;
    const int a = RecordAddress(RecordKind::Base, 0);
    b.address = a;
    b.kindCode = image[a + BaseOffset::KindCode];
    b.revisionMajor = image[a + BaseOffset::RevisionMajor];
    b.revisionMinor = image[a + BaseOffset::RevisionMinor];
    b.revisionText = RevisionText(b.revisionMajor, b.revisionMinor);
    b.throwRate = image[a + BaseOffset::ThrowRate];
    b.throwRateText = RecordCodes::ThrowRateText(b.throwRate);
    b.name = ReadField(image, a + BaseOffset::NameLength);
    return b;
}

// ---- JSON ----

static void PutField(QJsonObject &o, const QString &key, const TextField &f)
{
    // Writes two keys per field: the text under key and the length byte under key + "Length". For
    // example, "name" and "nameLength".
    o[key] = f.text;
    o[key + QStringLiteral("Length")] = f.length;
}

// Each byte becomes a JSON number from 0 to 255, in array order.
template <size_t N>
static QJsonArray Bytes(const std::array<uint8_t, N> &a)
{
    QJsonArray out;
    for (uint8_t b : a)
        out.append(b);
    return out;
}

// Gives upper-case hex, zero-padded to at least six digits, so 0xA1B2 becomes "00A1B2".
static QString Hex6(uint32_t v)
{
    return QStringLiteral("%1").arg(v, 6, 16, QLatin1Char('0')).toUpper();
}

// Holds the keys shared by every record info except the base, which has no number.
template <typename Info>
static void PutCommon(QJsonObject &o, const Info &r)
{
    o[QStringLiteral("number")] = r.number;
    o[QStringLiteral("address")] = r.address;
    o[QStringLiteral("kindCode")] = r.kindCode;
    PutField(o, QStringLiteral("name"), r.name);
}

// Control-key icons go out as an object keyed by the key number as a string, such as "9", rather
// than by the slot index k.
template <typename Info>
static void PutIcons(QJsonObject &o, const Info &r)
{
    o[QStringLiteral("icons")] = Bytes(r.icons);
    QJsonObject keys;
    for (size_t k = 0; k < ShownControlKeys.size(); ++k)
        keys[QString::number(ShownControlKeys[k])] = r.controlKeyIcons[k];
    o[QStringLiteral("controlKeyIcons")] = keys;
    o[QStringLiteral("iconCheck")] = r.iconCheck;
    o[QStringLiteral("iconCheckValid")] = r.iconCheckValid;
}

// hardStatus and partNumber are written as six-digit hex strings; every other code is written as a
// plain number.
QJsonObject ToJson(const EngineInfo &r)
{
    QJsonObject o;
    PutCommon(o, r);
    PutField(o, QStringLiteral("roadNumber"), r.roadNumber);
    o[QStringLiteral("previous")] = r.previous;
    o[QStringLiteral("next")] = r.next;
    o[QStringLiteral("listed")] = r.listed;
    o[QStringLiteral("locoType")] = r.locoType;
    o[QStringLiteral("locoTypeText")] = r.locoTypeText;
    o[QStringLiteral("locoTypeInfo")] = r.locoTypeInfo;
    o[QStringLiteral("controlType")] = r.controlType;
    o[QStringLiteral("controlTypeText")] = r.controlTypeText;
    o[QStringLiteral("soundType")] = r.soundType;
    o[QStringLiteral("soundTypeText")] = r.soundTypeText;
    o[QStringLiteral("classCode")] = r.classCode;
    o[QStringLiteral("hardStatus")] = Hex6(r.hardStatus);
    o[QStringLiteral("modified")] = r.modified;
    o[QStringLiteral("partNumber")] = Hex6(r.partNumber);
    PutIcons(o, r);
    return o;
}

// All unit slots are written in order, unused ones included, so the array index equals the slot
// index.
QJsonObject ToJson(const TrainInfo &r)
{
    QJsonObject o;
    PutCommon(o, r);
    PutField(o, QStringLiteral("roadNumber"), r.roadNumber);
    o[QStringLiteral("previous")] = r.previous;
    o[QStringLiteral("next")] = r.next;
    o[QStringLiteral("listed")] = r.listed;
    o[QStringLiteral("locoType")] = r.locoType;
    o[QStringLiteral("locoTypeInfo")] = r.locoTypeInfo;
    o[QStringLiteral("controlType")] = r.controlType;
    o[QStringLiteral("controlTypeInfo")] = r.controlTypeInfo;
    o[QStringLiteral("soundType")] = r.soundType;
    o[QStringLiteral("soundTypeText")] = r.soundTypeText;
    PutIcons(o, r);
    QJsonArray units;
    for (const TrainUnit &u : r.units) {
        QJsonObject j;
        j[QStringLiteral("flags")] = u.flags;
        j[QStringLiteral("engine")] = u.engine;
        j[QStringLiteral("used")] = u.used;
        units.append(j);
    }
    o[QStringLiteral("units")] = units;
    return o;
}

QJsonObject ToJson(const AccInfo &r)
{
    QJsonObject o;
    PutCommon(o, r);
    PutField(o, QStringLiteral("roadNumber"), r.roadNumber);
    return o;
}

QJsonObject ToJson(const SwitchInfo &r)
{
    QJsonObject o;
    PutCommon(o, r);
    PutField(o, QStringLiteral("secondString"), r.secondString);
    return o;
}

// Every slot is written, used or not, so the components array keeps the record's slot order.
QJsonObject ToJson(const RouteInfo &r)
{
    QJsonObject o;
    PutCommon(o, r);
    o[QStringLiteral("active")] = r.active;
    QJsonArray list;
    for (const RouteComponent &c : r.components) {
        QJsonObject j;
        j[QStringLiteral("type")] = c.type;
        j[QStringLiteral("typeText")] = c.typeText;
        j[QStringLiteral("number")] = c.number;
        j[QStringLiteral("used")] = c.used;
        list.append(j);
    }
    o[QStringLiteral("components")] = list;
    return o;
}

// The base object has no number key, unlike the objects that PutCommon fills.
QJsonObject ToJson(const BaseInfo &r)
{
    QJsonObject o;
    o[QStringLiteral("address")] = r.address;
    o[QStringLiteral("kindCode")] = r.kindCode;
    o[QStringLiteral("revisionMajor")] = r.revisionMajor;
    o[QStringLiteral("revisionMinor")] = r.revisionMinor;
    o[QStringLiteral("revisionText")] = r.revisionText;
    o[QStringLiteral("throwRate")] = r.throwRate;
    o[QStringLiteral("throwRateText")] = r.throwRateText;
    PutField(o, QStringLiteral("name"), r.name);
    return o;
}

} // namespace RecordDecoder
