#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QSettings>

namespace {

// Earlier versions let QSettings choose the name (Dorvik.ini) while the README,
// the guide and --help told users to edit Dorvik.conf. Whatever a user wrote
// by hand into Dorvik.conf was meant to count, so it wins over what the
// program saved; the old file stays as .bak.
QString MergeEarlierFile(const QString &path)
{
    const QFileInfo conf(path);
    const QString iniPath = conf.dir().filePath(QStringLiteral("Dorvik.ini"));
    if (!QFileInfo(iniPath).isFile())
        return {};
    QString bak = iniPath + QStringLiteral(".bak");
    for (int n = 1; QFileInfo::exists(bak); ++n)
        bak = iniPath + QStringLiteral(".bak.%1").arg(n);
    if (!conf.exists()) {
        if (!QFile::copy(iniPath, path))
            return QStringLiteral("Settings: could not take over %1 as %2").arg(iniPath, path);
        QFile::rename(iniPath, bak);
        return QStringLiteral("Settings: %1 is now %2 (the old file is kept as %3)").arg(iniPath, path, bak);
    }
    const QSettings earlier(iniPath, QSettings::IniFormat);
    QSettings current(path, QSettings::IniFormat);
    int taken = 0;
    for (const QString &key : earlier.allKeys()) {
        if (current.contains(key))
            continue;
        current.setValue(key, earlier.value(key));
        ++taken;
    }
    current.sync();
    if (current.status() != QSettings::NoError)
        return QStringLiteral("Settings: could not merge %1 into %2").arg(iniPath, path);
    QFile::rename(iniPath, bak);
    return QStringLiteral("Settings: merged %1 into %2 (%3 values taken, the entries of %2 kept; the old file is "
                          "kept as %4)")
        .arg(iniPath, path)
        .arg(taken)
        .arg(bak);
}

} // namespace

QString Settings::DefaultPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Dorvik/Dorvik.conf");
}

Settings::Settings()
{
    const QString path = DefaultPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    m_note = MergeEarlierFile(path);
    m_store = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

Settings::Settings(const QString &filePath)
    : m_store(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

Settings::~Settings() = default;

static QString fullKey(const QString &section, const QString &key)
{
    return section + QLatin1Char('/') + key;
}

QString Settings::getText(const QString &section, const QString &key, const QString &def) const
{
    const QVariant v = m_store->value(fullKey(section, key));
    if (!v.isValid() || !v.canConvert<QString>())
        return def;
    return v.toString();
}

void Settings::saveText(const QString &section, const QString &key, const QString &value)
{
    m_store->setValue(fullKey(section, key), value);
}

bool Settings::getBool(const QString &section, const QString &key, bool def) const
{
    const QString t = getText(section, key, QString()).trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    return def;
}

void Settings::saveBool(const QString &section, const QString &key, bool value)
{
    saveText(section, key, boolText(value));
}

int Settings::getInt(const QString &section, const QString &key, int def) const
{
    bool ok = false;
    const int v = getText(section, key, QString()).trimmed().toInt(&ok);
    return ok ? v : def;
}

void Settings::saveInt(const QString &section, const QString &key, int value)
{
    saveText(section, key, QString::number(value));
}

bool Settings::contains(const QString &section, const QString &key) const
{
    return m_store->contains(fullKey(section, key));
}

void Settings::sync()
{
    m_store->sync();
}

QString Settings::fileName() const
{
    return m_store->fileName();
}
