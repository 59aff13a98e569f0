// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortInventory.h"

#include "ComPortPaths.h"
#include "SerialConstants.h"

#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>

#include <memory>
#include <optional>

#include <unistd.h>

namespace PortInventory {

namespace {

// Falls back to the given path when canonicalFilePath returns empty, as it does for a missing
// file, so every lookup still has a key.
QString Canonical(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

} // namespace

DeviceFacts SystemFacts()
{
    DeviceFacts facts;
    // The system's table is read once per set of facts (once per listing),
    // from sysfs and udev rather than from the devices.
    auto table = std::make_shared<std::optional<QHash<QString, QString>>>();
    facts.description = [table](const QString &path) {
        if (!table->has_value()) {
            QHash<QString, QString> byPath;
            const auto ports = QSerialPortInfo::availablePorts();
            for (const QSerialPortInfo &info : ports)
                byPath.insert(Canonical(info.systemLocation()), info.description());
            *table = byPath;
        }
        // A device absent from the table yields an empty description.
        return (*table)->value(Canonical(path));
    };
    facts.mayOpen = [](const QString &path) {
        // access() tests read and write together; any non-zero return counts as no permission.
        return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
    };
    facts.group = [](const QString &path) { return QFileInfo(path).group(); };
    facts.owner = [](const QString &path) { return ComPortPaths::OwnerOf(path); };
    return facts;
}

// Walks port numbers 1 to SerialConst::PortCount and keeps only those the port rule maps to a
// device, reading the candidates once for all of them; group and owner are looked up only for
// entries that cannot be opened.
QList<PortEntry> List(const Settings *settings, const QString &devDir, const DeviceFacts &facts)
{
    const QStringList candidates = ComPortPaths::Candidates(devDir);
    QList<PortEntry> list;
    for (int port = 1; port <= SerialConst::PortCount; ++port) {
        const QString path = ComPortPaths::DevicePath(port, settings, candidates);
        if (path.isEmpty())
            continue;
        PortEntry entry;
        entry.number = port;
        entry.path = path;
        // Each fact is optional; a missing callable leaves its field as PortEntry initialises it.
        if (facts.description)
            entry.description = facts.description(path).trimmed();
        if (facts.mayOpen)
            entry.mayOpen = facts.mayOpen(path);
        if (!entry.mayOpen && facts.group)
            entry.group = facts.group(path);
        if (!entry.mayOpen && facts.owner)
            entry.owner = facts.owner(path);
        list << entry;
    }
    return list;
}

// Example: port 3 on /dev/ttyUSB0 with no description and no permission gives "Com3  /dev/ttyUSB0
// (no permission)".
QString ItemText(const PortEntry &entry)
{
    QString text = QStringLiteral("Com") + QString::number(entry.number);
    if (entry.path.isEmpty())
        return text + QStringLiteral("  (no device)");
    text += QStringLiteral("  ") + entry.path;
    if (!entry.description.isEmpty())
        text += QStringLiteral("  ") + entry.description;
    if (!entry.mayOpen)
        text += QStringLiteral("  (no permission)");
    return text;
}

// Empty when the entry may be opened; otherwise a known owner gets PermissionAdvice, and without
// one only the group name decides.
QString ItemToolTip(const PortEntry &entry)
{
    if (entry.path.isEmpty())
        return QStringLiteral("No serial device is assigned to COM%1 now.").arg(entry.number);
    if (entry.mayOpen)
        return QString();
    if (entry.owner.known)
        return QStringLiteral("You may not open %1. ").arg(entry.path)
               + ComPortPaths::PermissionAdvice(entry.path, entry.owner);
    // Joining a group is the advice only for the groups meant for serial
    // lines; telling someone to join tty, disk or root would be wrong.
    if (entry.group == QLatin1String("dialout") || entry.group == QLatin1String("uucp"))
        return QStringLiteral("You may not open %1. Add your user to the group %2 "
                              "(sudo usermod -aG %2 $USER), then log out and in again.")
            .arg(entry.path, entry.group);
    // Any other group, including an empty one, points to the README.
    return QStringLiteral("You may not open %1. See the README, \"Serial ports on Linux\".").arg(entry.path);
}

} // namespace PortInventory
