// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineSaveFlow.h"

#include "RecordEncoder.h"
#include "RecordMap.h"
#include "SaveRollback.h"
#include "SerialActionEngine.h"

#include <QStringList>
#include <algorithm>
#include <set>

using namespace RecordMap;

namespace {

// Gives the block that holds an engine record's bytes, so a list neighbour can be turned into the
// block that has to be written.
int BlockOf(int record)
{
    return RecordAddress(RecordKind::Engine, record) / BlockSize;
}

// True when `record` is reached walking the list forward from the head.
bool InList(const ImageBytes &image, int record)
{
    // The seen set ends the walk at a record it already visited, so a list with a cycle cannot
    // loop forever. A link outside 0..RecordsPerKind-1 also ends the walk and counts as not found.
    std::set<int> seen;
    int c = image[size_t(RecordAddress(RecordKind::Engine, EngineHead) + EngineOffset::Next)];
    while (c != EngineTail && c >= 0 && c < RecordsPerKind && seen.insert(c).second) {
        if (c == record)
            return true;
        c = image[size_t(RecordAddress(RecordKind::Engine, c) + EngineOffset::Next)];
    }
    return false;
}

} // namespace

EngineSaveFlow::EngineSaveFlow(AppState &state, SerialActionEngine &engine, BaseKnowledge &knowledge)
    : m_state(state), m_engine(engine), m_knowledge(knowledge), m_buffer(std::make_unique<ImageBytes>())
{
}

EngineSaveFlow::~EngineSaveFlow() = default;

bool EngineSaveFlow::SerialStart()
{
    // Cleared first so that Ended ignores an action this flow did not start.
    m_running = false;
    if (!m_state.writeRebuildsList)
        return false;
    // The flag is used up here, so a later engine-data action that is not an editor's save is not
    // taken by this flow.
    m_state.writeRebuildsList = false;
    const int address = RecordAddress(RecordKind::Engine, m_state.writeNumber);
    if (address < 0 || m_state.writeNumber >= EditorRecords)
        return false;
    m_running = true;
    m_ownBlock = address / BlockSize;
    m_order.clear();
    m_neighbours.clear();
    // Only the engine-area blocks whose database copy is marked unknown are read back; the list
    // may be empty.
    m_readBack = m_knowledge.UnknownBlocks(BaseKnowledge::Memory::Database, FirstBlock, LastBlock);
    m_engine.BeginBlockReads(m_readBack, *m_buffer, [this] { AfterReadBack(); });
    return true;
}

void EngineSaveFlow::AfterReadBack()
{
    ImageBytes &image = m_state.image;
    for (int b : m_readBack) {
        const int from = b * BlockSize;
        // From the record's own block, only the Previous and Next bytes come from the base; the
        // other bytes stay as they were encoded at the click.
        if (b == m_ownBlock) {
            image[size_t(from + EngineOffset::Previous)] = (*m_buffer)[size_t(from + EngineOffset::Previous)];
            image[size_t(from + EngineOffset::Next)] = (*m_buffer)[size_t(from + EngineOffset::Next)];
        } else {
            std::copy_n(m_buffer->begin() + from, BlockSize, image.begin() + from);
        }
        m_knowledge.ReadBack(BaseKnowledge::Memory::Database, b);
    }

    const int record = m_state.writeNumber;
    const int a = RecordAddress(RecordKind::Engine, record);
    // The record has an old predecessor only if it can be reached from the head; otherwise the
    // value is -1, and m_moved becomes false.
    const int oldPrev = InList(image, record) ? image[size_t(a + EngineOffset::Previous)] : -1;
    // Only the own block is flagged before the rebuild; the flags left afterwards are the blocks
    // that this save writes.
    m_state.blockFlags.fill(false);
    m_state.blockFlags[size_t(m_ownBlock)] = true;
    RecordEncoder::RebuildEngineList(image, m_state.blockFlags);
    const int newPrev = InList(image, record) ? image[size_t(a + EngineOffset::Previous)] : -1;

    const auto flagged = [this](int b) { return b >= 0 && m_state.blockFlags[size_t(b)]; };
    const auto add = [this](int b) {
        if (std::find(m_order.begin(), m_order.end(), b) == m_order.end())
            m_order.push_back(b);
    };
    // The old predecessor goes first in the order only when its block is flagged and is not the
    // record's own block.
    m_moved = oldPrev >= 0 && oldPrev < RecordsPerKind && flagged(BlockOf(oldPrev)) && BlockOf(oldPrev) != m_ownBlock;
    if (m_moved)
        add(BlockOf(oldPrev));
    add(m_ownBlock);
    m_newPrevAt = -1;
    if (newPrev >= 0 && newPrev < RecordsPerKind && flagged(BlockOf(newPrev))) {
        add(BlockOf(newPrev));
        // This is the position in m_order of the write that takes the record back into the list,
        // which Ended needs to say whether the record is still outside the list.
        m_newPrevAt = int(std::find(m_order.begin(), m_order.end(), BlockOf(newPrev)) - m_order.begin());
    }
    // The remaining flagged blocks follow in ascending block order, and add skips any block
    // already placed.
    for (int b = 0; b < BlockCount; ++b) {
        if (flagged(b))
            add(b);
    }
    // Neighbours are every ordered block except the own one, and they are all read back in one
    // pass.
    for (int b : m_order) {
        if (b != m_ownBlock)
            m_neighbours.push_back(b);
    }
    m_engine.BeginBlockReads(m_neighbours, *m_buffer, [this] { AfterNeighbours(); });
}

