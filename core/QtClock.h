#pragma once
// The program's clock: timers are QTimers, waits spin Qt's event loop.

#include "Clock.h"

#include <QElapsedTimer>

class QtClock : public Clock {
public:
    QtClock();
    std::unique_ptr<Timer> createTimer(const QString &name) override;
    int64_t nowMs() const override;
    bool processEvents() override;

private:
    QElapsedTimer m_elapsed;
};
