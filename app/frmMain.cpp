// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmMain.h"

#include "AccessibleNames.h"
#include "AppState.h"
#include "DebugLog.h"
#include "Clock.h"
#include "MainConst.h"
#include "RecordEditors.h"
#include "Settings.h"
#include "Twips.h"
#include "WindowLayout.h"
#include "GuideWindow.h"
#include "frmAbout.h"
#include "frmLoadingData.h"
#include "ui_frmMain.h"

#include "Percent.h"
#include "enhStatusBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QFont>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QBoxLayout>
#include <QResizeEvent>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTimer>

#include <memory>

namespace {

void Call(const std::function<void()> &hook)
{
    if (hook)
        hook();
}

// An absent editor holds no unsaved changes.
bool Ask(const std::function<bool()> &hook)
{
    return hook ? hook() : false;
}

} // namespace
frmMain::frmMain(Clock &clock, Settings &settings, AppState &state, QWidget *parent)
    : frmMain(clock, settings, state, RecordTabs::Now, parent)
{
}

frmMain::frmMain(Clock &clock, Settings &settings, AppState &state, RecordTabs tabs, QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::frmMain)
    , m_clock(clock)
    , m_settings(settings)
    , m_state(state)
    , m_opener(ShellDocument::DesktopOpener())
    , m_guideFolders(DefaultGuideFolders())
{
    ui->setupUi(this);
    resize(Twips::toPixels(MainConst::Width), Twips::toPixels(MainConst::HeightFolded));

    // Designer gives separators no names, but the reload item's separator is
    // shown and hidden with it, so both separators are named actions.
    auto *filLine = new QAction(this);
    filLine->setObjectName(QStringLiteral("mnuFilLine1"));
    filLine->setSeparator(true);
    filLine->setVisible(false);
    ui->mnuFilE->insertAction(ui->mnuFilExit, filLine);
    auto *helLine = new QAction(this);
    helLine->setObjectName(QStringLiteral("mnuHelLine"));
    helLine->setSeparator(true);
    ui->mnuHelp->insertAction(ui->mnuHelAbout, helLine);
    auto *saveLog = new QAction(MainConst::SaveLogCaption, this);
    saveLog->setObjectName(QStringLiteral("mnuHelSaveLog"));
    ui->mnuHelp->insertAction(helLine, saveLog);
    connect(saveLog, &QAction::triggered, this, [this] { mnuHelSaveLog_Click(); });

    // The debug text sits folded away below the status bar at start; its
    // second font family is looked up once the window is on screen.
    AfterFirstPaint([this] {
        QFont mono(QStringLiteral("Monospace"), 8);
        mono.setStyleHint(QFont::TypeWriter);
        ui->tbResponse->setFont(mono);
    });

    // The record tabs fill their pages; their questions and the loco type
    // defaults are the window's own calls.
    m_editors = new RecordEditors(state, *this, this, tabs == RecordTabs::Now);
    if (tabs == RecordTabs::AfterFirstPaint)
        AfterFirstPaint([this] { m_editors->BuildTabs(); });
    m_editors->TabsBuilt = [this] {
        if (m_formLoaded)
            SetLocoTypeCodes();
        WindowLayout::Apply(this);
        AccessibleNames::Apply(this);
    };
    m_hooks.InitEngineIcons = [this] { m_editors->InitEngineIcons(); };
    m_hooks.CheckForCancel = [this] { return m_editors->CheckForCancel(); };
    m_hooks.CheckForTrainCancel = [this] { return m_editors->CheckForTrainCancel(); };

    ui->enhStatusBar1->setSizeGrip(true);
    ShowDebugText(false);

    m_endProgram = [this] {
        QMainWindow::setVisible(false);
        QCoreApplication::exit(0);
    };

    m_tmrCheckForBase = clock.createTimer(QStringLiteral("tmrCheckForBase"));
    m_tmrCheckForBase->setInterval(SharedConst::CheckForBaseInterval);
    m_tmrCheckForBase->setEnabled(true);
    m_tmrCommPortOnStartup = clock.createTimer(QStringLiteral("tmrCommPortOnStartup"));
    m_tmrCommPortOnStartup->setInterval(MainConst::CommPortOnStartupInterval);
    m_tmrCommPortOnStartup->setHandler([this] { tmrCommPortOnStartup_Timer(); });
    m_tmrEnd = clock.createTimer(QStringLiteral("tmrEnd"));
    m_tmrEnd->setHandler([this] { tmrEnd_Timer(); });
    m_delay = std::make_unique<DelayTimer>(clock);
    m_tmrAuthRetry = clock.createTimer(QStringLiteral("tmrAuthRetry"));
    m_tmrUnlockTimeout = clock.createTimer(QStringLiteral("tmrUnlockTimeout"));

    ConnectHandlers();
    if (m_editors->tabsBuilt())
        WindowLayout::Apply(this);
    AccessibleNames::Apply(this);
}

