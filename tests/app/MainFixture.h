// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A main window on a virtual clock and a temporary settings file, with every
// hook recording its call, so tests see exactly what the window asked of the
// rest of the program and when.

#include "AppState.h"
#include "Settings.h"
#include "VirtualClock.h"
#include "frmMain.h"

#include <QStringList>
#include <QTest>
#include <QTemporaryDir>
#include <memory>

struct MainFixture {
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    VirtualClock clock;
    AppState state;
    std::unique_ptr<frmMain> frm;

    QStringList calls;
    int ends = 0;
    bool portOpens = false;
    bool keepEngineChanges = false;
    bool keepTrainChanges = false;
    bool searching = false; // what the link was last told by SetSearching
    bool pdfViewer = true;
    std::function<void()> duringEngineQuestion;

    // `stored`: "Key=Value" entries of the "Properties" section.
    explicit MainFixture(const QStringList &stored = {}, frmMain::RecordTabs tabs = frmMain::RecordTabs::Now)
    {
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("Dorvik.conf")));
        for (const QString &entry : stored) {
            const int eq = entry.indexOf(QLatin1Char('='));
            settings->saveText(QStringLiteral("Properties"), entry.left(eq), entry.mid(eq + 1));
        }
        frm = std::make_unique<frmMain>(clock, *settings, state, tabs);
        frm->setEndProgram([this] {
            ++ends;
            calls << QStringLiteral("End");
        });
        frm->setDocumentOpener([](const QUrl &) { return false; });
        // A desktop with a PDF viewer unless a test says otherwise.
        frm->setPdfViewerQuery([this] { return pdfViewer; });

        MainHooks &h = frm->hooks();
        h.InitEngineIcons = [this] { calls << QStringLiteral("InitEngineIcons"); };
        h.ComPort_Open = [this](int16_t port, bool errors) {
            calls << QStringLiteral("ComPort_Open %1 %2").arg(int(port)).arg(errors ? 1 : 0);
        };
        h.IsComPortOpen = [this] {
            calls << QStringLiteral("IsComPortOpen");
            return portOpens;
        };
        h.ComPort_SendPing = [this] { calls << QStringLiteral("ComPort_SendPing"); };
        h.ComPort_Close = [this] { calls << QStringLiteral("ComPort_Close"); };
        h.OpenWiFi = [this](const QString &host) {
            // Tests reach the network module only on loopback; a row that
            // would open the shipped private-range default is a test fault.
            if (!host.startsWith(QLatin1String("127.")))
                QFAIL(qPrintable(QStringLiteral("OpenWiFi with a non-loopback host: ") + host));
            calls << QStringLiteral("OpenWiFi ") + host;
        };
        h.CloseWiFi = [this] { calls << QStringLiteral("CloseWiFi"); };
        h.SetSearching = [this](bool on) { searching = on; };
        h.EnableStateTimer = [this] { calls << QStringLiteral("EnableStateTimer"); };
        h.Update_StatusBarComPort = [this] { calls << QStringLiteral("Update_StatusBarComPort"); };
        h.UpdateProgress = [this](int32_t &address) {
            calls << QStringLiteral("UpdateProgress %1").arg(address);
        };
        h.CheckForCancel = [this] {
            calls << QStringLiteral("CheckForCancel");
            if (duringEngineQuestion)
                duringEngineQuestion();
            return keepEngineChanges;
        };
        h.CheckForTrainCancel = [this] {
            calls << QStringLiteral("CheckForTrainCancel");
            return keepTrainChanges;
        };
        h.ShowConfigConnections = [this](bool modal) {
            calls << (modal ? QStringLiteral("ShowConfigConnections modal")
                            : QStringLiteral("ShowConfigConnections modeless"));
        };
    }

    QString storedText(const QString &key)
    {
        settings->sync();
        Settings reread(settings->fileName());
        return reread.getText(QStringLiteral("Properties"), key, QStringLiteral("<missing>"));
    }
};
