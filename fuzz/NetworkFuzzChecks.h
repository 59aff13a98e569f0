// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One fuzz input as a whole network operation: the network link (frmWiFi
// and its operations) on a virtual clock, connected to 127.0.0.1 through an
// in-memory socket whose far end says only what the input says. Used by the
// fuzz_network target and by the regular suite over every saved input
// (tests/fuzz/network/).
//
// Input: [operation][parameter][chunks ...]
//   operation bits 0-3 (modulo 9): 0 engine load, 1 another kind's load
//     (parameter picks it), 2 backup (parameter bit 0: the save dialog is
//     cancelled; it reads 16 - (bits 1-7 modulo 16) blocks), 3 restore
//     (16 - (parameter modulo 16) blocks), 4 update module (bit 0: base,
//     else hx; the image length is (parameter modulo 16 + 1) * 64),
//     5 engine module ((parameter + 1) * 3 bytes), 6 engine save (the
//     parameter's bits flag records),
//     7 one record's save (accessory, switch, route or base; the record
//     number is the parameter), 8 train save;
//     bits 4-7: 0 = never cancelled, else the operation is cancelled that
//     many times 300 ms after it started (backup, restore, modules only).
//   Two operations: when the first byte's bits 0-3 are 9..15 the input is
//   [operation][parameter][second operation][second parameter][chunks ...]:
//     the first operation is bits 0-3 minus 9 (0..6 above, its cancel in
//     bits 4-7 as above), the second is read from the third byte as a
//     first byte is. When the first has ended (or was cancelled), the chunk
//     next in line (and the unasked ones behind it) arrives at once, before
//     the second is started: an answer of the first operation coming late
//     (forms 2 and 3 answer its last request). The second operation is
//     started right after, and waits for the link where it must (or does
//     not start at all when the module hung up on the first).
//   chunk: [control][length][length bytes]; control bits 0-1 the form:
//     0 the bytes as they arrive on the socket (any text),
//     1 the bytes as a packet body, framed and written as hex text,
//     2 an answer to the request just made: its header with the first
//       byte as the status, then the rest (bit 4: padded with zeros to 128
//       bytes, so that every answer form is long enough),
//     3 as 2, cut in pieces at every (bits 5-7 + 1)-th character;
//     bit 2: the arrival is not announced (the next one reads it too);
//     bit 3: it comes unasked, right after the chunk before it; otherwise
//       it answers the program's next request (pings take no chunk);
//     a length 0 with bit 5 set: the module closes the connection.
//
// The memory operations are kept short: a backup reads and a restore and an
// update module write at most 16 of the 2048 blocks of 64 bytes (the
// starter sets the image length to the whole image and the harness lowers
// it as the first request goes out; the next requests stop there by the
// same test as at the real end). Every step of these operations is already
// taken by the second block, and a whole backup costs as much as a hundred
// short runs. The loads keep their whole length (101 records at most).
//
// What must hold, whatever the module says:
//   - each operation ends exactly once within a bound of virtual time that
//     grows with the number of chunks (or stops at its cancel), and
//     nothing but pings goes out after the last one;
//   - the image changes only where an operation may write (a load only in
//     its kind's records, a backup anywhere, the others nowhere), the module
//     buffer never changes, and every record a load stored is well formed
//     (a name of at most 31 characters, a road number of four, a switch's
//     second text of at most five, a correct icon check byte);
//   - memory requests go only to the running operation's own area, at
//     64-byte steps inside its extent, and record requests only with its
//     command and record numbers; after the first of two operations has
//     ended, every request is the second one's;
//   - an operation that reports success asked for every block of its
//     extent, or every record it loads or saves.

#include <QString>
#include <cstddef>
#include <cstdint>

namespace NetworkFuzzChecks {

// Runs `data` as above. Returns an empty text when everything held,
// otherwise what broke; `endStatus`, when given, receives the status the
// operation ended with ("" when it was cancelled or never ended).
QString CheckNetworkOperation(const uint8_t *data, size_t size, QString *endStatus = nullptr);

} // namespace NetworkFuzzChecks