frmMain::~frmMain()
{
    delete ui;
}

void frmMain::ConnectHandlers()
{
    connect(ui->mnuFilReloadData, &QAction::triggered, this, [this] { mnuFilReloadData_Click(); });
    connect(ui->mnuFilExit, &QAction::triggered, this, [this] { mnuFilExit_Click(); });
    connect(ui->mnuConComPort, &QAction::triggered, this, [this] { mnuConComPort_Click(); });
    connect(ui->ConComHighSpeed, &QAction::triggered, this, [this] { ConComHighSpeed_Click(); });
    connect(ui->ConComLowSpeed, &QAction::triggered, this, [this] { ConComLowSpeed_Click(); });
    connect(ui->mnuConSafetyBackup, &QAction::triggered, this, [this] { mnuConSafetyBackup_Click(); });
    connect(ui->mnuConVerifyRestore, &QAction::triggered, this, [this] { mnuConVerifyRestore_Click(); });
    connect(ui->mnuHelHelp, &QAction::triggered, this, [this] { mnuHelHelp_Click(); });
    connect(ui->mnuHelAbout, &QAction::triggered, this, [this] { mnuHelAbout_Click(); });

    connect(ui->SSTab1, &QTabWidget::currentChanged, this, [this](int index) {
        const int previous = m_previousTab;
        m_previousTab = index;
        SSTab1_Click(previous);
    });

    const std::pair<QAbstractButton *, void (frmMain::*)()> buttons[] = {
        {ui->cmdDebugDetail, &frmMain::cmdDebugDetail_Click},
        {ui->cmdDatabaseBackup, &frmMain::cmdDatabaseBackup_Click},
        {ui->cmdDatabaseRestore, &frmMain::cmdDatabaseRestore_Click},
        {ui->cmdMakeHxModule, &frmMain::cmdMakeHxModule_Click},
        {ui->cmdMakeBaseModule, &frmMain::cmdMakeBaseModule_Click},
        {ui->cmdMemModule, &frmMain::cmdMemModule_Click},
        {ui->cmdMemModuleMulti, &frmMain::cmdMemModuleMulti_Click},
        {ui->cmdReloadEngineData, &frmMain::cmdReloadEngineData_Click},
        {ui->cmdReloadTrainData, &frmMain::cmdReloadTrainData_Click},
        {ui->cmdReloadAccData, &frmMain::cmdReloadAccData_Click},
        {ui->cmdReloadSwitchData, &frmMain::cmdReloadSwitchData_Click},
        {ui->cmdReloadRouteData, &frmMain::cmdReloadRouteData_Click},
        {ui->cmdReloadBaseData, &frmMain::cmdReloadBaseData_Click},
    };
    for (const auto &[button, handler] : buttons) {
        const auto h = handler;
        connect(button, &QAbstractButton::clicked, this, [this, h] { (this->*h)(); });
    }
}

void frmMain::setEndProgram(std::function<void()> end)
{
    m_endProgram = std::move(end);
}

void frmMain::setDocumentOpener(DocumentOpener opener)
{
    m_opener = std::move(opener);
}

void frmMain::setGuideFolders(QStringList folders)
{
    m_guideFolders = std::move(folders);
}

// An empty presenter or provider stands for the real boxes and dialogs.
void frmMain::setMessagePresenter(MessagePresenter presenter)
{
    m_presenter = std::move(presenter);
}

void frmMain::setFileDialogProvider(FileDialogProvider provider)
{
    m_fileDialogs = std::move(provider);
}

