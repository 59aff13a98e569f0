// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial ports the connection dialog offers, found without opening any
// of them: opening a tty raises DTR and RTS, which resets many boards on
// other serial devices, so nothing here opens, probes or locks a device.
//
// The port numbers follow the port rule (ComPortPaths): every number from 1
// to 99 that has a device, either through its "Ports" override or as the
// n-th existing ttyUSB/ttyACM/ttyS node. For each the list gives the device
// path, the adapter's description where the system's serial port
// information knows the device, and whether this user may open it.

#include <QList>
#include <QString>
#include <functional>

#include "ComPortPaths.h"

class Settings;

namespace PortInventory {

struct PortEntry {
    int number = 0;
    QString path;        // empty: no device behind this number
    QString description; // e.g. "FT232R USB UART"; may be empty
    bool mayOpen = true; // read and write permission for this user
    QString group;       // the device's group, for the advice to join it
    // Who owns the device, when the system told us: the advice then is the
    // same as the one an open that was refused gives.
    ComPortPaths::DeviceOwner owner;
};

// What the inventory asks the system about one device path, without
// opening it. Tests replace it.
struct DeviceFacts {
    std::function<QString(const QString &path)> description;
    std::function<bool(const QString &path)> mayOpen;
    std::function<QString(const QString &path)> group;
    std::function<ComPortPaths::DeviceOwner(const QString &path)> owner;
};
DeviceFacts SystemFacts();

QList<PortEntry> List(const Settings *settings, const QString &devDir = QStringLiteral("/dev"),
                      const DeviceFacts &facts = SystemFacts());

// The list entry: "Com" + number, the device path and the description,
// two spaces apart ("Com1  /dev/ttyUSB0  FT232R USB UART"), with a note when
// the user may not open the device or no device is behind the number.
QString ItemText(const PortEntry &entry);
// The tool tip that says what to do about a device the user may not open;
// empty otherwise.
QString ItemToolTip(const PortEntry &entry);

} // namespace PortInventory
