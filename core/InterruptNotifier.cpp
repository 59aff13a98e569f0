// SPDX-License-Identifier: GPL-3.0-or-later
#include "InterruptNotifier.h"

#include <QSocketNotifier>
#include <cerrno>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// One notifier at a time owns the pair; the handler sees only these.
int g_pair[2] = {-1, -1};
} // namespace

void InterruptNotifier::OnSignal(int signalNumber)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t n = ::send(g_pair[1], &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    errno = saved;
}

InterruptNotifier::InterruptNotifier(std::function<void(int)> onInterrupt)
    : m_onInterrupt(std::move(onInterrupt))
{
    if (g_pair[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pair) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pair[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { Drain(); });

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (size_t i = 0; i < std::size(Signals); ++i) {
        // A signal the program was started ignoring stays ignored: a shell
        // does that for background jobs (Ctrl-C is then the script's to
        // pass on), nohup for SIGHUP.
        sigaction(Signals[i], nullptr, &m_old[i]);
        if (m_old[i].sa_handler != SIG_IGN)
            sigaction(Signals[i], &action, nullptr);
    }
}

InterruptNotifier::~InterruptNotifier()
{
    if (!m_notifier)
        return;
    for (size_t i = 0; i < std::size(Signals); ++i)
        sigaction(Signals[i], &m_old[i], nullptr);
    m_notifier.reset();
    ::close(g_pair[0]);
    ::close(g_pair[1]);
    g_pair[0] = g_pair[1] = -1;
}

void InterruptNotifier::Drain()
{
    unsigned char bytes[16];
    const ssize_t n = ::recv(g_pair[0], bytes, sizeof bytes, MSG_DONTWAIT);
    for (ssize_t i = 0; i < n; ++i) {
        if (m_onInterrupt)
            m_onInterrupt(bytes[i]);
    }
}