enhStatusBar *frmMain::StatusBar() const
{
    return ui->enhStatusBar1;
}

Percent *frmMain::Percent1() const
{
    return ui->Percent1;
}

frmAbout *frmMain::AboutBox() const
{
    return m_about;
}

frmLoadingData *frmMain::LoadingPopup() const
{
    return m_loading;
}

// ---------------------------------------------------------------------------
// Startup, settings and the delayed end

void frmMain::Form_Load()
{
    // 1. The four status bar panels.
    try {
        for (const auto &panel : MainConst::Panels)
            ui->enhStatusBar1->AddPanel(QVariant(), QString::fromLatin1(panel.key), -1, panel.minWidth,
                                        static_cast<SBRPanelSize>(MainConst::PanelSize),
                                        QString::fromLatin1(panel.text), MainConst::PanelForeColor);
        // The status text is what the user reads most: it takes the spare
        // width (which makes every other panel keep its minimum), and the
        // port and base panels grow with their texts.
        ui->enhStatusBar1->setPanelAutoSize(QString::fromLatin1(MainConst::SpringPanel), sbrSpring);
        for (const char *key : MainConst::ContentsPanels)
            ui->enhStatusBar1->setPanelAutoSize(QString::fromLatin1(key), sbrContents);
    } catch (const StatusBarError &error) {
        ControlError(error);
    }
    FitPanelTips();

    // 2. The idle box shares the percent bar's place in the layout; the bar,
    // when shown, lies on top.
    ui->tbProgressIdle->stackUnder(ui->Percent1);

    // 3. Centred, then 100 twips up and to the left.
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->geometry();
        const int offset = Twips::toPixels(MainConst::CentreOffset);
        move(area.x() + (area.width() - width()) / 2 - offset,
             area.y() + (area.height() - height()) / 2 - offset);
    }

    // 4.
    SetLocoTypeCodes();
    m_formLoaded = true;

    // 5.
    Call(m_hooks.InitEngineIcons);

    // 6. to 8. Settings.
    using namespace MainConst;
    using namespace SharedConst;
    int port = m_settings.getInt(SectionProperties, KeyCommPort, DefaultCommPort);
    if (port < 0 || port > MaxCommPort)
        port = 0;
    m_state.portNumber = static_cast<int16_t>(port);
    const bool high = m_settings.getBool(SectionProperties, KeyCommHighSpeed, DefaultCommHighSpeed);
    ui->ConComHighSpeed->setChecked(high);
    ui->ConComLowSpeed->setChecked(!high);
    m_state.hostAddress = m_settings.getText(SectionProperties, KeyHostIP, DefaultHostIP);
    m_state.useComPort = m_settings.getBool(SectionProperties, KeyUseComPort, DefaultUseComPort);
    ui->mnuConSafetyBackup->setChecked(m_settings.getBool(SectionFiles, KeySafetyBackup, true));
    ui->mnuConVerifyRestore->setChecked(m_settings.getBool(SectionFiles, KeyVerifyRestore, true));

    // 9.
    if (m_hooks.UpdateProgress) {
        int32_t address = 0;
        m_hooks.UpdateProgress(address);
    }

    // 10.
    m_state.image.fill(AppConst::Erased);

    // 11. Open the chosen link.
    if (m_state.useComPort) {
        if (m_hooks.ComPort_Open)
            m_hooks.ComPort_Open(m_state.portNumber, false);
        if (Ask(m_hooks.IsComPortOpen))
            Call(m_hooks.ComPort_SendPing);
        if (m_state.portNumber == 0)
            m_tmrCommPortOnStartup->setEnabled(true);
    } else if (m_hooks.OpenWiFi) {
        m_hooks.OpenWiFi(m_state.hostAddress);
    }

    // 12. and 13.
    Call(m_hooks.Update_StatusBarComPort);
    Call(m_hooks.EnableStateTimer);
}

void frmMain::closeEvent(QCloseEvent *event)
{
    bool cancel = false;
    Form_QueryUnload(cancel);
    event->setAccepted(!cancel);
}

void frmMain::Form_QueryUnload(bool &Cancel)
{
    Cancel = true;
    StartDelayedEnd();
}

void frmMain::mnuFilExit_Click()
{
    StartDelayedEnd();
}