void EngineSaveFlow::AfterNeighbours()
{
    ImageBytes &image = m_state.image;
    // Only the link bytes are this save's; the rest of a neighbour's block
    // is what the base's database memory holds now.
    for (int b : m_neighbours) {
        const int from = b * BlockSize;
        std::copy(m_buffer->begin() + from + EngineOffset::Next + 1, m_buffer->begin() + from + BlockSize,
                  image.begin() + from + EngineOffset::Next + 1);
        m_knowledge.ReadBack(BaseKnowledge::Memory::Database, b);
    }
    // The order is reported before any write goes out, so the roll-back counts acknowledged blocks
    // in the same sequence.
    if (Ordered)
        Ordered(m_order);
    m_engine.BeginBlockWrites(m_order);
}

QString EngineSaveFlow::Ended(bool success, int confirmed, int16_t endStep)
{
    if (!m_running)
        return {};
    m_running = false;
    using M = BaseKnowledge::Memory;
    // Example: confirmed 5 with a 3-block order gives sent 3, and confirmed -1 gives 0.
    const int sent = std::clamp(confirmed, 0, int(m_order.size()));
    // On success every ordered block is known; on failure only the first `sent` blocks are, in
    // both database and working memory.
    std::set<int> reached(m_order.begin(), m_order.begin() + (success ? long(m_order.size()) : long(sent)));
    for (int b : reached) {
        m_knowledge.SetUnknown(M::Database, b, false);
        m_knowledge.SetUnknown(M::Working, b, false);
    }
    if (success)
        return {};
    // The block under way when the action ended: its database write
    // (step 8) or its working-memory write (step 9) may have been stored.
    const bool refused = m_engine.writeRefused();
    // Example: order [12,14,15], sent 1, ended in step 8: block 14's database copy becomes
    // unknown.
    if (endStep == 8 && sent < int(m_order.size()) && !refused)
        m_knowledge.SetUnknown(M::Database, m_order[size_t(sent)], true);
    // Example: same order, sent 2, ended in step 9: block 14's database write was acknowledged,
    // but its working-memory copy is unknown.
    if (endStep == 9 && sent > 0 && !refused)
        m_knowledge.SetUnknown(M::Working, m_order[size_t(sent - 1)], true);
    // The roll-back puts these back as they were before they were read.
    for (int b : m_readBack) {
        // Read-back blocks the save never reached are put back by the roll-back, so their copy is
        // unknown again.
        if (!reached.count(b))
            m_knowledge.SetUnknown(M::Database, b, true);
    }

    // No note is returned when the order is empty, or when nothing was sent and no write is in
    // doubt.
    if (m_order.empty() || (sent == 0 && (endStep != 8 || refused)))
        return {};
    const auto names = [](const std::vector<int> &blocks) {
        QStringList out;
        for (const SaveRollback::Unit &unit : SaveRollback::EngineBlockUnits(blocks))
            out << SaveRollback::UnitName(unit);
        return out.join(QStringLiteral(", "));
    };
    QString note;
    size_t next = size_t(sent);
    // The block whose answer never came is named separately, then skipped in the list of blocks
    // that did not reach the base.
    if (endStep == 8 && next < m_order.size() && !refused) {
        note += QStringLiteral("\r\rThis may have reached the base (its answer never came): %1. It is read back "
                               "before the next save.")
                    .arg(names({m_order[next]}));
        ++next;
    }
    if (next < m_order.size())
        note += QStringLiteral("\r\rThese did not reach the base: %1.")
                    .arg(names(std::vector<int>(m_order.begin() + long(next), m_order.end())));
    // Between the old predecessor's write and the new one's the record is
    // in no list; the next save of any engine puts it back.
    if (m_moved && sent >= 1 && m_newPrevAt >= 0 && sent <= m_newPrevAt)
        note += QStringLiteral("\r\r%1 is outside the engine list until the next engine save.")
                    .arg(names({m_ownBlock}));
    return note;
}
