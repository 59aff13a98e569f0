// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// frmMain: the main window. It owns the menus, the tab strip, the status bar
// with its four panels, the percent bar, the debug panel and the six timers
// of the main window, and it is the Host through which the rest of the
// program shows things to the user and asks the user things.
//
// How this works: the constructor builds the form and its timers with their
// design-time settings; Form_Load (called once by the program, after the
// hooks are filled) reads the settings and opens the chosen link through the
// hooks. The window never closes by itself: closing it, "Exit" and a running
// action all go through the delayed end (tmrEnd), which gives a running
// serial action 600 ms to see the cancel flag (and, should it still be
// locking the base then, up to ten seconds in all), asks the editors'
// unsaved-changes questions and only then ends the program. SIGTERM, SIGINT
// and SIGHUP take the same way without the questions.

#include "Delay.h"
#include "GuideWindow.h"
#include "Host.h"
#include "MainHooks.h"
#include "ShellDocument.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct AppState;
class Clock;
class Settings;
class Timer;
class enhStatusBar;
class Percent;
class frmAbout;
class frmLoadingData;
class StatusBarError;
class RecordEditors;
class DebugLog;
class GuideWindow;
class QProcess;
class QFileDialog;

namespace Ui {
class frmMain;
}

class frmMain : public QMainWindow, public Host {
    Q_OBJECT
public:
    // When the six record tabs are built. They sit on hidden pages; the
    // program builds them just after the window's first paint so that the
    // window shows sooner. Any call that needs them builds them at once.
    enum class RecordTabs { Now, AfterFirstPaint };

    frmMain(Clock &clock, Settings &settings, AppState &state, QWidget *parent = nullptr);
    frmMain(Clock &clock, Settings &settings, AppState &state, RecordTabs tabs, QWidget *parent = nullptr);
    ~frmMain() override;

    // Work that need not hold up the first sight of the window: run from the
    // event loop once the window has been painted for the first time.
    void AfterFirstPaint(std::function<void()> work);

    // Calls into the links, editors and commands; fill before Form_Load.
    MainHooks &hooks() { return m_hooks; }
    // How the program ends "at once" (default: leave the event loop). Tests
    // put a recorder here.
    void setEndProgram(std::function<void()> end);
    // How a document is handed to the desktop (default QDesktopServices).
    void setDocumentOpener(DocumentOpener opener);
    // The folders the help command looks in for the guide, in order
    // (default DefaultGuideFolders()): the PDF, or the chapters in their
    // "guide" folder.
    void setGuideFolders(QStringList folders);
    // Whether the desktop has a viewer for PDF (default: PdfViewerRegistered).
    void setPdfViewerQuery(std::function<bool()> query) { m_viewerQuery = std::move(query); }
    // The desktop's default application for PDF, by xdg-mime.
    static bool PdfViewerRegistered();
    // How message boxes and questions reach the user (default QMessageBox).
    // The text comes as the program wrote it (lines separated by '\r'); the
    // answer is true for Yes or OK and is ignored for a plain message.
    enum class MessageKind { Message, YesNo, OkCancel };
    using MessagePresenter =
        std::function<bool(MessageKind kind, const QString &text, const QString &title, MsgIcon icon)>;
    void setMessagePresenter(MessagePresenter presenter);
    // How the open and save file dialogs ask (default QFileDialog); an empty
    // answer means the user cancelled.
    using FileDialogProvider = std::function<QString(bool save, const FileDialogRequest &request)>;
    void setFileDialogProvider(FileDialogProvider provider);
    // The open or save dialog as the program shows it; its columns fit what
    // they list.
    static QString RunFileDialog(QWidget *parent, bool save, const FileDialogRequest &request);
    static void FitFileDialogColumns(QFileDialog &dialog);
    // Where the debug text is also written (none: only the panel has it).
    void setDebugLog(DebugLog *log) { m_debugLog = log; }
    // The next open-file dialog is answered with `path` without asking (a
    // restore started from the backup library); an empty path asks again.
    void AnswerNextFileDialog(const QString &path) { m_nextFileAnswer = path; }

    // The main window's timers, made by the clock with their design-time
    // settings. The subsystems that own their handlers set them.
    Timer &tmrCheckForBase() const { return *m_tmrCheckForBase; }
    Timer &tmrCommPortOnStartup() const { return *m_tmrCommPortOnStartup; }
    Timer &tmrEnd() const { return *m_tmrEnd; }
    Timer &tmrDelay() const { return m_delay->timer(); }
    // The program's one Delay; the action machinery waits on it too.
    DelayTimer &delay() const { return *m_delay; }
    Timer &tmrAuthRetry() const { return *m_tmrAuthRetry; }
    Timer &tmrUnlockTimeout() const { return *m_tmrUnlockTimeout; }

    enhStatusBar *StatusBar() const;
    Percent *Percent1() const;
    frmAbout *AboutBox() const;
    frmLoadingData *LoadingPopup() const;
    // The six record tabs.
    RecordEditors &Editors() const { return *m_editors; }

    // Host
    void messageBox(const QString &text, const QString &title, MsgIcon icon) override;
    bool askYesNo(const QString &text, const QString &title, MsgIcon icon) override;
    bool askOkCancel(const QString &text, const QString &title, MsgIcon icon) override;
    QString openFileDialog(const FileDialogRequest &request) override;
    QString saveFileDialog(const FileDialogRequest &request) override;
    void showLoadingPopup(const QString &kindName) override;
    void unloadLoadingPopup() override;
    void setPanel(const QString &key, const QString &text, int foreColor, bool bold) override;
    QString panelText(const QString &key) const override;
    void setPanelBold(const QString &key, bool bold) override;
    void setPercent(int value) override;
    void setPercentVisible(bool visible) override;
    void appendDebug(const QString &text) override;
    void clearDebug() override;
    bool debugOption(const QString &checkBoxName) const override;
    void setCaption(const QString &control, const QString &caption) override;
    QString caption(const QString &control) const override;
    void setEnabled(const QString &control, bool enabled) override;
    bool isEnabled(const QString &control) const override;
    void setVisible(const QString &control, bool visible) override;
    void setBackColor(const QString &control, const QColor &color) override;
    QColor backColor(const QString &control) const override;
    bool isChecked(const QString &control) const override;
    void setChecked(const QString &control, bool checked) override;
    using QMainWindow::isEnabled;
    using QMainWindow::setEnabled;
    using QMainWindow::setVisible;