bool frmMain::ActionRunning() const
{
    // Without the action machinery the serial step is all there is to go by.
    return m_hooks.ActionRunning ? m_hooks.ActionRunning() : m_state.serialStep > 1;
}

void frmMain::StartDelayedEnd()
{
    m_endWaitedMs = 0;
    m_tmrEnd->setInterval(MainConst::EndIdleInterval);
    if (ActionRunning()) {
        // A serial action or unlock runs (the pause before an unlock retry
        // counts): let it see the cancel request and lock the base again
        // before the port goes.
        m_state.cancelRequest = true;
        Call(m_hooks.CancelAction);
        m_tmrEnd->setInterval(MainConst::EndDuringActionInterval);
    }
    m_tmrEnd->setEnabled(true);
}

void frmMain::EndOnSignal(int signalNumber)
{
    Q_UNUSED(signalNumber);
    m_endWithoutQuestions = true;
    RejectOpenDialogs();
    StartDelayedEnd();
}

void frmMain::RejectOpenDialogs()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(w);
        if (dialog && dialog->isVisible() && dialog->isModal() && dialog != m_loading.data())
            dialog->reject();
    }
}

void frmMain::tmrEnd_Timer()
{
    // One shot: the questions below wait for the user while events run, and
    // the timer must not ask them a second time meanwhile.
    m_tmrEnd->setEnabled(false);

    // Closing the port while the cancelled action is still locking the base
    // (a read's retry pause, the return from 57600) would leave it unlocked:
    // it gets more time, within a bound.
    if (ActionRunning() && m_endWaitedMs < MainConst::EndWaitLimit) {
        m_endWaitedMs += m_tmrEnd->interval();
        m_tmrEnd->setEnabled(true);
        return;
    }

    if (!m_endWithoutQuestions) {
        // Both editors ask, even when the first one keeps its changes.
        const bool keepEngine = Ask(m_hooks.CheckForCancel);
        const bool keepTrain = Ask(m_hooks.CheckForTrainCancel);
        if (keepEngine || keepTrain)
            return; // the exit is abandoned; window, port and state stay
    }

    Call(m_hooks.ComPort_Close);
    for (Timer *t : {m_tmrCheckForBase.get(), m_tmrCommPortOnStartup.get(), &m_delay->timer(),
                     m_tmrAuthRetry.get(), m_tmrUnlockTimeout.get()})
        t->setEnabled(false);
    if (m_endProgram)
        m_endProgram();
}

void frmMain::tmrCommPortOnStartup_Timer()
{
    m_tmrCommPortOnStartup->setEnabled(false);
    if (m_hooks.ShowConfigConnections)
        m_hooks.ShowConfigConnections(true);
}

void frmMain::mnuConComPort_Click()
{
    if (m_hooks.ShowConfigConnections)
        m_hooks.ShowConfigConnections(false);
}

void frmMain::ConComHighSpeed_Click()
{
    StoreSpeed(true);
}

void frmMain::ConComLowSpeed_Click()
{
    StoreSpeed(false);
}

void frmMain::mnuConSafetyBackup_Click()
{
    // The restore reads the setting when it starts.
    m_settings.saveBool(SharedConst::SectionFiles, SharedConst::KeySafetyBackup, ui->mnuConSafetyBackup->isChecked());
    m_settings.sync();
}

void frmMain::mnuConVerifyRestore_Click()
{
    m_settings.saveBool(SharedConst::SectionFiles, SharedConst::KeyVerifyRestore, ui->mnuConVerifyRestore->isChecked());
    m_settings.sync();
}

void frmMain::StoreSpeed(bool high)
{
    // The link reads the checked state when it needs it; nothing else changes here.
    ui->ConComHighSpeed->setChecked(high);
    ui->ConComLowSpeed->setChecked(!high);
    m_settings.saveBool(SharedConst::SectionProperties, SharedConst::KeyCommHighSpeed,
                        ui->ConComHighSpeed->isChecked());
}

// ---------------------------------------------------------------------------
// Debug panel, help, about

