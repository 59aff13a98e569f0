// SPDX-License-Identifier: GPL-3.0-or-later
#include "ComPortPaths.h"

#include "SerialConstants.h"
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace ComPortPaths {

QStringList Candidates(const QString &devDir)
{
    // Families come in this fixed order, so port numbers count through every ttyUSB device before
    // any ttyACM or ttyS.
    static const char *const families[] = {"ttyUSB", "ttyACM", "ttyS"};
    const QDir dir(devDir);
    QStringList result;
    for (const char *family : families) {
        const QString prefix = QString::fromLatin1(family);
        std::vector<std::pair<qulonglong, QString>> found;
        // QDir::System is needed because device nodes are not regular files; a missing directory
        // yields no names.
        const QStringList names = dir.entryList({prefix + QLatin1Char('*')}, QDir::System | QDir::Files
                                                | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            bool ok = false;
            const qulonglong number = name.mid(prefix.size()).toULongLong(&ok);
            // Only "ttyS12", not "ttyS12x" or "ttyS" itself.
            if (ok && name.size() > prefix.size() && name.at(prefix.size()).isDigit())
                found.emplace_back(number, name);
        }
        // Sorts by the numeric suffix, so ttyUSB2 comes before ttyUSB10; the paths are full, built
        // from devDir.
        std::sort(found.begin(), found.end());
        for (const auto &entry : found)
            result << dir.filePath(entry.second);
    }
    return result;
}

QString DevicePath(int port, const Settings *settings, const QString &devDir)
{
    // The range is checked before scanning devDir, so a bad port costs no directory listing.
    if (port < 1 || port > SerialConst::PortCount)
        return QString();
    return DevicePath(port, settings, Candidates(devDir));
}

QString DevicePath(int port, const Settings *settings, const QStringList &candidates)
{
    if (port < 1 || port > SerialConst::PortCount)
        return QString();
    // A non-empty COM<n> entry in [Ports] wins over the scan and is used as written after
    // trimming; a null settings pointer skips it.
    if (settings) {
        const QString own = settings->getText(SerialConst::PortsSection(),
                                              QStringLiteral("COM%1").arg(port), QString())
                                .trimmed();
        if (!own.isEmpty())
            return own;
    }
    // COM1 is the first candidate: with ttyUSB0 and ttyS0 found, COM2 is ttyS0 and COM3 is empty.
    return port <= candidates.size() ? candidates.at(port - 1) : QString();
}

DeviceOwner OwnerOf(const QString &path)
{
    DeviceOwner owner;
    struct stat st {};
    // stat follows symbolic links, so a link reports the device it points to; an empty or missing
    // path leaves known false.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return owner;
    owner.known = true;
    owner.gid = st.st_gid;
    // True only when the group has both read and write permission.
    owner.groupReadWrite = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    const struct passwd *pw = ::getpwuid(st.st_uid);
    // Names fall back to the numeric id when no account or group entry exists.
    owner.user = pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(st.st_uid);
    const struct group *gr = ::getgrgid(st.st_gid);
    owner.group = gr ? QString::fromLocal8Bit(gr->gr_name) : QString::number(st.st_gid);
    return owner;
}

namespace {

// A group a user may be put in for a serial line: not root's, not one that
// hands out far more (terminals, disks, administration), not a user's own.
bool GroupMeantForUsers(const DeviceOwner &owner)
{
    static const QStringList privileged{
        QStringLiteral("root"), QStringLiteral("tty"),   QStringLiteral("disk"),   QStringLiteral("kmem"),
        QStringLiteral("mem"),  QStringLiteral("sudo"),  QStringLiteral("wheel"),  QStringLiteral("adm"),
        QStringLiteral("admin"), QStringLiteral("shadow"), QStringLiteral("sys"), QStringLiteral("staff")};
    // A group named like the owning user is taken as that user's own group.
    return owner.known && owner.gid != 0 && !owner.group.isEmpty() && !privileged.contains(owner.group)
           && owner.group != owner.user;
}

} // namespace

bool JoinableGroup(const DeviceOwner &owner)
{
    // Joining also needs the group to hold read and write permission on the device.
    return GroupMeantForUsers(owner) && owner.groupReadWrite;
}

QString PermissionAdvice(const QString &path, const DeviceOwner &owner)
{
    const QString readme = QStringLiteral("README, \"Serial ports on Linux\"");
    // The advice has three cases: a joinable owning group, a device that could not be examined,
    // and any other owner.
    if (JoinableGroup(owner))
        return QStringLiteral("Your user needs to be a member of the group %1, which owns %2: "
                              "sudo usermod -aG %1 $USER, then log out and in again.")
            .arg(owner.group, path);
    if (!owner.known)
        return QStringLiteral("Your user needs read and write access to %1; on Debian serial devices "
                              "belong to the group dialout (sudo usermod -aG dialout $USER, then log "
                              "out and in again). See %2.")
            .arg(path, readme);
    // When the group is not one to join, that is reported even if it also lacks read and write
    // permission.
    const QString whose = !GroupMeantForUsers(owner)
                              ? QStringLiteral("%1 belongs to user %2 and group %3, which is not a group to join.")
                              : QStringLiteral("%1 belongs to user %2 and group %3, and the group may not read "
                                               "and write it.");
    // The readme is filled into the appended sentence alone; the first sentence takes path, user
    // and group.
    return whose.arg(path, owner.user, owner.group)
           + QStringLiteral(" Give the device to the group dialout with a udev rule, or point the port at "
                            "the right device with a COM<n> entry in [Ports]; see %1.")
                 .arg(readme);
}

} // namespace ComPortPaths
