// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Time seam. Every timer the program names is a Timer made by a Clock, and
// every wait that keeps the event loop running goes through the Clock, so the
// same code runs on Qt's event loop in the program and on a virtual clock in
// tests (where a wait of 1500 ms takes no real time at all).
//
// Timer semantics follow the classic form timer the program was designed
// around: a timer fires every `interval` ms while enabled; enabling a stopped
// timer starts a fresh countdown; changing the interval of an enabled timer
// restarts its countdown; an interval of 0 never fires.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class Timer {
public:
    virtual ~Timer() = default;

    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
    virtual void setEnabled(bool on) = 0;
    virtual bool isEnabled() const = 0;
    virtual QString name() const = 0;

    void setHandler(std::function<void()> handler) { m_handler = std::move(handler); }

    // Convenience for the frequent "disable, set interval, enable" restart.
    // A clock may do the same in one step (the receive path restarts a
    // timer for every byte).
    virtual void restart(int ms)
    {
        setEnabled(false);
        setInterval(ms);
        setEnabled(true);
    }

protected:
    void fire()
    {
        if (m_handler)
            m_handler();
    }

private:
    std::function<void()> m_handler;
};

class Clock {
public:
    virtual ~Clock() = default;

    virtual std::unique_ptr<Timer> createTimer(const QString &name) = 0;

    // Milliseconds since the clock was made.
    virtual int64_t nowMs() const = 0;

    // One round of "let the user interface process its events". On the
    // virtual clock this advances time to the next due timer and fires it.
    // Returns false when nothing can ever happen again (virtual clock with no
    // enabled timer and nothing queued): callers waiting on a condition must
    // stop waiting rather than spin forever.
    virtual bool processEvents() = 0;

    // Queue `work` to run from the event loop, after whatever is running now
    // has returned (or at the next processEvents of a wait). For notices that
    // may be raised inside a call that must not be re-entered.
    virtual void post(std::function<void()> work) = 0;

    // Keep processing events while `condition` holds. Returns false if the
    // wait ended because nothing could make progress any more.
    bool waitWhile(const std::function<bool()> &condition)
    {
        while (condition()) {
            if (!processEvents())
                return false;
        }
        return true;
    }
};
