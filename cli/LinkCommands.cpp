// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinkCommands.h"
#include "LinkSupport.h"

#include "ActionSequencer.h"
#include "CliCommand.h"
#include "ConsoleHost.h"
#include "EngineData.h"
#include "FileNumbers.h"
#include "HexFiles.h"
#include "HostText.h"
#include "IntelHex.h"
#include "LinkSession.h"
#include "MaintenanceCommands.h"
#include "OfflineCommands.h"
#include "RecordPrinter.h"
#include "SafeRestore.h"
#include "Settings.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QTextStream>
#include <memory>

namespace {

// The base answers a ping within a few tens of milliseconds; the monitor
// pings once a second, so this gives a slow adapter three chances.
constexpr int PingWaitMs = 3000;
// Before an action: long enough for two pings, short enough that a base
// that stays silent is reported by the action itself.
constexpr int BaseWaitMs = 2500;

// These option names are shared by LinkOptionList, which declares the options, and by
// ParseLinkOptions and WithLink, which read them. A name changed here changes it in all three.
const QString DeviceOption = QStringLiteral("device");
const QString PortOption = QStringLiteral("port");
const QString HostOption = QStringLiteral("host");
const QString LowSpeedOption = QStringLiteral("low-speed");
const QString SettingsOption = QStringLiteral("settings");
const QString VerboseOption = QStringLiteral("verbose");

// Every link command gets these six options through LinkCommand. A command then appends its own
// options after them.
QList<QCommandLineOption> LinkOptionList()
{
    return {
        QCommandLineOption(DeviceOption, QStringLiteral("the base's serial device (a tty or pseudo-terminal)"),
                           QStringLiteral("PATH")),
        QCommandLineOption(PortOption,
                           QStringLiteral("the base's port 1 to 99, by Dorvik's port rule (README, \"Serial ports\")"),
                           QStringLiteral("N")),
        QCommandLineOption(HostOption,
                           QStringLiteral("the base's network module, by address and port (port 50001 if none is given)"),
                           QStringLiteral("ADDR[:PORT]")),
        QCommandLineOption(LowSpeedOption, QStringLiteral("stay at 9600 baud instead of switching to 57600 (serial line)")),
        QCommandLineOption(SettingsOption,
                           QStringLiteral("a Dorvik settings file for the port rule, the remembered file names and "
                                          "the backup and restore settings (default: a private temporary one, with "
                                          "the [Files] settings KeepBackups, SafetyBackup and VerifyRestore read "
                                          "from DORVIK_SETTINGS or ~/.config/Dorvik/Dorvik.conf, which is never "
                                          "written)"),
                           QStringLiteral("FILE")),
        QCommandLineOption(VerboseOption, QStringLiteral("echo the line trace to stderr")),
    };
}

// Appended, after a blank line, to the details of every command built by LinkCommand.
const QString LinkDetails = QStringLiteral(
    "The base is reached over its serial line (--device PATH or --port N) or through its\n"
    "network module (--host ADDR[:PORT]). Messages and status go to stderr (a progress bar\n"
    "when stderr is a terminal); nothing is asked. Ctrl-C cancels the running action (on\n"
    "the serial line at the base's next answer, locking the base again; on the network at\n"
    "once) and the program ends with exit status 1; a second Ctrl-C ends it at once, by\n"
    "the signal (status 130).\n");

// The link options of a command line; a usage error text when they are wrong.
bool LinkNamed(const QCommandLineParser &p)
{
    // Only the three options that name a line count here. --low-speed and --settings alone do not
    // name one.
    return p.isSet(DeviceOption) || p.isSet(PortOption) || p.isSet(HostOption);
}

// Exactly one of --device, --port or --host must be given. --port must be a whole number from 1 to
// 99, so "0" and "abc" are both refused. --host is trimmed before it is parsed, and it refuses
// --low-speed. An empty string is returned when the options are valid, and settingsPath stays
// empty when --settings is absent.
QString ParseLinkOptions(const QCommandLineParser &p, LinkOptions &options)
{
    const bool device = p.isSet(DeviceOption);
    const bool port = p.isSet(PortOption);
    const bool host = p.isSet(HostOption);
    if (int(device) + int(port) + int(host) > 1)
        return QStringLiteral("give one of --device PATH, --port N or --host ADDR[:PORT]");
    if (!device && !port && !host)
        return QStringLiteral("give the base's line: --device PATH, --port N or --host ADDR[:PORT]");
    if (device) {
        options.device = p.value(DeviceOption);
        if (options.device.isEmpty())
            return QStringLiteral("--device needs a path");
    } else if (port) {
        bool ok = false;
        options.port = p.value(PortOption).toInt(&ok);
        if (!ok || options.port < 1 || options.port > 99)
            return QStringLiteral("--port takes a port number from 1 to 99, not '%1'").arg(p.value(PortOption));
    } else {
        options.host = p.value(HostOption).trimmed();
        if (!HostText::Parse(options.host).valid)
            return QStringLiteral("--host takes ADDR or ADDR:PORT with a port from 1 to 65535, not '%1'")
                .arg(p.value(HostOption));
        if (p.isSet(LowSpeedOption))
            return QStringLiteral("--low-speed is for the serial line, not for --host");
    }
    options.lowSpeed = p.isSet(LowSpeedOption);
    options.settingsPath = p.value(SettingsOption);
    return QString();
}

} // namespace