void frmMain::UpdateWindow(const QString &text)
{
    if (m_debugText.size() > MainConst::MaxDebugText) {
        // The oldest 4096 characters go in one step. Should earlier pieces
        // have been longer than that, the excess goes too, so the text stays
        // bounded whatever the callers append.
        const qsizetype drop = std::max<qsizetype>(MainConst::DebugDrop, m_debugText.size() - MainConst::MaxDebugText);
        m_debugText.remove(0, drop);
        m_debugRedraw = true;
        m_debugPending.clear();
    }
    m_debugText += text;
    if (m_debugLog)
        m_debugLog->Append(text);
    if (!m_debugRedraw)
        m_debugPending += text;
    if (!m_debugFlushQueued) {
        m_debugFlushQueued = true;
        QTimer::singleShot(0, this, [this] { FlushDebugText(); });
    }
}

void frmMain::clearDebug()
{
    m_debugText.clear();
    m_debugPending.clear();
    m_debugRedraw = true;
    if (!m_debugFlushQueued) {
        m_debugFlushQueued = true;
        QTimer::singleShot(0, this, [this] { FlushDebugText(); });
    }
}

void frmMain::FlushDebugText()
{
    // The link echoes byte by byte; laying out the text box once per turn of
    // the event loop instead of once per byte keeps a fast transfer from
    // spending its time redrawing the log.
    m_debugFlushQueued = false;
    QPlainTextEdit *box = ui->tbResponse;
    QTextCursor cursor = box->textCursor();
    if (m_debugRedraw) {
        box->setPlainText(m_debugText);
        cursor = box->textCursor();
    } else if (!m_debugPending.isEmpty()) {
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(m_debugPending);
    }
    m_debugRedraw = false;
    m_debugPending.clear();
    // The view follows the newest line.
    cursor.movePosition(QTextCursor::End);
    box->setTextCursor(cursor);
    box->ensureCursorVisible();
}

QString frmMain::DebugText() const
{
    return m_debugText;
}

void frmMain::cmdDebugDetail_Click()
{
    if (isMaximized() || isFullScreen()) {
        // A window filling the screen keeps its size: the panel alone folds
        // or unfolds, until the window is restored.
        m_debugChosen = !m_debugShown;
        ShowDebugText(*m_debugChosen);
        return;
    }
    m_debugChosen.reset();
    const bool unfolded = Twips::fromPixels(height()) >= MainConst::HeightClassLine;
    const int target = unfolded ? MainConst::HeightFolded : MainConst::HeightUnfolded;
    // The window's minimum follows the debug text; it must allow the new
    // height before the window takes it.
    ShowDebugText(target >= MainConst::HeightClassLine);
    resize(width(), Twips::toPixels(target));
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    ShowDebugText(DebugShownBySize());
    FitDebugShare();
    FitDebugFields();
    // A text that no longer fits its panel goes whole into the panel's tip.
    FitPanelTips();
}

bool frmMain::DebugShownBySize() const
{
    if ((isMaximized() || isFullScreen()) && m_debugChosen)
        return *m_debugChosen;
    return Twips::fromPixels(height()) >= MainConst::HeightClassLine;
}

void frmMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !isMaximized() && !isFullScreen() && m_debugChosen) {
        // Restored: the height rule holds again.
        m_debugChosen.reset();
        ShowDebugText(DebugShownBySize());
    }
}

void frmMain::FitDebugShare()
{
    // In a tall window the raw traffic does not take every spare line: past
    // this share of the window's height the record area grows instead.
    constexpr int SharePercent = 55;
    int share = height() * SharePercent / 100;
    // Nor does it take lines the records still need (a large font): the
    // tallest record and the tab strip around it come first.
    if (auto *area = ui->SSTab1->currentWidget() ? ui->SSTab1->currentWidget()->findChild<QScrollArea *>() : nullptr) {
        int records = 0;
        for (auto *page : ui->SSTab1->findChildren<QScrollArea *>())
            if (page->widget())
                records = std::max(records, page->widget()->sizeHint().height());
        const int strip = ui->SSTab1->height() - area->viewport()->height();
        const int column = ui->SSTab1->height() + ui->frmDebugStatus->height() + (height() - m_fittedHeight);
        if (m_fittedHeight > 0 && records > 0)
            share = std::min(share, column - strip - records);
    }
    m_fittedHeight = height();
    share = std::max(ui->frmDebugStatus->minimumSizeHint().height(), share);
    if (ui->frmDebugStatus->maximumHeight() != share)
        ui->frmDebugStatus->setMaximumHeight(share);
}

