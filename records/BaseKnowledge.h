// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// BaseKnowledge: what Dorvik knows of the base's memories, beside the
// memory image. A copy is either known to equal the base or unknown: a
// write that was sent but whose answer never came may or may not have been
// stored, and nothing that is built on it may assume either.
//
// Over the serial link it is kept per 128-byte block and per memory (the
// database memory, type 2, and the working memory, type 5). Over the
// network link the module takes whole records; the set packet whose
// answer was lost is kept per record, so that the base's later "same data"
// for the very same packet can be told apart from a real "nothing changed".

#include "AppState.h"
#include "RecordMap.h"

#include <QByteArray>
#include <bitset>
#include <map>
#include <utility>
#include <vector>

class BaseKnowledge {
public:
    enum class Memory { Database, Working };

    // A block was written and acknowledged (known) or sent without its
    // answer (unknown).
    void SetUnknown(Memory memory, int block, bool unknown);
    bool Unknown(Memory memory, int block) const;
    // The unknown blocks of a memory from `first` to `last`, both included,
    // in address order.
    std::vector<int> UnknownBlocks(Memory memory, int first, int last) const;
    // The blocks were read from the base into the copy: known again.
    void ReadBack(Memory memory, int block) { SetUnknown(memory, block, false); }

    // Network: the set of a record went out and its answer was lost.
    void SetUnanswered(RecordKind kind, int number, const QByteArray &packet);
    // The base answered a set of the record: its copy is known again.
    void Answered(RecordKind kind, int number);
    // True when `packet` is the very set whose answer was lost.
    bool SameAsUnanswered(RecordKind kind, int number, const QByteArray &packet) const;
    bool Unanswered(RecordKind kind, int number) const;

    // A whole new copy (a load of everything, a new base): all known.
    void Forget();

private:
    std::bitset<RecordMap::BlockCount> m_unknown[2];
    std::map<std::pair<int, int>, QByteArray> m_unanswered;
};
