// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocoDefaults.h"

// Each pair's key is mapped through KeyByte to its byte in the block. A pair whose byte falls
// outside the block is dropped, a later pair for the same key overwrites an earlier one, and every
// byte no pair names stays 0.
IconBlock LocoDefaults::Keys(std::initializer_list<std::pair<int, uint8_t>> keys)
{
    IconBlock block{};
    for (const auto &[key, icon] : keys) {
        const int at = KeyByte(key);
        if (at >= 0 && at < int(block.size()))
            block[size_t(at)] = icon;
    }
    return block;
}

// Each loco type code 0..15 gets exactly one SetIcon. The class codes given here equal the
// classCode column of RecordCodes::LocoTypes for every code.
void LocoDefaults::InitEngineIcons()
{
    // Lights on the two columns: upper key switches on, lower key off.
    const IconBlock diesel = Keys({{9, 29}, {11, 32}, {12, 30}, {14, 33}});
    const IconBlock steam = Keys({{9, 25}, {11, 32}, {12, 26}, {14, 33}});
    const IconBlock none{};

    // The arguments after the code are the control list position, the sound list position, the
    // class code (255 for none) and the icon block. The diesel block serves codes 0, 10 and 13,
    // and the steam block serves codes 1, 11 and 14.
    SetIcon(0, 2, 3, 0, diesel);
    SetIcon(1, 2, 3, 0, steam);
    SetIcon(2, 1, 2, 255, none);
    SetIcon(3, 2, 3, 2, Keys({{9, 19}, {11, 21}, {12, 20}, {14, 22}}));
    SetIcon(4, 0, 0, 255, none);
    SetIcon(5, 1, 1, 255, Keys({{1, 47}, {2, 48}, {4, 49}, {5, 67}, {6, 66}, {7, 52}, {8, 51}}));
    SetIcon(6, 1, 1, 255, Keys({{9, 43}, {11, 46}, {12, 44}, {14, 45}}));
    SetIcon(7, 0, 0, 255, none);
    SetIcon(8, 1, 2, 255, Keys({{9, 53}, {11, 55}, {12, 54}, {14, 56}}));
    SetIcon(9, 0, 2, 255,
            Keys({{0, 34}, {1, 35}, {2, 36}, {3, 38}, {4, 37}, {5, 39}, {6, 40}, {7, 41}, {8, 42}}));
    SetIcon(10, 2, 3, 1, diesel);
    SetIcon(11, 2, 3, 1, steam);
    SetIcon(12, 2, 3, 255,
            Keys({{1, 57}, {2, 59}, {4, 49}, {5, 58}, {6, 60}, {7, 52}, {8, 51},
                  {9, 61}, {11, 63}, {12, 62}, {14, 64}}));
    SetIcon(13, 2, 3, 10, diesel);
    SetIcon(14, 2, 3, 10, steam);
    SetIcon(15, 2, 0, 20, none);
    // Set only after every SetIcon, so Of keeps returning nullptr until the whole table is in
    // place.
    m_filled = true;
}

void LocoDefaults::SetIcon(int code, int control, int sound, uint8_t classCode, const IconBlock &icons)
{
    if (code < 0 || code >= TypeCount)
        return;
    m_entries[size_t(code)] = Entry{control, sound, classCode, icons};
}

const LocoDefaults::Entry *LocoDefaults::Of(int code) const
{
    if (!m_filled || code < 0 || code >= TypeCount)
        return nullptr;
    // The pointer is into m_entries, so it stays valid only while this object lives.
    return &m_entries[size_t(code)];
}
