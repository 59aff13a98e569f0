// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's calls into the rest of the program: the links, the
// connection dialog, the editors and the maintenance commands. The window
// owns the timers, menus and buttons; whoever implements a routine fills its
// hook here before Form_Load runs.
//
// An empty hook means that part of the program is not present in this build,
// and the call has no effect. Queries then answer as an absent part truly
// would: no port is open, no editor holds unsaved changes. Nothing here
// pretends that a link or an editor did something.

#include <QString>
#include <cstdint>
#include <functional>

struct MainHooks {
    // Serial link.
    std::function<void(int16_t port, bool showErrors)> ComPort_Open;
    std::function<bool()> IsComPortOpen;
    std::function<void()> ComPort_SendPing;
    std::function<void()> ComPort_Close;
    // True from the start of a serial action until the base is locked again
    // (the pause before an unlock retry and the lock-down included), and
    // while trains and engines are read as one load.
    std::function<bool()> ActionRunning;
    // The program is closed while ActionRunning: besides the cancel request
    // the serial engine carries out, a load of several parts is told, so
    // that no part starts after it (whichever link).
    std::function<void()> CancelAction;

    // Network link: (re)connect to the host; enable the link's 200 ms state
    // timer (tmrState), which Form_Load does whichever link is selected.
    std::function<void(const QString &host)> OpenWiFi;
    // The connection dialog: close the socket if it is not closed; and tell
    // the link that the address search runs (its "Port" panel then keeps
    // its last text).
    std::function<void()> CloseWiFi;
    std::function<void(bool on)> SetSearching;
    std::function<void()> EnableStateTimer;

    // Status and progress: the "Port" panel, and the status panel and percent
    // bar for the given image address.
    std::function<void()> Update_StatusBarComPort;
    std::function<void(int32_t &address)> UpdateProgress;

    // Touch-screen icons of the engine and train editors.
    std::function<void()> InitEngineIcons;

    // Unsaved-changes questions of the engine and train editors: true when the
    // user keeps the changes (answers No), which abandons the exit.
    std::function<bool()> CheckForCancel;
    std::function<bool()> CheckForTrainCancel;

    // The connection dialog, modal (startup without a port) or modeless (menu).
    std::function<void(bool modal)> ShowConfigConnections;

    // The tab strip's click, with the tab that was current before.
    std::function<void(int previousTab)> SSTab1_Click;

    // Menu items and buttons whose work lives elsewhere.
    std::function<void()> mnuFilReloadData_Click;
    std::function<void()> cmdDatabaseBackup_Click;
    std::function<void()> cmdDatabaseRestore_Click;
    std::function<void()> cmdMakeHxModule_Click;
    std::function<void()> cmdMakeBaseModule_Click;
    std::function<void()> cmdMemModule_Click;
    std::function<void()> cmdMemModuleMulti_Click;
    std::function<void()> cmdReloadEngineData_Click;
    std::function<void()> cmdReloadTrainData_Click;
    std::function<void()> cmdReloadAccData_Click;
    std::function<void()> cmdReloadSwitchData_Click;
    std::function<void()> cmdReloadRouteData_Click;
    std::function<void()> cmdReloadBaseData_Click;
};
