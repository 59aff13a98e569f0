// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fake machine for the port doctor: devices, owners, processes, services,
// groups and lock files as a test sets them.

#include "SystemProbe.h"

#include <QHash>

class FakeSystemProbe : public SystemProbe {
public:
    QString deviceFolder;
    QStringList existing;                   // device paths that exist
    QHash<QString, QString> links;          // path -> canonical
    QHash<QString, AdapterFacts> adapters;  // canonical -> facts
    ComPortPaths::DeviceOwner owner;
    bool mayOpen = true;
    QList<ProcessEntry> processes;
    QList<ServiceFacts> services;
    QString user = QStringLiteral("alice");
    QStringList sessionGroups{QStringLiteral("alice"), QStringLiteral("dialout")};
    QStringList accountGroups{QStringLiteral("alice"), QStringLiteral("dialout")};
    QHash<QString, QList<LockEntry>> locks; // lock name -> files
    mutable QStringList asked;              // lock names asked for

    QString DeviceFolder() const override { return deviceFolder; }
    bool Exists(const QString &path) const override { return existing.contains(path); }
    QString Canonical(const QString &path) const override { return links.value(path, path); }
    AdapterFacts Adapter(const QString &canonicalDevice) const override { return adapters.value(canonicalDevice); }
    ComPortPaths::DeviceOwner Owner(const QString &) const override { return owner; }
    bool MayOpen(const QString &) const override { return mayOpen; }
    QList<ProcessEntry> Processes() const override { return processes; }
    QList<ServiceFacts> InstalledServices() const override { return services; }
    QString UserName() const override { return user; }
    QStringList SessionGroups() const override { return sessionGroups; }
    QStringList AccountGroups() const override { return accountGroups; }
    QList<LockEntry> LockFiles(const QString &lockName) const override
    {
        asked << lockName;
        return locks.value(lockName);
    }
};

inline const QString FakeDevice = QStringLiteral("/dev/ttyUSB0");

// A machine where everything is fine: an FTDI adapter on /dev/ttyUSB0,
// reached through its by-id link, owned by dialout, the user in dialout.
inline void Healthy(FakeSystemProbe &p)
{
    p.existing << FakeDevice << QStringLiteral("/dev/serial/by-id/usb-FTDI");
    p.links.insert(QStringLiteral("/dev/serial/by-id/usb-FTDI"), FakeDevice);
    AdapterFacts ftdi;
    ftdi.known = true;
    ftdi.description = QStringLiteral("FTDI FT232R USB UART");
    ftdi.driver = QStringLiteral("ftdi_sio");
    ftdi.usbId = QStringLiteral("0403:6001");
    p.adapters.insert(FakeDevice, ftdi);
    p.owner.known = true;
    p.owner.user = QStringLiteral("root");
    p.owner.group = QStringLiteral("dialout");
    p.owner.gid = 20;
    p.owner.groupReadWrite = true;
    p.processes << ProcessEntry{1, QStringLiteral("systemd"), {QStringLiteral("/dev/null")}, {}}
                << ProcessEntry{777, QStringLiteral("bash"), {QStringLiteral("/dev/pts/1")}, {}};
}

