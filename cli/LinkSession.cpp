// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinkSession.h"

#include "ActionSequencer.h"
#include "BackupLibrary.h"
#include "ConnectionMonitor.h"
#include "ConsoleHost.h"
#include "DebugLog.h"
#include "HostText.h"
#include "NetworkConstants.h"
#include "QtSerialDevice.h"
#include "SerialConstants.h"
#include "Settings.h"
#include "WiFiActionEngine.h"
#include "frmComPort.h"
#include "frmWiFi.h"
#include "modCOMM.h"

#include <cstdio>

// Member order matters: m_settingsDir is built before the body runs, so the private settings file
// can be placed in it, and m_state already exists here; m_interrupts is built last and routes each
// signal to OnInterrupt.
LinkSession::LinkSession(ConsoleHost &host, const LinkOptions &options)
    : m_host(host)
    , m_options(options)
    , m_state(std::make_unique<AppState>())
    , m_interrupts([this](int signalNumber) { OnInterrupt(signalNumber); })
{
    // An empty --settings gives a private "Dorvik.conf" inside the temporary folder, which
    // disappears with the session; otherwise the named file is used as it is.
    m_settings = options.settingsPath.isEmpty()
                     ? std::make_unique<Settings>(m_settingsDir.filePath(QStringLiteral("Dorvik.conf")))
                     : std::make_unique<Settings>(options.settingsPath);

    modCOMM::PathResolver resolver;
    if (!options.device.isEmpty()) {
        const QString device = options.device;
        // With --device, only port 1 resolves to that path and every other number gives an empty
        // path, so the state is forced to port 1; without it, the resolver stays empty.
        resolver = [device](int port) { return port == 1 ? device : QString(); };
        m_state->portNumber = 1;
    } else {
        m_state->portNumber = static_cast<int16_t>(options.port);
    }
    // A non-empty host selects the network link; this is the same test network() makes.
    m_state->useComPort = options.host.isEmpty();
    if (!m_state->useComPort)
        m_state->hostAddress = options.host;
    // The high-speed control starts checked unless --low-speed was given.
    m_host.setChecked(SerialConst::HighSpeedControl(), !options.lowSpeed);

    m_stack = std::make_unique<ActionStack>(m_clock, m_host, *m_state, *m_settings, QtSerialDevice::factory(),
                                            std::move(resolver));
    if (!options.device.isEmpty())
        m_stack->comPort().setPortLabel(options.device);
    // The hook only records the reported end; m_ended tells Run that an end arrived, and Run still
    // waits for the link to go idle.
    m_stack->hooks().ActionEnded = [this](const QString &message, const QString &status, bool success) {
        m_ended = true;
        m_outcome.started = true;
        m_outcome.message = message;
        m_outcome.status = status;
        m_outcome.success = success;
    };
    // The user's own file is followed only alongside the private file; a --settings file is used
    // on its own.
    if (options.settingsPath.isEmpty()) {
        m_userSettings = std::make_unique<Settings>(UserSettingsPath());
        FollowUserSettings(*m_userSettings, *m_settings, m_stack->library());
    }
    m_stack->library().setWarning([this](const QString &text) {
        // Once on stderr, and in the --log file with the rest.
        if (m_host.log)
            m_host.log->Append(text);
        m_host.messageBox(text, QString(), MsgIcon::Exclamation);
    });
}

QString LinkSession::UserSettingsPath()
{
    const QString path = qEnvironmentVariable("DORVIK_SETTINGS");
    return path.isEmpty() ? Settings::DefaultPath() : path;
}

void LinkSession::FollowUserSettings(Settings &from, Settings &to, BackupLibrary &library)
{
    const QString files = QStringLiteral("Files");
    // Only keys present in `from` are copied, so a missing key leaves the private file's value
    // unchanged.
    for (const QString &key : {QStringLiteral("SafetyBackup"), QStringLiteral("VerifyRestore")}) {
        if (from.contains(files, key))
            to.saveText(files, key, from.getText(files, key, QString()));
    }
    to.sync();
    // The library keeps a pointer to `from`, so `from` must outlive the stack's use of the
    // library.
    library.setSettings(&from);
}

// The stack is reset first, so the port closes and the library stops using m_userSettings before
// either settings object is destroyed.
LinkSession::~LinkSession()
{
    // The stack closes the port; the settings go with the temporary folder.
    m_stack.reset();
    m_settings.reset();
    m_userSettings.reset();
}

QString LinkSession::devicePath() const
{
    if (network()) {
        const HostText h = HostText::Parse(m_options.host);
        // If the host text does not parse, the raw --host string is shown instead.
        return h.valid ? h.display() : m_options.host;
    }
    return m_stack->comm().CommDevicePath(m_state->portNumber);
}

QString LinkSession::connectError() const
{
    return m_stack->wifi().sockMain().errorText();
}

QString LinkSession::basePanel() const
{
    return m_host.panelText(MonitorText::BasePanel);
}

bool LinkSession::dropped() const
{
    // Only the network link can drop; on serial this is always false.
    return network() && m_stack->wifi().sockMain().earlyDrops() > 0;
}