    // Startup, settings and the delayed end.
    void Form_Load();
    void Form_QueryUnload(bool &Cancel);
    void mnuFilExit_Click();
    void tmrEnd_Timer();
    // A termination signal: the delayed end without questions. Dialogs that
    // wait for the user are answered with Cancel first (a backup's save
    // dialog would otherwise hold its action, and the end, open).
    void EndOnSignal(int signalNumber);
    void tmrCommPortOnStartup_Timer();
    void mnuConComPort_Click();
    void ConComHighSpeed_Click();
    void ConComLowSpeed_Click();
    void mnuConSafetyBackup_Click();
    void mnuConVerifyRestore_Click();

    // Debug panel, help and about.
    // Appends to the debug text; above 16000 characters the oldest 4096 go
    // first. The text box shows the change at the next turn of the event loop.
    void UpdateWindow(const QString &text);
    QString DebugText() const;
    void cmdDebugDetail_Click();
    // The PDF guide in the desktop's viewer when it has one; otherwise the
    // program's own guide window. The "DVK Help File" messages remain for
    // when neither can show it.
    void mnuHelHelp_Click();
    GuideWindow *Guide() const { return m_guide; }
    QString GuideChapterFolder() const;
    void mnuHelAbout_Click();
    // Help > "Save Debug Log...": a copy of this run's log where the user
    // chooses (the debug text itself when no log file could be made).
    void mnuHelSaveLog_Click();
    // The user's guide: next to the program (the build tree), then in the
    // program's data folder (share/dorvik of an installed tree).
    QString GuidePath() const;
    static QStringList DefaultGuideFolders();

    // Wait `ms` while the user interface keeps processing events.

    // Handlers whose work lives elsewhere (see MainHooks).
    void SSTab1_Click(int previousTab);
    // The tab strip's current tab, for the action sequencer.
    int CurrentTab() const;
    void SetTab(int index);
    void mnuFilReloadData_Click();
    void cmdDatabaseBackup_Click();
    void cmdDatabaseRestore_Click();
    void cmdMakeHxModule_Click();
    void cmdMakeBaseModule_Click();
    void cmdMemModule_Click();
    void cmdMemModuleMulti_Click();
    void cmdReloadEngineData_Click();
    void cmdReloadTrainData_Click();
    void cmdReloadAccData_Click();
    void cmdReloadSwitchData_Click();
    void cmdReloadRouteData_Click();
    void cmdReloadBaseData_Click();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void ConnectHandlers();
    void StartDelayedEnd();
    bool ActionRunning() const;
    void RejectOpenDialogs();
    // The debug text (with the record fields beside it) is shown exactly
    // while the window is 10000 twips high or more.
    void ShowDebugText(bool shown);
    // The height rule, or on a maximised window what "detail" chose.
    bool DebugShownBySize() const;
    void FitDebugFields();
    void FitDebugShare();
    void FitPanelTips();
    void ShowGuideWindow(const QString &chapterFolder);
    void DrawGuidePictures();
    QStringList GuidePictureFolders(const QString &chapterFolder) const;
    void SetLocoTypeCodes();
    void RunAfterFirstPaint();
    void StoreSpeed(bool high);
    void FlushDebugText();
    void ControlError(const StatusBarError &error);
    QObject *Control(const QString &name) const;

    Ui::frmMain *ui;
    Clock &m_clock;
    Settings &m_settings;
    AppState &m_state;
    MainHooks m_hooks;
    std::function<void()> m_endProgram;
    DocumentOpener m_opener;
    QStringList m_guideFolders;
    MessagePresenter m_presenter;
    FileDialogProvider m_fileDialogs;
    QString m_nextFileAnswer;

    std::unique_ptr<Timer> m_tmrCheckForBase;
    std::unique_ptr<Timer> m_tmrCommPortOnStartup;
    std::unique_ptr<Timer> m_tmrEnd;
    std::unique_ptr<DelayTimer> m_delay;
    std::unique_ptr<Timer> m_tmrAuthRetry;
    std::unique_ptr<Timer> m_tmrUnlockTimeout;

    RecordEditors *m_editors = nullptr;
    QPointer<frmAbout> m_about;
    QPointer<GuideWindow> m_guide;
    QProcess *m_guidePictures = nullptr;
    std::function<bool()> m_viewerQuery;
    QPointer<frmLoadingData> m_loading;
    bool m_loadingOpen = false;
    int m_previousTab = 0;
    bool m_formLoaded = false;
    std::vector<std::function<void()>> m_afterFirstPaint;
    bool m_endWithoutQuestions = false;
    int m_endWaitedMs = 0;

    // The debug text as the program wrote it, and what the text box has not
    // shown yet: an append, or (after a drop) the whole text.
    QString m_debugText;
    DebugLog *m_debugLog = nullptr;
    QString m_debugPending;
    bool m_debugRedraw = false;
    bool m_debugFlushQueued = false;

    bool m_debugShown = false;
    bool m_debugFoldSet = false;
    std::optional<bool> m_debugChosen;
    int m_fittedHeight = 0; // the height the debug share was last fitted at
};
