// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmConfigConnections.h"

#include "AccessibleNames.h"

#include "AddressSearch.h"
#include "AppState.h"
#include "BaseAnswerProbe.h"
#include "Clock.h"
#include "MainConst.h"
#include "QtSerialDevice.h"
#include "Settings.h"
#include "SystemProbe.h"
#include "frmMain.h"
#include "ui_frmConfigConnections.h"

#include <QPointer>
#include <algorithm>

namespace {

const QString SearchCaption = QStringLiteral("Search");
const QString CancelCaption = QStringLiteral("Cancel");
const QString SearchingText = QStringLiteral("Searching ");
const QString ValidText = QStringLiteral(" is valid");
const QString CancelledText = QStringLiteral("IP search cancelled");
const QString NotFoundText = QStringLiteral("Could not find valid IP address");
const QString NotFoundTitle = QStringLiteral("Search Result");
const QString DisabledText = QStringLiteral("Disabled");
// The name of the communication-speed menu entry, which is enabled only for the serial link.
const QString SpeedMenu = QStringLiteral("ComCommunicationsSpeed");
// The delay given to the check-for-base timer's restart after OK and after a diagnosis.
constexpr int CheckForBaseAfterOK = 500;
const QString DiagnoseBusyText =
    QStringLiteral("An action is running on the line; diagnose once it has ended.");
const QString DiagnoseNoPortText = QStringLiteral("Choose the port of the base's adapter in the list first.");
const QString DiagnosePassedText = QStringLiteral("Every check passed.");
const QString DiagnoseFailedText = QStringLiteral("Not every check passed; the fixes are above.");

// Runs a hook only when it is set; hooks that are not set are skipped.
void Call(const std::function<void()> &hook)
{
    if (hook)
        hook();
}

} // namespace

