#pragma once
// The per-user settings store: text values by section and key under the
// application name "Dorvik". Booleans are stored as the texts True and False.
// A value that cannot be converted counts as missing (the default is used).

#include <QString>
#include <memory>

class QSettings;

class Settings {
public:
    // Default location: the user's configuration folder (Dorvik/Dorvik.conf).
    Settings();
    // An explicit file, for tests and private demo set-ups.
    explicit Settings(const QString &filePath);
    ~Settings();

    QString getText(const QString &section, const QString &key, const QString &def) const;
    void saveText(const QString &section, const QString &key, const QString &value);

    bool getBool(const QString &section, const QString &key, bool def) const;
    void saveBool(const QString &section, const QString &key, bool value);

    int getInt(const QString &section, const QString &key, int def) const;
    void saveInt(const QString &section, const QString &key, int value);

    bool contains(const QString &section, const QString &key) const;
    void sync();
    QString fileName() const;

    static QString boolText(bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); }

private:
    std::unique_ptr<QSettings> m_store;
};
