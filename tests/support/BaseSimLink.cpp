// SPDX-License-Identifier: GPL-3.0-or-later
#include "BaseSimLink.h"

#include "BaseModel.h"
#include "InMemorySerialDevice.h"
#include "VirtualClock.h"

BaseSimLink::BaseSimLink(VirtualClock &clock, InMemorySerialDevice &device,
                         basesim::BaseModel &base)
    : m_clock(clock)
    , m_device(device)
    , m_base(base)
    , m_state(std::make_shared<State>())
{
    // Copies of the shared state and raw pointers are captured instead of this. Work already
    // posted to the clock therefore never touches the link object. After the destructor clears
    // alive, that queued work does nothing.
    auto state = m_state;
    InMemorySerialDevice *dev = &m_device;
    basesim::BaseModel *model = &m_base;
    VirtualClock *clk = &m_clock;

    // A real port announces what arrives; so does this one.
    m_device.setArrivalNotices(true);
    m_device.setOnWrite([state, dev, model, clk](const QByteArray &bytes) {
        // The rate is taken at write time. The base judges the bytes by the rate in force when
        // they were written, even if the port changes rate before the clock delivers them.
        const int lineBaud = dev->baud(); // the rate the program sent at
        clk->post([state, model, bytes, lineBaud] {
            if (state->alive)
                model->receive(bytes, lineBaud);
        });
    });
    m_base.transmit = [state, dev, model, clk](const QByteArray &bytes) {
        const int sentAt = model->baud();
        clk->post([state, dev, bytes, sentAt] {
            if (!state->alive)
                return;
            state->fromBase += bytes;
            // On a rate mismatch every byte counts as misheard, and HeardAt turns the bytes into
            // what the port would hear.
            if (dev->baud() != sentAt)
                state->misheard += static_cast<int>(bytes.size());
            dev->feed(basesim::BaseModel::HeardAt(bytes, sentAt, dev->baud()));
        });
    };
}

BaseSimLink::~BaseSimLink()
{
    m_state->alive = false;
    m_device.setOnWrite(nullptr);
    m_base.transmit = nullptr;
}
