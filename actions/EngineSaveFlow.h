// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// EngineSaveFlow: an engine save over the serial link, once the base is
// unlocked. The record's own bytes were encoded at the click; the rest is
// built here from what the base holds, within the same action.
//
// How this works
//   1. Blocks of the engine area whose copy is unknown (a write went out
//      without its answer) are read back from the database memory. The
//      record's own block gives only its link bytes: the rest is what the
//      user saved.
//   2. The engine list is rebuilt over the copy; every other record whose
//      link bytes change is a neighbour.
//   3. The neighbours' blocks are read back from the database memory and
//      only their link bytes are changed: a field set on that engine since
//      the load (a handheld, a restore not yet in use) stays as the base
//      holds it.
//   4. The blocks are written so that after each acknowledged one the
//      base's list is a forward chain from head to tail without a cycle:
//      the record's old predecessor first (it skips the record), then the
//      record, then its new predecessor (which takes it in), then the back
//      links. Between the first and the last of these the record is outside
//      the list.
//   5. At the end, what was acknowledged is known; the block whose answer
//      never came is unknown, and so is every block read back in step 1
//      that the failed save's roll-back puts back as it was.

#include "AppState.h"
#include "BaseKnowledge.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class SerialActionEngine;

class EngineSaveFlow {
public:
    EngineSaveFlow(AppState &state, SerialActionEngine &engine, BaseKnowledge &knowledge);
    ~EngineSaveFlow();

    // The engine-data action starts: true when it is an editor's save
    // (AppState::writeRebuildsList) and this flow runs it.
    bool SerialStart();
    // The action ended, before the editors hear of it: `confirmed` blocks
    // of the order reached the database memory; `endStep` is the serial
    // step it ended in. Returns the lines a failure's message gains: what
    // may have reached the base, what was not sent, and a record left
    // outside the list until the next save.
    QString Ended(bool success, int confirmed, int16_t endStep);
    bool running() const { return m_running; }

    // The blocks in the order they will be sent (the editors' roll-back
    // counts acknowledged pieces in that order).
    std::function<void(const std::vector<int> &blocks)> Ordered;

    static constexpr int FirstBlock = 0x11E00 / 128;
    static constexpr int LastBlock = (0x18600 - 1) / 128;

private:
    void AfterReadBack();
    void AfterNeighbours();

    AppState &m_state;
    SerialActionEngine &m_engine;
    BaseKnowledge &m_knowledge;
    std::unique_ptr<ImageBytes> m_buffer;
    bool m_running = false;
    int m_ownBlock = -1;
    std::vector<int> m_readBack;
    std::vector<int> m_neighbours;
    std::vector<int> m_order;
    int m_newPrevAt = -1; // position in the order of the write that takes the record in
    bool m_moved = false; // the record leaves its old place in the list
};
