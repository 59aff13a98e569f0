// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's clock: timers are QTimers, waits spin Qt's event loop.

#include "Clock.h"

#include <QElapsedTimer>
#include <QObject>

class QtClock : public Clock {
public:
    QtClock();
    std::unique_ptr<Timer> createTimer(const QString &name) override;
    int64_t nowMs() const override;
    bool processEvents() override;
    void post(std::function<void()> work) override;

private:
    QElapsedTimer m_elapsed;
    QObject m_context; // posted work dies with the clock
};