void frmMain::FitDebugFields()
{
    // The record fields beside the debug text scroll up and down rather than
    // push the window's minimum height up in a short window; across they
    // always show whole, with room for the scroll bar.
    const int frame = 2 * ui->scrDebugFields->frameWidth();
    const int width = ui->wDebugFields->minimumSizeHint().width() + frame
                      + ui->scrDebugFields->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ui->scrDebugFields);
    if (ui->scrDebugFields->minimumWidth() != width)
        ui->scrDebugFields->setMinimumWidth(width);
}

void frmMain::ShowDebugText(bool shown)
{
    if (m_debugShown == shown && m_debugFoldSet)
        return;
    m_debugFoldSet = true;
    m_debugShown = shown;
    ui->wDebugBody->setVisible(shown);
    // Folded, the tabs take all the height; shown, the tabs keep their
    // natural height and the debug text takes the rest, up to its share
    // (FitDebugShare), beyond which the tabs take it again.
    auto *column = static_cast<QBoxLayout *>(ui->layWindow);
    column->setStretchFactor(ui->SSTab1, shown ? 0 : 1);
    column->setStretchFactor(ui->frmDebugStatus, shown ? 1 : 0);
    // The window's minimum is set anew at once, not at the next turn of the
    // event loop: "detail" resizes the window right after this.
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

QStringList frmMain::DefaultGuideFolders()
{
    const QDir program(QCoreApplication::applicationDirPath());
    QStringList folders{program.path(), QDir::cleanPath(program.filePath(QStringLiteral("../share/dorvik")))};
    // A program started through a link or moved away from its tree still
    // finds the guide where the desktop keeps application data.
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << QDir(data).filePath(QStringLiteral("dorvik"));
    return folders;
}

QString frmMain::GuidePath() const
{
    return ShellDocument::FindDocument(MainConst::GuideFileName, m_guideFolders);
}

bool frmMain::PdfViewerRegistered()
{
    // Asked beforehand: the desktop's opener reports success as soon as it
    // starts, and fails only on its own error output.
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("application/pdf")});
    if (!query.waitForFinished(MainConst::ViewerQueryMs)) {
        query.kill();
        query.waitForFinished(MainConst::ViewerQueryMs);
        return false;
    }
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0
           && !query.readAllStandardOutput().trimmed().isEmpty();
}

QString frmMain::GuideChapterFolder() const
{
    for (const QString &folder : m_guideFolders) {
        const QString chapters = QDir(folder).filePath(QStringLiteral("guide"));
        if (GuideWindow::HasChapters(chapters))
            return chapters;
    }
    return QString();
}

QStringList frmMain::GuidePictureFolders(const QString &chapterFolder) const
{
    // Installed: beside the chapters. Build tree: where the guide's build
    // draws them. Otherwise the program draws them itself, once per user.
    QStringList folders{chapterFolder};
    folders << QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    folders << GuideWindow::PictureCache();
    return folders;
}

void frmMain::mnuHelHelp_Click()
{
    const QString pdf = GuidePath();
    const bool pdfThere = QFileInfo(pdf).isFile();
    const bool viewer = m_viewerQuery ? m_viewerQuery() : PdfViewerRegistered();
    if (pdfThere && viewer) {
        ShellDocument::ShellOpenDocument(*this, pdf, m_opener);
        return;
    }
    const QString chapters = GuideChapterFolder();
    if (chapters.isEmpty()) {
        // Neither the desktop nor the program can show the guide.
        messageBox(ShellDocument::ErrorText(pdfThere ? ShellDocument::NoAssociation : ShellDocument::FileNotFound),
                   MainConst::HelpErrorTitle, MsgIcon::Critical);
        return;
    }
    ShowGuideWindow(chapters);
}

void frmMain::ShowGuideWindow(const QString &chapterFolder)
{
    if (!m_guide) {
        m_guide = new GuideWindow(chapterFolder, GuidePictureFolders(chapterFolder), this);
        m_guide->setAttribute(Qt::WA_DeleteOnClose);
        if (!m_guide->MissingPictures().isEmpty())
            DrawGuidePictures();
    }
    m_guide->show();
    m_guide->raise();
    m_guide->activateWindow();
}

