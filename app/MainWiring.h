// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MainWiring: the main window joined to the action stack (both links), the one
// place where the program (and its integration test) puts the two together.
//
//   frmMain ── its three link timers and its Delay ──> ActionStack (built on them)
//   frmMain.hooks()  <── FillMainHooks: port, socket, status, progress, tab
//                        strip, reload and maintenance handlers
//   ActionStack.hooks().tabs ──> the window's SSTab1
//
// SIGTERM, SIGINT and SIGHUP reach the window's EndOnSignal while the wiring
// lives: a running action is cancelled, the base locked again and the port
// (with its lock file) released before the program ends.
//
// The stack runs on timers the window owns, so the wiring must go before
// the window does. When it goes it unhooks the window again: the hooks it
// filled are emptied and the timers it took over are stopped, so nothing the
// window still does reaches a stack that is gone.

#include "InterruptNotifier.h"
#include "SerialDevice.h"
#include "TcpDevice.h"
#include "modCOMM.h"

#include <memory>

class ActionStack;
class BackupsWiring;
class Clock;
class Settings;
class frmMain;
struct AppState;

class MainWiring {
public:
    // `clock`, `state` and `settings` are the ones the window was made with.
    // An empty resolver maps port numbers the program's way; an empty TCP
    // factory gives the network link a QTcpSocket.
    MainWiring(frmMain &frm, Clock &clock, AppState &state, Settings &settings,
               SerialDeviceFactory factory, modCOMM::PathResolver resolver = {},
               TcpDeviceFactory tcpFactory = {});
    ~MainWiring();
    MainWiring(const MainWiring &) = delete;
    MainWiring &operator=(const MainWiring &) = delete;

    ActionStack &stack() { return *m_stack; }
    BackupsWiring &backups() { return *m_backups; }

private:
    frmMain &m_frm;
    std::unique_ptr<ActionStack> m_stack;
    std::unique_ptr<InterruptNotifier> m_signals;
    std::unique_ptr<BackupsWiring> m_backups;
};
