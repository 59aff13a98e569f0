// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// AddressSearch: finds the NLX Wi-Fi module by trying to connect to its port
// at a list of candidate addresses.
//
// How this works. The candidates come in stages, tried one stage after the
// other: first the address typed into the dialog together with the shipped
// default, then one stage per local network prefix with its 256 addresses
// (CandidateOrder). Within a stage up to `maxInFlight` connection attempts
// run at once, launched in candidate order; each attempt gets `attemptMs` of
// its own (one timer from a fixed pool per attempt in flight) and fails when
// its timer runs out or the connector reports a refusal.
//
// The answer is the one a search trying one address at a time would give:
// the first candidate in order that accepted. So an acceptance at index k
// ends the search only once every candidate before k has failed; attempts
// after k are closed at once (they can no longer win) and none after k is
// launched. With maxInFlight 1 this is exactly the one-at-a-time search.
//
// Cancel closes every attempt and reports that nothing was found. The
// connector's attempts are closed by destroying them; a destroyed attempt
// never reports.

#include "NetworkConstants.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class Clock;
class Timer;

// One connection attempt in progress; destroying it closes the connection.
class SearchAttempt {
public:
    virtual ~SearchAttempt() = default;
};

class SearchConnector {
public:
    using Done = std::function<void(bool accepted)>;
    virtual ~SearchConnector() = default;
    // Starts connecting to `host` at `port`. `done` runs at most once, later,
    // from the event loop (never from inside Connect), and not at all once
    // the attempt has been destroyed. A null result means the attempt was
    // refused before anything was sent; it counts as failed.
    virtual std::unique_ptr<SearchAttempt> Connect(const QString &host, quint16 port, Done done) = 0;
};

class AddressSearch {
public:
    static constexpr quint16 ModulePort = WiFiConst::DefaultPort;
    static constexpr int MaxInFlight = 32;
    static constexpr int AttemptMs = 250;

    AddressSearch(Clock &clock, SearchConnector &connector, quint16 port = ModulePort,
                  int maxInFlight = MaxInFlight, int attemptMs = AttemptMs);
    ~AddressSearch();
    AddressSearch(const AddressSearch &) = delete;
    AddressSearch &operator=(const AddressSearch &) = delete;

    // The order of the search: the text box's address, the default address
    // unless the text box holds it already, then for each prefix its
    // addresses 0 to 255, skipping the two tried first.
    static std::vector<QStringList> CandidateOrder(const QString &textHost, const QString &defaultHost,
                                                   const QStringList &prefixes);

    // Told whenever an attempt is launched.
    std::function<void(const QString &host)> onTrying;
    // Told once at the end: the host that accepted, or empty (nothing
    // accepted, or cancelled).
    std::function<void(const QString &host)> onFinished;

    void Start(std::vector<QStringList> stages);
    // Closes every attempt and reports an empty result.
    void Cancel();
    // Closes every attempt without reporting (the dialog is going away).
    void Abort();

    bool IsRunning() const { return m_running; }
    int InFlight() const { return m_inFlight; }

private:
    enum class State { Pending, InFlight, Failed, Accepted };
    struct Slot {
        QString host;
        State state = State::Pending;
        std::unique_ptr<SearchAttempt> attempt;
        int timer = -1; // index into the pool while in flight
    };

    void BeginStage();
    void Pump();
    void Settle(uint64_t generation, int index, bool accepted);
    void CloseSlot(Slot &slot);
    void CloseAll();
    void Finish(const QString &host);
    void Report(const QString &host);

    Clock &m_clock;
    SearchConnector &m_connector;
    quint16 m_port;
    int m_maxInFlight;
    int m_attemptMs;

    std::vector<std::unique_ptr<Timer>> m_pool;
    std::vector<int> m_poolSlot; // slot a pool timer serves, -1 when free

    std::vector<QStringList> m_stages;
    size_t m_stage = 0;
    std::vector<Slot> m_slots;
    int m_next = 0;      // next candidate to launch
    int m_firstOpen = 0; // lowest candidate that has not failed
    int m_best = -1;     // lowest candidate that accepted
    int m_inFlight = 0;
    bool m_running = false;
    bool m_pumping = false;
    bool m_haveResult = false;
    QString m_result;
    uint64_t m_generation = 0;
};
