// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtClock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace {

// QtTimer keeps its own enabled flag and interval, and the QTimer runs only while both allow it. A
// Qt timer with interval 0 fires on every idle pass of the loop, so an interval of 0 here leaves
// the QTimer stopped instead.
class QtTimer : public Timer {
public:
    explicit QtTimer(const QString &name)
        : m_name(name)
    {
        // A precise timer keeps to the millisecond, where Qt's default coarse timer may drift by a
        // few percent of the interval.
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { fire(); });
    }

    void setInterval(int ms) override
    {
        m_interval = ms;
        m_timer.setInterval(ms);
        // A new interval on an enabled timer starts the countdown again from now with the new
        // length.
        if (m_enabled)
            sync(true);
    }
    int interval() const override { return m_interval; }

    void setEnabled(bool on) override
    {
        // A repeated setEnabled(true) returns here, so it does not restart a countdown already
        // running.
        if (on == m_enabled)
            return;
        m_enabled = on;
        sync(on);
    }
    bool isEnabled() const override { return m_enabled; }
    QString name() const override { return m_name; }

private:
    void sync(bool restart)
    {
        if (m_enabled && m_interval > 0) {
            // Enabling always arrives with restart true, and disabling takes the stop branch, so a
            // start here begins a fresh countdown.
            if (restart || !m_timer.isActive())
                m_timer.start(m_interval);
        } else {
            m_timer.stop();
        }
    }

    QString m_name;
    QTimer m_timer;
    int m_interval = 0;
    bool m_enabled = false;
};

} // namespace

QtClock::QtClock()
{
    m_elapsed.start();
}

std::unique_ptr<Timer> QtClock::createTimer(const QString &name)
{
    return std::make_unique<QtTimer>(name);
}

int64_t QtClock::nowMs() const
{
    return m_elapsed.elapsed();
}

// This always returns true; the virtual clock returns false when it has nothing left to do.
bool QtClock::processEvents()
{
    // Blocks until at least one event (a timer tick, port data, input) has
    // been handled, so waits do not burn a core.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return true;
}

void QtClock::post(std::function<void()> work)
{
    // The work is queued on m_context, so it runs later from the event loop and never inside post;
    // Qt drops the pending call if the clock is destroyed first.
    QMetaObject::invokeMethod(&m_context, std::move(work), Qt::QueuedConnection);
}
