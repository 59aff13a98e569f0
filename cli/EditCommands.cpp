// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditCommands.h"

#include "ActionSequencer.h"
#include "CliCommand.h"
#include "LinkSupport.h"
#include "MaintenanceCommands.h"
#include "RecordEncoder.h"
#include "RecordPrinter.h"

#include <QJsonDocument>
#include <algorithm>
#include <QTextStream>
#include <optional>

namespace {

using namespace LinkCli;

// Each row is one kind that set accepts: the names a user may type, and the record kind and
// printer section they map to.
struct EditKind {
    const char *name;   // as in the synopsis
    const char *plural; // as `load` names the kind
    RecordKind kind;
    RecordPrinter::Section section;
};

constexpr EditKind EditKinds[] = {
    {"engine", "engines", RecordKind::Engine, RecordPrinter::Section::Engines},
    {"train", "trains", RecordKind::Train, RecordPrinter::Section::Trains},
    {"accessory", "accessories", RecordKind::Acc, RecordPrinter::Section::Accessories},
};

// A linear search over the three rows in which either name matches; for example, "trains" finds
// the train row.
const EditKind *KindNamed(const QString &name)
{
    for (const EditKind &k : EditKinds) {
        if (name == QLatin1String(k.name) || name == QLatin1String(k.plural))
            return &k;
    }
    return nullptr;
}

// What the command line asked for; a field not given keeps the record's value.
struct EditRequest {
    // The kind is null and the number is -1 until ParseRequest has accepted them.
    const EditKind *kind = nullptr;
    int number = -1;
    std::optional<QString> name;
    std::optional<QString> road;
};

// A character for a message: itself when it can be shown, and its code.
QString Described(char32_t c)
{
    // Example: c = 0xDF gives "U+00DF"; because ß is printable and not a space, the result is "'ß'
    // (U+00DF)". A space or a control character gives the code alone.
    const QString code = QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    const QString text = QString::fromUcs4(&c, 1);
    if (QChar::isPrint(c) && !QChar::isSpace(c))
        return QStringLiteral("'%1' (%2)").arg(text, code);
    return code;
}

// The base stores one byte per character, read back as ISO 8859-1; the
// window's name boxes turn every typed character into its upper-case form.
bool PrintableLatin1(char32_t u)
{
    // Printable ASCII 0x20–0x7E and Latin-1 0xA0–0xFF are accepted; the control ranges and 0x7F
    // fall outside.
    return (u >= 0x20 && u <= 0x7E) || (u >= 0xA0 && u <= 0xFF);
}

bool NameForBase(const QString &typed, QString &name, QString &why)
{
    name.clear();
    // toUcs4 yields whole code points, so a character outside the Basic Multilingual Plane is
    // judged as one character, not as two surrogate halves.
    for (char32_t c : typed.toUcs4()) {
        // Per character, so that the message names what was typed; a
        // character may grow (ß becomes SS, as in the window's boxes).
        const QString upper = QString::fromUcs4(&c, 1).toUpper();
        for (QChar u : upper) {
            // The first message covers a typed Latin-1 character whose upper case leaves Latin-1
            // (ÿ U+00FF becomes Ÿ U+0178). The second covers a typed character that is itself
            // outside.
            if (!PrintableLatin1(u.unicode())) {
                why = PrintableLatin1(c)
                          ? QStringLiteral("the name cannot hold %1: its upper-case form is not a "
                                           "Latin-1 character").arg(Described(c))
                          : QStringLiteral("the name cannot hold %1: only printable Latin-1 characters "
                                           "fit").arg(Described(c));
                return false;
            }
        }
        name += upper;
    }
    // Length is checked on the upper-cased result. For example, 16 ß typed become 32 characters,
    // and since the two lengths differ the message adds "in upper case".
    if (name.size() > RecordMap::NameRoom) {
        why = QStringLiteral("the name has %1 characters%2; at most %3 fit")
                  .arg(name.size())
                  .arg(name.size() != typed.size() ? QStringLiteral(" in upper case") : QString())
                  .arg(RecordMap::NameRoom);
        return false;
    }
    return true;
}

bool RoadForBase(const QString &typed, QString &why)
{
    // all_of is true for an empty string, so "" passes and empties the road number. Signs, spaces
    // and letters fail.
    const bool digits = std::all_of(typed.begin(), typed.end(),
                                    [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    if (!digits || typed.size() > RecordMap::RoadRoom) {
        why = QStringLiteral("the road number is up to %1 digits (\"\" to empty it), not '%2'")
                  .arg(RecordMap::RoadRoom)
                  .arg(RecordPrinter::Printable(typed));
        return false;
    }
    return true;
}

// The positional arguments KIND N FIELD VALUE [FIELD VALUE]; a usage
// error text when they are wrong.
QString ParseRequest(const QStringList &args, EditRequest &request)
{
    request.kind = KindNamed(args.at(0));
    if (!request.kind)
        return QStringLiteral("set works on engine, train or accessory records, not '%1'")
            .arg(RecordPrinter::Printable(args.at(0)));
    const QString number = args.at(1);
    // Only up to three decimal digits count, so "-1", "+5" and "0100" give -1 and fall to the
    // range error; "007" reads as 7.
    const bool digits = !number.isEmpty() && number.size() <= 3
                        && std::all_of(number.begin(), number.end(),
                                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    request.number = digits ? number.toInt() : -1;
    if (request.number < 0 || request.number >= RecordMap::EditorRecords)
        return QStringLiteral("the record number is 0 to %1, not '%2'").arg(RecordMap::EditorRecords - 1)
            .arg(RecordPrinter::Printable(number));

    // FIELD VALUE pairs follow KIND N; with maxPositional 6, at most two pairs reach this loop.
    for (int i = 2; i < args.size(); i += 2) {
        const QString field = args.at(i);
        const bool isName = field == QLatin1String("name");
        if (!isName && field != QLatin1String("road"))
            return QStringLiteral("the fields are 'name' and 'road', not '%1'").arg(RecordPrinter::Printable(field));
        std::optional<QString> &slot = isName ? request.name : request.road;
        // A slot that is already filled means the field was named twice, as in "name A name B".
        if (slot)
            return QStringLiteral("'%1' is given twice").arg(field);
        // An odd number of arguments leaves the last field without a value.
        if (i + 1 >= args.size())
            return QStringLiteral("'%1' needs a value (\"\" empties it)").arg(field);
        const QString value = args.at(i + 1);
        QString why;
        if (isName) {
            QString stored;
            if (!NameForBase(value, stored, why))
                return why;
            // The upper-cased and checked form is stored in the request, not the text as typed.
            slot = stored;
        } else {
            if (!RoadForBase(value, why))
                return why;
            slot = value;
        }
    }
    // minPositional 2 lets "set engine 5" through the parser to this message.
    if (!request.name && !request.road)
        return QStringLiteral("give the new name TEXT, road NUMBER, or both");
    return QString();
}

// Encodes the request into the session's image as the kind's save button
// does, starting from the record's values as read; returns the list
// membership the record is shown with afterwards.
RecordMap::ValidTable Encode(LinkSession &session, const EditRequest &request)
{
    AppState &state = session.state();
    const int n = request.number;
    // Value-initialized to all false; the accessory case leaves it that way.
    RecordMap::ValidTable listed{};
    switch (request.kind->kind) {
    case RecordKind::Engine: {
        // The current record index is set as the tab would have it selected before its save.
        state.currentEngine = n;
        // List-walk membership is taken before encoding; the edited record's own entry is then
        // overridden below.
        listed = RecordMap::ValidEngineWalk(state.image);
        auto values = RecordEncoder::EngineValuesOf(state.image, n);
        // value_or keeps the value read from the base for a field not given, so a name-only
        // request leaves the road number as it was.
        values.name = request.name.value_or(values.name);
        values.roadNumber = request.road.value_or(values.roadNumber);
        // The module keeps its own engine list; only the serial line's
        // base needs the link bytes rebuilt, which the write does once it
        // has read back what the base holds (as the engine tab's save).
        RecordEncoder::EncodeEngine(state.image, state.blockFlags, n, values, false);
        state.writeRebuildsList = !session.network();
        // As the engine tab keeps its table: a record with a name or a road
        // number counts as valid, whatever the list walk would say.
        listed[size_t(n)] = !values.name.isEmpty() || !values.roadNumber.isEmpty();
        break;
    }
    case RecordKind::Train: {
        state.currentTrain = n;
        listed = RecordMap::ValidTrainWalk(state.image);
        auto values = RecordEncoder::TrainValuesOf(state.image, n);
        values.name = request.name.value_or(values.name);
        values.roadNumber = request.road.value_or(values.roadNumber);
        RecordEncoder::EncodeTrain(state.image, state.blockFlags, n, values);
        break;
    }
    default: {
        state.currentAcc = n;
        auto values = RecordEncoder::AccValuesOf(state.image, n);
        values.name = request.name.value_or(values.name);
        values.roadNumber = request.road.value_or(values.roadNumber);
        RecordEncoder::EncodeAcc(state.image, n, values);
        break;
    }
    }
    return listed;
}

int RunSet(CliContext &ctx, const QCommandLineParser &p)
{
    EditRequest request;
    const QString wrong = ParseRequest(p.positionalArguments(), request);
    if (!wrong.isEmpty())
        return ctx.UsageError(wrong);

    return WithLink(ctx, p, [&](LinkSession &session) {
        const RecordKind kind = request.kind->kind;
        // The kind's records are loaded first, so the image holds the base's current bytes. Encode
        // starts from those bytes, and everything not requested is written back unchanged.
        const auto loaded = RunAction(session, [&session, kind] { session.stack().sequencer().LoadData(kind); });
        // A failed load returns before Encode touches the image, so nothing is written.
        if (Verdict(ctx, loaded, QStringLiteral("nothing was read; nothing was written")) != CliExit::Ok)
            return int(CliExit::Failed);

        const RecordMap::ValidTable listed = Encode(session, request);
        const auto written =
            RunAction(session, [&session, kind] { session.stack().commands().WriteRecordToBase(kind); });
        const int code = Verdict(ctx, written, QStringLiteral("nothing was written"));
        if (code != CliExit::Ok)
            return code;

        const ImageBytes &image = session.state().image;
        const RecordPrinter::Section section = request.kind->section;
        if (p.isSet(QStringLiteral("json"))) {
            // The printout is taken from the image after the write. It covers only the edited
            // record, with the membership that Encode computed.
            QJsonObject doc = RecordPrinter::Json(image, section, {request.number}, listed);
            doc[QStringLiteral("device")] = session.devicePath();
            ctx.out << QJsonDocument(doc).toJson(QJsonDocument::Indented);
        } else {
            ctx.out << "Written to the base on " << session.devicePath() << ":\n\n"
                    << RecordPrinter::Table(image, section, {request.number}, listed);
        }
        ctx.out.flush();
        // code is Ok at this point.
        return code;
    });
}

CliCommand SetCommand()
{
    CliCommand c = LinkCommand(
        QStringLiteral("set"), QStringLiteral("engine|train|accessory N [name TEXT] [road NUMBER] [--json]"),
        QStringLiteral("Change the name or road number of a record in the base."),
        QStringLiteral(
            "Reads the records of the kind from the base, as 'load' does, changes record N\n"
            "(0 to 99) as the window's tab and its \"Save Changes To Base\" button would, and\n"
            "writes it back; everything else in the record stays as it was. Then prints the\n"
            "record as 'load' lists it (the kinds may also be named engines, trains,\n"
            "accessories).\n"
            "\n"
            "  name TEXT    up to 31 printable Latin-1 characters, stored in upper case\n"
            "  road NUMBER  up to 4 digits, stored as four (42 becomes 0042)\n"
            "\n"
            "Give one or both; \"\" empties a field. Over the serial line a changed engine name\n"
            "also puts the base's engine list in order again; the network module keeps its\n"
            "list itself. A wrong record number, name or road number is reported before the\n"
            "base is contacted.\n"));
    c.options << QCommandLineOption(QStringLiteral("json"), QStringLiteral("print JSON instead of a table"));
    c.minPositional = 2;
    // KIND N plus up to two FIELD VALUE pairs.
    c.maxPositional = 6;
    c.run = RunSet;
    return c;
}

} // namespace

void RegisterEditCommands(CommandTable &table)
{
    table.Add(SetCommand());
}
