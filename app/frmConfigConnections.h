// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// frmConfigConnections: "Configure Connections". The user chooses the serial
// link or the network link, the serial port and the network module's
// address, and can search the local networks for the module. OK stores the
// three connection settings, closes both links and opens the chosen one;
// Cancel stores nothing.
//
// How this works: the port list comes from the port inventory, which opens
// no device, so showing the dialog disturbs nothing on any serial line. The
// search runs on an AddressSearch (many attempts at once, the answer the
// one-at-a-time search would give); the dialog starts it, shows its
// progress, cancels it on the second click of the same button, and shows
// its result. Closing the dialog in any way ends a running search without a
// result. Everything the dialog does to the links goes through the main
// window's hooks.
//
// "Diagnose" runs the port doctor (PortDoctor) on the port or address the
// dialog shows and lists every check with its fix below the tabs. The
// window's own link lets go of the line first (the doctor opens it itself,
// and the module serves one client), its monitor rests meanwhile so it
// does not take the port back, and afterwards the link the window had is
// opened again, quietly. The dialog cannot be closed while the checks run.

#include "PortDoctor.h"
#include "PortInventory.h"
#include "SearchSetup.h"

#include <QDialog>
#include <functional>
#include <memory>

class AddressSearch;
class Clock;
class QRadioButton;
class Settings;
class SystemProbe;
class frmMain;
struct AppState;

namespace Ui {
class frmConfigConnections;
}

class frmConfigConnections : public QDialog {
    Q_OBJECT
public:
    using PortInventoryFn = std::function<QList<PortInventory::PortEntry>()>;

    // An empty inventory lists the ports the program's way (the port rule
    // with the settings, under /dev).
    frmConfigConnections(frmMain &main, Clock &clock, AppState &state, Settings &settings, SearchSetup search,
                         PortInventoryFn inventory = {}, QWidget *parent = nullptr);
    ~frmConfigConnections() override;

    // Fills the main window's ShowConfigConnections hook: one dialog at a
    // time, made and loaded when first asked for, brought forward when asked
    // again while open; modal or modeless as asked.
    static void Install(frmMain &main, Clock &clock, AppState &state, Settings &settings,
                        SearchSetup search = SearchSetup::FromEnvironment(), PortInventoryFn inventory = {});

    void Form_Load();
    void LoadSettings();
    void optConnectMode_Click(int index);
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdSearchIPAddress_Click();
    void SetSearchingMode(bool on);
    void cmdDiagnose_Click();

    // What the doctor asks the system and how it tries the base; by default
    // the machine itself and the link machinery on real devices.
    struct DoctorSetup {
        std::shared_ptr<const SystemProbe> probe;
        PortDoctor::AnswerProbe answer;
    };
    void SetDoctor(DoctorSetup setup);
    const QList<PortDoctor::Result> &LastDiagnosis() const { return m_diagnosis; }
    bool IsDiagnosing() const { return m_diagnosing; }

    bool IsSearching() const;
    AddressSearch &Search() { return *m_search; }

public slots:
    // Escape and the window's close button are Cancel.
    void reject() override;

private:
    void SearchFinished(const QString &found);
    void EndSearchQuietly();

    void ShowDiagnosis(const QString &text);

    Ui::frmConfigConnections *ui;
    QRadioButton *optConnectMode[2];
    frmMain &m_main;
    AppState &m_state;
    Settings &m_settings;
    SearchSetup m_setup;
    PortInventoryFn m_inventory;
    std::unique_ptr<AddressSearch> m_search;
    bool m_searching = false; // the searching flag
    Clock &m_clock;
    DoctorSetup m_doctor;
    QList<PortInventory::PortEntry> m_ports; // as listed
    QList<PortDoctor::Result> m_diagnosis;
    bool m_diagnosing = false;
};
