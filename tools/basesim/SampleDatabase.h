// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small, realistic database for the simulated base: named engines chained
// in a sorted list, trains made of those engines, accessories, switches and
// routes (each kind chained in name order through bytes 0 and 1), routes
// with components and the base's own record. Everything else is
// erased memory (0xFF). The result is the same on every call.

#include <QByteArray>

namespace basesim {

class SampleDatabase {
public:
    static constexpr int Size = 0x20000;

    static constexpr int SwitchArea = 0x00000;
    static constexpr int AccArea = 0x01A00;
    static constexpr int RouteArea = 0x08200;
    static constexpr int TrainArea = 0x0B600;
    static constexpr int EngineArea = 0x11E00;
    static constexpr int BaseRecord = 0x18600;
    static constexpr int ListHead = 100;
    static constexpr int ListTail = 101;

    static QByteArray Build();
};

} // namespace basesim