void frmMain::DrawGuidePictures()
{
    // The pictures are the program's own screenshots; a copy of the program
    // draws them offscreen while the guide is already readable.
    if (m_guidePictures)
        return;
    GuideWindow::ForgetOtherVersions();
    const QString cache = GuideWindow::PictureCache() + QStringLiteral("/screenshots");
    QDir().mkpath(cache);
    m_guidePictures = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_guidePictures->setProcessEnvironment(env);
    // The drawing copy's own warnings (an offscreen platform's notes, fonts)
    // are not the user's business on the terminal; should the drawing fail,
    // they go to the debug text with the outcome.
    m_guidePictures->setProcessChannelMode(QProcess::SeparateChannels);
    m_guidePictures->setStandardOutputFile(QProcess::nullDevice());
    // Only the end of what it said is kept.
    auto said = std::make_shared<QByteArray>();
    connect(m_guidePictures, &QProcess::readyReadStandardError, this, [this, said] {
        said->append(m_guidePictures->readAllStandardError());
        if (said->size() > 4000)
            said->remove(0, said->size() - 4000);
    });
    connect(m_guidePictures, &QProcess::finished, this, [this, said](int code, QProcess::ExitStatus status) {
        said->append(m_guidePictures->readAllStandardError());
        const QString lastWords = QString::fromLocal8Bit(said->right(2000)).trimmed();
        if (status != QProcess::NormalExit || code != 0)
            UpdateWindow(QStringLiteral("\r\nThe guide's pictures were not all drawn (exit %1)%2\r\n")
                             .arg(code)
                             .arg(lastWords.isEmpty() ? QString() : QStringLiteral(":\r\n") + lastWords));
        m_guidePictures->deleteLater();
        m_guidePictures = nullptr;
        if (m_guide) {
            m_guide->SetPicturesBeingDrawn(false);
            m_guide->ShowChapter(m_guide->CurrentChapter());
        }
    });
    if (m_guide)
        m_guide->SetPicturesBeingDrawn(true);
    m_guidePictures->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--screenshots"), cache});
}

void frmMain::mnuHelSaveLog_Click()
{
    FileDialogRequest request;
    request.title = MainConst::SaveLogTitle;
    request.filter = MainConst::SaveLogFilter;
    request.initialFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    request.initialFile = m_debugLog && m_debugLog->isOpen() ? QFileInfo(m_debugLog->path()).fileName()
                                                             : QStringLiteral("dorvik.log");
    const QString target = saveFileDialog(request);
    if (target.isEmpty())
        return;
    QString failure;
    if (m_debugLog && m_debugLog->isOpen()) {
        failure = m_debugLog->SaveCopy(target);
    } else {
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly) || out.write(m_debugText.toUtf8()) < 0 || !out.commit())
            failure = out.errorString();
    }
    if (!failure.isEmpty())
        messageBox(MainConst::SaveLogFailed + QLatin1Char('\r') + target + QStringLiteral(": ") + failure,
                   QLatin1String(AppConst::AppTitle), MsgIcon::Critical);
}

