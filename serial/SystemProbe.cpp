// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

// This returns an empty string when the file cannot be opened, so a missing sysfs or proc file
// simply leaves its field empty.
QString ReadLine(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readLine()).trimmed();
}

// A group with no entry in the group database is shown by its number.
QString GroupName(gid_t gid)
{
    const struct group *gr = ::getgrgid(gid);
    return gr ? QString::fromLocal8Bit(gr->gr_name) : QString::number(gid);
}

// Duplicate names are dropped and the first occurrence keeps its place, so SessionGroups keeps the
// effective group first.
QStringList GroupNames(const std::vector<gid_t> &gids)
{
    QStringList names;
    for (gid_t gid : gids) {
        const QString name = GroupName(gid);
        if (!names.contains(name))
            names << name;
    }
    return names;
}

bool AnyExists(const QStringList &paths)
{
    for (const QString &p : paths) {
        if (QFileInfo::exists(p))
            return true;
    }
    return false;
}

// The USB ids a service's udev rules name ("1a86:7523"), from every rules
// folder; the rules are what makes udev hand the adapter to it.
QStringList RuleUsbIds(const QString &nameFilter)
{
    // Vendor must come before product on the same line. Only the first pair on each line is taken,
    // and both ids are lowercased so they compare equal to the usbId that Adapter builds.
    static const QRegularExpression pair(
        QStringLiteral("idVendor\\}==\"([0-9a-fA-F]{4})\".*idProduct\\}==\"([0-9a-fA-F]{4})\""));
    QStringList ids;
    for (const QString &folder : {QStringLiteral("/usr/lib/udev/rules.d"), QStringLiteral("/lib/udev/rules.d"),
                                  QStringLiteral("/etc/udev/rules.d")}) {
        const QDir dir(folder);
        for (const QString &name : dir.entryList({nameFilter}, QDir::Files)) {
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            while (!f.atEnd()) {
                const QString line = QString::fromUtf8(f.readLine());
                // Commented-out rules are skipped so they do not count as claims.
                if (line.trimmed().startsWith(QLatin1Char('#')))
                    continue;
                const auto m = pair.match(line);
                if (m.hasMatch()) {
                    const QString id = m.captured(1).toLower() + QLatin1Char(':') + m.captured(2).toLower();
                    if (!ids.contains(id))
                        ids << id;
                }
            }
        }
    }
    return ids;
}

} // namespace

QString LinuxSystemProbe::DeviceFolder() const
{
    return QStringLiteral("/dev");
}

bool LinuxSystemProbe::Exists(const QString &path) const
{
    // An empty path is rejected before the file system is asked.
    return !path.isEmpty() && QFileInfo::exists(path);
}

QString LinuxSystemProbe::Canonical(const QString &path) const
{
    // A path that does not resolve (for example a missing file) is returned as given.
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? path : c;
}

AdapterFacts LinuxSystemProbe::Adapter(const QString &canonicalDevice) const
{
    AdapterFacts facts;
    const QString name = QFileInfo(canonicalDevice).fileName();
    const QString classDir = QStringLiteral("/sys/class/tty/") + name;
    // The tty's device link in sysfs resolves to the hardware folder; a node without that link
    // leaves this empty.
    const QString device = QFileInfo(classDir + QStringLiteral("/device")).canonicalFilePath();
    if (name.isEmpty() || device.isEmpty())
        return facts; // a pseudo-terminal or a console: no hardware behind it
    facts.known = true;
    // The driver is the last name of the resolved driver link. When that link is missing, the
    // canonical path is empty and so is the driver.
    facts.driver = QFileInfo(QFileInfo(device + QStringLiteral("/driver")).canonicalFilePath()).fileName();
    // The USB device is a few levels up (interface, then device).
    QDir dir(device);
    // The device folder and up to four of its parents are checked; cdUp stops the climb at the
    // root.
    for (int up = 0; up < 5; ++up) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("idVendor")))) {
            facts.usbId = ReadLine(dir.filePath(QStringLiteral("idVendor"))).toLower() + QLatin1Char(':')
                          + ReadLine(dir.filePath(QStringLiteral("idProduct"))).toLower();
            const QString maker = ReadLine(dir.filePath(QStringLiteral("manufacturer")));
            const QString product = ReadLine(dir.filePath(QStringLiteral("product")));
            // When the product already starts with the maker, or no maker is known, the product
            // alone is used. For example, maker "Maker" and product "Maker Serial" give "Maker
            // Serial".
            facts.description = (maker.isEmpty() || product.startsWith(maker)) ? product
                                                                               : maker + QLatin1Char(' ') + product;
            break;
        }
        if (!dir.cdUp())
            break;
    }
    return facts;
}

ComPortPaths::DeviceOwner LinuxSystemProbe::Owner(const QString &path) const
{
    return ComPortPaths::OwnerOf(path);
}

bool LinuxSystemProbe::MayOpen(const QString &path) const
{
    // access() checks the real user and groups against read and write permission without opening
    // the device.
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
}

