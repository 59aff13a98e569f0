// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordCodes.h"

namespace RecordCodes {

std::array<ListEntry, LocoTypeListCount> LocoTypeList()
{
    // The table's list positions run 0..14 with each used once, and code 7 is skipped for its -1.
    // So every slot of the result is filled.
    std::array<ListEntry, LocoTypeListCount> list{};
    for (const LocoType &t : LocoTypes) {
        if (t.listPosition >= 0 && t.listPosition < LocoTypeListCount)
            list[static_cast<size_t>(t.listPosition)] = ListEntry{QString::fromLatin1(t.listText), t.code};
    }
    return list;
}

const LocoType *FindLocoType(uint8_t code)
{
    // The table is indexed by code because each entry's code equals its index. Code 7 is refused
    // through its null list text.
    if (code >= LocoTypes.size() || LocoTypes[code].listText == nullptr)
        return nullptr;
    return &LocoTypes[code];
}

QString LocoTypeListText(uint8_t code)
{
    const LocoType *t = FindLocoType(code);
    // An unknown code gives an empty list text but "Undefined" as info text.
    return t ? QString::fromLatin1(t->listText) : QString();
}

QString LocoTypeInfoText(uint8_t code)
{
    const LocoType *t = FindLocoType(code);
    return t ? QString::fromLatin1(t->infoText) : UndefinedText();
}

bool LocoTypeSteamPicture(uint8_t code)
{
    const LocoType *t = FindLocoType(code);
    return t && t->steamPicture;
}

uint8_t GetClassType(uint8_t locoType)
{
    const LocoType *t = FindLocoType(locoType);
    // Codes without an entry give NoCode (255), as do listed types whose class code is 255.
    return t ? t->classCode : NoCode;
}

QString ControlTypeListText(uint8_t code)
{
    // The code is used directly as the index into the list texts.
    return code < ControlTypeListTexts.size() ? QString::fromLatin1(ControlTypeListTexts[code]) : QString();
}

QString ControlTypeInfoText(uint8_t code)
{
    return code < ControlTypeInfoTexts.size() ? QString::fromLatin1(ControlTypeInfoTexts[code])
                                              : UndefinedText();
}

QString SoundTypeListText(uint8_t code)
{
    return code < SoundTypeListTexts.size() ? QString::fromLatin1(SoundTypeListTexts[code]) : QString();
}

QString ThrowRateText(uint8_t code)
{
    // Code n shows the text at index n − 1, so code 1 gives "0.00" and code 9 gives "2.00".
    if (code < 1 || code > ThrowRateListTexts.size())
        return QString();
    return QString::fromLatin1(ThrowRateListTexts[code - 1]);
}

double ThrowRateSeconds(uint8_t code)
{
    if (code < 1 || code > ThrowRateListTexts.size())
        return -1.0;
    // Matches the text: code 5 gives (5 − 1) × 0.25 = 1.0 s, and ThrowRateText(5) gives "1.00".
    return (code - 1) * 0.25;
}

QString RouteComponentText(uint8_t type)
{
    return type < RouteComponentTexts.size() ? QString::fromLatin1(RouteComponentTexts[type]) : QString();
}

} // namespace RecordCodes
