// SPDX-License-Identifier: GPL-3.0-or-later
#include "SafeRestore.h"

#include "AppState.h"
#include "Host.h"
#include "NetworkConstants.h"
#include "SerialActionEngine.h"
#include "Settings.h"
#include "SharedConst.h"
#include "WiFiActionEngine.h"

#include <algorithm>

namespace {
// Serial writes go in blocks of this size: WrittenEnd rounds the file's extent up to it, and the
// read-back is compared in blocks of it.
constexpr int SerialBlock = 128;
// Over the network the read-back is compared in blocks of this size, so block flag k covers
// addresses k*64 to k*64+63.
constexpr int NetworkBlock = 64;

// Uppercase hex padded to five digits, so 0x1A00 prints as "0x01A00".
QString Address(int32_t a)
{
    return QStringLiteral("0x") + QString::number(a, 16).toUpper().rightJustified(5, QLatin1Char('0'));
}
} // namespace

namespace SafeRestoreText {
QString SafetyNotKept(const QString &reason)
{
    return QStringLiteral("The safety backup could not be saved in the backup library, so the restore did not "
                          "start: nothing was written to the base.\r")
           + reason;
}

QString ModuleSafetyNotKept(const QString &reason)
{
    return QStringLiteral("The safety backup could not be saved in the backup library, so the update module was "
                          "not written: nothing was written to the memory module.\r")
           + reason;
}

QString BeforeUpdateKeptIn(const QString &path)
{
    return QStringLiteral("The base's database as it was before the update is kept in\r") + path;
}

// Both ends are inclusive, as FirstDifference gives them, so the block 0x1A00–0x1A7F reads
// "0x01A00–0x01A7F".
QString NotVerified(int32_t first, int32_t last)
{
    return QStringLiteral("The base does not hold what was written at %1\u2013%2; run the restore again.")
        .arg(Address(first), Address(last));
}

QString BeforeKeptIn(const QString &path)
{
    return QStringLiteral("The base's database as it was before the restore is kept in\r") + path;
}
} // namespace SafeRestoreText

using namespace SafeRestoreText;

SafeRestore::SafeRestore(AppState &state, Host &host, Settings &settings, BackupLibrary &library,
                         SerialActionEngine &engine, WiFiActionEngine &wifi)
    : m_state(state)
    , m_host(host)
    , m_settings(settings)
    , m_library(library)
    , m_engine(engine)
    , m_wifi(wifi)
{
}

// A command-line skip always wins; otherwise the setting applies, true when it is absent.
SafeRestore::Options SafeRestore::options() const
{
    Options o;
    using namespace SharedConst;
    o.safetyBackup = !m_skipSafety && m_settings.getBool(SectionFiles, KeySafetyBackup, true);
    o.verify = !m_skipVerify && m_settings.getBool(SectionFiles, KeyVerifyRestore, true);
    return o;
}

// ---------------------------------------------------------------- sequence

void SafeRestore::SerialStart()
{
    Begin(true, Target::Restore);
}

void SafeRestore::NetworkStart()
{
    // When Admit refuses, nothing starts here; this same start is handed to it as the callback.
    if (!m_wifi.Admit(WiFiCode::Restore, [this] { NetworkStart(); }))
        return;
    Begin(false, Target::Restore);
}

void SafeRestore::SerialStartModule()
{
    Begin(true, Target::Module);
}

void SafeRestore::NetworkStartModule()
{
    if (!m_wifi.Admit(WiFiCode::BaseModule, [this] { NetworkStartModule(); }))
        return;
    Begin(false, Target::Module);
}

void SafeRestore::Begin(bool serial, Target target)
{
    m_serial = serial;
    m_target = target;
    m_running = options();
    // An update module is never verified, whatever the settings say.
    if (target == Target::Module)
        m_running.verify = false;
    // This is cleared per run so that EndMessage and safetyBackupPath never report a path kept by
    // an earlier run.
    m_safetyPath.clear();
    m_verified = false;
    // With a safety backup, the writes wait for SafetyReadDone; without one they start at once.
    if (m_running.safetyBackup)
        ReadInto(m_before, AppConst::ImageSize, Phase::SafetyRead);
    else
        Write();
}

