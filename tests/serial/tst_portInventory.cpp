// SPDX-License-Identifier: GPL-3.0-or-later
// The port list of the connection dialog: numbered by the port rule,
// described, marked when the user may not open a device, and read without
// opening any device.

#include "PortInventory.h"
#include "Settings.h"

#include <QtTest>

#include <sys/inotify.h>
#include <unistd.h>

Q_DECLARE_METATYPE(PortInventory::PortEntry)

namespace {

void Touch(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

} // namespace

class TestPortInventory : public QObject {
    Q_OBJECT
private slots:
    void listFollowsThePortRule()
    {
        QTemporaryDir dev;
        for (const char *name : {"ttyUSB0", "ttyACM0", "ttyS3"})
            Touch(dev.filePath(QLatin1String(name)));
        Settings settings(dev.filePath("settings.conf"));
        settings.saveText("Ports", "COM2", dev.filePath("by-id-adapter"));
        settings.saveText("Ports", "COM5", "/dev/pts/7");

        PortInventory::DeviceFacts facts;
        facts.description = [&](const QString &path) {
            return path == dev.filePath("ttyUSB0") ? QStringLiteral(" FT232R USB UART ") : QString();
        };
        facts.mayOpen = [&](const QString &path) { return path != dev.filePath("ttyS3"); };
        facts.group = [](const QString &) { return QStringLiteral("dialout"); };

        const auto list = PortInventory::List(&settings, dev.path(), facts);
        QList<int> numbers;
        QStringList texts;
        for (const auto &entry : list) {
            numbers << entry.number;
            texts << PortInventory::ItemText(entry);
        }
        // Port 2's override hides the second device of the rule; port 4 has
        // neither an override nor a device.
        QCOMPARE(numbers, (QList<int>{1, 2, 3, 5}));
        QCOMPARE(texts, (QStringList{"Com1  " + dev.filePath("ttyUSB0") + "  FT232R USB UART",
                                     "Com2  " + dev.filePath("by-id-adapter"),
                                     "Com3  " + dev.filePath("ttyS3") + "  (no permission)", "Com5  /dev/pts/7"}));
        QCOMPARE(list[2].group, QStringLiteral("dialout"));
        QVERIFY(PortInventory::ItemToolTip(list[2]).contains("group dialout"));
        QVERIFY(PortInventory::ItemToolTip(list[0]).isEmpty());

        // With the owner known, the tip is the advice a refused open gives:
        // a root-owned device is never a group to join.
        ComPortPaths::DeviceOwner root;
        root.known = true;
        root.user = root.group = QStringLiteral("root");
        facts.owner = [&](const QString &) { return root; };
        const auto owned = PortInventory::List(&settings, dev.path(), facts);
        const QString tip = PortInventory::ItemToolTip(owned[2]);
        QCOMPARE(tip, QStringLiteral("You may not open %1. ").arg(owned[2].path)
                          + ComPortPaths::PermissionAdvice(owned[2].path, root));
        QVERIFY(!tip.contains(QStringLiteral("usermod -aG root")));
    }

    void itemText_data()
    {
        QTest::addColumn<PortInventory::PortEntry>("entry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hasTip");
        using E = PortInventory::PortEntry;
        QTest::newRow("described") << E{1, "/dev/ttyUSB0", "FT232R USB UART", true, {}, {}}
                                   << "Com1  /dev/ttyUSB0  FT232R USB UART" << false;
        QTest::newRow("plain") << E{12, "/dev/ttyS0", {}, true, {}, {}} << "Com12  /dev/ttyS0" << false;
        QTest::newRow("forbidden") << E{3, "/dev/ttyACM0", "Arduino Uno", false, "uucp", {}}
                                   << "Com3  /dev/ttyACM0  Arduino Uno  (no permission)" << true;
        QTest::newRow("forbidden, tty group") << E{5, "/dev/ttyS4", {}, false, "tty", {}}
                                              << "Com5  /dev/ttyS4  (no permission)" << true;
        QTest::newRow("no device") << E{7, {}, {}, true, {}, {}} << "Com7  (no device)" << true;
    }
    void itemText()
    {
        QFETCH(PortInventory::PortEntry, entry);
        QFETCH(QString, text);
        QFETCH(bool, hasTip);
        QCOMPARE(PortInventory::ItemText(entry), text);
        const QString tip = PortInventory::ItemToolTip(entry);
        QCOMPARE(!tip.isEmpty(), hasTip);
        // Never the advice to join a group that hands out more than serial lines.
        if (!entry.mayOpen && entry.group != "dialout" && entry.group != "uucp")
            QVERIFY(!tip.contains("usermod") && !tip.contains("Add your user"));
    }

    void nothingIsOpened()
    {
        // The system's own facts (permissions, the serial port table) on
        // device nodes the kernel watches for us: not one of them may be
        // opened while the list is made.
        QTemporaryDir dev;
        for (const char *name : {"ttyUSB0", "ttyACM0", "ttyS0", "by-id-adapter"})
            Touch(dev.filePath(QLatin1String(name)));
        Settings settings(dev.filePath("settings.conf"));
        settings.saveText("Ports", "COM9", dev.filePath("by-id-adapter"));
        settings.sync();

        const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(fd >= 0);
        QVERIFY(inotify_add_watch(fd, QFile::encodeName(dev.path()).constData(), IN_OPEN) >= 0);

        const auto list = PortInventory::List(&settings, dev.path());
        QCOMPARE(list.size(), 4);
        for (const auto &entry : list)
            QVERIFY(entry.mayOpen);

        QStringList opened;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // The folder itself is read to find the devices; that is fine.
                if (event->len > 0 && !(event->mask & IN_ISDIR))
                    opened << QString::fromLocal8Bit(event->name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        ::close(fd);
        opened.removeIf([](const QString &name) { return name.startsWith(QLatin1String("settings.conf")); });
        QCOMPARE(opened, QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestPortInventory)
#include "tst_portInventory.moc"
