// SPDX-License-Identifier: GPL-3.0-or-later
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <QSettings>

namespace {

// Earlier versions let QSettings choose the name (Dorvik.ini) while the README,
// the guide and --help told users to edit Dorvik.conf. Whatever a user wrote
// by hand into Dorvik.conf was meant to count, so it wins over what the
// program saved; the old file stays as .bak.
QString MergeEarlierFile(const QString &path)
{
    // Dorvik.ini is looked for in the same folder as the .conf file; when it is absent there is
    // nothing to report and the note stays empty.
    const QFileInfo conf(path);
    const QString iniPath = conf.dir().filePath(QStringLiteral("Dorvik.ini"));
    if (!QFileInfo(iniPath).isFile())
        return {};
    // The first free backup name is taken: .bak, then .bak.1, .bak.2 and so on; with .bak and
    // .bak.1 present, the file becomes Dorvik.ini.bak.2.
    QString bak = iniPath + QStringLiteral(".bak");
    for (int n = 1; QFileInfo::exists(bak); ++n)
        bak = iniPath + QStringLiteral(".bak.%1").arg(n);
    // With no .conf yet, the whole .ini is copied over; if the copy fails, the .ini stays in place
    // and the merge is tried again at the next start.
    if (!conf.exists()) {
        if (!QFile::copy(iniPath, path))
            return QStringLiteral("Settings: could not take over %1 as %2").arg(iniPath, path);
        QFile::rename(iniPath, bak);
        return QStringLiteral("Settings: %1 is now %2 (the old file is kept as %3)").arg(iniPath, path, bak);
    }
    // With both files present, only keys the .conf lacks are copied. For example, an .ini with A=1
    // and B=2 and a .conf with A=5 takes B, counts 1 and keeps A=5.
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
    // On a write error the .ini is not renamed, so the next start tries the merge again.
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
    // An empty or relative XDG_CONFIG_HOME falls back to ~/.config.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Dorvik/Dorvik.conf");
}

Settings::Settings()
    : m_path(DefaultPath())
{
    // The folder is made first so that both the merge's copy and later saves can create the file.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // Only the default location merges an earlier file; the explicit-path constructor leaves
    // m_note empty.
    m_note = MergeEarlierFile(m_path);
    reopen();
}

Settings::Settings(const QString &filePath)
    : m_path(filePath)
{
    reopen();
}

void Settings::reopen()
{
    // writeLine changes the file behind QSettings' back, so a fresh QSettings is made afterwards
    // and later reads see the new text.
    m_store = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
}

namespace {

// The line QSettings would write for the key, so that the file reads back
// exactly as if QSettings had written it (its escapes and quoting).
QString EncodedLine(const QString &section, const QString &key, const QString &value)
{
    // A one-key file is written by QSettings in a temporary folder, which is removed when dir goes
    // out of scope. The first line that has an '=' and is not a section header is that key's
    // encoded line; the result is empty if nothing could be read.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("line.conf"));
    {
        QSettings one(path, QSettings::IniFormat);
        one.setValue(section + QLatin1Char('/') + key, value);
        one.sync();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1Char('[')) && line.contains(QLatin1Char('=')))
            return line;
    }
    return {};
}

bool IsSectionLine(const QString &line) { return line.trimmed().startsWith(QLatin1Char('[')); }

// Lines starting with ';' or '#' never match, so a commented-out copy of the key is left
// untouched. The text before the first '=' must equal the escaped key, and a line that starts with
// '=' never matches.
bool IsKeyLine(const QString &line, const QString &encodedKey)
{
    const QString t = line.trimmed();
    if (t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
        return false;
    const int eq = t.indexOf(QLatin1Char('='));
    return eq > 0 && t.left(eq).trimmed() == encodedKey;
}

} // namespace

