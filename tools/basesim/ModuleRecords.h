// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the network module turns the base's records into record packets and
// back: one packet form per record kind, fields at fixed positions.
//
// The module works on fields, not on bytes: a set packet changes a field of
// the record only when the field's value differs from what the record holds,
// so a record sent back exactly as it was read leaves every byte of the base
// as it was (and the module answers "same data"). Texts compare as texts: an
// empty text matches both the erased (length 255) and the empty (length 0)
// form, and a changed text is stored as the base stores texts (length byte,
// characters, unused bytes 0xFF; empty as length 0).
//
// Fields that the packet of a kind carries and the record keeps elsewhere:
//   engine/train  auxiliary word (bytes 7-8) = 3 when bit 2 of record byte 11
//                 is set, else 0; byte 56 stands for record bytes 7 and 8
//                 (both are written when it changes); bytes 57/58 are the low
//                 three and high five bits of record byte 12; the icons of
//                 control keys 9 and 11 (53/54) also set keys 12 and 14 (the
//                 value + 1, except 0 and 255 which are copied) and the icon
//                 check byte.
//   switch/route  bytes 7-8 are the record's bytes 1 and 0, as the other
//                 kinds' links are. The switch's second text is its 5-byte
//                 text at record offset 36; a route has no second text (its
//                 answer carries an empty one, a set's is ignored).
//   base          revision major/minor and throw rate at record offsets 4-6.
// The field mask of a set must be the kind's own; the module takes every
// field of the packet whatever the mask says.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace basesim {

struct RecordForm {
    uint8_t command;   // 0x20 .. 0x25
    int kindNumber;    // 1 engine, 2 train, 3 accessory, 4 base, 5 route, 6 switch
    const char *name;
    int area;          // first image address of the kind
    int stride;        // bytes per record
    int records;       // record numbers 0 .. records-1
    int packetLength;  // of a set request and of a get answer
    uint16_t mask;     // the field mask a set carries
};

class ModuleRecords {
public:
    static constexpr uint8_t ActionGet = 0x02;
    static constexpr uint8_t ActionSet = 0xCA;

    // The form of a record command, or null.
    static const RecordForm *Form(uint8_t command);
    static const RecordForm *FormOfKind(int kindNumber);

    // Image address of record `number` of the form's kind.
    static int Address(const RecordForm &form, int number) { return form.area + form.stride * number; }

    // The answer to a get of record `number` (status 0), built from the
    // record's bytes (`record` holds at least the form's stride).
    static QByteArray Answer(const RecordForm &form, int number, const QByteArray &record);

    // Applies a set request to `record`. Returns false, with the reason, when
    // the request is not a well-formed set of this kind; `changed` tells
    // whether any field differed.
    static bool ApplySet(const RecordForm &form, const QByteArray &request, QByteArray *record,
                         bool *changed, QString *why);

    // The second byte of an icon pair: the key 9/11 icon + 1, except for 0
    // and 255 (no icon), which are copied.
    static uint8_t PairedIcon(uint8_t icon);
    // (255 - sum of bytes 75..103) mod 256.
    static uint8_t IconCheck(const QByteArray &record);
};

} // namespace basesim
