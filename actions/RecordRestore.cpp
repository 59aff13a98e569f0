// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordRestore.h"

#include "ActionSequencer.h"
#include "ActionStack.h"
#include "AppState.h"
#include "BackupLibrary.h"
#include "DatabaseRead.h"
#include "MaintenanceCommands.h"
#include "PdiRecords.h"
#include "SafeRestore.h"
#include "WiFiActionEngine.h"

#include <algorithm>

using PartialRestore::Selection;

namespace {

// The order the saves go in: a referred record before the records naming it.
constexpr RecordKind WriteOrder[] = {RecordKind::Engine, RecordKind::Switch, RecordKind::Train,
                                     RecordKind::Acc,    RecordKind::Route,  RecordKind::Base};

// The road number as the module gives it back: four digits, zero-padded.
QByteArray AsModuleStoresRoad(const QByteArray &road)
{
    if (road.isEmpty())
        return road;
    return (QByteArray("000") + road).right(RecordMap::RoadRoom);
}

// The records of `kinds` from a whole-database read: the rest of the image
// (an editor's unsaved work on another kind) stays as it is.
void TakeKinds(ImageBytes &image, const ImageBytes &read, const std::vector<RecordKind> &kinds)
{
    for (RecordKind kind : kinds) {
        const RecordMap::KindArea area = RecordMap::Area(kind);
        const int length = kind == RecordKind::Base ? PartialRestore::RestoredRange(kind, 0).length
                                                    : area.stride * RecordMap::RecordsPerKind;
        std::copy_n(read.begin() + area.start, length, image.begin() + area.start);
    }
}

} // namespace

RecordRestore::RecordRestore(AppState &state, ActionStack &stack, RunStep run)
    : m_state(state), m_stack(stack), m_run(std::move(run))
{
}

QString RecordRestore::Describe(const RecordRef &record)
{
    if (record.kind == RecordKind::Base)
        return PartialRestore::KindWord(record.kind);
    return QStringLiteral("%1 %2").arg(PartialRestore::KindWord(record.kind)).arg(record.number);
}

void RecordRestore::Cancel()
{
    m_cancel = true;
    if (m_stack.databaseRead().Running()) {
        m_stack.databaseRead().Cancel();
        return;
    }
    if (!m_state.useComPort) {
        if (m_stack.wifiEngine().Running())
            m_stack.wifiEngine().Cancel();
        return;
    }
    if (m_stack.sequencer().ActionRunning())
        m_state.cancelRequest = true;
}

bool RecordRestore::SafetyBackup(Result &result)
{
    DatabaseRead &read = m_stack.databaseRead();
    bool started = false;
    const StepOutcome step = m_run([&read, &started] { started = read.Start(); });
    if (step.interrupted || m_cancel) {
        result.cancelled = true;
        result.error = SafeRestoreText::NothingWrittenCancel;
        return false;
    }
    if (!started || !step.ended || !step.success || !read.complete()) {
        const QString why = !started || !step.ended
                                ? QStringLiteral("the link is not ready")
                                : (step.status.isEmpty() ? step.message : step.status);
        result.error = why.isEmpty() ? SafeRestoreText::NothingWrittenRead
                                     : SafeRestoreText::NothingWrittenRead + QStringLiteral(" (%1)").arg(why);
        return false;
    }
    const BackupLibrary::Kept kept =
        m_stack.library().Keep(read.buffer(), AppConst::ImageSize, BackupLibrary::Kind::BeforeRestore);
    if (!kept.ok) {
        result.error = SafeRestoreText::SafetyNotKept(kept.error);
        return false;
    }
    result.safetyBackupPath = kept.path;
    return true;
}

