// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// BackupsWiring: File > "Backups..." joined to the program. It adds the menu
// item to the main window's File menu (before "Exit") and, on its first
// use, makes the Backups window with what that window needs from the action
// stack: the library's files, the base read into a buffer of its own, and
// the Maintenance tab's restore for a file chosen in the window, and the
// chosen records of a backup written back (WindowRecordRestore).

#include "frmBackups.h"

#include <QPointer>
#include <memory>

class ActionStack;
class BackupLibrary;
class Clock;
class WindowRecordRestore;
struct AppState;
class QAction;
class frmMain;

class BackupsWiring {
public:
    BackupsWiring(frmMain &frm, ActionStack &stack, AppState &state, Clock &clock);
    ~BackupsWiring();
    BackupsWiring(const BackupsWiring &) = delete;
    BackupsWiring &operator=(const BackupsWiring &) = delete;

    // The menu item's handler: shows the window (made on first use).
    void mnuFilBackups_Click();
    frmBackups *Window() const { return m_window; }
    QAction *MenuItem() const { return m_menuItem; }

    // The library's files as the window lists them, newest first.
    static std::vector<frmBackups::Entry> LibraryEntries(const BackupLibrary &library);

private:
    frmBackups::Services MakeServices();
    void WriteRecords(const QString &path, const PartialRestore::Selection &selection);

    frmMain &m_frm;
    ActionStack &m_stack;
    std::unique_ptr<WindowRecordRestore> m_writer;
    QPointer<QAction> m_menuItem;
    QPointer<frmBackups> m_window;
};
