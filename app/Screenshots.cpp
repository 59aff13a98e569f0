#include "Screenshots.h"

#include "AppState.h"
#include "MainWiring.h"
#include "QtSerialDevice.h"
#include "Settings.h"
#include "VirtualClock.h"
#include "frmAbout.h"
#include "frmLoadingData.h"
#include "frmMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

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
    Settings settings(home.filePath(QStringLiteral("Dorvik.conf")));
    VirtualClock clock;
    AppState state;
    frmMain frm(clock, settings, state);
    frm.setEndProgram([] {});
    frm.setDocumentOpener([](const QUrl &) { return false; });
    // The real machinery with no port chosen: the panels show what a user
    // sees before choosing a port, and nothing is opened.
    MainWiring wiring(frm, clock, state, settings, QtSerialDevice::factory());
    frm.Form_Load();
    frm.show();

    bool ok = true;
    static const char *const tabFiles[] = {"main-0-maintenance.png", "main-1-engine.png",
                                           "main-2-train.png",       "main-3-acc.png",
                                           "main-4-switch.png",      "main-5-route.png",
                                           "main-6-base.png"};
    auto *tabs = frm.findChild<QTabWidget *>(QStringLiteral("SSTab1"));
    for (int i = 0; tabs && i < tabs->count() && i < 7; ++i) {
        tabs->setCurrentIndex(i);
        ok &= Save(&frm, folder, QLatin1String(tabFiles[i]));
    }
    if (tabs)
        tabs->setCurrentIndex(0);

    ok &= Save(&frm, folder, QStringLiteral("debug-folded.png"));
    frm.cmdDebugDetail_Click();
    ok &= Save(&frm, folder, QStringLiteral("debug-open.png"));
    frm.cmdDebugDetail_Click();

    frm.mnuHelAbout_Click();
    ok &= Save(frm.AboutBox(), folder, QStringLiteral("about.png"));

    frmLoadingData popup(&frm);
    popup.Form_Load(QStringLiteral("Engine"));
    popup.show();
    ok &= Save(&popup, folder, QStringLiteral("loading.png"));
    popup.UnloadForm();

    return ok ? 0 : 1;
}
