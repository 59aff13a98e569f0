#pragma once
// Ctrl-C (SIGINT) and SIGTERM turned into an ordinary call from the event
// loop, for the link commands: a running action is cancelled through the
// cancel-request flag so the base is locked again before the program ends.
//
// The signal handler only writes one byte to a socket pair (the one thing a
// handler may safely do); a QSocketNotifier on the other end makes the call
// from the loop. The handlers are installed with SA_RESETHAND: a second
// Ctrl-C while the first is still being honoured ends the program at once,
// the way a user who really wants out expects. The previous handlers come
// back when the notifier is destroyed.

#include <functional>
#include <memory>
#include <signal.h>

class QSocketNotifier;

class InterruptNotifier {
public:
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
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
};