namespace LinkCli {

// Order matters. First the link options are taken, or, when a fallback is given and no option
// names a line, the fallback fills them in. Next the local check runs, so a bad file fails before
// the base is touched. Only then is the session opened. An open failure is reported as a cancel, a
// dropped line, a network connect error or the session's own reason, checked in that order. The
// body runs only with an open session, and its code is returned unchanged.
int WithLink(CliContext &ctx, const QCommandLineParser &p, const std::function<int(LinkSession &)> &body,
             const LocalCheck &before, const LinkFallback &noLink)
{
    LinkOptions options;
    if (noLink && !LinkNamed(p)) {
        options.lowSpeed = p.isSet(LowSpeedOption);
        options.settingsPath = p.value(SettingsOption);
        // The fallback's complaint is reported as a plain failure, not a usage error, because it
        // concerns a settings file rather than the command line.
        const QString why = noLink(options);
        if (!why.isEmpty())
            return ctx.Failure(why);
    } else {
        const QString wrong = ParseLinkOptions(p, options);
        if (!wrong.isEmpty())
            return ctx.UsageError(wrong);
    }
    if (before) {
        const int code = before();
        if (code != CliExit::Ok)
            return code;
    }
    ctx.host.showStatus = true;
    ctx.host.verbose = p.isSet(VerboseOption);
    LinkSession session(ctx.host, options);
    if (!session.Open()) {
        if (session.interrupted())
            return ctx.Failure(QStringLiteral("Cancelled"));
        if (session.dropped())
            return ctx.Failure(session.droppedText());
        if (session.network()) {
            const QString why = session.connectError();
            return ctx.Failure(QStringLiteral("cannot connect to %1").arg(session.devicePath())
                               + (why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why)));
        }
        return ctx.Failure(session.OpenFailure());
    }
    return body(session);
}

// The checks run in a fixed order: success, cancel, dropped line, never started, then the action's
// status, or its message's display lines when the status is empty. So a cancelled action reports
// "Cancelled" even if it also has a status text.
int Verdict(CliContext &ctx, const LinkSession::Outcome &outcome, const QString &notStarted)
{
    if (outcome.started && outcome.success)
        return CliExit::Ok;
    if (outcome.interrupted)
        return ctx.Failure(QStringLiteral("Cancelled"));
    if (outcome.dropped)
        return ctx.Failure(outcome.message);
    if (!outcome.started)
        return ctx.Failure(notStarted);
    return ctx.Failure(outcome.status.isEmpty() ? Host::DisplayLines(outcome.message) : outcome.status);
}

LinkSession::Outcome RunAction(LinkSession &session, const std::function<void()> &starter)
{
    // An action started while the first ping's answer is still on its way
    // would read that answer as the unlock challenge. The network module
    // needs no unlock and takes requests at once.
    if (!session.network())
        session.WaitForBase(BaseWaitMs);
    // Over the serial line this waits up to 2500 ms for the base before the action starts.
    return session.Run(starter);
}

