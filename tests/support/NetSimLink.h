// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Wires an in-memory TCP connection to the simulated network module,
// in-process, on the virtual clock: a connect by the program is a client
// the module accepts, what the program sends reaches the module as posted
// work (never inside the send), what the module sends arrives as the
// program's data event, and a module that hangs up closes the connection.

#include <memory>

class VirtualClock;
class InMemoryTcpDevice;
namespace basesim {
class NetModule;
}

class NetSimLink {
public:
    NetSimLink(VirtualClock &clock, InMemoryTcpDevice &device, basesim::NetModule &module);
    ~NetSimLink();
    NetSimLink(const NetSimLink &) = delete;
    NetSimLink &operator=(const NetSimLink &) = delete;

private:
    InMemoryTcpDevice &m_device;
    basesim::NetModule &m_module;
    std::shared_ptr<bool> m_alive;
};