bool RecordRestore::ReadKinds(const std::vector<RecordKind> &kinds, Result &result, const QString &afterFailure)
{
    // The reads are the restore's own: a tab keeps showing its record (and
    // what was typed into it) rather than being prepared afresh by them.
    struct Quiet {
        explicit Quiet(std::function<void(RecordKind)> &hook) : hook(hook), kept(std::move(hook)) { hook = nullptr; }
        ~Quiet() { hook = std::move(kept); }
        std::function<void(RecordKind)> &hook;
        std::function<void(RecordKind)> kept;
    } quiet(m_stack.hooks().records.InitData);
    for (RecordKind kind : kinds) {
        if (m_cancel) {
            result.cancelled = true;
            result.error = QStringLiteral("Cancelled; %1.").arg(afterFailure);
            return false;
        }
        const StepOutcome read = m_run([this, kind] { m_stack.sequencer().LoadData(kind); });
        if (read.interrupted || m_cancel) {
            result.cancelled = true;
            result.error = QStringLiteral("Cancelled; %1.").arg(afterFailure);
            return false;
        }
        if (!read.ended || !read.success) {
            const QString why = read.ended ? (read.status.isEmpty() ? read.message : read.status)
                                           : QStringLiteral("the link is not ready");
            result.error = QStringLiteral("Reading the %1 records from the base failed (%2); %3.")
                               .arg(PartialRestore::KindWord(kind), why, afterFailure);
            return false;
        }
    }
    return true;
}

RecordRestore::StepOutcome RecordRestore::WriteRecord(const RecordRef &record)
{
    const int address = RecordMap::RecordAddress(record.kind, record.number);
    switch (record.kind) {
    case RecordKind::Engine:
    case RecordKind::Train:
        // Both links send engines and trains by their flagged blocks.
        m_state.blockFlags.fill(false);
        m_state.blockFlags[size_t(RecordMap::BlockIndex(address))] = true;
        break;
    default: break;
    }
    // The record goes by its number: the tabs keep showing what they show
    // (a tab's number box and its fields must name the same record).
    m_state.writeRebuildsList = false; // the merge built the lists already
    const RecordRef target = record;
    return m_run([this, target] { m_stack.commands().WriteRecordToBase(target.kind, target.number); });
}

RecordRestore::Result RecordRestore::Run(const ImageBytes &backup, const Selection &selection,
                                         const Options &options)
{
    m_cancel = false;
    Result result;
    if (selection.empty()) {
        result.error = QStringLiteral("No record was chosen; nothing was written.");
        return result;
    }
    const bool serial = m_state.useComPort;

    if (options.baseImage) {
        TakeKinds(m_state.image, *options.baseImage, PartialRestore::KindsToRead(selection));
    } else if (options.safetyBackup) {
        if (!SafetyBackup(result))
            return result;
        TakeKinds(m_state.image, m_stack.databaseRead().buffer(), PartialRestore::KindsToRead(selection));
    } else if (!ReadKinds(PartialRestore::KindsToRead(selection), result, QStringLiteral("nothing was written"))) {
        return result;
    }
    if (!serial && (options.baseImage || options.safetyBackup)) {
        // A switch or route set sends back the two link bytes the module's
        // last get of the record brought (the base's own chain of these
        // kinds); a memory read hands them to nobody, and a set without
        // them would overwrite the base's links with zeros.
        std::vector<RecordKind> linked;
        for (RecordKind kind : {RecordKind::Switch, RecordKind::Route}) {
            if (selection.has(kind))
                linked.push_back(kind);
        }
        if (!ReadKinds(linked, result, QStringLiteral("nothing was written")))
            return result;
    }

    const PartialRestore::Plan plan = PartialRestore::Merge(backup, m_state.image, selection, serial);
    m_state.image = plan.image;
    result.warnings = plan.warnings;

    std::vector<RecordRef> queue;
    for (RecordKind kind : WriteOrder) {
        for (int n : plan.write.of(kind))
            queue.push_back({kind, n});
    }

    struct Wifi {
        explicit Wifi(WiFiActionEngine &e, bool on) : engine(e) { engine.SetRestoring(on); }
        ~Wifi() { engine.SetRestoring(false); }
        WiFiActionEngine &engine;
    } restoring(m_stack.wifiEngine(), !serial);

    std::array<bool, RecordKindCount> touched{};
    const auto forgetTouched = [this, &touched] {
        for (int k = 0; k < RecordKindCount; ++k) {
            if (touched[size_t(k)])
                m_state.setLoaded(RecordKind(k), false);
        }
    };

    const int total = int(queue.size());
    for (size_t i = 0; i < queue.size(); ++i) {
        const RecordRef &record = queue[i];
        if (m_cancel) {
            result.cancelled = true;
            result.notSent.assign(queue.begin() + long(i), queue.end());
            break;
        }
        touched[size_t(record.kind)] = true;
        const StepOutcome step = WriteRecord(record);
        const bool written = step.ended && step.success;
        if (written)
            result.written.push_back(record);
        else if (step.ended || step.interrupted || m_cancel)
            result.unconfirmed.push_back(record);
        else
            result.notSent.push_back(record); // the writer started nothing
        if (RecordDone)
            RecordDone(record, written, int(i) + 1, total);
        if (!written) {
            result.cancelled = step.interrupted || m_cancel;
            result.notSent.insert(result.notSent.end(), queue.begin() + long(i) + 1, queue.end());
            if (result.cancelled)
                result.error = QStringLiteral("Cancelled.");
            else if (!step.ended)
                result.error = QStringLiteral("The link is not ready: %1 was not sent.").arg(Describe(record));
            else
                result.error = QStringLiteral("Writing %1 failed (%2).")
                                   .arg(Describe(record), step.status.isEmpty() ? step.message : step.status);
            break;
        }
        if (step.interrupted || m_cancel) {
            result.notSent.assign(queue.begin() + long(i) + 1, queue.end());
            break;
        }
    }
    if (m_cancel || result.cancelled || !result.error.isEmpty()) {
        if (result.error.isEmpty()) {
            result.cancelled = true;
            result.error = QStringLiteral("Cancelled.");
        }
        forgetTouched();
        return result;
    }

    if (options.verify) {
        const QString differs = Verify(plan, result);
        if (!differs.isEmpty()) {
            result.error = differs;
            forgetTouched();
            return result;
        }
    }
    forgetTouched();
    result.success = true;
    return result;
}

