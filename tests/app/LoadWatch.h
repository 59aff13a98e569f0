// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the user sees of a load in the main window, looked at every virtual
// millisecond: each run of the percent bar (from shown to hidden) with the
// values it showed, the loading popup's appearances and texts. `during` is
// called at every look, for a test that acts part-way.

#include "Clock.h"
#include "Percent.h"
#include "frmLoadingData.h"
#include "frmMain.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <memory>

struct LoadWatch {
    QList<QList<int>> runs;
    QStringList popups;
    std::function<void()> during;

    LoadWatch(Clock &clock, frmMain &frm)
        : m_frm(frm)
        , m_timer(clock.createTimer(QStringLiteral("testLoadWatch")))
    {
        m_bar = frm.findChild<Percent *>(QStringLiteral("Percent1"));
        m_timer->setInterval(1);
        m_timer->setHandler([this] { Look(); });
        m_timer->setEnabled(true);
    }
    ~LoadWatch() { m_timer->setEnabled(false); }
    void stop() { m_timer->setEnabled(false); }

    // The bar only ever moved on in a run.
    static bool Rising(const QList<int> &values)
    {
        for (int i = 1; i < values.size(); ++i)
            if (values[i] < values[i - 1])
                return false;
        return true;
    }

private:
    void Look()
    {
        const bool shown = m_bar && m_bar->isVisible();
        if (shown && !m_barShown)
            runs.append(QList<int>());
        if (shown && (runs.last().isEmpty() || runs.last().last() != m_bar->Value()))
            runs.last().append(m_bar->Value());
        m_barShown = shown;
        const frmLoadingData *popup = m_frm.LoadingPopup();
        const bool up = popup && popup->isVisible();
        if (up && !m_popupUp)
            popups << popup->DisplayText();
        m_popupUp = up;
        if (during)
            during();
    }

    frmMain &m_frm;
    std::unique_ptr<Timer> m_timer;
    Percent *m_bar = nullptr;
    bool m_barShown = false;
    bool m_popupUp = false;
};
