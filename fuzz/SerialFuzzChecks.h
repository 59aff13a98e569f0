// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One fuzz input as a whole serial action: the action stack on a virtual
// clock, talking to SerialFuzzBase, whose answers are the input's chunks.
// Used by the fuzz_serial target and by the regular suite over every saved
// input (tests/fuzz/serial/).
//
// Input: [action][parameter][cancel][chunks ...]
//   action bits 0-3 (modulo 9): 0 engine load, 1 another record load,
//     2 backup whose save dialog is cancelled, 3 backup into a file,
//     4 restore of a few flagged blocks, 5 record write, 6 changed engine
//     data write, 7 engine module write, 8 update module write;
//     bit 4: high speed; bits 5-7: a variant (record kind, how many flags,
//     length quirks).
//   parameter: record number, flag position, module length, how far a
//     load or backup reads, ...
//   cancel: 0 = never, else the command is cancelled that many tenths of a
//     second after it started.
//   chunks: see SerialFuzzBase.
//
// The actions that move many blocks are kept short: a load reads 1 to 8
// records and a backup 1 to 16 blocks (the command sets the image length to
// the whole extent and the run lowers it while the unlock is under way; the
// reads stop there by the same test as at the real end), and an update
// module has 1 to 16 blocks. Every step of these actions is already taken
// by the second block; a whole backup would cost as much as a thousand
// short runs.
//
// What must hold, whatever the base says:
//   - the action ends (exactly once) within a bound of virtual time that
//     grows with the number of chunks, the link goes back to idle and
//     nothing starts again afterwards; a load's popup is let go;
//   - the image changes only where the action may write: a load only in
//     the bytes its reads cover (an engine load never outside 0x11E00 ..
//     0x185FF nor in the second half of a slot), a backup anywhere, every
//     other action nowhere; the module buffer never changes;
//   - when every answer reached the request it was made for, each changed
//     byte is the byte the base last offered for that address;
//   - reads and writes go only to the action's own addresses and lengths,
//     and every write carries the bytes of its source at that address;
//   - a load or backup that reports success has read every record or block;
//   - a backup writes its file only when it succeeds, and the file then
//     holds the image up to where it read; with the save dialog cancelled
//     it never succeeds;
//   - every piece of debug text is printable and bounded, so the panel's
//     16000-character rule keeps it bounded.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace SerialFuzzChecks {

// What one input costs apart from the action itself is kept to a minimum:
// the memory image, its snapshot and the settings file live as long as the
// bench and are reset from a template before each input; the small
// stateful objects (clock, host, port, action stack) are made afresh, so
// no input can leave anything behind for the next one.
class Bench {
public:
    // `workFolder`: an existing folder for the settings file and the backup
    // file (best on a memory file system).
    explicit Bench(const QString &workFolder);
    ~Bench();
    Bench(const Bench &) = delete;
    Bench &operator=(const Bench &) = delete;

    // Runs `data` as above. Returns an empty text when everything held,
    // otherwise what broke. `endStatus`, when given, receives the status the
    // action ended with; `trace`, the run in short (every request as sent,
    // the end, the virtual time, the debug text's length, a digest of the
    // image and the panels), to tell whether two runs went alike.
    QString Check(const uint8_t *data, size_t size, QString *endStatus = nullptr, QString *trace = nullptr);

    struct Parts;

private:
    std::unique_ptr<Parts> m_parts;
};

// The same on a bench of its own.
QString CheckSerialAction(const uint8_t *data, size_t size, const QString &workFolder,
                          QString *endStatus = nullptr, QString *trace = nullptr);

} // namespace SerialFuzzChecks
