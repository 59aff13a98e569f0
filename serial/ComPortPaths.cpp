#include "ComPortPaths.h"

#include "SerialConstants.h"
#include "Settings.h"

#include <QDir>
#include <algorithm>
#include <utility>
#include <vector>

namespace ComPortPaths {

QStringList Candidates(const QString &devDir)
{
    static const char *const families[] = {"ttyUSB", "ttyACM", "ttyS"};
    const QDir dir(devDir);
    QStringList result;
    for (const char *family : families) {
        const QString prefix = QString::fromLatin1(family);
        std::vector<std::pair<qulonglong, QString>> found;
        const QStringList names = dir.entryList({prefix + QLatin1Char('*')}, QDir::System | QDir::Files
                                                | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            bool ok = false;
            const qulonglong number = name.mid(prefix.size()).toULongLong(&ok);
            // Only "ttyS12", not "ttyS12x" or "ttyS" itself.
            if (ok && name.size() > prefix.size() && name.at(prefix.size()).isDigit())
                found.emplace_back(number, name);
        }
        std::sort(found.begin(), found.end());
        for (const auto &entry : found)
            result << dir.filePath(entry.second);
    }
    return result;
}

QString DevicePath(int port, const Settings *settings, const QString &devDir)
{
    if (port < 1 || port > SerialConst::PortCount)
        return QString();
    return DevicePath(port, settings, Candidates(devDir));
}

QString DevicePath(int port, const Settings *settings, const QStringList &candidates)
{
    if (port < 1 || port > SerialConst::PortCount)
        return QString();
    if (settings) {
        const QString own = settings->getText(SerialConst::PortsSection(),
                                              QStringLiteral("COM%1").arg(port), QString())
                                .trimmed();
        if (!own.isEmpty())
            return own;
    }
    return port <= candidates.size() ? candidates.at(port - 1) : QString();
}

} // namespace ComPortPaths
