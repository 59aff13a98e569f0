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

#include <QString>
#include <QStringList>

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

} // namespace ComPortPaths