QString LinkSession::droppedText() const
{
    return QStringLiteral("the module at %1 dropped this connection right after accepting it; it serves one "
                          "client, and another program (a Dorvik window?) keeps taking it back.")
        .arg(devicePath());
}

bool LinkSession::Idle() const
{
    if (network())
        return !m_stack->wifiEngine().Running();
    // Serial idle means step 0 or 1 with no unlock retry pending; step 2 or above means an
    // exchange is still under way.
    return m_state->serialStep <= 1 && !m_stack->tmrAuthRetry().isEnabled();
}

void LinkSession::OnInterrupt(int)
{
    // Only the first signal acts; later ones return here.
    if (m_interrupted)
        return;
    m_interrupted = true;
    if (network()) {
        // Nothing to lock again: the operation just stops.
        if (m_stack->wifiEngine().Running())
            m_stack->wifiEngine().Cancel();
        return;
    }
    // With no serial action running, only m_interrupted is set; Open, WaitForBase and Run check
    // it.
    if (m_stack->sequencer().ActionRunning()) {
        // Honoured at the base's next response (or its time-out); the
        // sequencer then locks the base as after any other end.
        m_state->cancelRequest = true;
        m_host.messageBox(QStringLiteral("Cancelling; the base is locked again before the program ends "
                                         "(Ctrl-C once more ends it at once)."),
                          QString(), MsgIcon::None);
    }
}

bool LinkSession::WaitWhile(const std::function<bool()> &condition, int timeoutMs)
{
    bool expired = false;
    std::unique_ptr<Timer> limit;
    // A negative limit creates no timer, so the wait ends only on the condition and the result is
    // true. For example, with 5000, a condition still holding after 5 s gives false.
    if (timeoutMs >= 0) {
        limit = m_clock.createTimer(QStringLiteral("cliWaitLimit"));
        Timer *t = limit.get();
        // The timer disables itself so it fires once; it captures `expired` by reference, which is
        // safe because it is destroyed when this function returns.
        limit->setHandler([t, &expired] {
            t->setEnabled(false);
            expired = true;
        });
        limit->restart(timeoutMs);
    }
    m_clock.waitWhile([&] { return !expired && condition(); });
    return !expired;
}

bool LinkSession::Open(int connectWaitMs)
{
    if (!network()) {
        // Quietly: a failure is reported once, by OpenFailure.
        m_stack->OpenSerialLink(false);
        return m_stack->comPort().IsComPortOpen();
    }
    m_stack->OpenNetworkLink();
    // The wait also stops on an interrupt or a drop, and its result alone cannot tell these apart,
    // so the state is tested again afterwards.
    WaitWhile([this] {
        return !m_interrupted && !dropped() && m_stack->wifi().lastSocketState() != WiFiConst::StateConnected;
    },
              connectWaitMs);
    return !dropped() && m_stack->wifi().lastSocketState() == WiFiConst::StateConnected;
}

QString LinkSession::OpenFailure() const
{
    // One line for the port and its reason; advice, if any, on the next.
    QString text = m_stack->comPort().OpenFailureText();
    const int cut = text.indexOf(QLatin1Char('\r'));
    // "port\rreason" becomes "port: reason" only without --device; with --device the break stays,
    // so the two parts come out as separate lines.
    if (cut >= 0 && m_options.device.isEmpty())
        text.replace(cut, 1, QStringLiteral(": "));
    return Host::DisplayLines(text);
}

bool LinkSession::WaitForBase(int timeoutMs)
{
    WaitWhile([this] { return !m_interrupted && !dropped() && basePanel() != MonitorText::BaseConnected; },
              timeoutMs);
    // The monitor may be bringing back a base a run left at 57600: its ping
    // after that gives the verdict, and an interrupt does not leave it
    // half-way (the base could stay unlocked).
    if (!network()) {
        WaitWhile([this] {
            // This second wait has no limit; an interrupt ends it only once serialStep is 1 or
            // lower, so a recovery never stops midway.
            return basePanel() != MonitorText::BaseConnected && m_stack->monitor().RecoveryRunning()
                   && (!m_interrupted || m_state->serialStep > 1);
        });
    }
    return basePanel() == MonitorText::BaseConnected;
}

LinkSession::Outcome LinkSession::Run(const std::function<void()> &starter)
{
    m_outcome = Outcome{};
    m_ended = false;
    // A session that was already interrupted starts nothing and reports only that.
    if (m_interrupted) {
        m_outcome.interrupted = true;
        return m_outcome;
    }
    starter();
    if (network()) {
        // A cancelled operation reports no end; it is over once it stops.
        WaitWhile([this] { return !Idle() && !dropped(); });
        if (dropped()) {
            if (!Idle())
                m_stack->wifiEngine().Cancel();
            m_outcome.dropped = true;
            m_outcome.message = droppedText();
        }
    } else if (m_ended || !Idle()) {
        WaitWhile([this] { return !m_ended || !Idle(); });
    }
    m_outcome.interrupted = m_interrupted;
    return m_outcome;
}
