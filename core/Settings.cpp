#include "Settings.h"

#include <QSettings>

Settings::Settings()
    : m_store(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                          QStringLiteral("Dorvik"), QStringLiteral("Dorvik")))
{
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