void frmMain::mnuHelAbout_Click()
{
    // One about box at a time; asking again brings it forward.
    if (!m_about) {
        m_about = new frmAbout(this);
        m_about->setAttribute(Qt::WA_DeleteOnClose);
        m_about->setModal(false);
    }
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

// ---------------------------------------------------------------------------
// Handlers whose work lives elsewhere

int frmMain::CurrentTab() const
{
    return ui->SSTab1->currentIndex();
}

void frmMain::SetTab(int index)
{
    ui->SSTab1->setCurrentIndex(index);
}

void frmMain::SSTab1_Click(int previousTab)
{
    if (m_hooks.SSTab1_Click)
        m_hooks.SSTab1_Click(previousTab);
}

void frmMain::mnuFilReloadData_Click() { Call(m_hooks.mnuFilReloadData_Click); }
void frmMain::cmdDatabaseBackup_Click() { Call(m_hooks.cmdDatabaseBackup_Click); }
void frmMain::cmdDatabaseRestore_Click() { Call(m_hooks.cmdDatabaseRestore_Click); }
void frmMain::cmdMakeHxModule_Click() { Call(m_hooks.cmdMakeHxModule_Click); }
void frmMain::cmdMakeBaseModule_Click() { Call(m_hooks.cmdMakeBaseModule_Click); }
void frmMain::cmdMemModule_Click() { Call(m_hooks.cmdMemModule_Click); }
void frmMain::cmdMemModuleMulti_Click() { Call(m_hooks.cmdMemModuleMulti_Click); }
void frmMain::cmdReloadEngineData_Click() { Call(m_hooks.cmdReloadEngineData_Click); }
void frmMain::cmdReloadTrainData_Click() { Call(m_hooks.cmdReloadTrainData_Click); }
void frmMain::cmdReloadAccData_Click() { Call(m_hooks.cmdReloadAccData_Click); }
void frmMain::cmdReloadSwitchData_Click() { Call(m_hooks.cmdReloadSwitchData_Click); }
void frmMain::cmdReloadRouteData_Click() { Call(m_hooks.cmdReloadRouteData_Click); }
void frmMain::cmdReloadBaseData_Click() { Call(m_hooks.cmdReloadBaseData_Click); }

// ---------------------------------------------------------------------------
// Layout

void frmMain::SetLocoTypeCodes()
{
    // Type codes behind the locomotive-type lists (the lists belong to the
    // engine and train editors; a list not present yet is skipped, and gets
    // its codes when the tabs are built).
    for (const char *name : {"tbLocoType", "tbTrainLocoType"}) {
        if (auto *list = findChild<QComboBox *>(QLatin1String(name))) {
            const int n = std::min<int>(list->count(), int(MainConst::LocoTypeItemData.size()));
            for (int p = 0; p < n; ++p)
                list->setItemData(p, MainConst::LocoTypeItemData[p]);
        }
    }
}

void frmMain::AfterFirstPaint(std::function<void()> work)
{
    m_afterFirstPaint.push_back(std::move(work));
}

bool frmMain::event(QEvent *event)
{
    if (!m_afterFirstPaint.empty()) {
        if (event->type() == QEvent::Paint)
            QMetaObject::invokeMethod(this, [this] { RunAfterFirstPaint(); }, Qt::QueuedConnection);
        // A window shown minimised is not painted until it is restored.
        else if (event->type() == QEvent::Show)
            QTimer::singleShot(MainConst::AfterFirstPaintLatestMs, this, [this] { RunAfterFirstPaint(); });
    }
    return QMainWindow::event(event);
}

void frmMain::RunAfterFirstPaint()
{
    const auto work = std::move(m_afterFirstPaint);
    m_afterFirstPaint.clear();
    for (const auto &w : work)
        w();
}

void frmMain::FitPanelTips()
{
    // A text that still does not fit its panel (a narrow window) is shown
    // whole in the panel's tool tip; one that fits needs none.
    enhStatusBar *bar = ui->enhStatusBar1;
    const int surfaceRight = bar->SurfaceRect().right() + 1;
    QStringList panels;
    for (int i = 1; i <= bar->PanelCount(); ++i) {
        int left = 0, top = 0, right = 0, bottom = 0;
        bar->GetPanelRect(i, left, top, right, bottom);
        const QString text = bar->PanelText(i);
        QFont font = bar->StatusFont();
        font.setBold(bar->PanelBold(i));
        const int needed = left + MainConst::PanelTextIndent + QFontMetrics(font, bar).horizontalAdvance(text);
        const bool fits = needed <= std::min(right, surfaceRight);
        bar->setPanelToolTip(i, fits ? QString() : text);
        panels << text.trimmed();
    }
    // The panels are painted, not controls of their own: a screen reader
    // reads them all as the bar's description.
    bar->setAccessibleDescription(panels.join(QStringLiteral("; ")));
}

void frmMain::ControlError(const StatusBarError &error)
{
    // A control's error reaches its host; the host notes it in the debug
    // text rather than interrupting the user with a box per status update.
    const QString line = QStringLiteral("\r\nError %1 (%2): %3\r\n")
                             .arg(QString::number(error.number(), 16).toUpper(), error.source(),
                                  error.description());
    qWarning("%s", qPrintable(line.trimmed()));
    UpdateWindow(line);
}