QList<ProcessEntry> LinuxSystemProbe::Processes() const
{
    QList<ProcessEntry> list;
    const QDir proc(QStringLiteral("/proc"));
    // Only numeric entries of /proc are processes. A process whose fd folder cannot be read is
    // still listed, with no open files.
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        ProcessEntry p;
        p.pid = pid;
        p.name = ReadLine(proc.filePath(entry + QStringLiteral("/comm")));
        const QDir fds(proc.filePath(entry + QStringLiteral("/fd")));
        // Only devices matter here; other users' descriptors are unreadable.
        for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
            if (target.startsWith(QLatin1String("/dev/")) && !p.openFiles.contains(target))
                p.openFiles << target;
            // For a pseudo-terminal master, fdinfo names the paired pts number on a "tty-index:"
            // line; mid(10) skips that 10-character prefix.
            if (target == QLatin1String("/dev/ptmx") || target == QLatin1String("/dev/pts/ptmx")) {
                QFile info(proc.filePath(entry + QStringLiteral("/fdinfo/") + fd));
                if (info.open(QIODevice::ReadOnly)) {
                    for (const QByteArray &line : info.readAll().split('\n')) {
                        if (line.startsWith("tty-index:"))
                            p.ptyMasters << line.mid(10).trimmed().toInt();
                    }
                }
            }
        }
        list << p;
    }
    return list;
}

QList<ServiceFacts> LinuxSystemProbe::InstalledServices() const
{
    QList<ServiceFacts> list;
    // brltty is reported when its program exists, with the USB ids its rules name. ModemManager is
    // marked as claiming every adapter and lists no ids.
    if (AnyExists({QStringLiteral("/usr/bin/brltty"), QStringLiteral("/bin/brltty"),
                   QStringLiteral("/usr/sbin/brltty")})) {
        ServiceFacts s;
        s.name = QStringLiteral("brltty");
        s.claimedUsbIds = RuleUsbIds(QStringLiteral("*brltty*.rules"));
        list << s;
    }
    if (AnyExists({QStringLiteral("/usr/sbin/ModemManager"), QStringLiteral("/sbin/ModemManager")})) {
        ServiceFacts s;
        s.name = QStringLiteral("ModemManager");
        s.claimsEvery = true;
        list << s;
    }
    return list;
}

QString LinuxSystemProbe::UserName() const
{
    const struct passwd *pw = ::getpwuid(::getuid());
    // A user with no passwd entry is shown by number.
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::getuid());
}

QStringList LinuxSystemProbe::SessionGroups() const
{
    std::vector<gid_t> gids;
    // The effective group comes first. Calling getgroups with 0 returns only the count, and the
    // second call fills the list. A failure leaves just the effective group.
    gids.push_back(::getegid());
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> more(static_cast<size_t>(n));
        const int got = ::getgroups(n, more.data());
        if (got > 0)
            gids.insert(gids.end(), more.begin(), more.begin() + got);
    }
    return GroupNames(gids);
}

QStringList LinuxSystemProbe::AccountGroups() const
{
    // These are the groups the group database gives the account now, which can differ from the
    // groups fixed for this session. Without a passwd entry, the session groups are used instead.
    const struct passwd *pw = ::getpwuid(::getuid());
    if (!pw)
        return SessionGroups();
    const QByteArray user(pw->pw_name);
    const gid_t primary = pw->pw_gid;
    int count = 64;
    std::vector<gid_t> gids(static_cast<size_t>(count));
    // When 64 entries are too few, getgrouplist returns -1 and sets count to the number needed, so
    // one more call with that size follows. A second failure falls back to the session groups.
    if (::getgrouplist(user.constData(), primary, gids.data(), &count) == -1) {
        gids.resize(static_cast<size_t>(count));
        if (::getgrouplist(user.constData(), primary, gids.data(), &count) == -1)
            return SessionGroups();
    }
    // This trims the list to the number of groups actually filled in.
    gids.resize(static_cast<size_t>(count));
    return GroupNames(gids);
}

QList<LockEntry> LinuxSystemProbe::LockFiles(const QString &lockName) const
{
    // The folders the serial layer (QSerialPort) looks in for its lock.
    static const char *const folders[] = {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                                          "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock"};
    QList<LockEntry> list;
    QStringList seen;
    for (const char *folder : folders) {
        const QString path = QString::fromLatin1(folder) + QLatin1Char('/') + lockName;
        if (!QFileInfo::exists(path))
            continue;
        // The same lock can be reached through different folder links, so entries are told apart
        // by their resolved path.
        const QString real = QFileInfo(path).canonicalFilePath();
        if (seen.contains(real))
            continue; // /var/lock is often a link to /run/lock
        seen << real;
        LockEntry e;
        e.path = path;
        // Qt's lock files start with the process number on a line; the
        // classic UUCP ones hold it padded with spaces.
        e.pid = ReadLine(path).toLongLong();
        list << e;
    }
    return list;
}
