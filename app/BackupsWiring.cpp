// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackupsWiring.h"

#include "ActionStack.h"
#include "AppState.h"
#include "BackupLibrary.h"
#include "DatabaseRead.h"
#include "IntelHex.h"
#include "MaintenanceCommands.h"
#include "RecordEditors.h"
#include "WindowRecordRestore.h"
#include "frmMain.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QUrl>

// The writer is created in the initialiser list, before the menu lookup, so it exists even when no
// File menu is found and no menu item is added. In that case MenuItem() stays null.
BackupsWiring::BackupsWiring(frmMain &frm, ActionStack &stack, AppState &state, Clock &clock)
    : m_frm(frm), m_stack(stack), m_writer(std::make_unique<WindowRecordRestore>(stack, state, clock))
{
    // The menu and the exit item are found by object name. If the menu is missing, the constructor
    // returns without adding an item, and the window opens only through a direct call to
    // mnuFilBackups_Click.
    auto *menu = frm.findChild<QMenu *>(QStringLiteral("mnuFilE"));
    auto *exitItem = frm.findChild<QAction *>(QStringLiteral("mnuFilExit"));
    if (!menu)
        return;
    m_menuItem = new QAction(QStringLiteral("Backups..."), &frm);
    m_menuItem->setObjectName(QStringLiteral("mnuFilBackups"));
    // Qt's insertAction appends the item at the end of the menu when exitItem is null, so a
    // missing exit action still leaves the item in the menu.
    menu->insertAction(exitItem, m_menuItem);
    // The main window is the connection's context, so the connection ends when frm is destroyed.
    // The lambda calls back into this object.
    QObject::connect(m_menuItem, &QAction::triggered, &frm, [this] { mnuFilBackups_Click(); });
}

BackupsWiring::~BackupsWiring()
{
    // The read's finished callback refers to this object's window. Clearing it first means that a
    // read ending after this object is gone calls nothing.
    m_stack.databaseRead().finished = nullptr;
    // m_window and m_menuItem are QPointers, which become null if their object was destroyed
    // first, so these deletes then do nothing.
    delete m_window;
    delete m_menuItem;
}

// Each library entry is copied field by field into the window's entry shape, with the kind turned
// into text by KindText. The library's order is kept.
std::vector<frmBackups::Entry> BackupsWiring::LibraryEntries(const BackupLibrary &library)
{
    std::vector<frmBackups::Entry> entries;
    for (const BackupLibrary::Entry &e : library.Entries())
        entries.push_back({e.path, e.written, BackupLibrary::KindText(e.kind), e.size, e.found, e.lastSeen, e.pinned, e.label});
    return entries;
}

