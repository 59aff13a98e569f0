// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The base's memory map and the record helpers every record user shares:
// where each record lives, how names and road numbers are stored, the icon
// check byte, route activity and the engine and train list walks.
//
// Everything here works on the memory image only. Addresses come from record
// numbers and link bytes that may be damaged, so every helper checks its
// index against the image and treats anything outside as absent.

#include "AppState.h"
#include "RecordCodes.h"

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

using ImageBytes = std::array<uint8_t, AppConst::ImageSize>;

namespace RecordMap {

constexpr int RecordsPerKind = 104; // 0..103; 102 and 103 unused
constexpr int EditorRecords = 100;  // 0..99 are the user's records
constexpr int EngineHead = 100;     // list sentinels
constexpr int EngineTail = 101;
constexpr int TrainHead = 100;
constexpr int BlockSize = 128;
constexpr int BlockCount = 1024;    // 128-byte blocks of the image
constexpr uint8_t NoLink = 255;

struct KindArea {
    int start;
    int stride;         // 0 for the single base record
    int transferLength; // leading bytes of each record that carry data
};
KindArea Area(RecordKind kind);

// First address of record `number` (0..103; the base has only record 0),
// or -1 when the number is out of range.
int RecordAddress(RecordKind kind, int number);
inline int BlockIndex(int address) { return address / BlockSize; }

// Engine record layout; a train record shares offsets 0..104.
namespace EngineOffset {
constexpr int Previous = 0;
constexpr int Next = 1;
constexpr int KindCode = 2;
constexpr int HardStatus = 25; // 3 bytes; bit 0 of byte 25 is the modified flag
constexpr int NameLength = 30;
constexpr int Name = 31;
constexpr int RoadLength = 62;
constexpr int Road = 63;
constexpr int LocoType = 67;
constexpr int ControlType = 68;
constexpr int SoundType = 69;
constexpr int ClassCode = 70;
constexpr int PartNumber = 71; // 3 bytes
constexpr int IconBlock = 75;
constexpr int IconBlockLength = 29;
constexpr int ControlKeyIcon = 80; // + key number
constexpr int IconCheck = 104;
} // namespace EngineOffset
inline constexpr std::array<int, 4> ShownControlKeys{9, 11, 12, 14};

namespace TrainOffset {
constexpr int Units = 110; // 16 slots of (flags, engine number)
constexpr int UnitCount = 16;
} // namespace TrainOffset

namespace AccOffset {
constexpr int NameLength = 30;
constexpr int RoadLength = 62;
} // namespace AccOffset

namespace SwitchOffset {
constexpr int NameLength = 4;
constexpr int SecondString = 36; // length byte; characters up to offset 41
constexpr int SecondStringRoom = 5;
} // namespace SwitchOffset

namespace RouteOffset {
constexpr int NameLength = 4;
constexpr int Slots = 96; // 16 slots of (component type, number)
constexpr int SlotCount = 16;
} // namespace RouteOffset

namespace BaseOffset {
constexpr int KindCode = 2;
constexpr int RevisionMajor = 4;
constexpr int RevisionMinor = 5;
constexpr int ThrowRate = 6;
constexpr int NameLength = 8;
} // namespace BaseOffset

constexpr int NameRoom = 31;
constexpr int RoadRoom = 4;

// Bytes of a string field as stored: the length byte says how many follow,
// 255 means none. A field reaching past the image end is cut there.
QByteArray ReadStringBytes(const ImageBytes &image, int lengthAddress);
// The same decoded one byte per character (ISO 8859-1, so every byte value
// maps to the character of the same code and writes back unchanged).
QString ReadString(const ImageBytes &image, int lengthAddress);

// Clears the 31 character bytes to 0xFF, then stores length and characters
// (at most 31). False when the field lies outside the image.
bool WriteName(ImageBytes &image, int lengthAddress, const QString &text);
// Non-empty: length 4 and the rightmost four characters of "0000" + text.
// Empty: length 0 and four bytes 0xFF.
bool WriteRoadNumber(ImageBytes &image, int lengthAddress, const QString &text);
QString PaddedRoadNumber(const QString &text);

// Sort key of engine `number`: its name for name lengths 1..32, empty for
// 0, 33..255; DEL (code 127) for 100 and above.
QString GetName(const ImageBytes &image, int number);
// The same key for the train list (`kind` Train), which is chained the
// engine list's way between its records 100 and 101.
QString ListKey(const ImageBytes &image, RecordKind kind, int number);

// (255 - sum of bytes 75..103) mod 256 for the record at recordAddress.
uint8_t IconCheckByte(const ImageBytes &image, int recordAddress);

// True when any of the 16 component slots has a number byte other than 255.
bool CheckIfRouteActive(const ImageBytes &image, int routeAddress);

// The members of a list in list order: start at the head's next byte,
// follow next bytes, stop at the first value of 100 or more. A damaged list
// ends at the first record met a second time, so a walk takes at most 100
// steps whatever the link bytes hold.
std::vector<int> EngineListOrder(const ImageBytes &image);
std::vector<int> TrainListOrder(const ImageBytes &image);

using ValidTable = std::array<bool, EditorRecords>;
ValidTable ValidEngineWalk(const ImageBytes &image);
ValidTable ValidTrainWalk(const ImageBytes &image);

} // namespace RecordMap