QString RecordRestore::Verify(const PartialRestore::Plan &plan, Result &result)
{
    std::vector<RecordKind> kinds;
    for (RecordKind kind : WriteOrder) {
        if (plan.write.has(kind))
            kinds.push_back(kind);
    }
    // The read-back lands in a buffer of its own: the image is put back as
    // the restore left it, whatever the reads did to it.
    const ImageBytes kept = m_state.image;
    const auto loadedBefore = m_state.loaded;
    const bool read = ReadKinds(kinds, result, QStringLiteral("the records were written but not checked"));
    const ImageBytes readBack = m_state.image;
    m_state.image = kept;
    m_state.loaded = loadedBefore;
    if (!read)
        return result.error;

    for (RecordKind kind : kinds) {
        for (int n : plan.write.of(kind)) {
            const RecordRef record{kind, n};
            bool same;
            if (m_state.useComPort) {
                const PartialRestore::Range r = PartialRestore::RestoredRange(kind, n);
                same = std::equal(plan.image.begin() + r.address, plan.image.begin() + r.address + r.length,
                                  readBack.begin() + r.address);
            } else {
                same = SameOverNetwork(plan.image, readBack, record);
            }
            if (!same)
                return QStringLiteral("The base does not hold what was written to %1; run the restore again.")
                    .arg(Describe(record));
        }
    }
    return {};
}

bool RecordRestore::SameOverNetwork(const ImageBytes &expected, const ImageBytes &actual,
                                    const RecordRef &record) const
{
    // The set packet carries exactly the fields the module keeps, so two
    // records the module holds alike give the same packet. A fresh codec:
    // what it keeps from earlier gets is the same for both sides.
    const int16_t kindNumber = PdiKinds::Of(record.kind).number;
    const auto packet = [&](const ImageBytes &image) {
        PdiRecordCodec codec;
        codec.TranslateBasedataToStruct(image, int16_t(record.number), kindNumber);
        PdiRecord &rec = codec.record();
        // The module stores at most the 31 characters a name field holds
        // and pads a road number to four digits.
        rec.name = rec.name.left(RecordMap::NameRoom);
        if (record.kind == RecordKind::Engine || record.kind == RecordKind::Train || record.kind == RecordKind::Acc)
            rec.road = AsModuleStoresRoad(rec.road);
        return codec.BuildSetPacket(int16_t(record.number), kindNumber);
    };
    return packet(expected) == packet(actual);
}