// Both phases share this: the buffer is prefilled with the erased value, so any address the read
// does not fill compares as erased. The done callback then routes to SafetyReadDone or
// ReadBackDone by phase.
void SafeRestore::ReadInto(std::unique_ptr<ImageBytes> &into, int32_t end, Phase phase)
{
    m_phase = phase;
    // Allocated only when a restore first reads; kept for the next one.
    if (!into)
        into = std::make_unique<ImageBytes>();
    ImageBytes &buffer = *into;
    buffer.fill(AppConst::Erased);
    const bool safety = phase == Phase::SafetyRead;
    auto done = [this, safety] { safety ? SafetyReadDone() : ReadBackDone(); };
    if (m_serial)
        m_engine.BeginBufferRead(buffer, end, safety ? BufferReadStep::SafetyBackup : BufferReadStep::ReadBack, done);
    else
        m_wifi.BeginBufferRead(buffer, end, safety ? WiFiCode::SafetyBackup : WiFiCode::ReadBack, done);
}

void SafeRestore::SafetyReadDone()
{
    const bool module = m_target == Target::Module;
    const BackupLibrary::Kept kept =
        m_library.Keep(*m_before, AppConst::ImageSize,
                       module ? BackupLibrary::Kind::BeforeUpdate : BackupLibrary::Kind::BeforeRestore);
    // If the library cannot keep the file, the action ends here and no write is started.
    if (!kept.ok) {
        End(module ? ModuleSafetyNotKept(kept.error) : SafetyNotKept(kept.error), SafetyNotKeptStatus, false);
        return;
    }
    m_safetyPath = kept.path;
    Write();
}

void SafeRestore::Write()
{
    m_phase = Phase::Writes;
    // Module writes get no completion callback, so WritesDone and verification never run for them.
    if (m_target == Target::Module) {
        // The module's own end (success or failure) comes through
        // EndMessage like any other.
        m_serial ? m_engine.BeginModuleWrites() : m_wifi.BeginModuleWrites();
        return;
    }
    if (m_serial)
        m_engine.BeginRestoreWrites([this] { WritesDone(); });
    else
        m_wifi.BeginRestoreWrites([this] { WritesDone(); });
}

void SafeRestore::WritesDone()
{
    if (!m_running.verify) {
        End(m_serial ? EngineText::DatabaseRestored : WiFiText::DatabaseRestored,
            m_serial ? EngineText::RestoreDone : WiFiText::RestoreDone, true);
        return;
    }
    // The read-back stops at WrittenEnd, so it reads no more than the writes covered.
    ReadInto(m_readBack, WrittenEnd(), Phase::ReadBack);
}

void SafeRestore::ReadBackDone()
{
    // The image is what the writes sent; blockFlags decides which blocks are compared.
    const Range r = FirstDifference(m_state.image, *m_readBack, WrittenEnd(), BlockSize(), m_state.blockFlags.data());
    if (r.valid()) {
        QString message = NotVerified(r.first, r.last);
        // The kept path is added so the user can find the database as it was before the restore.
        if (!m_safetyPath.isEmpty())
            message += QStringLiteral("\r\r") + BeforeKeptIn(m_safetyPath);
        End(message, NotVerifiedStatus, false);
        return;
    }
    m_verified = true;
    End(m_serial ? EngineText::DatabaseRestored : WiFiText::DatabaseRestored,
        m_serial ? EngineText::RestoreDone : WiFiText::RestoreDone, true);
}

