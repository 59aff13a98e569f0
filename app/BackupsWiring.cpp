#include "BackupsWiring.h"

#include "ActionStack.h"
#include "AppState.h"
#include "MaintenanceCommands.h"
#include "frmMain.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>

BackupsWiring::BackupsWiring(frmMain &frm, ActionStack &stack) : m_frm(frm), m_stack(stack)
{
    auto *menu = frm.findChild<QMenu *>(QStringLiteral("mnuFilE"));
    auto *exitItem = frm.findChild<QAction *>(QStringLiteral("mnuFilExit"));
    if (!menu)
        return;
    m_menuItem = new QAction(QStringLiteral("Backups..."), &frm);
    m_menuItem->setObjectName(QStringLiteral("mnuFilBackups"));
    menu->insertAction(exitItem, m_menuItem);
    QObject::connect(m_menuItem, &QAction::triggered, &frm, [this] { mnuFilBackups_Click(); });
}

BackupsWiring::~BackupsWiring()
{
    delete m_window;
    delete m_menuItem;
}

QString BackupsWiring::LibraryFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Dorvik/backups"));
}

std::vector<frmBackups::Entry> BackupsWiring::LibraryEntries(const QString &folder)
{
    // "2026-12-15T143005Z-backup.hex", "...-before-restore-2.hex"
    static const QRegularExpression name(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{6}Z)-(backup|before-restore)(?:-(\\d+))?\\.hex$"));
    std::vector<frmBackups::Entry> entries;
    std::vector<int> counters; // the same second: "-2" was written after the plain name
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.hex")}, QDir::Files);
    for (const QFileInfo &f : files) {
        const auto m = name.match(f.fileName());
        if (!m.hasMatch())
            continue;
        frmBackups::Entry e;
        e.path = f.absoluteFilePath();
        e.written = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd'T'HHmmss'Z'"));
        e.written.setTimeSpec(Qt::UTC);
        e.what = m.captured(2);
        e.size = f.size();
        entries.push_back(e);
        counters.push_back(m.captured(3).isEmpty() ? 1 : m.captured(3).toInt());
    }
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return entries[a].written != entries[b].written ? entries[a].written > entries[b].written
                                                        : counters[a] > counters[b];
    });
    std::vector<frmBackups::Entry> sorted;
    for (size_t i : order)
        sorted.push_back(entries[i]);
    return sorted;
}

frmBackups::Services BackupsWiring::MakeServices()
{
    frmBackups::Services s;
    s.folder = LibraryFolder();
    s.entries = [folder = s.folder] { return LibraryEntries(folder); };
    frmMain *frm = &m_frm;
    ActionStack *stack = &m_stack;
    s.restore = [frm, stack](const QString &path) {
        // The Maintenance tab's restore, with its file dialog answered by
        // the file chosen in the library.
        frm->AnswerNextFileDialog(path);
        stack->commands().cmdDatabaseRestore_Click();
        frm->AnswerNextFileDialog(QString());
    };
    s.askFile = [frm] {
        FileDialogRequest r;
        r.title = QStringLiteral("Select Database File");
        r.filter = QStringLiteral("Hex file (*.hex);;All (*)");
        r.initialFolder = LibraryFolder();
        return frm->openFileDialog(r);
    };
    s.confirm = [frm](const QString &text) {
        return frm->askYesNo(text, QString::fromLatin1(AppConst::AppTitle), MsgIcon::Question);
    };
    s.error = [frm](const QString &text) {
        frm->messageBox(text, QString::fromLatin1(AppConst::AppTitle), MsgIcon::Critical);
    };
    s.openFolder = [](const QString &folder) {
        QDir().mkpath(folder);
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    return s;
}

void BackupsWiring::mnuFilBackups_Click()
{
    if (!m_window) {
        m_window = new frmBackups(MakeServices(), &m_frm);
        m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    m_window->Refresh();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
