// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// RecordRestore: chosen records of a backup put back into the base over the
// link in use, each written the way its kind's save writes it, then read
// back and compared.
//
// How this works
//   1. The base's records of the kinds concerned: read with the kinds' own
//      loads, or taken from a whole-database read made just before (the
//      safety backup), which then needs no second read. With `safetyBackup`
//      that read is made here (DatabaseRead) and kept in the backup library
//      as "...-before-restore.hex"; a read that fails or is cancelled, or a
//      file the library cannot keep, ends the run before anything is
//      written. Over the network, switches and routes to be written are
//      then also got from the module: their sets carry back link bytes
//      only a get gives.
//   2. PartialRestore::Merge puts the chosen records' bytes from the backup
//      in and, over the serial link, rebuilds the engine and train lists;
//      the result becomes the memory image, which the writers send from.
//   3. One save per record, in kind order (engines before the trains that
//      name them, switches before the routes): serial engines go as one
//      flagged block (the save's NVM and RAM writes and remote update), the
//      other kinds as the record write of their current record; over the
//      network each record is one record set, and a "same data" answer
//      counts as written. A record counts as written when its save ended
//      in success; the one whose save failed or was cancelled was sent but
//      not confirmed; the rest were not sent.
//   4. The read-back goes into a buffer of its own: the memory image is put
//      back as it was after each read. Serial: the bytes each written record
//      moves are compared. Network: the record gets are compared field by
//      field in the form the set packets carry (a road number "7" comes
//      back as "0007"); bytes no packet carries are not restored over the
//      network and not compared.
//   5. Every kind that was written (or whose write was started) counts as
//      not loaded, so its tab reads it again.
//
// Each step is one action of the stack, run to its end by `RunStep`: the
// command line waits on the real event loop, the tests on the virtual clock.

#include "PartialRestore.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class ActionStack;
struct AppState;

class RecordRestore {
public:
    struct StepOutcome {
        bool ended = false;       // the action ran and reported its end
        bool success = false;
        bool interrupted = false; // cancelled by the user
        QString message;
        QString status;
    };
    // Calls the starter and waits until the action it started has ended
    // and the link is idle again.
    using RunStep = std::function<StepOutcome(const std::function<void()> &starter)>;

    struct RecordRef {
        RecordKind kind;
        int number;
        bool operator==(const RecordRef &o) const { return kind == o.kind && number == o.number; }
    };

    struct Options {
        bool verify = true;
        // The whole database as the base held it a moment ago (a safety
        // backup just read); null to read the kinds concerned first.
        const ImageBytes *baseImage = nullptr;
        // Read the whole database first and keep it in the backup library;
        // that read then serves as the base's records.
        bool safetyBackup = false;
    };

    struct Result {
        bool success = false;
        bool cancelled = false;
        QString error;                       // why it did not complete
        std::vector<RecordRef> written;      // confirmed by the base
        std::vector<RecordRef> unconfirmed;  // sent, end not confirmed
        std::vector<RecordRef> notSent;
        QStringList warnings;
        QString safetyBackupPath;            // the library file kept first
    };

    RecordRestore(AppState &state, ActionStack &stack, RunStep run);

    // Told after each record's save ended (written or not).
    std::function<void(const RecordRef &record, bool written, int done, int total)> RecordDone;

    Result Run(const ImageBytes &backup, const PartialRestore::Selection &selection, const Options &options);
    // Stops the run: the running action is cancelled as its button would
    // cancel it, and no further record is started.
    void Cancel();

    // "engine 12", "base".
    static QString Describe(const RecordRef &record);

private:
    // The safety backup read and kept; false (and result says why) when
    // it did not complete.
    bool SafetyBackup(Result &result);
    bool ReadKinds(const std::vector<RecordKind> &kinds, Result &result, const QString &afterFailure);
    StepOutcome WriteRecord(const RecordRef &record);
    // Empty when the base holds what was written; else the first record
    // that differs.
    QString Verify(const PartialRestore::Plan &plan, Result &result);
    bool SameOverNetwork(const ImageBytes &expected, const ImageBytes &actual, const RecordRef &record) const;

    AppState &m_state;
    ActionStack &m_stack;
    RunStep m_run;
    bool m_cancel = false;
};
