// SPDX-License-Identifier: GPL-3.0-or-later
#include "BaseKnowledge.h"
#include <algorithm>

// Index 0 holds the database memory and 1 the working memory; a block outside 0..BlockCount-1 is
// ignored without a change.
void BaseKnowledge::SetUnknown(Memory memory, int block, bool unknown)
{
    if (block < 0 || block >= RecordMap::BlockCount)
        return;
    m_unknown[memory == Memory::Database ? 0 : 1].set(size_t(block), unknown);
}

bool BaseKnowledge::Unknown(Memory memory, int block) const
{
    // A block out of range reads as known, so callers never see an unknown block there.
    if (block < 0 || block >= RecordMap::BlockCount)
        return false;
    return m_unknown[memory == Memory::Database ? 0 : 1].test(size_t(block));
}

std::vector<int> BaseKnowledge::UnknownBlocks(Memory memory, int first, int last) const
{
    std::vector<int> blocks;
    // The start is clamped to 0 and the end to BlockCount-1, so -5..1000 walks only real blocks; a
    // first past last gives an empty list.
    for (int b = std::max(first, 0); b <= last && b < RecordMap::BlockCount; ++b) {
        if (Unknown(memory, b))
            blocks.push_back(b);
    }
    return blocks;
}

void BaseKnowledge::SetUnanswered(RecordKind kind, int number, const QByteArray &packet)
{
    // A second lost set for the same record replaces the stored packet, so only the latest one is
    // compared.
    m_unanswered[{int(kind), number}] = packet;
}

void BaseKnowledge::Answered(RecordKind kind, int number)
{
    // Erasing a record with no lost set does nothing.
    m_unanswered.erase({int(kind), number});
}

bool BaseKnowledge::SameAsUnanswered(RecordKind kind, int number, const QByteArray &packet) const
{
    const auto it = m_unanswered.find({int(kind), number});
    return it != m_unanswered.end() && it->second == packet;
}

bool BaseKnowledge::Unanswered(RecordKind kind, int number) const
{
    return m_unanswered.count({int(kind), number}) != 0;
}

// Both memories' bits and every lost record packet are cleared together.
void BaseKnowledge::Forget()
{
    m_unknown[0].reset();
    m_unknown[1].reset();
    m_unanswered.clear();
}
