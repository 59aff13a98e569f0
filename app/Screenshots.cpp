// SPDX-License-Identifier: GPL-3.0-or-later
#include "Screenshots.h"

#include "ActionCodes.h"
#include "AppState.h"
#include "CatalogueArt.h"
#include "ConnectionMonitor.h"
#include "IconCatalogue.h"
#include "MainConst.h"
#include "MainWiring.h"
#include "PortInventory.h"
#include "QtClock.h"
#include "QtSerialDevice.h"
#include "RecordEditors.h"
#include "RouteTab.h"
#include "ScreenshotsBase.h"
#include "Settings.h"
#include "Twips.h"
#include "enhStatusBar.h"
#include "frmAbout.h"
#include "frmConfigConnections.h"
#include "frmEditRoute.h"
#include "frmLoadingData.h"
#include "frmMain.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QGroupBox>
#include <QImage>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <functional>

namespace {

bool Save(QWidget *widget, const QDir &folder, const QString &name)
{
    QCoreApplication::processEvents();
    const QString path = folder.filePath(name);
    if (!widget || !widget->grab().save(path)) {
        QTextStream(stderr) << "screenshots: could not write " << path << "\n";
        return false;
    }
    return true;
}

// Every catalogue icon side by side with its number, at `scale` times the
// editor's size, for judging the set by eye.
bool SaveIconSheet(const QDir &folder, qreal scale)
{
    const int columns = 8;
    const QSize icon(32, 32);
    const QSize cell = icon + QSize(16, 18);
    const int rows = int((IconCatalogue::Icons.size() + columns - 1) / columns);
    QImage sheet(QSize(columns * cell.width(), rows * cell.height()) * scale, QImage::Format_ARGB32);
    sheet.setDevicePixelRatio(scale);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    QFont font = p.font();
    font.setPixelSize(9);
    p.setFont(font);
    for (int i = 0; i < int(IconCatalogue::Icons.size()); ++i) {
        const int number = IconCatalogue::Icons[i].number;
        const QPoint at((i % columns) * cell.width() + 8, (i / columns) * cell.height() + 3);
        CatalogueArt::Icon(number).paint(&p, QRect(at, icon));
        p.setPen(Qt::black);
        p.drawText(QRect(at + QPoint(-8, icon.height()), QSize(cell.width(), 14)), Qt::AlignCenter,
                   QString::number(number));
    }
    p.end();
    const QString path = folder.filePath(QStringLiteral("icons-%1x.png").arg(scale));
    if (!sheet.save(path)) {
        QTextStream(stderr) << "screenshots: could not write " << path << "\n";
        return false;
    }
    return true;
}

// How long the run waits for the simulated base at each step; a base that
// does not get there in time ends the run with an error rather than with
// pictures of a window without a base.
constexpr int StartBoundMs = 20000;
constexpr int ConnectBoundMs = 30000;
constexpr int ReadBoundMs = 180000;

// Keeps the window's timers and the link running until `done`, for at most
// `boundMs`.
bool WaitFor(const std::function<bool()> &done, int boundMs)
{
    QDeadlineTimer deadline(boundMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop turn;
        QTimer::singleShot(20, &turn, &QEventLoop::quit);
        turn.exec();
    }
    return true;
}

// What the run saw, on standard output, so whoever renders the pictures can
// tell what they show: the status bar beside each picture of the main
// window, the ports the connections dialog listed and the debug text.
QTextStream &Report()
{
    static QTextStream out(stdout);
    return out;
}

QString Panel(const frmMain &frm, const char *name)
{
    return frm.StatusBar()->PanelText(QString::fromLatin1(name));
}

// A picture of the main window, with its status bar reported.
bool SaveMain(frmMain &frm, const QDir &folder, const QString &name)
{
    const bool saved = Save(&frm, folder, name);
    Report() << "picture " << name << ": " << Panel(frm, "Port") << " | " << Panel(frm, "Base") << " | "
             << Panel(frm, "Status") << Qt::endl;
    return saved;
}

// The popup a record read shows, drawn while the read really runs: it is
// caught as it is shown and drawn at the next turn of the event loop, when
// the read is still waiting on the base.
class LoadingCatcher : public QObject {
public:
    LoadingCatcher(const QDir &folder, const QString &name)
        : m_folder(folder), m_name(name)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~LoadingCatcher() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool saved() const { return m_saved; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !m_saved && !m_pending) {
            if (auto *popup = qobject_cast<frmLoadingData *>(watched)) {
                m_pending = true;
                QPointer<frmLoadingData> shown(popup);
                QTimer::singleShot(0, this, [this, shown] {
                    m_pending = false;
                    if (shown && shown->isVisible() && shown->grab().save(m_folder.filePath(m_name)))
                        m_saved = true;
                });
            }
        }
        return false;
    }

private:
    QDir m_folder;
    QString m_name;
    bool m_pending = false;
    bool m_saved = false;
};

