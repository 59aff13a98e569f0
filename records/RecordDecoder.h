// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Read-only decoded views of single records, for dumps and listings: every
// field of a record with its code and text, the list links and membership,
// and the slots. Decoding never changes the image and accepts any byte
// values (damaged records decode to what they hold).

#include "RecordMap.h"

#include <QJsonObject>
#include <QString>
#include <array>
#include <cstdint>

namespace RecordDecoder {

struct TextField {
    uint8_t length = 255; // the stored length byte
    QString text;         // ReadString of the field
};

struct EngineInfo {
    int number = 0;
    int address = 0;
    uint8_t previous = 255;
    uint8_t next = 255;
    bool listed = false; // member of the engine list
    uint8_t kindCode = 255;
    TextField name;
    TextField roadNumber;
    uint8_t locoType = 255;
    QString locoTypeText;    // list text, empty when the code has none
    QString locoTypeInfo;    // info text ("Undefined" when none)
    uint8_t controlType = 255;
    QString controlTypeText; // list text, empty when none
    uint8_t soundType = 255;
    QString soundTypeText;   // list text, empty when none
    uint8_t classCode = 255;
    uint32_t hardStatus = 0; // bytes 25,26,27 as 0xBBCCDD with byte 25 first
    bool modified = true;    // bit 0 of byte 25
    uint32_t partNumber = 0; // bytes 71,72,73, byte 71 first
    std::array<uint8_t, RecordMap::EngineOffset::IconBlockLength> icons{};
    std::array<uint8_t, 4> controlKeyIcons{}; // keys 9, 11, 12, 14
    uint8_t iconCheck = 255;
    bool iconCheckValid = false; // stored check byte equals the computed one
};

struct TrainUnit {
    uint8_t flags = 255;
    uint8_t engine = 255;
    bool used = false; // engine byte not 255
};

struct TrainInfo {
    int number = 0;
    int address = 0;
    uint8_t previous = 255;
    uint8_t next = 255;
    bool listed = false;
    uint8_t kindCode = 255;
    TextField name;
    TextField roadNumber;
    uint8_t locoType = 255;
    QString locoTypeInfo;
    uint8_t controlType = 255;
    QString controlTypeInfo;
    uint8_t soundType = 255;
    QString soundTypeText;
    std::array<uint8_t, RecordMap::EngineOffset::IconBlockLength> icons{};
    std::array<uint8_t, 4> controlKeyIcons{};
    uint8_t iconCheck = 255;
    bool iconCheckValid = false;
    std::array<TrainUnit, RecordMap::TrainOffset::UnitCount> units{};
};

struct AccInfo {
    int number = 0;
    int address = 0;
    uint8_t kindCode = 255;
    TextField name;
    TextField roadNumber;
};

struct SwitchInfo {
    int number = 0;
    int address = 0;
    uint8_t kindCode = 255;
    TextField name;
    TextField secondString; // read but never shown by the editor
};

struct RouteComponent {
    uint8_t type = 255;
    QString typeText; // "Through" ... "Another route", "Not Used" for an unused slot
    uint8_t number = 255;
    bool used = false;
};

struct RouteInfo {
    int number = 0;
    int address = 0;
    uint8_t kindCode = 255;
    TextField name;
    bool active = false;
    std::array<RouteComponent, RecordMap::RouteOffset::SlotCount> components{};
};

struct BaseInfo {
    int address = 0;
    uint8_t kindCode = 255;
    uint8_t revisionMajor = 255;
    uint8_t revisionMinor = 255;
    QString revisionText; // " V1.5"
    uint8_t throwRate = 0;
    QString throwRateText; // "0.00" ... "2.00", empty for no entry
    TextField name;
};

// Record numbers 0..103 (anything else gives a default-constructed info
// with only the number set). The valid table says list membership.
EngineInfo DecodeEngine(const ImageBytes &image, int number, const RecordMap::ValidTable &validEngines);
TrainInfo DecodeTrain(const ImageBytes &image, int number, const RecordMap::ValidTable &validTrains);
AccInfo DecodeAcc(const ImageBytes &image, int number);
SwitchInfo DecodeSwitch(const ImageBytes &image, int number);
RouteInfo DecodeRoute(const ImageBytes &image, int number);
BaseInfo DecodeBase(const ImageBytes &image);

// The text shown for a base revision: " V" major "." minor, decimal.
QString RevisionText(uint8_t major, uint8_t minor);

// JSON forms (field names as in the structs; texts of codes as "...Text").
QJsonObject ToJson(const EngineInfo &info);
QJsonObject ToJson(const TrainInfo &info);
QJsonObject ToJson(const AccInfo &info);
QJsonObject ToJson(const SwitchInfo &info);
QJsonObject ToJson(const RouteInfo &info);
QJsonObject ToJson(const BaseInfo &info);

} // namespace RecordDecoder
