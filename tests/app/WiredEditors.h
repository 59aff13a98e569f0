// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window joined to the serial action stack, talking to the
// simulated base (its sample database) through an in-memory port on the
// virtual clock: the record tabs as the user meets them in the demo.

#include "AppState.h"
#include "BaseModel.h"
#include "BaseSimLink.h"
#include "InMemorySerialDevice.h"
#include "LoopbackOnlyTcpDevice.h"
#include "MainWiring.h"
#include "SampleDatabase.h"
#include "Settings.h"
#include "VirtualClock.h"
#include "enhStatusBar.h"
#include "frmMain.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>

namespace {

struct WiredEditors {
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    VirtualClock clock;
    AppState state;
    InMemorySerialDevice device;
    basesim::BaseModel base{clock};
    std::unique_ptr<BaseSimLink> link;
    std::unique_ptr<frmMain> frm;
    std::unique_ptr<MainWiring> wiring;
    QStringList messages;
    bool answerYes = true;

    WiredEditors()
    {
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("Dorvik.conf")));
        settings->saveText(QStringLiteral("Properties"), QStringLiteral("CommPort"), QStringLiteral("1"));
        settings->saveText(QStringLiteral("Ports"), QStringLiteral("COM1"), QStringLiteral("/dev/ttyDORVIKTEST1"));
        base.setSeed(5);
        base.setDatabase(basesim::SampleDatabase::Build());
        link = std::make_unique<BaseSimLink>(clock, device, base);
        frm = std::make_unique<frmMain>(clock, *settings, state);
        frm->setEndProgram([] {});
        frm->setDocumentOpener([](const QUrl &) { return false; });
        frm->setMessagePresenter([this](frmMain::MessageKind kind, const QString &text, const QString &, MsgIcon) {
            messages << text;
            return kind == frmMain::MessageKind::YesNo ? answerYes : true;
        });
        // The serial link is the one chosen; the network link's socket is
        // still one that cannot leave this machine.
        wiring = std::make_unique<MainWiring>(*frm, clock, state, *settings, device.factory(), modCOMM::PathResolver{},
                                              LoopbackOnlyTcpDevice::factory());
        frm->Form_Load();
        frm->show();
        clock.advance(1500);
    }

    ~WiredEditors()
    {
        wiring.reset();
        frm.reset();
    }

    bool Idle()
    {
        const bool idle = clock.runUntil([this] { return state.serialStep <= 1; }, 600000);
        clock.advance(200);
        return idle;
    }
    void Tab(int index) { frm->findChild<QTabWidget *>(QStringLiteral("SSTab1"))->setCurrentIndex(index); }
    template <typename T = QWidget>
    T *w(const char *name) const { return frm->findChild<T *>(QLatin1String(name)); }
};

} // namespace
