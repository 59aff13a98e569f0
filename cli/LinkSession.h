// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// LinkSession: the action stack of the main program (ActionStack) run from
// the command line. It opens the serial port or connects to the network
// module named on the command line, waits for the base to show itself, runs
// actions one after the other and waits for each to end with the link idle
// again; Ctrl-C or SIGTERM cancel the running action (serial: through the
// cancel-request flag; network: the operation stops at once).
//
// How this works
//   - Everything runs on Qt's event loop through the real clock; the waits
//     below spin it (QtClock::processEvents blocks until something
//     happens), so the port poll, the time-outs and the monitor run exactly
//     as they do in the window.
//   - An action is started by its starter (a maintenance command, a load).
//     The outcome comes from the sequencer's EndUnlock or the network
//     link's WiFiEnd through ActionHooks::ActionEnded; the run is over once,
//     after that, the link is idle (serial: step 0/1, no unlock retry
//     pending, so the lock-down has gone out; network: no operation runs).
//   - A starter that started nothing (file unreadable, nothing compiled)
//     leaves the link idle without an outcome; its message is already on
//     stderr.
//   - The settings are a private temporary file unless the user names one
//     (--settings), so remembered file names never land in the user's own
//     settings. The backup library and the restore follow the user's own
//     file all the same (DORVIK_SETTINGS, else the window's Dorvik.conf):
//     "KeepBackups" is read from it, "SafetyBackup" and "VerifyRestore"
//     copied from it into the private file. It is opened read-only, is
//     never written, and an earlier Dorvik.ini is not merged into it.

#include "ActionStack.h"
#include "AppState.h"
#include "InterruptNotifier.h"
#include "QtClock.h"

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

class BackupLibrary;
class ConsoleHost;
class Settings;

struct LinkOptions {
    QString device;       // --device PATH: port 1 opens this path
    int port = 0;         // --port N (1..99) by the program's port rule
    QString host;         // --host ADDR[:PORT]: the network module (port 50001 if none)
    bool lowSpeed = false;
    QString settingsPath; // --settings FILE; empty = a private temporary file
                          // plus the library settings of UserSettingsPath()
};

class LinkSession {
public:
    struct Outcome {
        bool started = false;     // an action ran (an outcome was reported)
        bool success = false;
        bool interrupted = false; // Ctrl-C or SIGTERM arrived
        bool dropped = false;     // the module gave the connection to another client
        QString message;
        QString status;
    };

    LinkSession(ConsoleHost &host, const LinkOptions &options);
    // The file the window reads: DORVIK_SETTINGS, else Settings::DefaultPath().
    static QString UserSettingsPath();
    // Copies the restore settings of `from` into `to` and points the
    // library at `from` for "KeepBackups" (see above).
    static void FollowUserSettings(Settings &from, Settings &to, BackupLibrary &library);
    ~LinkSession();
    LinkSession(const LinkSession &) = delete;
    LinkSession &operator=(const LinkSession &) = delete;

    // Opens the port and starts the monitor's pings, or connects to the
    // module (waiting at most `connectWaitMs`). False when the port did not
    // open (OpenFailure then says why) or the connection was not made.
    bool Open(int connectWaitMs = 5000);
    QString OpenFailure() const;
    // Waits until the base shows itself (a ping answer, or any packet of the
    // module), at most `timeoutMs` (longer while the monitor brings back a
    // base left at 57600); true when it did ("Base: Connected").
    bool WaitForBase(int timeoutMs);
    // Calls `starter` and waits for the action it started to end with the
    // link idle again.
    Outcome Run(const std::function<void()> &starter);

    bool interrupted() const { return m_interrupted; }
    // The module closed this connection right after accepting it, before
    // any packet: it serves one client and another program takes it back.
    // Retrying would only cut into that program's work, so the session
    // gives up at the first such drop.
    bool dropped() const;
    QString droppedText() const;
    bool network() const { return !m_options.host.isEmpty(); }
    // Where the base is: the serial device's path, or "host:port".
    QString devicePath() const;
    // Why the connection to the module failed (empty when it did not).
    QString connectError() const;
    QString basePanel() const;

    ActionStack &stack() { return *m_stack; }
    AppState &state() { return *m_state; }
    ConsoleHost &host() { return m_host; }

private:
    bool Idle() const;
    void OnInterrupt(int signalNumber);
    // Spins the event loop while `condition` holds, at most `timeoutMs`
    // (negative = no limit). False when the limit ended the wait.
    bool WaitWhile(const std::function<bool()> &condition, int timeoutMs = -1);

    ConsoleHost &m_host;
    LinkOptions m_options;
    QtClock m_clock;
    QTemporaryDir m_settingsDir;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<Settings> m_userSettings; // read only
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<ActionStack> m_stack;
    InterruptNotifier m_interrupts;
    bool m_interrupted = false;
    bool m_ended = false;
    Outcome m_outcome;
};
