// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a real base on a real line can be slow or noisy while keeping every
// promise the program relies on (the base's own faults are in Faults).
//
//   - readLatencyMs: a memory read is answered this long after it was heard
//     (0: the ordinary processing delay). Writes and commands keep theirs,
//     so a slow read does not break the write answer's 300/600 ms.
//   - answerDelays: the answer to the Nth framed request (commands, memory
//     reads and writes, the remote update; counted from 1 since the base
//     started) leaves this many ms later than it would have, or never
//     (LostAnswer). The request takes effect as usual: a command 7 or 6
//     changes the rate once its late answer has left, or, when the answer
//     is lost, when it would have left on time.
//   - chatterBytes every chatterEveryMs: while unlocked the base also puts
//     these noise bytes (0xA5) on the line, whatever else is going on.
//   - wrongRateGarbage: bytes sent at a rate the base is not talking reach
//     its parser as the garbage a UART at its own rate makes of them,
//     instead of being dropped.
//
// The base handles one request at a time whatever the quirks: an answer is
// never ready before the one to the request heard before it.

#include <map>

namespace basesim {

struct LineQuirks {
    int readLatencyMs = 0;
    std::map<int, int> answerDelays; // request number (from 1) -> extra ms
    int chatterBytes = 0;
    int chatterEveryMs = 0;
    bool wrongRateGarbage = false;

    static constexpr int LostAnswer = -1;
    static constexpr char ChatterByte = char(0xA5);
};

} // namespace basesim
