// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SafeRestore: what a database restore does around its writes, on either
// link, within the one action the restore command starts.
//
// How this works
//   1. Safety backup (setting "SafetyBackup", section "Files", default
//      True): the base's whole database is read into a buffer of its own
//      ("Status: Saving a safety backup") and kept in the backup library as
//      "...-before-restore.hex". The memory image, which holds the file being
//      restored, and the image length are not touched. A read that fails or
//      is cancelled, or a file that cannot be kept, ends the action before
//      anything is written, and the message says so.
//   2. The restore's own writes, as ever ("Status: Restoring database").
//   3. Verification (setting "VerifyRestore", default True): what was
//      written is read back into another buffer of its own ("Status:
//      Verifying the restore") and compared with the image, block by block
//      of the link's write size, over the blocks that were written. A
//      difference ends the restore with the first differing range instead
//      of the success texts.
// The command line can leave either step out for one run.
//
// A base update module ("*.bas2") is guarded the same way: the base's
// database is read and kept in the library ("...-before-update.hex") before
// the first block goes to the memory module, since a new base software may
// not keep the database it finds. There is nothing to verify: the module is
// not the database.
//
// The serial engine calls SerialStart once the base is unlocked; the
// network restore starts at NetworkStart. Every end of either link passes
// its message through EndMessage, which adds what the phase means for the
// base (nothing written yet; the safety backup's path; written but not
// verified).

#include "BackupLibrary.h"
#include "RecordMap.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class Host;
class Settings;
class SerialActionEngine;
class WiFiActionEngine;
struct AppState;

namespace SafeRestoreText {
inline const QString NothingWrittenRead =
    QStringLiteral("The safety backup could not be read, so the restore did not start: "
                   "nothing was written to the base.");
inline const QString NothingWrittenCancel =
    QStringLiteral("The restore was cancelled during its safety backup: nothing was written to the base.");
inline const QString SafetyNotKeptStatus = QStringLiteral("Error - Safety backup not saved");
inline const QString NotVerifiedStatus = QStringLiteral("Error - Restore not verified");
inline const QString ReadBackFailed =
    QStringLiteral("The database was written, but reading it back to verify it failed; run the restore again.");
inline const QString ReadBackCancelled =
    QStringLiteral("The database was written, but the restore was cancelled before it was verified.");
// "The safety backup could not be saved ..." with the reason.
QString SafetyNotKept(const QString &reason);
inline const QString ModuleNotWrittenRead =
    QStringLiteral("The safety backup could not be read, so the update module was not written: "
                   "nothing was written to the memory module.");
inline const QString ModuleNotWrittenCancel = QStringLiteral(
    "The update module was cancelled during its safety backup: nothing was written to the memory module.");
QString ModuleSafetyNotKept(const QString &reason);
// "The base's database as it was before the update is kept in" + path.
QString BeforeUpdateKeptIn(const QString &path);
// "The base does not hold what was written at 0x01A00–0x01A7F; run the restore again."
QString NotVerified(int32_t first, int32_t last);
// "The base's database as it was before the restore is kept in" + path.
QString BeforeKeptIn(const QString &path);
} // namespace SafeRestoreText

class SafeRestore {
public:
    struct Options {
        bool safetyBackup = true;
        bool verify = true;
    };
    // A range of image addresses, both ends included.
    struct Range {
        int32_t first = -1;
        int32_t last = -1;
        bool valid() const { return first >= 0; }
    };

    SafeRestore(AppState &state, Host &host, Settings &settings, BackupLibrary &library, SerialActionEngine &engine,
                WiFiActionEngine &wifi);

    // The settings' choice, less what the command line leaves out.
    Options options() const;
    void setSkips(bool noSafetyBackup, bool noVerify)
    {
        m_skipSafety = noSafetyBackup;
        m_skipVerify = noVerify;
    }

    void SerialStart();
    void NetworkStart();
    // The base update module's start, on either link.
    void SerialStartModule();
    void NetworkStartModule();
    QString EndMessage(const QString &message, const QString &status, bool success);
    void NetworkCancelled();

    // The last safety backup this restore kept (empty when none), and
    // whether the last restore was read back and found equal.
    QString safetyBackupPath() const { return m_safetyPath; }
    bool verified() const { return m_verified; }

    // The first run of differing blocks of `blockSize` bytes below `end`
    // whose block flag is set (flag index = address / blockSize).
    static Range FirstDifference(const ImageBytes &written, const ImageBytes &readBack, int32_t end, int blockSize,
                                 const bool *flags);

private:
    enum class Phase { Idle, SafetyRead, Writes, ReadBack };
    enum class Target { Restore, Module };
    void Begin(bool serial, Target target);
    void ReadInto(std::unique_ptr<ImageBytes> &into, int32_t end, Phase phase);
    void SafetyReadDone();
    void Write();
    void WritesDone();
    void ReadBackDone();
    void End(const QString &message, const QString &status, bool success);
    // The end of the restore's writes: serial up to the file's extent in
    // whole blocks, network the whole image.
    int32_t WrittenEnd() const;
    int BlockSize() const;

    AppState &m_state;
    Host &m_host;
    Settings &m_settings;
    BackupLibrary &m_library;
    SerialActionEngine &m_engine;
    WiFiActionEngine &m_wifi;
    std::unique_ptr<ImageBytes> m_before;
    std::unique_ptr<ImageBytes> m_readBack;
    Phase m_phase = Phase::Idle;
    Options m_running;
    bool m_serial = true;
    Target m_target = Target::Restore;
    bool m_skipSafety = false;
    bool m_skipVerify = false;
    QString m_safetyPath;
    bool m_verified = false;
};