void SafeRestore::End(const QString &message, const QString &status, bool success)
{
    // Our own ends say all there is to say.
    m_phase = Phase::Idle;
    // The phase is already Idle here, so EndMessage hands this message through unchanged.
    if (m_serial)
        m_engine.End(message, status, success);
    else
        m_wifi.WiFiEnd(message, status, success);
}

int32_t SafeRestore::WrittenEnd() const
{
    if (!m_serial)
        return AppConst::ImageSize;
    // Clamping keeps a negative or oversized length inside the image.
    const int32_t length = std::clamp<int32_t>(m_state.imageLength, 0, AppConst::ImageSize);
    // This rounds up to whole serial blocks: a length of 300 gives (300+127)/128*128 = 384, and 0
    // gives 0.
    return (length + SerialBlock - 1) / SerialBlock * SerialBlock;
}

int SafeRestore::BlockSize() const
{
    return m_serial ? SerialBlock : NetworkBlock;
}

SafeRestore::Range SafeRestore::FirstDifference(const ImageBytes &written, const ImageBytes &readBack, int32_t end,
                                                int blockSize, const bool *flags)
{
    Range r;
    // The end is clamped so that begin()+a and begin()+stop stay inside both images. `flags` needs
    // an entry for every block below `end`.
    end = std::clamp<int32_t>(end, 0, AppConst::ImageSize);
    for (int32_t a = 0; a < end; a += blockSize) {
        const int32_t stop = std::min<int32_t>(a + blockSize, end);
        // An unflagged block counts as equal, so it ends a run the same way a matching block does.
        const bool differs = flags[a / blockSize]
                             && !std::equal(written.begin() + a, written.begin() + stop, readBack.begin() + a);
        if (differs) {
            if (!r.valid())
                r.first = a;
            r.last = stop - 1;
        } else if (r.valid()) {
            // Only the first run is reported. With 128-byte blocks where blocks 2 and 3 differ and
            // block 4 matches, the result is 256–511.
            break;
        }
    }
    return r;
}

// ---------------------------------------------------------------- ends

QString SafeRestore::EndMessage(const QString &message, const QString &status, bool success)
{
    const Phase phase = m_phase;
    // The phase is reset before annotating, so a second end for the same run passes its message
    // through untouched.
    m_phase = Phase::Idle;
    if (success || phase == Phase::Idle)
        return message;
    // An empty failure message is taken to mean the action was cancelled.
    const bool cancelled = message.isEmpty();
    Q_UNUSED(status);
    auto add = [&message](const QString &note) {
        return message.isEmpty() ? note : message + QStringLiteral("\r\r") + note;
    };
    const bool module = m_target == Target::Module;
    switch (phase) {
    case Phase::SafetyRead:
        if (module)
            return add(cancelled ? ModuleNotWrittenCancel : ModuleNotWrittenRead);
        return add(cancelled ? NothingWrittenCancel : NothingWrittenRead);
    case Phase::Writes:
        // A cancelled write, or a run without a kept safety backup, gets no note.
        if (m_safetyPath.isEmpty() || cancelled)
            return message;
        return add(module ? BeforeUpdateKeptIn(m_safetyPath) : BeforeKeptIn(m_safetyPath));
    case Phase::ReadBack:
        return add(cancelled ? ReadBackCancelled : ReadBackFailed);
    case Phase::Idle:
        break;
    }
    return message;
}

// Only a cancel during the safety read or the read-back shows a box here; a cancel during the
// writes just resets the phase.
void SafeRestore::NetworkCancelled()
{
    const Phase phase = m_phase;
    m_phase = Phase::Idle;
    if (phase == Phase::SafetyRead)
        m_host.messageBox(m_target == Target::Module ? ModuleNotWrittenCancel : NothingWrittenCancel, QString::fromLatin1(AppConst::AppTitle), MsgIcon::Exclamation);
    else if (phase == Phase::ReadBack)
        m_host.messageBox(ReadBackCancelled, QString::fromLatin1(AppConst::AppTitle), MsgIcon::Exclamation);
}