bool Settings::writeLine(const QString &section, const QString &key, const QString &value, QString *reason)
{
    const QString line = EncodedLine(section, key, value);
    if (line.isEmpty()) {
        *reason = QStringLiteral("the value could not be encoded");
        return false;
    }
    // The key as QSettings escapes it, so it compares equal to the form the file holds.
    const QString encodedKey = line.left(line.indexOf(QLatin1Char('='))).trimmed();

    QStringList lines;
    const QFileInfo info(m_path);
    if (info.exists()) {
        // A read-only file is reported as such instead of being replaced through QSaveFile's
        // rename.
        if (!info.isWritable()) {
            *reason = QStringLiteral("the file is read-only");
            return false;
        }
        QFile in(m_path);
        if (!in.open(QIODevice::ReadOnly)) {
            *reason = in.errorString();
            return false;
        }
        lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
        // Splitting text that ends in '\n' leaves an empty last element. Dropping it keeps the
        // final join from adding one more blank line with each save.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
    }
    const QString header = QLatin1Char('[') + section + QLatin1Char(']');
    int sectionAt = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed() == header) {
            sectionAt = i;
            break;
        }
    }
    if (sectionAt < 0) {
        // A new section goes at the end, after one blank separator line unless the file is empty
        // or already ends with a blank line.
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << header << line;
    } else {
        int end = sectionAt + 1;
        // end is the index of the next section header, or the line count when this is the last
        // section.
        while (end < lines.size() && !IsSectionLine(lines[end]))
            ++end;
        int found = -1;
        for (int i = sectionAt + 1; i < end; ++i) {
            // No break: when the key appears twice in the section, the later line is the one
            // replaced.
            if (IsKeyLine(lines[i], encodedKey))
                found = i;
        }
        if (found >= 0) {
            lines[found] = line;
        } else {
            // After the section's last line that is not blank, so the blank
            // line before the next section stays where it was.
            int at = end;
            // For example, with "[S]", "a=1", "" and "[T]", end is 3. The loop steps back over the
            // blank to 2, so the new line goes after a=1 and the blank line still comes before
            // [T].
            while (at > sectionAt + 1 && lines[at - 1].trimmed().isEmpty())
                --at;
            lines.insert(at, line);
        }
    }

    QDir().mkpath(info.absolutePath());
    // QSaveFile writes to a temporary file and replaces the old one only on commit, so a failed
    // write leaves the old file whole.
    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly)) {
        *reason = out.errorString();
        return false;
    }
    out.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    if (!out.commit()) {
        *reason = out.errorString();
        return false;
    }
    return true;
}

Settings::~Settings() = default;

static QString fullKey(const QString &section, const QString &key)
{
    return section + QLatin1Char('/') + key;
}

QString Settings::getText(const QString &section, const QString &key, const QString &def) const
{
    // A value the file could not take overrides the file for the rest of the run.
    const auto unsaved = m_unsaved.constFind(fullKey(section, key));
    if (unsaved != m_unsaved.constEnd())
        return *unsaved;
    const QVariant v = m_store->value(fullKey(section, key));
    if (!v.isValid() || !v.canConvert<QString>())
        return def;
    return v.toString();
}

void Settings::saveText(const QString &section, const QString &key, const QString &value)
{
    const QString full = fullKey(section, key);
    // Without an override, an unchanged value skips the write entirely. With an override, the
    // file's value is stale: setting it back to what the file holds must still write, so that the
    // override is cleared.
    if (!m_unsaved.contains(full)) {
        const QVariant held = m_store->value(full);
        if (held.isValid() && held.canConvert<QString>() && held.toString() == value)
            return;
    }
    QString reason;
    // After success the override is dropped and the store is reopened on the new file.
    if (writeLine(section, key, value, &reason)) {
        m_unsaved.remove(full);
        reopen();
        return;
    }
    m_unsaved.insert(full, value);
    // This reports once per Settings object, at the first failure after a report callback has been
    // set; failures that come earlier go unreported.
    if (!m_reported && m_report) {
        m_reported = true;
        m_report(QStringLiteral("Settings: could not save %1 (%2); changes to the settings last until Dorvik ends")
                     .arg(QDir::toNativeSeparators(m_path), reason));
    }
}

bool Settings::getBool(const QString &section, const QString &key, bool def) const
{
    // True and False match in any letter case and with surrounding spaces; anything else, such as
    // "yes" or "1", gives def.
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
    // The number is read in base 10 after trimming: " 12 " gives 12, while "12a" or an empty text
    // gives def.
    const int v = getText(section, key, QString()).trimmed().toInt(&ok);
    return ok ? v : def;
}

void Settings::saveInt(const QString &section, const QString &key, int value)
{
    saveText(section, key, QString::number(value));
}

bool Settings::contains(const QString &section, const QString &key) const
{
    if (m_unsaved.contains(fullKey(section, key)))
        return true;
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