// The link options replace any options already set. Callers therefore append their own options to
// c.options after this call.
CliCommand LinkCommand(const QString &name, const QString &synopsis, const QString &summary, const QString &details)
{
    CliCommand c;
    c.name = name;
    c.synopsis = synopsis + QStringLiteral(" (--device PATH | --port N | --host ADDR[:PORT]) [--low-speed]");
    c.summary = summary;
    c.details = details + QLatin1Char('\n') + LinkDetails;
    c.options = LinkOptionList();
    return c;
}

} // namespace LinkCli

namespace {

using namespace LinkCli;

// ---- ping ----

int RunPing(CliContext &ctx, const QCommandLineParser &p)
{
    return WithLink(ctx, p, [&ctx](LinkSession &session) {
        // Returns false when no answer came within 3000 ms. Interruption and a dropped line are
        // checked before that, so a cancelled ping is never reported as "Not detected".
        const bool found = session.WaitForBase(PingWaitMs);
        if (session.interrupted())
            return ctx.Failure(QStringLiteral("Cancelled"));
        if (session.dropped())
            return ctx.Failure(session.droppedText());
        if (!found)
            return ctx.Failure(QStringLiteral("Base: Not detected"));
        ctx.out << session.basePanel() << '\n';
        ctx.out.flush();
        return CliExit::Ok;
    });
}

CliCommand PingCommand()
{
    CliCommand c = LinkCommand(
        QStringLiteral("ping"), QString(), QStringLiteral("Check that a base answers on the line."),
        QStringLiteral("Pings the base until it answers (through the network module: until the\n"
                       "module's first packet) or about 3 seconds have passed. Prints\n"
                       "\"Base: Connected\" (exit 0), or reports \"Base: Not detected\" (exit 1).\n"));
    c.run = RunPing;
    return c;
}

// ---- backup, restore ----

// The maintenance commands that work on a file: the file dialog is answered
// with FILE, the button is clicked, and on success the extent is reported.
int RunFileCommand(CliContext &ctx, const QCommandLineParser &p, const QString &file,
                   const std::function<void(MaintenanceCommands &)> &click, const QString &notDone,
                   const QString &doneText, const LocalCheck &before)
{
    return WithLink(ctx, p, [&](LinkSession &session) {
        const auto outcome = RunAction(session, [&] {
            // The file is queued as the answer to the file dialog before the button handler runs,
            // so the handler takes FILE without asking.
            session.host().filePaths = {file};
            click(session.stack().commands());
        });
        const int code = Verdict(ctx, outcome, notDone);
        if (code == CliExit::Ok) {
            // The extent printed here is the session's image length after the action, which is the
            // extent of what was read or written.
            ctx.out << file << ": " << session.state().imageLength << doneText << "\n";
            ctx.out.flush();
        }
        return code;
    }, before);
}

// Appended to every failure that a local check reports, because those checks run before the
// session is opened.
const QString NotContacted = QStringLiteral("; the base was not contacted");

// The backup file must be creatable before the base is read: the same open
// the save will use, dropped again at once.
LocalCheck OutputCheck(CliContext &ctx, const QString &file)
{
    // ctx is captured by reference and file by value. WithLink calls the check while ctx is still
    // alive, before any session exists.
    return [&ctx, file] {
        if (CheckOutputFile(file))
            return int(CliExit::Ok);
        return ctx.Failure(QStringLiteral("cannot create %1: %2").arg(file, LastFileError()) + NotContacted);
    };
}

// What the window's commands refuse besides what does not read as HEX: an
// update or database file with no data, a database file with a gap.
enum class FileUse { Any, Update, Database };

// A file to send is read and checked as the command itself will read it,
// before the base is unlocked; the reader's message is on stderr.
LocalCheck InputCheck(CliContext &ctx, const QString &file, const QString &notDone, FileUse use = FileUse::Any)
{
    // The file is read into a throwaway, heap-allocated AppState, so the session's own state is
    // untouched. An update or database file with an extent of 0 or less is refused, and a database
    // file with gaps is refused as well. The refusal goes through the host's message box, as the
    // window shows it, and then one failure line follows.
    return [&ctx, file, notDone, use] {
        auto scratch = std::make_unique<AppState>();
        IntelHex::ReadResult read;
        if (!LoadHexImage(ctx.host, file, *scratch, &read))
            return ctx.Failure(notDone + NotContacted);
        QString refusal;
        if (use != FileUse::Any && scratch->imageLength <= 0)
            refusal = use == FileUse::Database ? MaintenanceText::NothingToRestore : MaintenanceText::NothingToWrite;
        else if (use == FileUse::Database && !read.gaps.empty())
            refusal = IntelHex::GapText(read.gaps);
        if (refusal.isEmpty())
            return int(CliExit::Ok);
        ctx.host.messageBox(refusal, QString::fromLatin1(AppConst::AppTitle), MsgIcon::Critical);
        return ctx.Failure(notDone + NotContacted);
    };
}

const QString LibraryOption = QStringLiteral("library");

// A timer names no line: it is in the section "Backup" of the user's
// settings file, as "Device" (a path), "Port" (1 to 99) or "Host"
// (ADDR[:PORT]), exactly one of them.
QString LinkFromBackupSection(LinkOptions &options)
{
    // The section is read from the user's settings file, never from --settings. Exactly one key
    // must be non-empty: Device and Host both set gives "more than one", and none set gives "no".
    const QString path = LinkSession::UserSettingsPath();
    const Settings settings(path);
    const QString section = QStringLiteral("Backup");
    const QString KeyDevice = QStringLiteral("Device");
    const QString KeyPort = QStringLiteral("Port");
    const QString KeyHost = QStringLiteral("Host");
    const QString device = settings.getText(section, KeyDevice, QString()).trimmed();
    const QString port = settings.getText(section, KeyPort, QString()).trimmed();
    const QString host = settings.getText(section, KeyHost, QString()).trimmed();
    const int named = int(!device.isEmpty()) + int(!port.isEmpty()) + int(!host.isEmpty());
    if (named != 1)
        return QStringLiteral("%1 names %2 line in its [Backup] section: give exactly one of Device, Port or Host "
                              "there, or --device, --port or --host")
            .arg(path, named == 0 ? QStringLiteral("no") : QStringLiteral("more than one"));
    if (!device.isEmpty()) {
        options.device = device;
    } else if (!port.isEmpty()) {
        bool ok = false;
        options.port = port.toInt(&ok);
        if (!ok || options.port < 1 || options.port > 99)
            return QStringLiteral("%1: [Backup] Port takes a port number from 1 to 99, not '%2'").arg(path, port);
    } else {
        options.host = host;
        if (!HostText::Parse(host).valid)
            return QStringLiteral("%1: [Backup] Host takes ADDR or ADDR:PORT with a port from 1 to 65535, not '%2'")
                .arg(path, host);
        // For Host this overrides any --low-speed that WithLink copied in. For Device and Port
        // that value is kept.
        options.lowSpeed = false;
    }
    return QString();
}

// Into the library only, for a timer: nothing on stderr unless it fails,
// and then one line.
int RunLibraryBackup(CliContext &ctx, const QCommandLineParser &p)
{
    // The host stays quiet for the whole action and the files go into the library only. When the
    // action failed without a cancel or a dropped line, the first host message from the library
    // explains why and is reported instead of the general verdict. The line comes from the
    // [Backup] section when no option names one.
    return WithLink(ctx, p, [&](LinkSession &session) {
        ctx.host.quiet = true;
        session.stack().files().setLibraryOnly(true);
        const auto outcome = RunAction(session, [&] { session.stack().commands().cmdDatabaseBackup_Click(); });
        ctx.host.quiet = false;
        if (!(outcome.started && outcome.success) && !outcome.interrupted && !outcome.dropped) {
            // The library's own reason says more than "Cancelled".
            for (const QString &m : ctx.host.messages) {
                if (m.startsWith(QLatin1String("The backup could not be kept")))
                    return ctx.Failure(m);
            }
        }
        return Verdict(ctx, outcome, QStringLiteral("no backup was started"));
    }, {}, LinkFromBackupSection);
}

int RunBackup(CliContext &ctx, const QCommandLineParser &p)
{
    const bool library = p.isSet(LibraryOption);
    // Exactly one of --library and FILE must be given. With both, the message says --library takes
    // no FILE; with neither, it asks for a FILE.
    if (library != p.positionalArguments().isEmpty())
        return ctx.UsageError(library ? QStringLiteral("--library takes no FILE: the backup goes into the library only")
                                      : QStringLiteral("give a FILE, or --library"));
    if (library)
        return RunLibraryBackup(ctx, p);
    const QString file = p.positionalArguments().at(0);
    return RunFileCommand(
        ctx, p, file, [](MaintenanceCommands &c) { c.cmdDatabaseBackup_Click(); },
        QStringLiteral("no backup was started"), QStringLiteral(" bytes of the base's database"),
        OutputCheck(ctx, file));
}

CliCommand BackupCommand()
{
    CliCommand c = LinkCommand(
        QStringLiteral("backup"), QStringLiteral("FILE | --library"),
        QStringLiteral("Read the base's whole database into an Intel HEX backup file."),
        QStringLiteral("Reads the 128 KiB database of the base and writes it to FILE. A backup that\n"
                       "fails or is cancelled writes nothing; an existing FILE is replaced only by a\n"
                       "complete backup.\n"
                       "With --library instead of FILE the backup goes into the backup library only\n"
                       "(see backups), for a timer such as dorvik-backup.timer: nothing is printed on\n"
                       "success; a failure (no base answers, the port is held by another program such\n"
                       "as the window, the network module's one connection is taken, the library\n"
                       "cannot keep the file) prints one line and exits with 1. With --library and no\n"
                       "--device, --port or --host, the line is taken from the section [Backup] of your\n"
                       "settings file (DORVIK_SETTINGS, else ~/.config/Dorvik/Dorvik.conf): exactly one\n"
                       "of Device=PATH, Port=N or Host=ADDR[:PORT].\n"));
    c.options << QCommandLineOption(LibraryOption, QStringLiteral("back up into the backup library only, quietly"));
    // Zero positionals are allowed because --library replaces FILE. RunBackup checks the
    // combination itself.
    c.minPositional = 0;
    c.maxPositional = 1;
    c.run = RunBackup;
    return c;
}

const QString NoSafetyOption = QStringLiteral("no-safety-backup");
const QString NoVerifyOption = QStringLiteral("no-verify");

// The skip flags are set before options() is read, so "chosen" reflects both the settings file and
// this run's flags. "verified" is printed only when verifying was chosen and the guard confirms
// it. The input check refuses an empty or gapped file before the link opens.
int RunRestore(CliContext &ctx, const QCommandLineParser &p)
{
    const QString file = p.positionalArguments().at(0);
    const QString notDone = QStringLiteral("%1: nothing was restored").arg(file);
    return WithLink(ctx, p, [&](LinkSession &session) {
        SafeRestore &guard = session.stack().safeRestore();
        guard.setSkips(p.isSet(NoSafetyOption), p.isSet(NoVerifyOption));
        const SafeRestore::Options chosen = guard.options();
        const auto outcome = RunAction(session, [&] {
            session.host().filePaths = {file};
            session.stack().commands().cmdDatabaseRestore_Click();
        });
        // Whatever the outcome, the base's database from before is kept.
        if (!guard.safetyBackupPath().isEmpty()) {
            // This is printed before the verdict, so the safety backup's path shows even when the
            // restore itself failed.
            ctx.err << "safety backup of the base before the restore: " << guard.safetyBackupPath() << '\n';
            ctx.err.flush();
        }
        const int code = Verdict(ctx, outcome, notDone);
        if (code == CliExit::Ok) {
            ctx.out << file << ": " << session.state().imageLength << " bytes restored to the base"
                    << (chosen.verify && guard.verified() ? ", read back and verified" : "") << "\n";
            ctx.out.flush();
        }
        return code;
    }, InputCheck(ctx, file, notDone, FileUse::Database));
}

CliCommand RestoreCommand()
{
    CliCommand c = LinkCommand(
        QStringLiteral("restore"), QStringLiteral("FILE [--no-safety-backup] [--no-verify]"),
        QStringLiteral("Write an Intel HEX backup file into the base's database."),
        QStringLiteral("Reads FILE as the window's restore does and writes it to the base: over the\n"
                       "serial line the file's extent in 128-byte blocks, through the network module\n"
                       "the whole 128 KiB image in 64-byte blocks. The base uses the new database\n"
                       "after a power cycle.\n"
                       "Before writing, the base's whole database is read and kept in the backup\n"
                       "library as a safety backup (its path goes to stderr); if that read fails or\n"
                       "is cancelled, nothing is written. After writing, what was written is read\n"
                       "back and compared; a difference fails the restore and names the range.\n"
                       "Both steps follow the settings \"SafetyBackup\" and \"VerifyRestore\"\n"
                       "(section \"Files\", default True) of your settings file (the window's, or\n"
                       "the --settings file), and can be left out for one run with\n"
                       "--no-safety-backup and --no-verify.\n"));
    c.options << QCommandLineOption(NoSafetyOption,
                                    QStringLiteral("write without reading a safety backup of the base first"))
              << QCommandLineOption(NoVerifyOption, QStringLiteral("do not read back and compare what was written"));
    c.minPositional = 1;
    c.maxPositional = 1;
    c.run = RunRestore;
    return c;
}

// ---- update-module ----

int RunUpdateModule(CliContext &ctx, const QCommandLineParser &p)
{
    // The module word is checked before any link option or file, so a wrong word is a usage error
    // with nothing opened.
    const QString which = p.positionalArguments().at(0);
    const QString file = p.positionalArguments().at(1);
    if (which != QLatin1String("hx") && which != QLatin1String("base"))
        return ctx.UsageError(QStringLiteral("the module is 'hx' or 'base', not '%1'").arg(which));
    const bool hx = which == QLatin1String("hx");
    const QString notDone = QStringLiteral("%1: no module was written").arg(file);
    return WithLink(ctx, p, [&](LinkSession &session) {
        SafeRestore &guard = session.stack().safeRestore();
        // Only the safety backup can be skipped here. Verification is never turned off for a
        // module update.
        guard.setSkips(p.isSet(NoSafetyOption), false);
        const auto outcome = RunAction(session, [&] {
            session.host().filePaths = {file};
            hx ? session.stack().commands().cmdMakeHxModule_Click()
               : session.stack().commands().cmdMakeBaseModule_Click();
        });
        // Whatever the outcome, the base's database from before is kept.
        if (!hx && !guard.safetyBackupPath().isEmpty()) {
            ctx.err << "safety backup of the base before the update: " << guard.safetyBackupPath() << '\n';
            ctx.err.flush();
        }
        const int code = Verdict(ctx, outcome, notDone);
        if (code == CliExit::Ok) {
            ctx.out << file << ": " << session.state().imageLength << " bytes written to the memory module\n";
            ctx.out.flush();
        }
        return code;
    }, InputCheck(ctx, file, notDone, FileUse::Update));
}

CliCommand UpdateModuleCommand()
{
    CliCommand c = LinkCommand(
        QStringLiteral("update-module"), QStringLiteral("hx|base FILE [--no-safety-backup]"),
        QStringLiteral("Write a software update file into the memory module in the base."),
        QStringLiteral("hx writes a handheld-controller update, base a base update, from the Intel\n"
                       "HEX file FILE into the memory module plugged into the base.\n"
                       "Before a base update is written, the base's whole database is read and kept\n"
                       "in the backup library as a safety backup (\"...-before-update.hex\"; its path\n"
                       "goes to stderr); if that read fails or is cancelled, nothing is written to the\n"
                       "module. This follows the setting \"SafetyBackup\" (section \"Files\", default\n"
                       "True) and can be left out for one run with --no-safety-backup.\n"));
    c.options << QCommandLineOption(NoSafetyOption,
                                    QStringLiteral("write a base update without reading a safety backup of the base first"));
    c.minPositional = 2;
    c.maxPositional = 2;
    c.run = RunUpdateModule;
    return c;
}

// ---- engine-module (over the link) ----

int RunEngineModuleLink(CliContext &ctx, const QCommandLineParser &p)
{
    // --output belongs to the offline form of this command and is refused here with a pointer to
    // it. --engine and --all must come alone, not both and not neither. The engine number is
    // checked against RecordMap::EditorRecords.
    const QString from = p.value(QStringLiteral("from"));
    const bool all = p.isSet(QStringLiteral("all"));
    const bool single = p.isSet(QStringLiteral("engine"));
    if (p.isSet(QStringLiteral("output")))
        return ctx.UsageError(QStringLiteral("--output MODULE.bin goes with --from BACKUP.hex; "
                                             "without --output the module is written to the base"));
    if (all == single)
        return ctx.UsageError(QStringLiteral("give either --engine N or --all"));
    int engine = -1;
    if (single) {
        bool ok = false;
        engine = p.value(QStringLiteral("engine")).toInt(&ok);
        if (!ok || engine < 0 || engine >= RecordMap::EditorRecords)
            return ctx.UsageError(QStringLiteral("--engine takes an engine number from 0 to 99, not '%1'")
                                      .arg(p.value(QStringLiteral("engine"))));
    }
    // The link options are parsed early, into a probe that is then discarded, so that with --from
    // the usage error can suggest writing the module to a file instead. WithLink parses them
    // again.
    LinkOptions probe;
    const QString wrong = ParseLinkOptions(p, probe);
    if (!wrong.isEmpty()) {
        if (!from.isEmpty())
            return ctx.UsageError(wrong + QStringLiteral(" (or --output MODULE.bin to write the module to a file)"));
        return ctx.UsageError(wrong);
    }

    LocalCheck readBackup;
    // The backup is checked only when --from is given. Without it, no local check runs.
    if (!from.isEmpty())
        readBackup = InputCheck(ctx, from, QStringLiteral("cannot read %1").arg(from));

    return WithLink(ctx, p, [&](LinkSession &session) {
        AppState &state = session.state();
        if (!from.isEmpty()) {
            // The backup is loaded again, this time into the session's state, which the compiler
            // below reads.
            if (!LoadHexImage(ctx.host, from, state))
                return int(CliExit::Failed); // the reader's one line says why
        } else {
            // Without --from, the base's engine records are read first, so the compile works on
            // the base's own data.
            const auto loaded = RunAction(session, [&session] { session.stack().sequencer().LoadEngineData(); });
            if (Verdict(ctx, loaded, QStringLiteral("the engines were not read")) != CliExit::Ok)
                return int(CliExit::Failed);
        }

        EngineData &compiler = session.stack().engineData();
        std::vector<int> engines;
        bool compiled = false;
        if (all) {
            // The compiler marks the engines taken from the valid engine walk of the image. The
            // loop then collects the marked record numbers for the report.
            compiler.CalcNumOfEngineModulesSelected(RecordMap::ValidEngineWalk(state.image));
            for (int n = 0; n < RecordMap::EditorRecords; ++n) {
                if (compiler.isSelected(n))
                    engines.push_back(n);
            }
            // Compilation is tried only when at least one engine is marked. An empty list leaves
            // compiled false and gets its own message below.
            compiled = !engines.empty()
                       && compiler.CompileEngineModule(compiler.selectedCount(), EngineData::AllSelected);
        } else {
            engines.push_back(engine);
            // Only a warning: the module is compiled even when the named engine record looks
            // unused.
            WarnIfEngineUnused(ctx.err, ctx.program + QLatin1Char(' ') + ctx.command, state.image, engine);
            state.currentEngine = engine;
            compiled = compiler.CompileEngineModule(1, static_cast<int16_t>(engine));
        }
        if (!compiled)
            return ctx.Failure(engines.empty() ? QStringLiteral("the engine list is empty; no engine module was compiled")
                                               : QStringLiteral("no engine module was compiled"));

        // Writing is a second action in the same session, started only after a successful compile.
        const auto written = RunAction(session, [&session] { session.stack().commands().WriteEngineModule(); });
        const int code = Verdict(ctx, written, QStringLiteral("the engine module was not written"));
        if (code == CliExit::Ok) {
            ctx.out << session.devicePath() << ": engine module of ";
            PrintModuleEngines(ctx.out, state.image, state.moduleLength, engines);
            ctx.out.flush();
        }
        return code;
    }, readBackup);
}

CliCommand EngineModuleLinkCommand()
{
    CliCommand c = LinkCommand(
        QStringLiteral("engine-module"), QStringLiteral("(--engine N | --all) [--from BACKUP.hex]"),
        QStringLiteral("Compile an engine module and write it into the memory module in the base."),
        QStringLiteral("Without --output the module goes to the base: compiled from the engines of\n"
                       "BACKUP.hex with --from, otherwise from the base's own engine records, which\n"
                       "are read first.\n"));
    c.options << QCommandLineOption(QStringLiteral("from"), QStringLiteral("the backup file to take the engines from"),
                                    QStringLiteral("BACKUP.hex"))
              << QCommandLineOption(QStringLiteral("engine"), QStringLiteral("one engine, by record number"),
                                    QStringLiteral("N"))
              << QCommandLineOption(QStringLiteral("all"), QStringLiteral("all engines of the engine list"));
    c.run = RunEngineModuleLink;
    c.accepts = [](const QCommandLineParser &p) { return !p.isSet(QStringLiteral("output")); };
    return c;
}

// ---- load ----

RecordKind KindOf(RecordPrinter::Section section)
{
    switch (section) {
    case RecordPrinter::Section::Engines: return RecordKind::Engine;
    case RecordPrinter::Section::Trains: return RecordKind::Train;
    case RecordPrinter::Section::Accessories: return RecordKind::Acc;
    case RecordPrinter::Section::Switches: return RecordKind::Switch;
    case RecordPrinter::Section::Routes: return RecordKind::Route;
    case RecordPrinter::Section::Base: break;
    }
    return RecordKind::Base;
}

// The kind word is checked before the link opens. One LoadData action reads that kind from the
// base. The session's image is then printed through the same printer that "show" uses for a
// backup, either as JSON with the device path added or as a table. --all-records includes unused
// records.
int RunLoad(CliContext &ctx, const QCommandLineParser &p)
{
    const QString kindName = p.positionalArguments().at(0);
    RecordPrinter::Section section;
    if (!RecordPrinter::SectionFromName(kindName, section))
        return ctx.UsageError(QStringLiteral("unknown record kind '%1' (one of: %2)")
                                  .arg(kindName, RecordPrinter::SectionNames().join(QStringLiteral(", "))));
    return WithLink(ctx, p, [&](LinkSession &session) {
        const RecordKind kind = KindOf(section);
        const auto outcome = RunAction(session, [&session, kind] { session.stack().sequencer().LoadData(kind); });
        const int code = Verdict(ctx, outcome, QStringLiteral("nothing was read"));
        if (code != CliExit::Ok)
            return code;
        const ImageBytes &image = session.state().image;
        const bool every = p.isSet(QStringLiteral("all-records"));
        if (p.isSet(QStringLiteral("json"))) {
            QJsonObject doc = RecordPrinter::Json(image, {section}, every);
            doc[QStringLiteral("device")] = session.devicePath();
            ctx.out << QJsonDocument(doc).toJson(QJsonDocument::Indented);
        } else {
            ctx.out << "Read from the base on " << session.devicePath() << ":\n\n"
                    << RecordPrinter::Table(image, {section}, every);
        }
        ctx.out.flush();
        return code;
    });
}

CliCommand LoadCommand()
{
    CliCommand c = LinkCommand(
        QStringLiteral("load"), QStringLiteral("engines|trains|accessories|switches|routes|base [--json] [--all-records]"),
        QStringLiteral("Read one kind of record from the base and list it."),
        QStringLiteral("Reads the records of the kind named from the base, as the window's tab does, and\n"
                       "lists them as 'show' lists a backup's (same table, same JSON fields).\n"));
    c.options << QCommandLineOption(QStringLiteral("json"), QStringLiteral("print JSON instead of tables"))
              << QCommandLineOption(QStringLiteral("all-records"),
                                    QStringLiteral("show every record 0 to 99, used or not"));
    c.minPositional = 1;
    c.maxPositional = 1;
    c.run = RunLoad;
    return c;
}

} // namespace

// Each command is built once, here, and handed to the table.
void RegisterLinkCommands(CommandTable &table)
{
    table.Add(PingCommand());
    table.Add(BackupCommand());
    table.Add(RestoreCommand());
    table.Add(UpdateModuleCommand());
    table.Add(EngineModuleLinkCommand());
    table.Add(LoadCommand());
}
