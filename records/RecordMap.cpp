// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordMap.h"

#include <algorithm>

namespace RecordMap {

KindArea Area(RecordKind kind)
{
    switch (kind) {
    // The fields are the start address, the second value, and the stride that RecordAddress
    // multiplies by. Example: engine 2 lies at 0x11E00 + 2 x 128 = 0x11F00.
    case RecordKind::Switch: return {0x00000, 64, 42};
    case RecordKind::Acc: return {0x01A00, 256, 67};
    case RecordKind::Route: return {0x08200, 128, 128};
    case RecordKind::Train: return {0x0B600, 256, 142};
    case RecordKind::Engine: return {0x11E00, 256, 128};
    case RecordKind::Base: return {0x18600, 0, 40};
    }
    return {0, 0, 0};
}

int RecordAddress(RecordKind kind, int number)
{
    const KindArea a = Area(kind);
    if (kind == RecordKind::Base)
        return number == 0 ? a.start : -1;
    if (number < 0 || number >= RecordsPerKind)
        return -1;
    return a.start + number * a.stride;
}

static bool InImage(int address, int length = 1)
{
    // Writing the test as address <= ImageSize - length avoids the overflow that address + length
    // could reach.
    return address >= 0 && length >= 0 && address <= AppConst::ImageSize - length;
}

QByteArray ReadStringBytes(const ImageBytes &image, int lengthAddress)
{
    if (!InImage(lengthAddress))
        return {};
    const int n = image[lengthAddress];
    // A length byte of 255 marks an erased string and reads as empty. Any other length is cut
    // where the image ends.
    if (n == 255)
        return {};
    const int first = lengthAddress + 1;
    const int avail = std::max(0, std::min(n, AppConst::ImageSize - first));
    return QByteArray(reinterpret_cast<const char *>(image.data()) + first, avail);
}

QString ReadString(const ImageBytes &image, int lengthAddress)
{
    // Latin-1 maps each stored byte to exactly one character, the same mapping that LowByte uses
    // when writing.
    return QString::fromLatin1(ReadStringBytes(image, lengthAddress));
}

static uint8_t LowByte(QChar c)
{
    // Only the low 8 bits are kept, so a character above U+00FF loses its high byte.
    return static_cast<uint8_t>(c.unicode() & 0xFF);
}

bool WriteName(ImageBytes &image, int lengthAddress, const QString &text)
{
    if (!InImage(lengthAddress, 1 + NameRoom))
        return false;
    // The whole room is filled with 0xFF first, so no characters of a longer old name remain after
    // a shorter new one.
    for (int i = 1; i <= NameRoom; ++i)
        image[lengthAddress + i] = 0xFF;
    // Names longer than NameRoom are cut to NameRoom characters, and the length byte records the
    // cut length.
    const int n = std::min<int>(text.size(), NameRoom);
    image[lengthAddress] = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i)
        image[lengthAddress + 1 + i] = LowByte(text[i]);
    return true;
}

QString PaddedRoadNumber(const QString &text)
{
    if (text.isEmpty())
        return {};
    // Zeros are prefixed and the right end is kept, so a short number is zero-filled to RoadRoom
    // characters and a long one keeps only its last RoadRoom characters.
    return (QStringLiteral("0000") + text).right(RoadRoom);
}

bool WriteRoadNumber(ImageBytes &image, int lengthAddress, const QString &text)
{
    if (!InImage(lengthAddress, 1 + RoadRoom))
        return false;
    const QString padded = PaddedRoadNumber(text);
    // An empty road number is stored as length 0 with its room erased; any other is always stored
    // at the full RoadRoom length.
    if (padded.isEmpty()) {
        image[lengthAddress] = 0;
        for (int i = 1; i <= RoadRoom; ++i)
            image[lengthAddress + i] = 0xFF;
        return true;
    }
    image[lengthAddress] = RoadRoom;
    for (int i = 0; i < RoadRoom; ++i)
        image[lengthAddress + 1 + i] = LowByte(padded[i]);
    return true;
}

QString GetName(const ImageBytes &image, int number)
{
    return ListKey(image, RecordKind::Engine, number);
}

QString ListKey(const ImageBytes &image, RecordKind kind, int number)
{
    // Head and tail (numbers from EditorRecords up) key as DEL, which sorts after any name whose
    // first character is below DEL.
    if (number >= EditorRecords)
        return QString(QChar(127));
    const int address = RecordAddress(kind, number);
    if (address < 0)
        return {};
    const int n = image[address + EngineOffset::NameLength];
    // A length outside 1..32, including 255 for erased, gives an empty key, which RebuildList
    // skips.
    if (n < 1 || n > 32)
        return {};
    return ReadString(image, address + EngineOffset::NameLength);
}

uint8_t IconCheckByte(const ImageBytes &image, int recordAddress)
{
    const int first = recordAddress + EngineOffset::IconBlock;
    unsigned sum = 0;
    if (InImage(first, EngineOffset::IconBlockLength)) {
        for (int i = 0; i < EngineOffset::IconBlockLength; ++i)
            sum += image[first + i];
    }
    // The result makes the block sum plus the check byte equal 255 modulo 256. Example: a sum of
    // 300 gives 211, and 300 + 211 = 511, which is 255 modulo 256. A block outside the image gives
    // 255.
    return static_cast<uint8_t>(255u - sum);
}

bool CheckIfRouteActive(const ImageBytes &image, int routeAddress)
{
    const int first = routeAddress + RouteOffset::Slots;
    if (!InImage(first, 2 * RouteOffset::SlotCount))
        return false;
    for (int i = 0; i < RouteOffset::SlotCount; ++i) {
        // Only the number byte of each slot decides this; the type byte is ignored.
        if (image[first + 2 * i + 1] != NoLink)
            return true;
    }
    return false;
}

static std::vector<int> WalkList(const ImageBytes &image, RecordKind kind, int head)
{
    std::vector<int> order;
    std::array<bool, EditorRecords> seen{};
    // The walk starts at the head's Next and stops at the first number of EditorRecords or more,
    // normally the tail, or at a record already seen.
    int current = image[RecordAddress(kind, head) + EngineOffset::Next];
    // Members are 0..99, each visited once: a cycle or a link beyond 99
    // ends the walk long before the 104 steps a list can hold.
    while (current < EditorRecords && !seen[current]) {
        seen[current] = true;
        order.push_back(current);
        current = image[RecordAddress(kind, current) + EngineOffset::Next];
    }
    return order;
}

std::vector<int> EngineListOrder(const ImageBytes &image)
{
    return WalkList(image, RecordKind::Engine, EngineHead);
}

std::vector<int> TrainListOrder(const ImageBytes &image)
{
    return WalkList(image, RecordKind::Train, TrainHead);
}

static ValidTable ToTable(const std::vector<int> &order)
{
    // Records absent from the walk stay false, so an unlinked record counts as not valid even if
    // it holds data.
    ValidTable t{};
    for (int n : order)
        t[n] = true;
    return t;
}

ValidTable ValidEngineWalk(const ImageBytes &image)
{
    return ToTable(EngineListOrder(image));
}

ValidTable ValidTrainWalk(const ImageBytes &image)
{
    return ToTable(TrainListOrder(image));
}

} // namespace RecordMap
