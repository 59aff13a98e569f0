// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ActionStack: both links and the action machinery built and wired in
// one place, for the main window, the command line and the tests.
//
//   Clock, Host, AppState, Settings      (the seams)
//   SerialDeviceFactory (+ path resolver) -> modCOMM -> frmComPort
//   SerialActionEngine   StartAction / ProcessRxData
//   ActionSequencer      loads, EndUnlock, progress, tab strip
//   DelayTimer           the one Delay the engine waits on
//   ConnectionMonitor    tmrCheckForBase, unlock steps, tmrAuthRetry
//   MaintenanceCommands  backup, restore, modules, record writes
//   HexFiles, EngineData the file side and the module compiler
//   BackupLibrary        every completed backup and safety backup kept
//   ProgressSpanHost     the host as every part above sees it
//   JointRead            trains and engines read as one load
//   DatabaseRead         the whole database read into a buffer of its own
//   SafeRestore          a restore's safety backup and read-back
//   TcpDeviceFactory -> frmWiFi (tmrState, tmrWiFiPing, tmrTimeout)
//   WiFiActionEngine     the network operations, behind hooks().network
//
// The three timers the machinery runs on, and its Delay, are the main
// window's when it passes them in (ActionTimers); otherwise the stack makes
// its own from the clock. Either way the stack installs the timers'
// handlers, and what is passed in must outlive the stack (destroy the stack
// before the window that owns them). The hooks (records, tabs, network) are filled by their owners.

#include "ActionHooks.h"
#include "BaseKnowledge.h"
#include "SerialDevice.h"
#include "TcpDevice.h"
#include "modCOMM.h"

#include <memory>

class Clock;
class Host;
class Settings;
class Timer;
class DelayTimer;
class frmComPort;
class SerialActionEngine;
class ActionSequencer;
class ConnectionMonitor;
class MaintenanceCommands;
class HexFiles;
class EngineData;
class BackupLibrary;
class DatabaseRead;
class JointRead;
class ProgressSpanHost;
class SafeRestore;
class frmWiFi;
class WiFiActionEngine;
struct AppState;
struct MainHooks;
class EngineSaveFlow;

struct ActionTimers {
    Timer *tmrCheckForBase = nullptr;
    Timer *tmrUnlockTimeout = nullptr;
    Timer *tmrAuthRetry = nullptr;
    DelayTimer *delay = nullptr;
};

class ActionStack {
public:
    // An empty resolver maps port numbers the program's way
    // (ComPortPaths::DevicePath with the settings); an empty TCP factory
    // gives the network link a QTcpSocket.
    ActionStack(Clock &clock, Host &host, AppState &state, Settings &settings,
                SerialDeviceFactory factory, modCOMM::PathResolver resolver = {},
                ActionTimers timers = {}, TcpDeviceFactory tcpFactory = {});
    ~ActionStack();
    ActionStack(const ActionStack &) = delete;
    ActionStack &operator=(const ActionStack &) = delete;

    ActionHooks &hooks() { return m_hooks; }
    modCOMM &comm() { return *m_comm; }
    frmComPort &comPort() { return *m_comPort; }
    SerialActionEngine &engine() { return *m_engine; }
    ActionSequencer &sequencer() { return *m_sequencer; }
    ConnectionMonitor &monitor() { return *m_monitor; }
    MaintenanceCommands &commands() { return *m_commands; }
    HexFiles &files() { return *m_files; }
    EngineData &engineData() { return *m_engineData; }
    BackupLibrary &library() { return *m_library; }
    DatabaseRead &databaseRead() { return *m_databaseRead; }
    JointRead &jointRead() { return *m_jointRead; }
    SafeRestore &safeRestore() { return *m_safeRestore; }
    frmWiFi &wifi() { return *m_wifi; }
    WiFiActionEngine &wifiEngine() { return *m_wifiEngine; }
    // What is known of the base's memories beside the image (both links).
    BaseKnowledge &knowledge() { return m_knowledge; }

    Timer &tmrCheckForBase() { return *m_timers.tmrCheckForBase; }
    Timer &tmrUnlockTimeout() { return *m_timers.tmrUnlockTimeout; }
    Timer &tmrAuthRetry() { return *m_timers.tmrAuthRetry; }
    DelayTimer &delay() { return *m_timers.delay; }

    // The serial part of startup: open the configured port, show the "Port"
    // panel, ping, and start the once-a-second monitor.
    void OpenSerialLink(bool showErrors);
    // The network part of startup: connect to the host address, show the
    // "Port" panel, start the state timer and the monitor.
    void OpenNetworkLink();

    // Fills the main window's hooks that this stack implements (serial
    // port, status bar, progress, tab strip, reload and maintenance
    // handlers).
    void FillMainHooks(MainHooks &mainHooks);

private:
    AppState &m_state;
    BaseKnowledge m_knowledge;
    ActionHooks m_hooks;
    ActionTimers m_timers;
    std::unique_ptr<ProgressSpanHost> m_host;
    std::unique_ptr<Timer> m_tmrJointRead;
    std::unique_ptr<Timer> m_ownTimers[3];
    std::unique_ptr<DelayTimer> m_ownDelay;
    std::unique_ptr<modCOMM> m_comm;
    std::unique_ptr<frmComPort> m_comPort;
    std::unique_ptr<SerialActionEngine> m_engine;
    std::unique_ptr<ActionSequencer> m_sequencer;
    std::unique_ptr<ConnectionMonitor> m_monitor;
    std::unique_ptr<HexFiles> m_files;
    std::unique_ptr<EngineData> m_engineData;
    std::unique_ptr<BackupLibrary> m_library;
    std::unique_ptr<MaintenanceCommands> m_commands;
    std::unique_ptr<frmWiFi> m_wifi;
    std::unique_ptr<WiFiActionEngine> m_wifiEngine;
    std::unique_ptr<DatabaseRead> m_databaseRead;
    std::unique_ptr<SafeRestore> m_safeRestore;
    std::unique_ptr<JointRead> m_jointRead;
    std::unique_ptr<EngineSaveFlow> m_engineSave;
};
