// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A connector for the address search on the virtual clock: simulated modules
// on chosen loopback addresses accept after a chosen delay, other chosen
// addresses refuse after a delay, every other address stays silent (its
// attempt runs into the search's time-out). It records every attempt, how
// many were open at once, and what was closed.
//
// Network safety: an address outside 127.0.0.0/8 is refused before anything
// could be sent and noted in `refused`; tests state exactly which refusals
// they expect (the shipped default is always among them).

#include "AddressSearch.h"
#include "LoopbackOnlyConnector.h"
#include "VirtualClock.h"

#include <QHash>
#include <QStringList>
#include <deque>
#include <memory>

class FakeSearchConnector : public SearchConnector {
public:
    explicit FakeSearchConnector(VirtualClock &clock)
        : m_clock(clock)
    {
    }

    QHash<QString, int> acceptAfter; // host -> ms until it accepts
    QHash<QString, int> refuseAfter; // host -> ms until it refuses

    struct Record {
        QString host;
        quint16 port = 0;
        int64_t started = 0;
        bool closed = false;
        bool reported = false;
        std::unique_ptr<Timer> timer;
        Done done;
    };
    std::deque<std::unique_ptr<Record>> attempts;
    QStringList refused;
    int open = 0;
    int maxOpen = 0;

    QStringList tried() const
    {
        QStringList hosts;
        for (const auto &r : attempts)
            hosts << r->host;
        return hosts;
    }

    std::unique_ptr<SearchAttempt> Connect(const QString &host, quint16 port, Done done) override
    {
        if (!LoopbackOnlyConnector::IsLoopback(host)) {
            refused << host;
            return nullptr;
        }
        auto record = std::make_unique<Record>();
        Record *r = record.get();
        r->host = host;
        r->port = port;
        r->started = m_clock.nowMs();
        r->done = std::move(done);
        const bool accepts = acceptAfter.contains(host);
        const bool refuses = refuseAfter.contains(host);
        if (accepts || refuses) {
            r->timer = m_clock.createTimer(QStringLiteral("fakeModule"));
            r->timer->setInterval(accepts ? acceptAfter.value(host) : refuseAfter.value(host));
            r->timer->setHandler([r, accepts] {
                r->timer->setEnabled(false);
                if (!r->closed && !r->reported) {
                    r->reported = true;
                    r->done(accepts);
                }
            });
            r->timer->setEnabled(true);
        }
        attempts.push_back(std::move(record));
        ++open;
        maxOpen = std::max(maxOpen, open);
        return std::make_unique<Attempt>(this, r);
    }

private:
    class Attempt : public SearchAttempt {
    public:
        Attempt(FakeSearchConnector *owner, Record *record)
            : m_owner(owner)
            , m_record(record)
        {
        }
        ~Attempt() override
        {
            m_record->closed = true;
            if (m_record->timer)
                m_record->timer->setEnabled(false);
            --m_owner->open;
        }

    private:
        FakeSearchConnector *m_owner;
        Record *m_record;
    };

    VirtualClock &m_clock;
};