// The services hold plain pointers to frm and stack, a reference to the read, and this. The window
// they go to must not call them after those are gone.
frmBackups::Services BackupsWiring::MakeServices()
{
    frmBackups::Services s;
    frmMain *frm = &m_frm;
    ActionStack *stack = &m_stack;
    // folder is copied once, when the window is made.
    s.folder = stack->library().folder();
    s.entries = [stack] { return LibraryEntries(stack->library()); };
    DatabaseRead &read = stack->databaseRead();
    // The window drives the stack's DatabaseRead. baseBuffer gives null until the read reports
    // complete, so a partly read buffer is never handed out.
    s.startBaseRead = [&read] { return read.Start(); };
    s.cancelBaseRead = [&read] { read.Cancel(); };
    s.baseBuffer = [&read]() -> const ImageBytes * { return read.complete() ? &read.buffer() : nullptr; };
    s.restore = [frm, stack](const QString &path) {
        // The Maintenance tab's restore, with its file dialog answered by
        // the file chosen in the library.
        frm->AnswerNextFileDialog(path);
        stack->commands().cmdDatabaseRestore_Click();
        frm->AnswerNextFileDialog(QString());
    };
    s.askFile = [frm, stack] {
        FileDialogRequest r;
        r.title = QStringLiteral("Select Database File");
        r.filter = QStringLiteral("Hex file (*.hex);;All (*)");
        r.initialFolder = stack->library().folder();
        return frm->openFileDialog(r);
    };
    s.confirm = [frm](const QString &text) {
        return frm->askYesNo(text, QString::fromLatin1(AppConst::AppTitle), MsgIcon::Question);
    };
    s.error = [frm](const QString &text) {
        frm->messageBox(text, QString::fromLatin1(AppConst::AppTitle), MsgIcon::Critical);
    };
    s.confirmOkCancel = [frm](const QString &text) {
        return frm->askOkCancel(text, QString::fromLatin1(AppConst::AppTitle), MsgIcon::Question);
    };
    // Writing goes through WriteRecords, which checks that the file covers every chosen record
    // before the writer runs.
    s.writeRecords = [this](const QString &path, const PartialRestore::Selection &selection) {
        WriteRecords(path, selection);
    };
    s.cancelWrite = [this] { m_writer->Cancel(); };
    s.askLabel = [frm](const QString &current, QString &label) {
        bool ok = false;
        label = QInputDialog::getText(frm, QString::fromLatin1(AppConst::AppTitle),
                                      QStringLiteral("A label for this backup (it is never deleted while pinned):"),
                                      QLineEdit::Normal, current, &ok);
        return ok;
    };
    s.pin = [stack](const QString &path, bool pin, const QString &label) {
        QString error;
        // pin is passed both as the pin flag and as the fourth argument. The error text SetPin
        // leaves is returned unchanged.
        stack->library().SetPin(path, pin, label, pin, &error);
        return error;
    };
    s.openFolder = [](const QString &folder) {
        // mkpath creates the folder and any missing parents before it is opened, so the folder can
        // be opened before any backup has been made.
        QDir().mkpath(folder);
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    return s;
}

void BackupsWiring::WriteRecords(const QString &path, const PartialRestore::Selection &selection)
{
    const QString title = QString::fromLatin1(AppConst::AppTitle);
    // Every byte starts as AppConst::Erased, so bytes the hex file does not set keep that value.
    auto backup = std::make_unique<ImageBytes>();
    backup->fill(AppConst::Erased);
    QFile file(path);
    int32_t length = 0;
    // A file that cannot be opened stops here, before anything is read or written. \r separates
    // the lines of the message.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        m_frm.messageBox(QStringLiteral("Could not open file\r%1: %2\rNothing was written to the base.")
                             .arg(path, file.errorString()),
                         title, MsgIcon::Critical);
        return;
    }
    // Below, length is taken as the end of the file's data, and read.gaps as ranges below it that
    // hold no data.
    const IntelHex::ReadResult read = IntelHex::Read(file, *backup, length);
    // A record the file does not cover would be written as erased memory.
    bool covered = read.ok;
    // A failed read starts covered as false and skips the loops. Otherwise each chosen record's
    // range must end at or before length and overlap no gap. Example: a record at 100 of length 20
    // needs length ≥ 120, and a gap from 110 to 115 fails it because 110 < 120 and 100 < 115.
    for (int k = 0; covered && k < RecordKindCount; ++k) {
        for (int n : selection.of(RecordKind(k))) {
            const PartialRestore::Range r = PartialRestore::RestoredRange(RecordKind(k), n);
            covered = covered && r.address + r.length <= length;
            for (const IntelHex::Gap &g : read.gaps)
                covered = covered && !(g.first < r.address + r.length && r.address < g.end);
        }
    }
    if (!covered) {
        m_frm.messageBox((read.ok ? QStringLiteral("The file holds no data for some of the chosen records.")
                                  : read.message)
                             + QStringLiteral("\r%1\rNothing was written to the base.").arg(path),
                         title, MsgIcon::Critical);
        return;
    }
    // The writer runs only when every chosen range is covered, and it is given the file name
    // without its folder.
    const WindowRecordRestore::Outcome outcome = m_writer->Run(*backup, selection, QFileInfo(path).fileName());
    // Information on success, exclamation when cancelled, critical on any other failure.
    m_frm.messageBox(outcome.message, title,
                     outcome.success     ? MsgIcon::Information
                     : outcome.cancelled ? MsgIcon::Exclamation
                                         : MsgIcon::Critical);
    // A tab of a kind written whose changes were kept through the writes
    // shows what was written once the user lets those changes go.
    for (int k = 0; k < RecordKindCount; ++k) {
        // OfferWritten is called for each selected kind whatever the outcome, including a cancel
        // or a failure.
        if (selection.has(RecordKind(k)))
            m_frm.Editors().OfferWritten(RecordKind(k));
    }
}

void BackupsWiring::mnuFilBackups_Click()
{
    // The window is made on the first click and then kept. With WA_DeleteOnClose off, closing only
    // hides it, so m_window stays valid for later clicks.
    if (!m_window) {
        m_window = new frmBackups(MakeServices(), &m_frm);
        m_window->setAttribute(Qt::WA_DeleteOnClose, false);
        // Only a read this window started ends in it (the window ignores an
        // end while it waits for none).
        m_stack.databaseRead().finished = [window = m_window](bool complete) {
            if (window)
                window->BaseReadEnded(complete);
        };
    }
    // Refresh runs before every show, so the window is refilled each time the menu item is used.
    m_window->Refresh();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
