// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SystemProbe: what the port doctor asks the machine, and nothing else.
// Every question is read-only. LinuxSystemProbe answers from /dev, sysfs,
// /proc, the group database and the installed files; the tests answer from
// a fake system.

#include "ComPortPaths.h"

#include <QList>
#include <QString>
#include <QStringList>

struct ProcessEntry {
    qint64 pid = 0;
    QString name;          // "minicom"
    QStringList openFiles; // the targets of its open descriptors we may see
    // The pseudo-terminals whose master side it holds (N of /dev/pts/N):
    // it is the far end of those lines, not a competitor for them.
    QList<int> ptyMasters;
};

struct AdapterFacts {
    bool known = false;  // sysfs knows a device behind the tty
    QString description; // "FT232R USB UART" (manufacturer and product)
    QString driver;      // "ftdi_sio", "cdc_acm", "serial8250"
    QString usbId;       // "0403:6001"; empty for a device not on USB
};

struct ServiceFacts {
    QString name;              // "brltty", "ModemManager"
    // Every USB serial adapter it gets to see (ModemManager probes them
    // all), or only the ones its rules name ("1a86:7523").
    bool claimsEvery = false;
    QStringList claimedUsbIds;
};

struct LockEntry {
    QString path;   // "/var/lock/LCK..ttyUSB0"
    qint64 pid = 0; // the process written in it; 0 when unreadable
};

class SystemProbe {
public:
    virtual ~SystemProbe() = default;

    // Where the serial devices are listed for the port rule ("/dev").
    virtual QString DeviceFolder() const = 0;
    virtual bool Exists(const QString &path) const = 0;
    // The path with links resolved; the path itself when it cannot be.
    virtual QString Canonical(const QString &path) const = 0;
    virtual AdapterFacts Adapter(const QString &canonicalDevice) const = 0;
    virtual ComPortPaths::DeviceOwner Owner(const QString &path) const = 0;
    // Read and write permission for this user.
    virtual bool MayOpen(const QString &path) const = 0;

    // Every process that can be seen, with what it has open where that can
    // be seen (other users' descriptors are hidden without root).
    virtual QList<ProcessEntry> Processes() const = 0;
    // The services known to claim serial adapters that are installed here.
    virtual QList<ServiceFacts> InstalledServices() const = 0;

    virtual QString UserName() const = 0;
    // The groups this login session has, and the ones the group database
    // gives the account now (joining a group shows in the second at once,
    // in the first only after a new login).
    virtual QStringList SessionGroups() const = 0;
    virtual QStringList AccountGroups() const = 0;

    // The lock files named `lockName` in the serial layer's lock folders.
    virtual QList<LockEntry> LockFiles(const QString &lockName) const = 0;
};

class LinuxSystemProbe : public SystemProbe {
public:
    QString DeviceFolder() const override;
    bool Exists(const QString &path) const override;
    QString Canonical(const QString &path) const override;
    AdapterFacts Adapter(const QString &canonicalDevice) const override;
    ComPortPaths::DeviceOwner Owner(const QString &path) const override;
    bool MayOpen(const QString &path) const override;
    QList<ProcessEntry> Processes() const override;
    QList<ServiceFacts> InstalledServices() const override;
    QString UserName() const override;
    QStringList SessionGroups() const override;
    QStringList AccountGroups() const override;
    QList<LockEntry> LockFiles(const QString &lockName) const override;
};
