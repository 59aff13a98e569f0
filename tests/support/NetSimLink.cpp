// SPDX-License-Identifier: GPL-3.0-or-later
#include "NetSimLink.h"

#include "InMemoryTcpDevice.h"
#include "NetModule.h"
#include "VirtualClock.h"

NetSimLink::NetSimLink(VirtualClock &clock, InMemoryTcpDevice &device, basesim::NetModule &module)
    : m_device(device)
    , m_module(module)
    , m_alive(std::make_shared<bool>(true))
{
    // The hooks capture plain pointers and a shared flag, not this, so a posted delivery that runs
    // after the link is gone sees the flag false and drops its text.
    auto alive = m_alive;
    InMemoryTcpDevice *dev = &m_device;
    basesim::NetModule *mod = &m_module;
    VirtualClock *clk = &clock;

    m_device.onConnect = [dev, mod](const QString &, uint16_t) {
        dev->accept();
        mod->connectClient();
    };
    m_device.onClose = [mod] { mod->disconnectClient(); };
    m_device.setOnWrite([alive, mod, clk](const QByteArray &text) {
        // The module gets the program's text only as posted work on the virtual clock, after send
        // has returned.
        clk->post([alive, mod, text] {
            if (*alive)
                mod->receive(text);
        });
    });
    m_module.transmit = [dev](const QByteArray &text) { dev->feed(text); };
    // A hang-up closes from the far end first, then tells the module its client is gone.
    m_module.hangUp = [dev, mod] {
        dev->remoteClose();
        mod->disconnectClient();
    };
}

NetSimLink::~NetSimLink()
{
    *m_alive = false;
    // Every hook is cleared so device and module stop calling into each other.
    m_device.onConnect = nullptr;
    m_device.onClose = nullptr;
    m_device.setOnWrite(nullptr);
    m_module.transmit = nullptr;
    m_module.hangUp = nullptr;
}