// A dialog with one of its lists open: the list is a window of its own over
// the dialog, so both are drawn and put together where they stand on screen.
bool SaveWithOpenList(QWidget *dialog, QComboBox *combo, const QDir &folder, const QString &name)
{
    combo->showPopup();
    QCoreApplication::processEvents();
    QWidget *list = combo->view()->window();
    const QPixmap under = dialog->grab();
    QPixmap picture = under;
    const bool open = list && list != dialog && list->isVisible();
    if (open) {
        const QPixmap over = list->grab();
        const QPoint at = list->mapToGlobal(QPoint(0, 0)) - dialog->mapToGlobal(QPoint(0, 0));
        const QRect whole = QRect(QPoint(0, 0), under.deviceIndependentSize().toSize())
                                .united(QRect(at, over.deviceIndependentSize().toSize()));
        picture = QPixmap(whole.size() * under.devicePixelRatio());
        picture.setDevicePixelRatio(under.devicePixelRatio());
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.drawPixmap(-whole.topLeft(), under);
        p.drawPixmap(at - whole.topLeft(), over);
    }
    combo->hidePopup();
    QCoreApplication::processEvents();
    const QString path = folder.filePath(name);
    if (!open || !picture.save(path)) {
        QTextStream(stderr) << "screenshots: could not write " << path << " with its list open\n";
        return false;
    }
    return true;
}

} // namespace

