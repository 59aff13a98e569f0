// SPDX-License-Identifier: GPL-3.0-or-later
// Dorvik: maintenance utility for the Corvane command base.

#include "AppState.h"
#include "DebugLog.h"
#include "MainWiring.h"
#include "ProgramStart.h"
#include "QtSerialDevice.h"
#include "QtClock.h"
#include "Screenshots.h"
#include "Settings.h"
#include "frmConfigConnections.h"
#include "frmMain.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <memory>

namespace {

// DORVIK_EXIT_WHEN_SHOWN (the start-up benchmark): say "shown" on standard
// output once the window has been painted for the first time, and end.
class ShownProbe : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    std::fputs("shown\n", stdout);
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    const ProgramStart::Options options = ProgramStart::Parse(argc, argv);
    if (const int answered = ProgramStart::Answer(options); answered >= 0)
        return answered;
    const QString screenshotFolder = options.screenshots;
    // Pictures are rendered offscreen unless a platform was asked for.
    if (!screenshotFolder.isEmpty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    ProgramStart::FontWarmUp fonts;
    auto displayGuard = std::make_unique<ProgramStart::DisplayGuard>();
    QApplication app(argc, argv);
    displayGuard.reset();
    QApplication::setApplicationName(QLatin1String(AppConst::AppTitle));
    // Ties the window to its desktop entry, so a dock shows Dorvik's icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.dorvik.Dorvik"));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(DORVIK_VERSION_MAJOR)
                                            .arg(DORVIK_VERSION_MINOR)
                                            .arg(DORVIK_VERSION_PATCH));
    // The window never closes by itself; only the delayed end quits.
    QApplication::setQuitOnLastWindowClosed(false);

    if (!screenshotFolder.isEmpty())
        return Screenshots::Run(screenshotFolder);

    // DORVIK_SETTINGS points the program at a private settings file (demos).
    const QString settingsPath = qEnvironmentVariable("DORVIK_SETTINGS");
    auto settings = settingsPath.isEmpty() ? std::make_unique<Settings>()
                                           : std::make_unique<Settings>(settingsPath);
    fonts.Join();
    QtClock clock;
    AppState state;
    frmMain frm(clock, *settings, state, frmMain::RecordTabs::AfterFirstPaint);
    // The debug text also goes to this run's log file, for the user to send.
    DebugLog log;
    if (log.OpenRun())
        frm.setDebugLog(&log);
    // A settings change the file cannot take is said once, in the debug text
    // and so in the log, rather than lost without a word.
    settings->setSaveFailureReport([&frm](const QString &line) { frm.UpdateWindow(line + QLatin1Char('\n')); });
    int rc = 0;
    {
        // The serial link and the action machinery run on the window's timers
        // and show everything through the window; they go before the window.
        MainWiring wiring(frm, clock, state, *settings, QtSerialDevice::factory());
        frmConfigConnections::Install(frm, clock, state, *settings);
        // Reading the icon's picture would hold up the first sight of the
        // window; the desktop takes the icon a moment later just as well.
        frm.AfterFirstPaint([] { QApplication::setWindowIcon(QIcon(QStringLiteral(":/dorvik/dorvik.png"))); });
        frm.Form_Load();
        if (!settings->migrationNote().isEmpty())
            frm.UpdateWindow(settings->migrationNote() + QLatin1Char('\n'));
        ShownProbe probe;
        if (qEnvironmentVariableIsSet("DORVIK_EXIT_WHEN_SHOWN"))
            frm.installEventFilter(&probe);
        frm.show();
        rc = QApplication::exec();
    }
    settings->sync();
    return rc;
}
