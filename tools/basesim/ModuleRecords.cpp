// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModuleRecords.h"

#include <algorithm>

namespace basesim {

namespace {

// One row per record kind, found by a linear search on the command or the kind number; the columns
// follow RecordForm: command, kind, name, image area, stride, record count, packet length, field
// mask. The base kind has exactly one record.
constexpr RecordForm kForms[] = {
    {0x20, 1, "engine", 0x11E00, 256, 104, 69, 0x03FC},
    {0x21, 2, "train", 0x0B600, 256, 104, 102, 0x030C},
    {0x22, 3, "accessory", 0x01A00, 256, 104, 47, 0x000C},
    {0x23, 4, "base", 0x18600, 256, 1, 43, 0x000C},
    {0x24, 5, "route", 0x08200, 128, 104, 79, 0x0014},
    {0x25, 6, "switch", 0x00000, 64, 104, 47, 0x0004},
};

constexpr int HeaderLength = 7;
// In the packet, a name takes 33 bytes and a short text 5 bytes. The record keeps at most NameRoom
// (31) name characters and RoadRoom (4) short-text characters behind each length byte.
constexpr int NameField = 33;
constexpr int ShortField = 5;
constexpr int NameRoom = 31;
constexpr int RoadRoom = 4;

// Plain bytes of engine and train packets: packet position, record offset.
struct Pair {
    int packet;
    int record;
};
// Bytes copied unchanged in both directions by Answer and ApplySet. Note the pairs that cross
// over: packet byte 9 is record byte 1 and packet byte 10 is record byte 0.
constexpr Pair kEnginePlain[] = {
    {9, 1}, {10, 0}, {49, 67}, {50, 68}, {51, 69}, {52, 70}, {55, 15}, {59, 106}, {60, 107},
    {61, 13}, {62, 14}, {63, 28}, {64, 29}, {65, 105}, {66, 109}, {67, 9}, {68, 24},
};
constexpr int AuxBit = 0x04; // bit 2 of record byte 11

uint8_t At(const QByteArray &bytes, int i)
{
    return uint8_t(bytes[i]);
}

void Put(QByteArray &bytes, int i, uint8_t value)
{
    bytes[i] = char(value);
}

// The record's text at `lengthAt`: empty for the erased (255) and empty (0)
// forms; a length beyond the room is read as far as the room goes.
QByteArray RecordText(const QByteArray &record, int lengthAt, int room)
{
    // A length of 0 gives an empty text, and a length beyond the room is cut to the room; e.g. a
    // length of 40 with a room of 31 returns 31 characters.
    const int length = At(record, lengthAt);
    if (length == 0xFF)
        return QByteArray();
    return record.mid(lengthAt + 1, std::min(length, room));
}

bool RecordTextErased(const QByteArray &record, int lengthAt)
{
    return At(record, lengthAt) == 0xFF;
}

void PutField(QByteArray &packet, int at, int fieldLength, const QByteArray &record, int lengthAt,
              int room)
{
    if (RecordTextErased(record, lengthAt)) {
        // Erased memory goes out as it is; a receiver sees 0xFF first.
        for (int i = 0; i < fieldLength; ++i)
            Put(packet, at + i, 0xFF);
        return;
    }
    // A longer text is cut to the field and a shorter one is padded with 0x00; e.g. a 4-character
    // name leaves bytes 4 to 32 of the 33-byte field at zero.
    const QByteArray text = RecordText(record, lengthAt, room).left(fieldLength);
    for (int i = 0; i < fieldLength; ++i)
        Put(packet, at + i, i < text.size() ? At(text, i) : 0x00);
}

QByteArray FieldText(const QByteArray &packet, int at, int fieldLength)
{
    // A leading 0xFF marks a field sent from erased memory and reads as empty text. Otherwise the
    // text ends at the first zero byte or at the end of the field.
    if (At(packet, at) == 0xFF)
        return QByteArray();
    QByteArray text = packet.mid(at, fieldLength);
    const int zero = int(text.indexOf('\0'));
    if (zero >= 0)
        text.truncate(zero);
    return text;
}

// Stores a text field of a set when it differs from the record's.
void SetText(const QByteArray &packet, int at, int fieldLength, QByteArray &record, int lengthAt,
             int room, bool *changed)
{
    // Compared as texts, so an empty packet text matches both the erased and the empty record
    // form. A changed text is stored as a length byte, the characters, and 0xFF filling the rest
    // of the room; e.g. "AB" with room 4 becomes 02 'A' 'B' FF FF.
    const QByteArray text = FieldText(packet, at, fieldLength).left(room);
    if (text == RecordText(record, lengthAt, room))
        return;
    *changed = true;
    Put(record, lengthAt, uint8_t(text.size()));
    for (int i = 0; i < room; ++i)
        Put(record, lengthAt + 1 + i, i < text.size() ? At(text, i) : 0xFF);
}

void SetByte(QByteArray &record, int offset, uint8_t value, bool *changed)
{
    // Writes only on a difference, so `changed` reports whether any byte actually moved.
    if (At(record, offset) == value)
        return;
    *changed = true;
    Put(record, offset, value);
}

} // namespace

const RecordForm *ModuleRecords::Form(uint8_t command)
{
    for (const RecordForm &f : kForms)
        if (f.command == command)
            return &f;
    return nullptr;
}

const RecordForm *ModuleRecords::FormOfKind(int kindNumber)
{
    for (const RecordForm &f : kForms)
        if (f.kindNumber == kindNumber)
            return &f;
    return nullptr;
}

uint8_t ModuleRecords::PairedIcon(uint8_t icon)
{
    // e.g. 0x10 gives 0x11, and 0xFE gives 0xFF.
    return icon == 0 || icon == 0xFF ? icon : uint8_t(icon + 1);
}

uint8_t ModuleRecords::IconCheck(const QByteArray &record)
{
    int sum = 0;
    // Sums the 29 bytes from 75 to 103, a range that includes the icon bytes 89, 91, 92 and 94;
    // e.g. a sum of 0x130 gives (255 - 304) & 0xFF = 0xCF.
    for (int i = 75; i <= 103; ++i)
        sum += At(record, i);
    return uint8_t((255 - sum) & 0xFF);
}

QByteArray ModuleRecords::Answer(const RecordForm &form, int number, const QByteArray &record)
{
    // The packet starts zero-filled, so bytes that no case writes go out as 0; e.g. a route's
    // second text at 42 to 46.
    QByteArray p(form.packetLength, char(0x00));
    Put(p, 0, form.command);
    Put(p, 1, uint8_t(number));
    Put(p, 2, ActionGet);
    Put(p, 3, 0); // status
    Put(p, 4, 0);
    // The mask goes low byte first, the order ApplySet reads it back in.
    Put(p, 5, uint8_t(form.mask & 0xFF));
    Put(p, 6, uint8_t(form.mask >> 8));

    switch (form.kindNumber) {
    case 1:
    case 2: {
        // Only bit 2 of record byte 11 shows, as the auxiliary word 3 or 0 across packet bytes 7
        // and 8.
        Put(p, 7, (At(record, 11) & AuxBit) ? 3 : 0);
        Put(p, 8, 0);
        for (const Pair &pair : kEnginePlain)
            Put(p, pair.packet, At(record, pair.record));
        PutField(p, 11, NameField, record, 30, NameRoom);
        PutField(p, 44, ShortField, record, 62, RoadRoom);
        Put(p, 53, At(record, 89));
        Put(p, 54, At(record, 91));
        Put(p, 56, At(record, 7));
        // Record byte 12 is split into its low three and high five bits; e.g. 0x2B gives 3 in byte
        // 57 and 5 in byte 58.
        Put(p, 57, At(record, 12) & 0x07);
        Put(p, 58, At(record, 12) >> 3);
        if (form.kindNumber == 2) {
            Put(p, 69, At(record, 108));
            for (int i = 0; i < 32; ++i)
                Put(p, 70 + i, At(record, 110 + i));
        }
        break;
    }
    case 3:
        Put(p, 7, At(record, 1));
        Put(p, 8, At(record, 0));
        PutField(p, 9, NameField, record, 30, NameRoom);
        PutField(p, 42, ShortField, record, 62, RoadRoom);
        break;
    case 4:
        Put(p, 7, At(record, 4));
        Put(p, 8, At(record, 5));
        Put(p, 9, At(record, 6));
        PutField(p, 10, NameField, record, 8, NameRoom);
        break;
    case 5:
    case 6:
        Put(p, 7, At(record, 1));
        Put(p, 8, At(record, 0));
        PutField(p, 9, NameField, record, 4, NameRoom);
        if (form.kindNumber == 6)
            PutField(p, 42, ShortField, record, 36, ShortField);
        else
            for (int i = 0; i < 32; ++i)
                Put(p, 47 + i, At(record, 96 + i));
        break;
    }
    return p;
}

bool ModuleRecords::ApplySet(const RecordForm &form, const QByteArray &q, QByteArray *recordOut,
                             bool *changedOut, QString *why)
{
    // Length, mask and the byte 12 parts are all checked before any field is touched, so a refused
    // set never changes the record.
    if (q.size() != form.packetLength) {
        *why = QStringLiteral("%1 set of %2 bytes (a %1 set has %3)")
                   .arg(QLatin1String(form.name)).arg(q.size()).arg(form.packetLength);
        return false;
    }
    const uint16_t mask = uint16_t(At(q, 5) | At(q, 6) << 8);
    if (mask != form.mask) {
        *why = QStringLiteral("%1 set with field mask 0x%2 (expected 0x%3)")
                   .arg(QLatin1String(form.name))
                   .arg(mask, 4, 16, QLatin1Char('0'))
                   .arg(form.mask, 4, 16, QLatin1Char('0'));
        return false;
    }
    // Bytes 57 and 58 must fit in 3 and 5 bits, or recombining them into byte 12 would overflow
    // it; e.g. 58 = 32 shifted left by 3 gives 256.
    if (form.kindNumber <= 2 && (At(q, 57) > 7 || At(q, 58) > 31)) {
        *why = QStringLiteral("record byte 12 parts %1/%2 out of range").arg(At(q, 57)).arg(At(q, 58));
        return false;
    }

    // Fields are applied to a copy, and the copy replaces `*recordOut` together with `changed` at
    // the end.
    QByteArray record = *recordOut;
    bool changed = false;
    switch (form.kindNumber) {
    case 1:
    case 2: {
        // Any nonzero auxiliary word sets bit 2; the other bits of byte 11 are kept.
        const bool aux = (At(q, 7) | At(q, 8)) != 0;
        SetByte(record, 11, uint8_t(aux ? (At(record, 11) | AuxBit) : (At(record, 11) & ~AuxBit)), &changed);
        for (const Pair &pair : kEnginePlain)
            SetByte(record, pair.record, At(q, pair.packet), &changed);
        SetText(q, 11, NameField, record, 30, NameRoom, &changed);
        SetText(q, 44, ShortField, record, 62, RoadRoom, &changed);
        bool icons = false;
        // Key 9's icon is record byte 89 with its pair at 92, and key 11's is byte 91 with its
        // pair at 94. The check byte is recomputed after both keys are stored, so its sum sees the
        // new values.
        for (const Pair &key : {Pair{53, 89}, Pair{54, 91}}) {
            const uint8_t icon = At(q, key.packet);
            if (At(record, key.record) != icon) {
                Put(record, key.record, icon);
                Put(record, key.record + 3, PairedIcon(icon)); // key 12 / key 14
                icons = true;
            }
        }
        if (icons) {
            changed = true;
            Put(record, 104, IconCheck(record));
        }
        // Only byte 7 is compared; when it differs, bytes 7 and 8 both take the packet value, so a
        // record whose byte 8 alone differs is left as it is.
        if (At(record, 7) != At(q, 56)) {
            changed = true;
            Put(record, 7, At(q, 56));
            Put(record, 8, At(q, 56));
        }
        // e.g. 57 = 3 and 58 = 5 give 5 << 3 | 3 = 0x2B.
        SetByte(record, 12, uint8_t(At(q, 58) << 3 | At(q, 57)), &changed);
        if (form.kindNumber == 2) {
            SetByte(record, 108, At(q, 69), &changed);
            for (int i = 0; i < 32; ++i)
                SetByte(record, 110 + i, At(q, 70 + i), &changed);
        }
        break;
    }
    case 3:
        SetByte(record, 1, At(q, 7), &changed);
        SetByte(record, 0, At(q, 8), &changed);
        SetText(q, 9, NameField, record, 30, NameRoom, &changed);
        SetText(q, 42, ShortField, record, 62, RoadRoom, &changed);
        break;
    case 4:
        SetByte(record, 4, At(q, 7), &changed);
        SetByte(record, 5, At(q, 8), &changed);
        SetByte(record, 6, At(q, 9), &changed);
        SetText(q, 10, NameField, record, 8, NameRoom, &changed);
        break;
    case 5:
    case 6:
        SetByte(record, 1, At(q, 7), &changed);
        SetByte(record, 0, At(q, 8), &changed);
        SetText(q, 9, NameField, record, 4, NameRoom, &changed);
        if (form.kindNumber == 6) {
            SetText(q, 42, ShortField, record, 36, ShortField, &changed);
        } else {
            // A route's 32 bytes at record offset 96 are copied byte for byte from packet bytes 47
            // to 78.
            for (int i = 0; i < 32; ++i)
                SetByte(record, 96 + i, At(q, 47 + i), &changed);
        }
        break;
    }
    *recordOut = record;
    *changedOut = changed;
    return true;
}

} // namespace basesim
