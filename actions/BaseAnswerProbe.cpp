// SPDX-License-Identifier: GPL-3.0-or-later
#include "BaseAnswerProbe.h"

#include "ActionSequencer.h"
#include "ActionStack.h"
#include "AppState.h"
#include "Clock.h"
#include "ConnectionMonitor.h"
#include "Host.h"
#include "NetworkConstants.h"
#include "SerialConstants.h"
#include "Settings.h"
#include "WiFiActionEngine.h"
#include "frmComPort.h"
#include "frmWiFi.h"

#include <QHash>
#include <QTemporaryDir>

namespace {

// The link machinery talks to the user through its host; the doctor only
// wants the panels and the outcome, so everything else goes nowhere.
class QuietHost : public Host {
public:
    // Panel texts, captions and check states are kept so Try can read them back. Every question is
    // answered no, and dialogs return an empty path.
    explicit QuietHost(Clock &clock) : m_clock(clock) {}

    void messageBox(const QString &, const QString &, MsgIcon) override {}
    bool askYesNo(const QString &, const QString &, MsgIcon) override { return false; }
    bool askOkCancel(const QString &, const QString &, MsgIcon) override { return false; }
    QString openFileDialog(const FileDialogRequest &) override { return QString(); }
    QString saveFileDialog(const FileDialogRequest &) override { return QString(); }
    void showLoadingPopup(const QString &) override
    {
        m_popup = true;
        // The popup call blocks by spinning the clock until unloadLoadingPopup clears the flag.
        m_clock.waitWhile([this] { return m_popup; });
    }
    void unloadLoadingPopup() override { m_popup = false; }
    void setPanel(const QString &key, const QString &text, int, bool) override { m_panels[key] = text; }
    QString panelText(const QString &key) const override { return m_panels.value(key); }
    void setPanelBold(const QString &, bool) override {}
    void setPercent(int) override {}
    void setPercentVisible(bool) override {}
    void appendDebug(const QString &) override {}
    bool debugOption(const QString &) const override { return false; }
    void setCaption(const QString &control, const QString &caption) override { m_captions[control] = caption; }
    QString caption(const QString &control) const override { return m_captions.value(control); }
    void setEnabled(const QString &, bool) override {}
    bool isEnabled(const QString &) const override { return true; }
    void setVisible(const QString &, bool) override {}
    void setBackColor(const QString &, const QColor &) override {}
    QColor backColor(const QString &) const override { return QColor(); }
    bool isChecked(const QString &control) const override { return m_checked.value(control); }
    void setChecked(const QString &control, bool checked) override { m_checked[control] = checked; }

private:
    Clock &m_clock;
    bool m_popup = false;
    QHash<QString, QString> m_panels;
    QHash<QString, QString> m_captions;
    QHash<QString, bool> m_checked;
};

// Spins the clock while `condition` holds, at most `limitMs`; false when
// the limit ended the wait.
bool WaitWhile(Clock &clock, const std::function<bool()> &condition, int limitMs)
{
    bool expired = false;
    // The limit timer is destroyed on return. Its handler disables itself, so it sets expired only
    // once.
    std::unique_ptr<Timer> limit = clock.createTimer(QStringLiteral("doctorWaitLimit"));
    Timer *t = limit.get();
    limit->setHandler([t, &expired] {
        t->setEnabled(false);
        expired = true;
    });
    limit->restart(limitMs);
    // A false result from the clock's own wait is passed on as false. Otherwise the result is
    // false only when the limit ended the wait.
    if (!clock.waitWhile([&] { return !expired && condition(); }))
        return false;
    return !expired;
}

} // namespace

BaseAnswerProbe::BaseAnswerProbe(Clock &clock, SerialDeviceFactory serial, TcpDeviceFactory tcp)
    : m_clock(clock)
    , m_serial(std::move(serial))
    , m_tcp(std::move(tcp))
{
}

PortDoctor::AnswerProbe BaseAnswerProbe::AsProbe()
{
    // The lambda holds this, so the probe must outlive every copy of it.
    return [this](const QString &target, bool network) { return Try(target, network); };
}

void BaseAnswerProbe::Cancel()
{
    m_cancelled = true;
    // The cancel request on the running private state lets the sequencer end a read in progress
    // with its usual lock-down.
    if (m_running)
        m_running->cancelRequest = true;
}

