// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which device a port number opens.
//
// The rule (also in the README):
//   1. A settings value in section "Ports", key "COM<n>" (for instance
//      COM3=/dev/serial/by-id/usb-FTDI_...) names the device of port n.
//   2. Otherwise the serial devices that exist are listed in this order:
//      /dev/ttyUSB0, ttyUSB1, ... then /dev/ttyACM0, ttyACM1, ... then
//      /dev/ttyS0, ttyS1, ... (each family by its number, not by text), and
//      port n is the n-th device of that list. So COM1 is the first USB
//      adapter when one is plugged in.
//   3. A port number with neither an override nor a device opens nothing;
//      the open fails with "No serial device is assigned to COM<n>".
//
// When the system refuses an open for lack of rights, PermissionAdvice says
// what to do about it. Joining a group is the fix only when the group is one
// meant for users (dialout on Debian) and the device lets that group read
// and write; advice to join root or tty would be wrong and unsafe, so then
// the user gets who owns the device and where the README explains the rest.

#include <QString>
#include <QStringList>

#include <cstdint>

class Settings;

namespace ComPortPaths {

// The serial devices under `devDir` in the order of the rule.
QStringList Candidates(const QString &devDir = QStringLiteral("/dev"));

// The device path of port `port` (1..99); empty when there is none.
QString DevicePath(int port, const Settings *settings,
                   const QString &devDir = QStringLiteral("/dev"));

// The same with the device list already read (Candidates), for callers that
// ask for many ports at once.
QString DevicePath(int port, const Settings *settings, const QStringList &candidates);

// Who owns a device node.
struct DeviceOwner {
    bool known = false;     // false when the node could not be looked at
    QString user;           // "root"
    QString group;          // "dialout"
    uint32_t gid = 0;
    bool groupReadWrite = false; // the mode lets the group read and write
};

// The owner of `path` as the system reports it.
DeviceOwner OwnerOf(const QString &path);

// Whether joining the owner's group is the advice to give.
bool JoinableGroup(const DeviceOwner &owner);

// One line of advice after the system refused to open `path` (EACCES).
QString PermissionAdvice(const QString &path, const DeviceOwner &owner);

} // namespace ComPortPaths
