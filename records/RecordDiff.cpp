// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordDiff.h"

#include <QJsonObject>
#include <QJsonValue>

namespace RecordDiff {

namespace {

// The singular name is used in line prefixes and in the JSON "kind". The plural is only accepted
// when parsing a name. The title is for headings.
struct KindNames {
    DiffKind kind;
    const char *name;
    const char *plural;
    const char *title;
};

// NamesOf indexes this table by the enum value, so entries must stay in DiffKind order, one per
// kind.
constexpr KindNames Names[DiffKindCount] = {
    {DiffKind::Engine, "engine", "engines", "Engines"},
    {DiffKind::Train, "train", "trains", "Trains"},
    {DiffKind::Acc, "accessory", "accessories", "Accessories"},
    {DiffKind::Switch, "switch", "switches", "Switches"},
    {DiffKind::Route, "route", "routes", "Routes"},
    {DiffKind::Base, "base", "base", "Base"},
    {DiffKind::Memory, "memory", "memory", "Memory outside the records"},
};

const KindNames &NamesOf(DiffKind kind)
{
    return Names[static_cast<int>(kind)];
}

QString Quoted(const QString &text)
{
    return QLatin1Char('"') + Printable(text) + QLatin1Char('"');
}

// Gives JSON null instead of an empty string when no value applies, so a reader can tell an absent
// value from empty text.
QJsonValue TextOrNull(const QString &text, bool present)
{
    return present ? QJsonValue(text) : QJsonValue(QJsonValue::Null);
}

} // namespace

QString KindName(DiffKind kind)
{
    return QString::fromLatin1(NamesOf(kind).name);
}

QString KindTitle(DiffKind kind)
{
    return QString::fromLatin1(NamesOf(kind).title);
}

// Matching ignores case, so "Engines" and "engine" both give Engine, and "acc" is accepted as an
// extra spelling. On false, kind is left as it was.
bool KindFromName(const QString &name, DiffKind &kind)
{
    const QString n = name.toLower();
    for (const KindNames &k : Names) {
        if (n == QLatin1String(k.name) || n == QLatin1String(k.plural)) {
            kind = k.kind;
            return true;
        }
    }
    if (n == QLatin1String("acc")) {
        kind = DiffKind::Acc;
        return true;
    }
    return false;
}

// Characters 0 to 31 and 127 to 159 become upper-case \xNN escapes, so a tab gives "\x09" and 127
// gives "\x7F". Every other character passes through unchanged.
QString Printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 32 || (u >= 127 && u < 160))
            out += QStringLiteral("\\x") + QStringLiteral("%1").arg(u, 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

// One of three forms is chosen, in this order. A positive byteCount gives a count, as in "3 bytes
// differ in name". bytesOnly gives the field alone, followed by "differ" when it starts with
// "bytes " and "differs" otherwise. Any other case gives "field from -> to".
QString FieldChange::Text() const
{
    if (byteCount > 0) {
        return byteCount == 1 ? QStringLiteral("1 byte differs in %1").arg(field)
                              : QStringLiteral("%1 bytes differ in %2").arg(byteCount).arg(field);
    }
    if (bytesOnly)
        return field + (field.startsWith(QLatin1String("bytes ")) ? QStringLiteral(" differ") : QStringLiteral(" differs"));
    const QString a = quoted ? Quoted(from) : Printable(from);
    const QString b = quoted ? Quoted(to) : Printable(to);
    return field + QLatin1Char(' ') + a + QStringLiteral(" -> ") + b;
}

// Memory gets a fixed label with no number or name. A negative number is left out. An added
// record's name is left out here because Lines puts it after "added".
QString RecordChange::Prefix() const
{
    if (kind == DiffKind::Memory)
        return QStringLiteral("memory outside the records");
    QString p = KindName(kind);
    if (number >= 0)
        p += QLatin1Char(' ') + QString::number(number);
    if (!name.isEmpty() && change != Change::Added)
        p += QLatin1Char(' ') + Quoted(name);
    return p;
}

QStringList RecordChange::Lines() const
{
    const QString prefix = Prefix() + QStringLiteral(": ");
    switch (change) {
    case Change::Added:
        return {prefix + QStringLiteral("added") + (name.isEmpty() ? QString() : QLatin1Char(' ') + Quoted(name))};
    case Change::Removed:
        return {prefix + QStringLiteral("removed")};
    case Change::Changed:
        break;
    }
    QStringList lines;
    for (const FieldChange &f : fields)
        lines << prefix + f.Text();
    return lines;
}

// Memory changes are counted per field, one per differing range, while other kinds count one per
// record.
int Comparison::Count(DiffKind kind) const
{
    int n = 0;
    for (const RecordChange &r : records) {
        if (r.kind == kind)
            n += kind == DiffKind::Memory ? int(r.fields.size()) : 1;
    }
    return n;
}

Comparison Comparison::Only(DiffKind kind) const
{
    Comparison c;
    for (const RecordChange &r : records) {
        if (r.kind == kind)
            c.records.push_back(r);
    }
    return c;
}

QStringList Comparison::Lines() const
{
    QStringList lines;
    for (const RecordChange &r : records)
        lines << r.Lines();
    return lines;
}

// Builds one object per line of text. An added or removed record gives a single object, with the
// name as "to" or "from" and null on the other side. Byte-count changes get null values plus a
// "count".
QJsonArray Comparison::Json() const
{
    QJsonArray out;
    for (const RecordChange &r : records) {
        QJsonObject base;
        base[QStringLiteral("kind")] = KindName(r.kind);
        base[QStringLiteral("number")] = r.number >= 0 ? QJsonValue(r.number) : QJsonValue(QJsonValue::Null);
        base[QStringLiteral("name")] = r.name;
        if (r.change != Change::Changed) {
            const bool added = r.change == Change::Added;
            QJsonObject o = base;
            o[QStringLiteral("field")] = added ? QStringLiteral("added") : QStringLiteral("removed");
            o[QStringLiteral("from")] = TextOrNull(r.name, !added);
            o[QStringLiteral("to")] = TextOrNull(r.name, added);
            out.append(o);
            continue;
        }
        for (const FieldChange &f : r.fields) {
            QJsonObject o = base;
            o[QStringLiteral("field")] = f.field;
            const bool values = f.byteCount == 0;
            o[QStringLiteral("from")] = TextOrNull(f.from, values);
            o[QStringLiteral("to")] = TextOrNull(f.to, values);
            if (!values)
                o[QStringLiteral("count")] = f.byteCount;
            out.append(o);
        }
    }
    return out;
}

} // namespace RecordDiff
