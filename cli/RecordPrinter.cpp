// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordPrinter.h"

#include "RecordCodes.h"
#include "RecordDecoder.h"

#include <QJsonArray>
#include <QTextStream>

using namespace RecordDecoder;

namespace RecordPrinter {

namespace {

// One row of the section table: the section and the lower-case name that the command line accepts
// and that the JSON output uses as the section's key.
struct SectionName {
    Section section;
    const char *name;
    const char *title;
};

// The order of these rows is the order in which SectionNames lists the names and AllSections
// returns the sections.
constexpr SectionName Names[] = {
    {Section::Engines, "engines", "Engines"},
    {Section::Trains, "trains", "Trains"},
    {Section::Accessories, "accessories", "Accessories"},
    {Section::Switches, "switches", "Switches"},
    {Section::Routes, "routes", "Routes"},
    {Section::Base, "base", "Base"},
};

// Linear lookup over Names; a section with no row falls back to the first row (engines) rather
// than failing.
const SectionName &NameOf(Section s)
{
    for (const SectionName &n : Names) {
        if (n.section == s)
            return n;
    }
    return Names[0];
}

// A code as the table shows it: its text, "-" for 255, "#n" for a code
// without a text.
QString CodeText(uint8_t code, const QString &text)
{
    // A decoded text wins even when the code is NoCode; with no text, code 12 prints "#12".
    if (!text.isEmpty())
        return text;
    if (code == RecordCodes::NoCode)
        return QStringLiteral("-");
    return QStringLiteral("#%1").arg(code);
}

QString Link(uint8_t v)
{
    // Used for the previous and next links of a record; a link equal to RecordMap::NoLink prints
    // "-", any other value prints as its decimal number.
    return v == RecordMap::NoLink ? QStringLiteral("-") : QString::number(v);
}

QString Hex2(uint8_t v)
{
    // Two upper-case hex digits with a leading zero: 10 gives "0A", 255 gives "FF".
    return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
}

// Left-justified columns; the last column is not padded.
class Columns {
public:
    // One width per column; a cell with no width is written unpadded.
    explicit Columns(std::vector<int> widths) : m_widths(std::move(widths)) {}
    QString Row(const QStringList &cells) const
    {
        // Each row starts with a two-space indent, and each padded cell is followed by a two-space
        // gap.
        QString line = QStringLiteral("  ");
        for (int i = 0; i < cells.size(); ++i) {
            // Cells are escaped before padding, so the width counts the escaped text;
            // leftJustified pads but never truncates, so a longer cell pushes the later columns
            // right.
            const QString cell = Printable(cells[i]);
            // Comparing i with the width count keeps m_widths[i] in range when a row has more
            // cells than widths, as the engine table does (11 cells, 10 widths).
            const bool last = i + 1 == cells.size() || i >= int(m_widths.size());
            line += last ? cell : cell.leftJustified(m_widths[i]) + QStringLiteral("  ");
        }
        // Trims what an empty last cell leaves behind, for example an accessory with no road
        // number.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        return line + QLatin1Char('\n');
    }

private:
    std::vector<int> m_widths;
};

// The four bytes as spaced hex: {1, 2, 0x1F, 255} gives "01 02 1F FF".
QString IconKeys(const std::array<uint8_t, 4> &keys)
{
    QStringList parts;
    for (uint8_t k : keys)
        parts << Hex2(k);
    return parts.join(QLatin1Char(' '));
}

void EngineTable(QTextStream &s, const ImageBytes &image, const std::vector<int> &numbers,
                 const RecordMap::ValidTable &valid)
{
    // Counts the true entries of the list table given, which can differ from the number shown:
    // shown records also include named records outside the list, or every record. Three listed and
    // five shown prints "3 in the engine list, 5 shown".
    int listed = 0;
    for (bool v : valid)
        listed += v ? 1 : 0;
    s << "Engines: " << listed << " in the engine list, " << numbers.size() << " shown\n";
    // With nothing to show, only the count line is written, not the column header.
    if (numbers.empty())
        return;
    const Columns c({2, 31, 4, 22, 7, 15, 5, 4, 9, 15});
    s << c.Row({"No", "Name", "Road", "Loco type", "Control", "Sound", "Class", "List", "Prev/Next",
                "Keys 9/11/12/14", "Icon check"});
    for (int n : numbers) {
        // The List column and the links come from the table passed in, so the caller decides
        // whether membership is a walk of the image or the editor's table.
        const EngineInfo e = DecodeEngine(image, n, valid);
        s << c.Row({QString::number(n), e.name.text, e.roadNumber.text, CodeText(e.locoType, e.locoTypeText),
                    CodeText(e.controlType, e.controlTypeText), CodeText(e.soundType, e.soundTypeText),
                    e.classCode == RecordCodes::NoCode ? QStringLiteral("-") : QString::number(e.classCode),
                    e.listed ? QStringLiteral("yes") : QStringLiteral("no"), Link(e.previous) + "/" + Link(e.next),
                    IconKeys(e.controlKeyIcons),
                    Hex2(e.iconCheck) + (e.iconCheckValid ? QStringLiteral(" ok") : QStringLiteral(" bad"))});
    }
}

void TrainTable(QTextStream &s, const ImageBytes &image, const std::vector<int> &numbers,
                const RecordMap::ValidTable &valid)
{
    int listed = 0;
    for (bool v : valid)
        listed += v ? 1 : 0;
    s << "Trains: " << listed << " in the train list, " << numbers.size() << " shown\n";
    if (numbers.empty())
        return;
    const Columns c({2, 31, 4, 15, 9, 15, 4});
    s << c.Row({"No", "Name", "Road", "Loco type", "Control", "Sound", "List", "Units (engine/flags)"});
    for (int n : numbers) {
        const TrainInfo t = DecodeTrain(image, n, valid);
        // Only used units are listed, each as engine number and hex flags, for example "12/0A"; a
        // train with none shows "-".
        QStringList units;
        for (const TrainUnit &u : t.units) {
            if (u.used)
                units << QStringLiteral("%1/%2").arg(u.engine).arg(Hex2(u.flags));
        }
        s << c.Row({QString::number(n), t.name.text, t.roadNumber.text, t.locoTypeInfo, t.controlTypeInfo,
                    CodeText(t.soundType, t.soundTypeText), t.listed ? QStringLiteral("yes") : QStringLiteral("no"),
                    units.isEmpty() ? QStringLiteral("-") : units.join(QLatin1Char(' '))});
    }
}

void AccTable(QTextStream &s, const ImageBytes &image, const std::vector<int> &numbers)
{
    // Accessories, switches and routes have no list, so only the shown count is printed.
    s << "Accessories: " << numbers.size() << " shown\n";
    if (numbers.empty())
        return;
    const Columns c({2, 31, 4});
    s << c.Row({"No", "Name", "Road"});
    for (int n : numbers) {
        const AccInfo a = DecodeAcc(image, n);
        s << c.Row({QString::number(n), a.name.text, a.roadNumber.text});
    }
}

void SwitchTable(QTextStream &s, const ImageBytes &image, const std::vector<int> &numbers)
{
    s << "Switches: " << numbers.size() << " shown\n";
    if (numbers.empty())
        return;
    const Columns c({2, 31});
    s << c.Row({"No", "Name"});
    for (int n : numbers) {
        const SwitchInfo w = DecodeSwitch(image, n);
        s << c.Row({QString::number(n), w.name.text});
    }
}

void RouteTable(QTextStream &s, const ImageBytes &image, const std::vector<int> &numbers)
{
    s << "Routes: " << numbers.size() << " shown\n";
    if (numbers.empty())
        return;
    const Columns c({2, 31, 6});
    s << c.Row({"No", "Name", "Active", "Components"});
    for (int n : numbers) {
        const RouteInfo r = DecodeRoute(image, n);
        QStringList parts;
        // Each used component prints as its type text, or "#n" without one, followed by its
        // number; components are joined with ", ".
        for (const RouteComponent &k : r.components) {
            if (k.used)
                parts << CodeText(k.type, k.typeText) + QLatin1Char(' ') + QString::number(k.number);
        }
        s << c.Row({QString::number(n), r.name.text, r.active ? QStringLiteral("yes") : QStringLiteral("no"),
                    parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "))});
    }
}

// The base is a single record, so it is printed as label/value rows, with the 10-wide first column
// holding the label.
void BaseTable(QTextStream &s, const ImageBytes &image)
{
    const BaseInfo b = DecodeBase(image);
    s << "Base:\n";
    const Columns c({10});
    s << c.Row({"Name", b.name.text.isEmpty() ? QStringLiteral("-") : b.name.text});
    s << c.Row({"Revision", b.revisionText.trimmed()});
    // A decoded throw rate is printed in seconds; otherwise the raw code goes through CodeText,
    // giving "-" for NoCode or "#n".
    s << c.Row({"Throw rate", b.throwRateText.isEmpty() ? CodeText(b.throwRate, QString())
                                                        : b.throwRateText + QStringLiteral(" s")});
}

QJsonArray Numbers(const std::vector<int> &numbers)
{
    QJsonArray a;
    for (int n : numbers)
        a.append(n);
    return a;
}

} // namespace

QStringList SectionNames()
{
    QStringList names;
    for (const SectionName &n : Names)
        names << QString::fromLatin1(n.name);
    return names;
}

// Exact, case-sensitive match against the names; on a miss, section is left unchanged and false is
// returned.
bool SectionFromName(const QString &name, Section &section)
{
    for (const SectionName &n : Names) {
        if (name == QLatin1String(n.name)) {
            section = n.section;
            return true;
        }
    }
    return false;
}

std::vector<Section> AllSections()
{
    std::vector<Section> all;
    for (const SectionName &n : Names)
        all.push_back(n.section);
    return all;
}

std::vector<int> ShownRecords(const ImageBytes &image, Section section, bool everyRecord)
{
    using namespace RecordMap;
    std::vector<int> shown;
    // The base has no numbered records, so it gets an empty list and its table ignores the
    // numbers.
    if (section == Section::Base)
        return shown;
    // Value-initialised to all false; only engines and trains fill it, by walking the image's
    // list.
    ValidTable listed{};
    if (section == Section::Engines)
        listed = ValidEngineWalk(image);
    if (section == Section::Trains)
        listed = ValidTrainWalk(image);
    // A record counts as named when the string read at its length field's offset is non-empty.
    const auto named = [&](RecordKind kind, int n, int offset) {
        return !ReadStringBytes(image, RecordAddress(kind, n) + offset).isEmpty();
    };
    for (int n = 0; n < EditorRecords; ++n) {
        // With everyRecord set, the || short-circuits, so no name is read and every record
        // 0..EditorRecords-1 is kept.
        bool use = everyRecord;
        switch (section) {
        case Section::Engines:
            use = use || listed[n] || named(RecordKind::Engine, n, EngineOffset::NameLength);
            break;
        case Section::Trains:
            use = use || listed[n] || named(RecordKind::Train, n, EngineOffset::NameLength);
            break;
        case Section::Accessories:
            // An accessory is shown when either its name or its road number is non-empty.
            use = use || named(RecordKind::Acc, n, AccOffset::NameLength) ||
                  named(RecordKind::Acc, n, AccOffset::RoadLength);
            break;
        case Section::Switches:
            use = use || named(RecordKind::Switch, n, SwitchOffset::NameLength);
            break;
        case Section::Routes:
            // A route is shown when it is active even if it has no name.
            use = use || CheckIfRouteActive(image, RecordAddress(RecordKind::Route, n)) ||
                  named(RecordKind::Route, n, RouteOffset::NameLength);
            break;
        case Section::Base:
            break;
        }
        if (use)
            shown.push_back(n);
    }
    return shown;
}

namespace {

// The list membership a section's records are shown with: a walk of the
// image's list for engines and trains, nothing for the other kinds.
RecordMap::ValidTable ListedOf(const ImageBytes &image, Section section)
{
    if (section == Section::Engines)
        return RecordMap::ValidEngineWalk(image);
    if (section == Section::Trains)
        return RecordMap::ValidTrainWalk(image);
    // The other sections never pass this table to their printers.
    return {};
}

// The numbers are ignored for the base, and the list table is passed only to the engine and train
// printers.
void SectionTable(QTextStream &s, const ImageBytes &image, Section section, const std::vector<int> &numbers,
              const RecordMap::ValidTable &listed)
{
    switch (section) {
    case Section::Engines:
        EngineTable(s, image, numbers, listed);
        break;
    case Section::Trains:
        TrainTable(s, image, numbers, listed);
        break;
    case Section::Accessories:
        AccTable(s, image, numbers);
        break;
    case Section::Switches:
        SwitchTable(s, image, numbers);
        break;
    case Section::Routes:
        RouteTable(s, image, numbers);
        break;
    case Section::Base:
        BaseTable(s, image);
        break;
    }
}

QJsonObject SectionJson(const ImageBytes &image, Section section, const std::vector<int> &numbers,
                        const RecordMap::ValidTable &listed)
{
    QJsonObject doc;
    const QString key = QString::fromLatin1(NameOf(section).name);
    // The base becomes one object under "base", while the other sections become an array in the
    // order of numbers.
    if (section == Section::Base) {
        doc[key] = ToJson(DecodeBase(image));
        return doc;
    }
    QJsonArray records;
    for (int n : numbers) {
        switch (section) {
        case Section::Engines:
            records.append(ToJson(DecodeEngine(image, n, listed)));
            break;
        case Section::Trains:
            records.append(ToJson(DecodeTrain(image, n, listed)));
            break;
        case Section::Accessories:
            records.append(ToJson(DecodeAcc(image, n)));
            break;
        case Section::Switches:
            records.append(ToJson(DecodeSwitch(image, n)));
            break;
        case Section::Routes:
            records.append(ToJson(DecodeRoute(image, n)));
            break;
        case Section::Base:
            break;
        }
    }
    doc[key] = records;
    // The list order always comes from walking the image, even in the overload where the
    // membership table is the editor's.
    if (section == Section::Engines)
        doc[QStringLiteral("engineList")] = Numbers(RecordMap::EngineListOrder(image));
    if (section == Section::Trains)
        doc[QStringLiteral("trainList")] = Numbers(RecordMap::TrainListOrder(image));
    return doc;
}

} // namespace

QString Table(const ImageBytes &image, const std::vector<Section> &sections, bool everyRecord)
{
    QString text;
    QTextStream s(&text);
    bool first = true;
    for (Section section : sections) {
        // Sections are separated by one blank line, with none before the first.
        if (!first)
            s << '\n';
        first = false;
        // Each section computes its own shown records and list walk from the image.
        SectionTable(s, image, section, ShownRecords(image, section, everyRecord), ListedOf(image, section));
    }
    // QTextStream buffers its output; without this flush the returned string could miss the end.
    s.flush();
    return text;
}

QString Table(const ImageBytes &image, Section section, const std::vector<int> &numbers,
              const RecordMap::ValidTable &listed)
{
    QString text;
    QTextStream s(&text);
    SectionTable(s, image, section, numbers, listed);
    s.flush();
    return text;
}

QJsonObject Json(const ImageBytes &image, const std::vector<Section> &sections, bool everyRecord)
{
    QJsonObject doc;
    for (Section section : sections) {
        const QJsonObject part =
            SectionJson(image, section, ShownRecords(image, section, everyRecord), ListedOf(image, section));
        // Parts are merged key by key; if a section is listed twice, the later copy overwrites the
        // earlier one.
        for (auto it = part.begin(); it != part.end(); ++it)
            doc[it.key()] = it.value();
    }
    return doc;
}

QJsonObject Json(const ImageBytes &image, Section section, const std::vector<int> &numbers,
                 const RecordMap::ValidTable &listed)
{
    return SectionJson(image, section, numbers, listed);
}

QString Printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        // Covers C0 and DEL plus the C1 range, so tab and newline are escaped too: ESC gives
        // "\x1B" and 0x9B gives "\x9B". Characters above 0x9F, including non-Latin ones, pass
        // through unchanged.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            out += QStringLiteral("\\x") + QString::number(u, 16).rightJustified(2, QLatin1Char('0')).toUpper();
        else
            out += ch;
    }
    return out;
}

} // namespace RecordPrinter
