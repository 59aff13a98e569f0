// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Wires an in-memory serial device to the simulated base, in-process, on the
// virtual clock: what the program writes reaches the base, what the base
// sends arrives at the device, each as work posted to the clock so the
// timing stays virtual and nothing is delivered inside the call that sent it.
//
// Both ends are UARTs: bytes sent at one rate and heard at another are
// noise. The base judges what it hears by itself; what the program's port
// hears at the wrong rate is made into noise by the model's own rule.

#include <QByteArray>
#include <memory>

class VirtualClock;
class InMemorySerialDevice;
namespace basesim {
class BaseModel;
}

class BaseSimLink {
public:
    BaseSimLink(VirtualClock &clock, InMemorySerialDevice &device, basesim::BaseModel &base);
    ~BaseSimLink();
    BaseSimLink(const BaseSimLink &) = delete;
    BaseSimLink &operator=(const BaseSimLink &) = delete;

    // Bytes from the base that reached the program's port while it was set
    // to another rate (and so arrived as noise).
    int misheard() const { return m_state->misheard; }
    // Everything the base has sent so far.
    QByteArray fromBase() const { return m_state->fromBase; }

private:
    struct State {
        bool alive = true;
        int misheard = 0;
        QByteArray fromBase;
    };
    VirtualClock &m_clock;
    InMemorySerialDevice &m_device;
    basesim::BaseModel &m_base;
    std::shared_ptr<State> m_state;
};
