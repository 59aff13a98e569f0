// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The record packets of the network module and the two translations
// between them and the memory image: a load parses an answer into the
// PdiRecord structure and TranslateStructToBasedata stores it in the
// record's place; a save fills the structure from the image with
// TranslateBasedataToStruct and BuildSetPacket makes the set request.
//
// What a save sends, a load keeps, so that loading a record and saving it
// unchanged leaves the base's bytes as they were:
//   - engines and trains keep record bytes 13 and 14, and bit 2 of byte 11
//     stands for the auxiliary word (set when it is not 0);
//   - accessories keep their list links;
//   - switch and route packets carry two bytes (7, 8) that no record byte
//     holds, and a route's packet a second text the route record has no
//     room for: the codec keeps per record what its last get brought and
//     sends that back (zeros for a record never read);
//   - a switch's second text is its own 5-character text, loaded as it
//     came and sent from the record.
// A received name is stored with at most the 31 characters the field
// holds. Everything here works on the image and the structure only.

#include "RecordMap.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>

// A record kind as the network module numbers it, with its packet.
struct PdiKindSpec {
    int16_t number;    // 1 engine, 2 train, 3 accessory, 4 base, 5 route, 6 switch
    RecordKind kind;
    uint8_t command;
    int16_t setLength; // the set request's length; an answer has the same form
    uint16_t fieldMask;
};

namespace PdiKinds {
const PdiKindSpec &Of(RecordKind kind);
std::optional<PdiKindSpec> ByNumber(int16_t number);
} // namespace PdiKinds

struct PdiRecord {
    // Copies of answer bytes 2, 3 and 4.
    uint16_t action = 0;
    uint16_t status = 0;
    uint16_t byte4 = 0;
    int32_t fieldMask = 0;
    int32_t auxWord = 0;
    uint16_t previous = 0;
    uint16_t next = 0;
    QByteArray name; // characters as bytes
    QByteArray road; // road number, or the second text of switches and routes
    // Engine and train packet bytes 49..68, in packet order.
    std::array<uint16_t, 20> values{};
    uint16_t trainByte108 = 0;
    std::array<uint8_t, 32> units{};
    std::array<uint8_t, 32> routeSlots{};
    uint16_t revisionMajor = 0;
    uint16_t revisionMinor = 0;
    uint16_t throwRate = 0;
    // Switch and route packet bytes 7 and 8.
    std::array<uint8_t, 2> links{};
};

namespace PdiPacket {
constexpr int NameField = 33;
constexpr int RoadField = 5;
constexpr int EngineValues = 49;   // first of the 20 engine and train values
constexpr int TrainByte108 = 69;
constexpr int TrainUnits = 70;
constexpr int RouteSlots = 47;
} // namespace PdiPacket

class PdiRecordCodec {
public:
    PdiRecord &record() { return m_rec; }
    const PdiRecord &record() const { return m_rec; }

    // A get request: command, record number (low 8 bits), 0x02.
    static QByteArray GetRequest(uint8_t command, int16_t number);

    // Parses an answer of the kind into the structure (header bytes 2..6 and
    // the kind's fields). False, and the structure untouched, when the
    // answer is too short to hold the kind's fields.
    bool ParseAnswer(int16_t kindNumber, const QByteArray &body);

    // Stores the structure into record `number` of the kind.
    void TranslateStructToBasedata(ImageBytes &image, int16_t number, int16_t kindNumber);
    // Fills the structure from record `number` of the kind.
    void TranslateBasedataToStruct(const ImageBytes &image, int16_t number, int16_t kindNumber);
    // The set request of the kind from the structure.
    QByteArray BuildSetPacket(int16_t number, int16_t kindNumber) const;

    // True when an engine or train record holds icons of control keys 12
    // or 14 other than the ones the module derives from keys 9 and 11 (the
    // only two the set packet carries): a save cannot bring them to the base.
    static bool KeyIconsOutOfReach(const ImageBytes &image, int16_t number, int16_t kindNumber);
    // After a set of an engine or train was taken: keys 12 and 14 as the
    // module stored them (derived from keys 9 and 11, with the check byte),
    // so that the copy holds what the base holds.
    static void KeepKeyIconsAsStored(ImageBytes &image, int16_t number, int16_t kindNumber);
    // The icon the module shows on key 12 (14) for an icon on key 9 (11).
    static uint8_t DerivedKeyIcon(uint8_t icon) { return icon == 0 || icon == 255 ? icon : uint8_t(icon + 1); }

private:
    PdiRecord m_rec;
    // What the last get of each switch and route brought that no record
    // byte holds.
    std::array<std::array<uint8_t, 2>, RecordMap::RecordsPerKind> m_switchLinks{};
    std::array<std::array<uint8_t, 2>, RecordMap::RecordsPerKind> m_routeLinks{};
    std::array<QByteArray, RecordMap::RecordsPerKind> m_routeSecondText{};
};