frmConfigConnections::frmConfigConnections(frmMain &main, Clock &clock, AppState &state, Settings &settings,
                                           SearchSetup search, PortInventoryFn inventory, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::frmConfigConnections)
    , m_main(main)
    , m_state(state)
    , m_settings(settings)
    , m_setup(std::move(search))
    , m_inventory(std::move(inventory))
    , m_clock(clock)
{
    ui->setupUi(this);
    AccessibleNames::Apply(this);
    // Index 0 is the serial link and 1 is the network link. The same index picks the page of
    // sstabConnectConfig.
    optConnectMode[0] = ui->optConnectMode_0;
    optConnectMode[1] = ui->optConnectMode_1;

    // Without a given inventory, the ports are listed by PortInventory::List from these settings.
    if (!m_inventory) {
        Settings *s = &m_settings;
        m_inventory = [s] { return PortInventory::List(s); };
    }
    // Only the parts of the search setup that were not given are filled from
    // SearchSetup::System(); a given connector or address lister is kept.
    if (!m_setup.connector || !m_setup.GetIPAddresses) {
        const SearchSetup system = SearchSetup::System();
        if (!m_setup.connector)
            m_setup.connector = system.connector;
        if (!m_setup.GetIPAddresses)
            m_setup.GetIPAddresses = system.GetIPAddresses;
    }
    // The connector is dereferenced here, so it must be filled by the lines above first.
    m_search = std::make_unique<AddressSearch>(clock, *m_setup.connector, m_setup.port);
    m_search->onTrying = [this](const QString &host) { ui->lblSearchStatus->setText(SearchingText + host); };
    m_search->onFinished = [this](const QString &host) { SearchFinished(host); };

    for (int index = 0; index < 2; ++index) {
        connect(optConnectMode[index], &QRadioButton::clicked, this, [this, index] { optConnectMode_Click(index); });
    }
    connect(ui->cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(ui->cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(ui->cmdSearchIPAddress, &QPushButton::clicked, this, [this] { cmdSearchIPAddress_Click(); });
    connect(ui->cmdDiagnose, &QPushButton::clicked, this, [this] { cmdDiagnose_Click(); });
}

frmConfigConnections::~frmConfigConnections()
{
    // A search still running ends with the dialog. Closing the dialog has
    // already told the link; a dialog that goes with the main window at the
    // program's end has no link left to tell.
    if (m_search->IsRunning())
        m_search->Abort();
    delete ui;
}

void frmConfigConnections::Install(frmMain &main, Clock &clock, AppState &state, Settings &settings,
                                   SearchSetup search, PortInventoryFn inventory)
{
    // The shared QPointer turns null when a dialog is deleted on close (WA_DeleteOnClose), so the
    // next call builds a fresh dialog and loads it; otherwise the same dialog is raised.
    auto open = std::make_shared<QPointer<frmConfigConnections>>();
    // The hook keeps raw pointers, so main, clock, state and settings must outlive it.
    frmMain *frm = &main;
    Clock *c = &clock;
    AppState *st = &state;
    Settings *se = &settings;
    main.hooks().ShowConfigConnections = [=](bool modal) {
        frmConfigConnections *dialog = *open;
        if (!dialog) {
            dialog = new frmConfigConnections(*frm, *c, *st, *se, search, inventory, frm);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->Form_Load();
            *open = dialog;
        }
        // Modality is set only while the dialog is hidden, so an open dialog keeps the modality it
        // was shown with.
        if (!dialog->isVisible())
            dialog->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    };
}

void frmConfigConnections::Form_Load()
{
    m_searching = false;
    LoadSettings();
}

void frmConfigConnections::LoadSettings()
{
    ui->txtHost->setText(m_state.hostAddress);
    const int mode = m_state.useComPort ? 0 : 1;
    optConnectMode[mode]->setChecked(true);
    // setChecked does not emit clicked, so the tab page is switched by calling the handler
    // directly.
    optConnectMode_Click(mode);

    // The list is read from the port rule; no device is opened, so the port
    // in use stays open and no other serial device sees its lines move.
    QList<PortInventory::PortEntry> ports = m_inventory();
    const int stored = m_state.portNumber;
    const bool listed = std::any_of(ports.begin(), ports.end(),
                                    [stored](const PortInventory::PortEntry &e) { return e.number == stored; });
    if (stored > 0 && !listed) {
        // The chosen port has no device just now (an adapter unplugged):
        // it stays in the list so that OK does not quietly forget it.
        PortInventory::PortEntry missing;
        missing.number = stored;
        ports << missing;
        // The stored port is placed in number order: ports 1 and 3 with a stored 2 list as 1, 2,
        // 3.
        std::stable_sort(ports.begin(), ports.end(),
                         [](const auto &a, const auto &b) { return a.number < b.number; });
    }

    m_ports = ports;
    ui->cbComPort->clear();
    // "Disabled" carries port 0. It is current unless the loop finds the stored port's row, and
    // choosing it makes OK store 0.
    ui->cbComPort->addItem(DisabledText, 0);
    ui->cbComPort->setCurrentIndex(0);
    for (const PortInventory::PortEntry &entry : ports) {
        ui->cbComPort->addItem(PortInventory::ItemText(entry), entry.number);
        const int row = ui->cbComPort->count() - 1;
        const QString tip = PortInventory::ItemToolTip(entry);
        if (!tip.isEmpty())
            ui->cbComPort->setItemData(row, tip, Qt::ToolTipRole);
        if (entry.number == stored)
            ui->cbComPort->setCurrentIndex(row);
    }
}

void frmConfigConnections::optConnectMode_Click(int index)
{
    ui->sstabConnectConfig->setCurrentIndex(index);
}

void frmConfigConnections::cmdOK_Click()
{
    EndSearchQuietly();
    MainHooks &h = m_main.hooks();
    const bool serial = optConnectMode[0]->isChecked();
    const QString host = ui->txtHost->text();

    // Data loaded over another link or from another module is not this
    // base's: every kind loads afresh.
    if (m_state.useComPort != serial || host != m_state.hostAddress) {
        // Every loaded flag is cleared, so each kind loads again, and the main window goes back to
        // its first tab.
        m_state.loaded.fill(false);
        m_main.SetTab(0);
    }

    // The number comes from the item's data, so "Disabled" stores 0.
    m_state.portNumber = static_cast<int16_t>(ui->cbComPort->currentData().toInt());
    m_state.hostAddress = host;
    m_state.useComPort = serial;

    using namespace SharedConst;
    // The settings are written before any link is reopened.
    m_settings.saveInt(SectionProperties, KeyCommPort, m_state.portNumber);
    m_settings.saveText(SectionProperties, KeyHostIP, m_state.hostAddress);
    m_settings.saveBool(SectionProperties, KeyUseComPort, m_state.useComPort);

    QDialog::accept();

    // Both links are closed before the chosen one is opened, so at most one of them ends up open.
    Call(h.ComPort_Close);
    Call(h.CloseWiFi);
    if (!m_state.useComPort) {
        m_main.setEnabled(SpeedMenu, false);
        if (h.OpenWiFi)
            h.OpenWiFi(m_state.hostAddress);
    } else {
        m_main.setEnabled(SpeedMenu, true);
        // Port 0 ("Disabled") opens nothing. A ping is sent only when the open succeeded.
        if (m_state.portNumber != 0) {
            if (h.ComPort_Open)
                h.ComPort_Open(m_state.portNumber, true);
            if (h.IsComPortOpen && h.IsComPortOpen())
                Call(h.ComPort_SendPing);
        }
    }
    Call(h.Update_StatusBarComPort);
    // The base check starts again after the delay, on the link that was just opened.
    m_main.tmrCheckForBase().restart(CheckForBaseAfterOK);
}

void frmConfigConnections::cmdCancel_Click()
{
    EndSearchQuietly();
    QDialog::reject();
}

void frmConfigConnections::reject()
{
    // The checks wait inside the click; the dialog must outlive them.
    if (m_diagnosing)
        return;
    // Otherwise it goes through cmdCancel_Click, so a running search is ended before the dialog
    // closes.
    cmdCancel_Click();
}

void frmConfigConnections::SetDoctor(DoctorSetup setup)
{
    m_doctor = std::move(setup);
}

void frmConfigConnections::ShowDiagnosis(const QString &text)
{
    ui->txtDiagnosis->setPlainText(text);
    ui->txtDiagnosis->setVisible(true);
}

void frmConfigConnections::cmdDiagnose_Click()
{
    if (m_diagnosing)
        return;
    MainHooks &h = m_main.hooks();
    // Refused while either of these two checks reports the line busy, before anything is closed.
    if (m_state.serialStep > 1 || (h.ActionRunning && h.ActionRunning())) {
        ShowDiagnosis(DiagnoseBusyText);
        return;
    }
    PortDoctor::Target target;
    if (optConnectMode[0]->isChecked()) {
        target.port = ui->cbComPort->currentData().toInt();
        // Port 0 is the "Disabled" row, so there is no port to check.
        if (target.port == 0) {
            ShowDiagnosis(DiagnoseNoPortText);
            return;
        }
        // The device the list shows for the number is the one diagnosed.
        for (const PortInventory::PortEntry &entry : m_ports) {
            // The device path comes from the list loaded in LoadSettings; the last entry with that
            // number wins.
            if (entry.number == target.port)
                target.device = entry.path;
        }
    } else {
        target.host = ui->txtHost->text().trimmed();
    }
    // A running address search uses the network, so it is ended before the links are closed for
    // the checks.
    EndSearchQuietly();

    // Default probes are made when none was set. own holds the answer probe until the end of this
    // method, which outlasts PortDoctor::Run.
    if (!m_doctor.probe)
        m_doctor.probe = std::make_shared<LinuxSystemProbe>();
    std::unique_ptr<BaseAnswerProbe> own;
    PortDoctor::AnswerProbe answer = m_doctor.answer;
    if (!answer) {
        own = std::make_unique<BaseAnswerProbe>(m_clock, QtSerialDevice::factory());
        answer = own->AsProbe();
    }

    // m_diagnosing blocks a second click and reject() while the checks run, and the buttons are
    // greyed out to show it.
    m_diagnosing = true;
    QPushButton *const buttons[] = {ui->cmdDiagnose, ui->cmdOK, ui->cmdCancel, ui->cmdSearchIPAddress};
    for (QPushButton *b : buttons)
        b->setEnabled(false);
    const QString label = PortDoctor::TargetLabel(target, &m_settings, *m_doctor.probe);
    ShowDiagnosis(QStringLiteral("Checking %1 ...").arg(label));

    // The window lets go of its line and its monitor rests, or it would
    // reopen the port within a second, in the middle of the checks.
    m_main.tmrCheckForBase().setEnabled(false);
    Call(h.CloseWiFi);
    Call(h.ComPort_Close);
    // Runs the checks inside this click; the links stay closed and the base check stays off until
    // it returns.
    m_diagnosis = PortDoctor::Run(target, &m_settings, *m_doctor.probe, answer);

    // The link reopened is the one in m_state, not the diagnosed target, so a port that was only
    // diagnosed is not kept open.
    if (m_state.useComPort) {
        if (m_state.portNumber != 0 && h.ComPort_Open) {
            h.ComPort_Open(m_state.portNumber, false);
            if (h.IsComPortOpen && h.IsComPortOpen())
                Call(h.ComPort_SendPing);
        }
    } else if (h.OpenWiFi) {
        h.OpenWiFi(m_state.hostAddress);
    }
    Call(h.Update_StatusBarComPort);
    m_main.tmrCheckForBase().restart(CheckForBaseAfterOK);

    const bool passed = PortDoctor::AllPassed(m_diagnosis);
    ShowDiagnosis(QStringLiteral("Checking %1\n").arg(label) + PortDoctor::ReportText(m_diagnosis)
                  + (passed ? DiagnosePassedText : DiagnoseFailedText));
    // The buttons and m_diagnosing are put back only after the report is shown, so the dialog can
    // be closed again.
    for (QPushButton *b : buttons)
        b->setEnabled(true);
    m_diagnosing = false;
}

void frmConfigConnections::cmdSearchIPAddress_Click()
{
    MainHooks &h = m_main.hooks();
    if (m_searching) {
        // The second click: stop at once. The search reports that nothing
        // was found, as a search that ran out of candidates would.
        SetSearchingMode(false);
        ui->lblSearchStatus->setText(CancelledText);
        Call(h.CloseWiFi);
        m_search->Cancel();
        return;
    }

    // Each attempt stands in for the network link's own connect, which
    // closes the serial port first; the link's socket is closed too.
    Call(h.CloseWiFi);
    Call(h.ComPort_Close);
    SetSearchingMode(true);
    // Without an address lister, no local prefixes are passed to CandidateOrder.
    const QStringList prefixes = m_setup.GetIPAddresses ? m_setup.GetIPAddresses() : QStringList();
    // The candidate order is built from the typed host, the default host address and the local
    // prefixes; each attempt is reported through onTrying.
    m_search->Start(AddressSearch::CandidateOrder(ui->txtHost->text(), SharedConst::DefaultHostIP, prefixes));
}

void frmConfigConnections::SearchFinished(const QString &found)
{
    if (!found.isEmpty()) {
        // A search on another port than the module's (a trial on loopback)
        // writes that port too, so that OK connects where it found the module.
        QString host = found;
        if (!host.contains(QLatin1Char(':')) && m_setup.port != AddressSearch::ModulePort)
            host += QLatin1Char(':') + QString::number(m_setup.port);
        ui->lblSearchStatus->setText(host + ValidText);
        ui->txtHost->setText(host);
    } else {
        m_main.messageBox(NotFoundText, NotFoundTitle, MsgIcon::Information);
    }
    // Searching mode ends whether or not a host was found.
    SetSearchingMode(false);
}

void frmConfigConnections::SetSearchingMode(bool on)
{
    m_searching = on;
    // The main window is told of the searching state through its SetSearching hook, when one is
    // set.
    if (m_main.hooks().SetSearching)
        m_main.hooks().SetSearching(on);
    QPushButton *button = ui->cmdSearchIPAddress;
    button->setText(on ? CancelCaption : SearchCaption);
    if (on) {
        QPalette p = button->palette();
        p.setColor(QPalette::Button, SharedConst::LightRed());
        button->setPalette(p);
        button->setAutoFillBackground(true);
    } else {
        button->setPalette(QPalette());
        button->setAutoFillBackground(false);
    }
}

bool frmConfigConnections::IsSearching() const
{
    return m_searching;
}

void frmConfigConnections::EndSearchQuietly()
{
    // Used before OK, Cancel and a diagnosis, so no attempt keeps running after them. The button
    // is reset only if it was in searching mode.
    if (m_search->IsRunning())
        m_search->Abort();
    if (m_searching)
        SetSearchingMode(false);
}