int Screenshots::Run(const QString &folderPath)
{
    QDir folder(folderPath);
    if (!folder.mkpath(QStringLiteral("."))) {
        QTextStream(stderr) << "screenshots: cannot create " << folderPath << "\n";
        return 1;
    }
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    const auto fail = [](const QString &why) {
        QTextStream(stderr) << "screenshots: " << why << "\n";
        return 1;
    };

    // The simulated base on its terminal, chosen as COM1 in a private
    // settings file, the way the demo sets it up.
    ScreenshotsBase base;
    if (!base.Start(StartBoundMs))
        return fail(base.error());
    Report() << "base: dorvik-basesim on " << base.devicePath() << " as COM1" << Qt::endl;
    Settings settings(home.filePath(QStringLiteral("Dorvik.conf")));
    settings.saveText(QStringLiteral("Properties"), QStringLiteral("CommPort"), QStringLiteral("1"));
    settings.saveText(QStringLiteral("Properties"), QStringLiteral("CommHighSpeed"), QStringLiteral("True"));
    settings.saveText(QStringLiteral("Properties"), QStringLiteral("UseComPort"), QStringLiteral("True"));
    settings.saveText(QStringLiteral("Ports"), QStringLiteral("COM1"), base.devicePath());
    settings.sync();

    QtClock clock;
    AppState state;
    frmMain frm(clock, settings, state);
    frm.setEndProgram([] {});
    frm.setDocumentOpener([](const QUrl &) { return false; });
    // A message box would wait for a click that never comes; every message
    // is reported instead, and fails the run.
    QStringList messages;
    frm.setMessagePresenter([&messages](frmMain::MessageKind, const QString &text, const QString &, MsgIcon) {
        messages << text;
        QTextStream(stderr) << "screenshots: the window said: " << QString(text).replace(QLatin1Char('\r'), QLatin1Char(' '))
                            << "\n";
        return false;
    });
    frm.setFileDialogProvider([](bool, const FileDialogRequest &) { return QString(); });
    // The program's own machinery, on real timers and the real serial port.
    MainWiring wiring(frm, clock, state, settings, QtSerialDevice::factory());
    frm.Form_Load();
    frm.show();

    bool ok = true;
    auto *tabs = frm.findChild<QTabWidget *>(QStringLiteral("SSTab1"));
    if (!tabs)
        return 1;

    // Before anything was read: the engine tab as a read starts, without
    // starting it.
    {
        const QSignalBlocker quiet(tabs);
        tabs->setCurrentIndex(1);
        ok &= Save(&frm, folder, QStringLiteral("main-1-engine-nodata.png"));
        tabs->setCurrentIndex(0);
    }

    // The port opens and the base answers the window's ping.
    const QString portOpen = MonitorText::PortOpen(1);
    const bool connected = WaitFor(
        [&frm, &portOpen] {
            return Panel(frm, "Port") == portOpen && Panel(frm, "Base") == MonitorText::BaseConnected;
        },
        ConnectBoundMs);
    if (!connected)
        return fail(QStringLiteral("the window did not reach the simulated base (%1, %2)")
                        .arg(Panel(frm, "Port"), Panel(frm, "Base")));

    // Every kind read over the line, each as its tab reads it when first
    // opened; the popup of the first read is drawn while it runs.
    {
        LoadingCatcher popup(folder, QStringLiteral("loading.png"));
        for (int tab = 1; tab <= RecordKindCount; ++tab) {
            const RecordKind kind = LoadRegions::ForTab(tab)->kind;
            tabs->setCurrentIndex(tab);
            const bool read = WaitFor(
                [&] {
                    return state.isLoaded(kind) && !(frm.hooks().ActionRunning && frm.hooks().ActionRunning())
                           && !(frm.LoadingPopup() && frm.LoadingPopup()->isVisible());
                },
                ReadBoundMs);
            if (!read || tabs->currentIndex() != tab)
                return fail(QStringLiteral("the %1 records were not read from the simulated base")
                                .arg(QLatin1String(LoadRegions::Of(kind).name)));
        }
        if (!popup.saved())
            return fail(QStringLiteral("the loading popup was not seen during a read"));
    }
    QStringList read;
    for (int k = 0; k < RecordKindCount; ++k)
        if (state.isLoaded(RecordKind(k)))
            read << QLatin1String(LoadRegions::Of(RecordKind(k)).name);
    Report() << "records read: " << read.join(QLatin1Char(' ')) << Qt::endl;

    RecordEditors &editors = frm.Editors();
    const auto type = [&frm](const char *box, const QString &text) {
        if (auto *edit = frm.findChild<QLineEdit *>(QLatin1String(box)))
            edit->setText(text);
    };
    type("tbEngineNum", QStringLiteral("1"));   // a diesel with ditch lights and hazard keys
    type("tbTrainNum", QStringLiteral("3"));    // three units
    type("tbRouteNum", QStringLiteral("2"));    // three components

    static const char *const tabFiles[] = {"main-0-maintenance.png", "main-1-engine.png",
                                           "main-2-train.png",       "main-3-acc.png",
                                           "main-4-switch.png",      "main-5-route.png",
                                           "main-6-base.png"};
    for (int i = 0; i < tabs->count() && i < 7; ++i) {
        tabs->setCurrentIndex(i);
        // The tab shows its train afresh; then the middle unit's engine.
        if (i == 2) {
            if (auto *unit = frm.findChild<QToolButton *>(QStringLiteral("cmdTrEngine_14")))
                unit->click();
        }
        ok &= SaveMain(frm, folder, QLatin1String(tabFiles[i]));
    }

    // The same enlarged, debug text shown: the space goes to the debug text
    // and the records keep their natural width.
    const QSize first = frm.size();
    frm.resize(Twips::toPixels(MainConst::EnlargedWidth), Twips::toPixels(MainConst::EnlargedHeight));
    for (int i = 0; i < tabs->count() && i < 7; ++i) {
        tabs->setCurrentIndex(i);
        ok &= SaveMain(frm, folder, QStringLiteral("enlarged-") + QLatin1String(tabFiles[i]).mid(5));
    }
    frm.resize(first);

    // The record tabs at the sizes a window is looked at in: a small screen,
    // a laptop, a large screen, and the whole screen.
    static const int sizedTabs[] = {1, 2, 3, 5};
    const auto saveSized = [&](const QString &prefix) {
        for (const int i : sizedTabs) {
            tabs->setCurrentIndex(i);
            ok &= SaveMain(frm, folder, prefix + QLatin1String(tabFiles[i]).mid(7));
        }
    };
    // (The two larger ones show the debug text, by their height.)
    for (const QSize size : {QSize(800, 600), QSize(1280, 800), QSize(1920, 1200)}) {
        frm.resize(size);
        saveSized(QStringLiteral("size-%1x%2-").arg(size.width()).arg(size.height()));
    }
    // Maximised on a screen of one of the sizes above (the offscreen
    // platform's is 800x600) it would be the same picture again.
    frm.showMaximized();
    WaitFor([&frm] { return frm.isMaximized(); }, 2000);
    if (frm.size() != QSize(800, 600) && frm.size() != QSize(1280, 800) && frm.size() != QSize(1920, 1200))
        saveSized(QStringLiteral("maximised-"));
    else
        Report() << "maximised: " << frm.width() << "x" << frm.height() << ", drawn above" << Qt::endl;
    frm.showNormal();
    frm.resize(first);
    if (Twips::fromPixels(frm.height()) >= MainConst::HeightClassLine)
        frm.cmdDebugDetail_Click();

    // The engines read again (File > Reload Engine Data), the debug panel
    // unfolded with that exchange in it: each read starts the panel afresh.
    tabs->setCurrentIndex(1);
    frm.mnuFilReloadData_Click();
    const bool reread = WaitFor(
        [&frm] {
            return !(frm.hooks().ActionRunning && frm.hooks().ActionRunning())
                   && !(frm.LoadingPopup() && frm.LoadingPopup()->isVisible());
        },
        ReadBoundMs);
    if (!reread || !state.isLoaded(RecordKind::Engine))
        return fail(QStringLiteral("the engines were not read again from the simulated base"));
    type("tbEngineNum", QStringLiteral("1")); // the reload showed the first engine again
    frm.cmdDebugDetail_Click();
    ok &= SaveMain(frm, folder, QStringLiteral("debug-open.png"));
    const QStringList debugLines =
        frm.DebugText().split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    Report() << "debug panel: " << debugLines.size() << " lines" << Qt::endl;
    for (const QString &line : debugLines)
        Report() << "debug| " << line << Qt::endl;
    frm.cmdDebugDetail_Click();

    // Changes not saved yet: a new name and another pair of lights.
    type("tbEngineName", QStringLiteral("ASHFORD FREIGHT GP9 B"));
    if (auto *left = frm.findChild<QComboBox *>(QStringLiteral("cbTSDBLeft"))) {
        left->setCurrentIndex(left->findText(QStringLiteral("Ground Lights")));
        emit left->activated(left->currentIndex());
    }
    ok &= SaveMain(frm, folder, QStringLiteral("main-1-engine-edited.png"));

    // The route editor on the route's first component.
    tabs->setCurrentIndex(5);
    editors.route().cmdRtEngine_Click(0);
    if (frmEditRoute *editor = editors.route().EditorWindow()) {
        ok &= Save(editor, folder, QStringLiteral("route-editor.png"));
        editor->close();
    } else {
        ok = false;
    }

    // Configure Connections as it opens on this window: the port list is
    // the program's own inventory, asked about no device folder of this
    // machine, so it holds the simulated base's port alone and the picture
    // is the same wherever it is drawn. The search stays on this machine
    // and nothing is opened.
    {
        const QString noDevices = home.filePath(QStringLiteral("dev"));
        QDir().mkpath(noDevices);
        frmConfigConnections dialog(
            frm, clock, state, settings, SearchSetup::LoopbackOnly({QStringLiteral("127.0.0")}),
            [&settings, noDevices] { return PortInventory::List(&settings, noDevices); }, &frm);
        dialog.Form_Load();
        dialog.show();
        if (auto *ports = dialog.findChild<QComboBox *>(QStringLiteral("cbComPort"))) {
            ok &= SaveWithOpenList(&dialog, ports, folder, QStringLiteral("connections-serial.png"));
            Report() << "connections dialog chose: " << ports->currentText() << Qt::endl;
            for (int i = 0; i < ports->count(); ++i)
                Report() << "connections dialog lists: " << ports->itemText(i) << Qt::endl;
        } else {
            ok = false;
        }
        if (auto *wifi = dialog.findChild<QRadioButton *>(QStringLiteral("optConnectMode_1")))
            wifi->click();
        ok &= Save(&dialog, folder, QStringLiteral("connections-wifi.png"));
        dialog.hide();
    }

    // The debug panel folded, beneath the tabs and above the status bar:
    // the window's lower edge, where the panel and the status bar are.
    tabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    if (auto *debug = frm.findChild<QGroupBox *>(QStringLiteral("frmDebugStatus"))) {
        const int top = debug->mapTo(&frm, QPoint(0, 0)).y();
        const QString path = folder.filePath(QStringLiteral("debug-folded.png"));
        if (!frm.grab(QRect(0, top, frm.width(), frm.height() - top)).save(path)) {
            QTextStream(stderr) << "screenshots: could not write " << path << "\n";
            ok = false;
        }
    } else {
        ok = false;
    }

    frm.mnuHelAbout_Click();
    ok &= Save(frm.AboutBox(), folder, QStringLiteral("about.png"));

    ok &= SaveIconSheet(folder, 1.0);
    ok &= SaveIconSheet(folder, 2.0);

    if (!messages.isEmpty())
        ok = false;
    return ok ? 0 : 1;
}