PortDoctor::LinkAnswer BaseAnswerProbe::Try(const QString &target, bool network)
{
    PortDoctor::LinkAnswer answer;
    answer.cancelled = m_cancelled;
    // The cancel flag is never cleared, so every Try after a cancel returns at once.
    if (m_cancelled)
        return answer;
    // The settings live in a temporary directory removed when Try returns, so the window's
    // settings file is never touched.
    QTemporaryDir settingsDir;
    Settings settings(settingsDir.filePath(QStringLiteral("Dorvik.conf")));
    QuietHost host(m_clock);
    AppState state;
    state.useComPort = !network;
    if (network)
        state.hostAddress = target;
    else
        state.portNumber = 1;
    // With the high-speed box checked, an acknowledged flow check goes on to the high-speed
    // command.
    host.setChecked(SerialConst::HighSpeedControl(), true);
    m_running = &state;
    struct Forget {
        AppState *&running;
        ~Forget() { running = nullptr; }
    } forget{m_running};
    const QString device = target;
    ActionStack stack(m_clock, host, state, settings, m_serial,
                      [device](int port) { return port == 1 ? device : QString(); }, {}, m_tcp);
    bool ended = false;
    bool success = false;
    QString status;
    stack.hooks().ActionEnded = [&](const QString &message, const QString &endStatus, bool ok) {
        ended = true;
        success = ok;
        // An empty end status falls back to the message, flattened to one line.
        status = endStatus.isEmpty() ? Host::DisplayLines(message).simplified() : endStatus;
    };
    // The base counts as answering only when the Base panel shows connected.
    const auto baseShown = [&host] { return host.panelText(MonitorText::BasePanel) == MonitorText::BaseConnected; };

    if (network) {
        stack.OpenNetworkLink();
        const auto dropped = [&stack] { return stack.wifi().sockMain().earlyDrops() > 0; };
        // This waits up to connectWaitMs until the socket connects, drops early or the probe is
        // cancelled.
        WaitWhile(m_clock, [&] {
            return !Stopped() && !dropped() && stack.wifi().lastSocketState() != WiFiConst::StateConnected;
        }, connectWaitMs);
        answer.dropped = dropped();
        answer.opened = !answer.dropped && stack.wifi().lastSocketState() == WiFiConst::StateConnected;
        answer.cancelled = Stopped();
        if (!answer.opened || answer.cancelled) {
            answer.openError = stack.wifi().sockMain().errorText();
            return answer;
        }
        // After connecting, the module must bring the Base panel to connected within pingWaitMs.
        WaitWhile(m_clock, [&] { return !Stopped() && !dropped() && !baseShown(); }, pingWaitMs);
        answer.dropped = dropped();
        answer.answered = !answer.dropped && baseShown();
        answer.cancelled = Stopped();
        return answer;
    }

    // Errors are not shown; the failure text is read back from frmComPort instead.
    stack.OpenSerialLink(false);
    answer.opened = stack.comPort().IsComPortOpen();
    if (!answer.opened) {
        answer.openError = Host::DisplayLines(stack.comPort().OpenFailureText()).simplified();
        return answer;
    }
    WaitWhile(m_clock, [&] { return !Stopped() && !baseShown(); }, pingWaitMs);
    answer.answered = baseShown();
    answer.cancelled = Stopped();
    if (!answer.answered || answer.cancelled)
        return answer;
    answer.highSpeedTried = true;
    stack.sequencer().LoadData(RecordKind::Base);
    // The read has finished once the step is back at 0 or 1 and no unlock retry is pending. At
    // that point the lock-down has gone out.
    const auto idle = [&] { return state.serialStep <= 1 && !stack.tmrAuthRetry().isEnabled(); };
    // A cancel is honoured at the base's next answer and ends the read
    // like any other end: the base is locked again before this returns.
    WaitWhile(m_clock, [&] { return !ended || !idle(); }, readWaitMs);
    answer.cancelled = Stopped();
    answer.highSpeed = ended && success;
    if (!answer.highSpeed)
        answer.highSpeedError = ended ? status : QStringLiteral("the read did not end");
    return answer;
}
