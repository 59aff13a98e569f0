// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-user settings store: text values by section and key under the
// application name "Dorvik". Booleans are stored as the texts True and False.
// A value that cannot be converted counts as missing (the default is used).
//
// The file is the user's as much as the program's: a save changes the one
// line of its key (or adds it to its section) and leaves every other line,
// comments and lines that are not key=value included, as it was; a save of
// the value the file already holds does not touch the file at all.

#include <QHash>
#include <QString>
#include <functional>
#include <memory>

class QSettings;

class Settings {
public:
    // Default location: DefaultPath(). Earlier versions wrote Dorvik.ini
    // beside it while the documents named Dorvik.conf; such a file is merged
    // in once (see migrationNote()).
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

    // $XDG_CONFIG_HOME/Dorvik/Dorvik.conf, or ~/.config/Dorvik/Dorvik.conf.
    static QString DefaultPath();

    // What the merge of an earlier Dorvik.ini did on opening, for the debug
    // text; empty when there was nothing to merge.
    QString migrationNote() const { return m_note; }

    // Called once, with a line for the debug text, the first time a change
    // cannot be written to the file (a read-only file, a full disk). The
    // change still counts until the program ends.
    void setSaveFailureReport(std::function<void(const QString &)> report) { m_report = std::move(report); }

private:
    bool writeLine(const QString &section, const QString &key, const QString &value, QString *reason);
    void reopen();

    QString m_path;
    std::unique_ptr<QSettings> m_store;
    QString m_note;
    QHash<QString, QString> m_unsaved; // full key -> value the file could not take
    std::function<void(const QString &)> m_report;
    bool m_reported = false;
};
