// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP turned into an ordinary call from the
// event loop, for the window and the link commands alike: a running action
// is cancelled through the cancel-request flag, so the base is locked again
// and the port (with its lock file) released before the program ends.
//
// The signal handler only writes one byte to a socket pair (the one thing a
// handler may safely do); a QSocketNotifier on the other end makes the call
// from the loop. The handlers are installed with SA_RESETHAND: a second
// signal while the first is still being honoured ends the program at once,
// the way a user who really wants out expects. A signal ignored when the
// program started (a background job's SIGINT, nohup's SIGHUP) stays
// ignored. The previous handlers come back when the notifier is destroyed.

#include <functional>
#include <iterator>
#include <memory>
#include <signal.h>

class QSocketNotifier;

class InterruptNotifier {
public:
    static constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};

    explicit InterruptNotifier(std::function<void(int signalNumber)> onInterrupt);
    ~InterruptNotifier();
    InterruptNotifier(const InterruptNotifier &) = delete;
    InterruptNotifier &operator=(const InterruptNotifier &) = delete;

    // False when the socket pair could not be made (signals then keep their
    // default effect).
    bool isActive() const { return m_notifier != nullptr; }

private:
    static void OnSignal(int signalNumber);
    void Drain();

    std::function<void(int)> m_onInterrupt;
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_old[std::size(Signals)] {};
};
