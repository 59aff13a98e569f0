// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordComparer.h"

#include "IconCatalogue.h"
#include "RecordCodes.h"

#include <algorithm>
#include <functional>

using namespace RecordMap;
using RecordDiff::Change;
using RecordDiff::Comparison;
using RecordDiff::DiffKind;
using RecordDiff::FieldChange;
using RecordDiff::RecordChange;

namespace RecordComparer {

namespace {

// The base record is scanned as one 256-byte record in Compare.
constexpr int BaseRecordSize = 256; // 0x18600..0x186FF
// The first page after the base record, where the page-by-page scan of the rest of the image
// begins.
constexpr int OutsideStart = 0x18700;
constexpr int PageSize = 256;
constexpr int NoExpectation = -2; // not a list member: no link value is right
constexpr int ListEnd = -1;       // the walk's end: any value of 100 or more

QString Hex2(uint8_t v)
{
    // Two uppercase hex digits, zero padded: 10 gives "0A".
    return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
}

QString Address(int address)
{
    // Always five hex digits after "0x", e.g. "0x18700".
    return QStringLiteral("0x") + QStringLiteral("%1").arg(address, 5, 16, QLatin1Char('0')).toUpper();
}

QString HexCode(uint8_t v)
{
    return QStringLiteral("0x") + Hex2(v);
}

QString Hex6(const ImageBytes &image, int address)
{
    return Hex2(image[address]) + Hex2(image[address + 1]) + Hex2(image[address + 2]);
}

QString NumberOrNone(uint8_t v)
{
    // 255 is the value meaning "none" in these bytes.
    return v == 255 ? QStringLiteral("none") : QString::number(v);
}

// A code as a list shows it; codes without an entry keep their number.
QString CodeText(uint8_t code, const QString &listText)
{
    // Checked in order: list text first, then 255 as "none", else the raw number. A loco type code
    // 7 therefore reads "Undefined (7)".
    if (!listText.isEmpty())
        return listText;
    if (code == RecordCodes::NoCode)
        return QStringLiteral("none");
    return QStringLiteral("Undefined (%1)").arg(code);
}

QString ComponentTypeWord(uint8_t type)
{
    return RecordCodes::RouteComponentText(type).toLower();
}

// What one route slot holds, as the route editor would show it.
QString ComponentText(uint8_t type, uint8_t number)
{
    // NoLink in the number byte means an empty slot whatever its type byte holds.
    if (number == NoLink)
        return QStringLiteral("not used");
    if (type == RecordCodes::RouteComponentAnotherRoute)
        return QStringLiteral("route %1").arg(number);
    // Types 0..2 are switch positions: type 1 with number 4 reads "switch 4 out left". Types above
    // 3 keep both raw numbers.
    if (type < RecordCodes::RouteComponentAnotherRoute)
        return QStringLiteral("switch %1 %2").arg(number).arg(ComponentTypeWord(type));
    return QStringLiteral("number %1 type %2").arg(number).arg(type);
}

// One record's scan: the fields that differ, and the mask of the bytes they
// explain.
class RecordScan {
public:
    // Holds references to both images, so they must outlive the scan. The mask has one flag per
    // byte of the record, all clear at first.
    RecordScan(const ImageBytes &before, const ImageBytes &after, int address, int size)
        : a(before), b(after), m_address(address), m_explained(size_t(size), false)
    {
    }

    int address() const { return m_address; }
    uint8_t A(int offset) const { return a[m_address + offset]; }
    uint8_t B(int offset) const { return b[m_address + offset]; }
    bool Differ(int offset, int length) const
    {
        for (int i = offset; i < offset + length; ++i) {
            if (A(i) != B(i))
                return true;
        }
        return false;
    }
    void Explain(int offset, int length)
    {
        for (int i = offset; i < offset + length; ++i)
            m_explained[size_t(i)] = true;
    }

    // A field listed when `changed`; its bytes are then explained.
    void Field(const QString &field, const QString &from, const QString &to, bool changed, int offset, int length,
               bool quoted = false)
    {
        // An unchanged field is neither listed nor explained, so its differing bytes can still
        // show up later as raw bytes.
        if (!changed)
            return;
        FieldChange f;
        f.field = field;
        f.from = from;
        f.to = to;
        f.quoted = quoted;
        fields.push_back(f);
        Explain(offset, length);
    }
    // A one-byte code: listed when the byte differs.
    void Code(const QString &field, int offset, const std::function<QString(uint8_t)> &text)
    {
        const bool changed = A(offset) != B(offset);
        QString from = text(A(offset));
        QString to = text(B(offset));
        // When two different bytes map to the same text, each side gets its number appended, so a
        // change is never shown as the same text on both sides.
        if (changed && from == to) {
            from += QStringLiteral(" (%1)").arg(A(offset));
            to += QStringLiteral(" (%1)").arg(B(offset));
        }
        Field(field, from, to, changed, offset, 1);
    }
    void Name(const QString &field, int lengthOffset, int room)
    {
        const QString from = ReadString(a, m_address + lengthOffset);
        const QString to = ReadString(b, m_address + lengthOffset);
        // Compares the decoded strings, not the bytes. A change only in bytes past the string's
        // length leaves the field unlisted and unexplained, and UnexplainedBytes reports it raw.
        Field(field, from, to, from != to, lengthOffset, room + 1, true);
    }
    QString NameOf(const ImageBytes &image, int lengthOffset) const
    {
        return ReadString(image, m_address + lengthOffset);
    }

    // The ranges of differing bytes nothing explained, listed last.
    void UnexplainedBytes()
    {
        const int size = int(m_explained.size());
        for (int i = 0; i < size; ++i) {
            // Each run starts at a byte that differs and no field explained.
            if (m_explained[size_t(i)] || A(i) == B(i))
                continue;
            int end = i;
            // Grows the run while the next byte is also differing and unexplained. Bytes 5, 6 and
            // 7 so form one entry, "bytes 5–7", with three hex pairs per side.
            while (end + 1 < size && !m_explained[size_t(end + 1)] && A(end + 1) != B(end + 1))
                ++end;
            FieldChange f;
            f.bytesOnly = true;
            f.field = end == i ? QStringLiteral("byte %1").arg(i)
                               : QStringLiteral("bytes %1\u2013%2").arg(i).arg(end);
            QStringList from, to;
            for (int k = i; k <= end; ++k) {
                from << Hex2(A(k));
                to << Hex2(B(k));
            }
            f.from = from.join(QLatin1Char(' '));
            f.to = to.join(QLatin1Char(' '));
            fields.push_back(f);
            // Resumes after the run, since the loop's increment steps past end.
            i = end;
        }
    }

    const ImageBytes &a;
    const ImageBytes &b;
    std::vector<FieldChange> fields;

private:
    int m_address;
    std::vector<bool> m_explained;
};

// The link values each record of a list should hold on one side, from a
// walk of that side's list: [number][0 previous, 1 next].
using Expected = std::array<std::array<int, 2>, RecordsPerKind>;

// Derives each member's expected links from the list order. For trains with order {3, 7}: record 3
// expects {TrainHead, 7}, record 7 expects {3, ListEnd}, and TrainHead's next is 3. Records
// outside the order keep NoExpectation.
Expected ExpectedLinks(const std::vector<int> &order, bool engines)
{
    Expected e;
    for (auto &r : e)
        r = {NoExpectation, NoExpectation};
    const int head = engines ? EngineHead : TrainHead;
    const int end = engines ? EngineTail : ListEnd;
    for (size_t i = 0; i < order.size(); ++i) {
        const int n = order[i];
        e[size_t(n)][0] = i == 0 ? head : order[i - 1];
        e[size_t(n)][1] = i + 1 < order.size() ? order[i + 1] : end;
    }
    // An empty list links the head straight to the end.
    e[size_t(head)][1] = order.empty() ? end : order.front();
    if (engines) {
        // The engine list is closed through its two sentinels: the head's previous is the tail and
        // the tail's next is the head. With order {3, 7} the tail's previous is 7.
        e[EngineHead][0] = EngineTail;
        e[EngineTail][0] = order.empty() ? EngineHead : order.back();
        e[EngineTail][1] = EngineHead;
    }
    return e;
}

bool Agrees(int expected, uint8_t value)
{
    // NoExpectation never agrees, so a changed link of a record in neither walk is always listed.
    if (expected == NoExpectation)
        return false;
    if (expected == ListEnd)
        return value >= EditorRecords;
    return value == expected;
}

struct ListSides {
    Expected before;
    Expected after;
    ValidTable listedBefore{};
    ValidTable listedAfter{};
};

void Links(RecordScan &s, const ListSides &lists, int number)
{
    static const QString names[2] = {QStringLiteral("previous link"), QStringLiteral("next link")};
    for (int which = 0; which < 2; ++which) {
        const int offset = which == 0 ? EngineOffset::Previous : EngineOffset::Next;
        if (!s.Differ(offset, 1))
            continue;
        const int ea = lists.before[size_t(number)][size_t(which)];
        const int eb = lists.after[size_t(number)][size_t(which)];
        // A differing link is explained away only when each side holds exactly what its own walk
        // expects and the expectations differ, i.e. it moved because the list changed around it.
        // Any other change is listed, with 255 shown as none.
        if (Agrees(ea, s.A(offset)) && Agrees(eb, s.B(offset)) && ea != eb) {
            s.Explain(offset, 1);
            continue;
        }
        s.Field(names[which], NumberOrNone(s.A(offset)), NumberOrNone(s.B(offset)), true, offset, 1);
    }
}

// A record that joins or leaves its list through another record's links
// (its own bytes may be the same on both sides).
void Membership(RecordScan &s, const ListSides &lists, int number, const QString &field)
{
    const bool a = lists.listedBefore[size_t(number)];
    const bool b = lists.listedAfter[size_t(number)];
    const auto text = [](bool v) { return v ? QStringLiteral("yes") : QStringLiteral("no"); };
    // Offset 0 with length 0 explains no bytes. The field only reports a change of membership.
    s.Field(field, text(a), text(b), a != b, 0, 0);
}

void KindCode(RecordScan &s)
{
    s.Code(QStringLiteral("kind code"), EngineOffset::KindCode, [](uint8_t v) { return QString::number(v); });
}

void Icons(RecordScan &s)
{
    // The keys run from the first icon byte up to, but not including, the check byte.
    for (int key = 0; EngineOffset::ControlKeyIcon + key < EngineOffset::IconCheck; ++key) {
        s.Code(QStringLiteral("key %1 icon").arg(key), EngineOffset::ControlKeyIcon + key,
               [key](uint8_t v) { return IconText(key, v); });
    }
    // Every save recomputes the check byte from the icons, so a check byte
    // that matches its icons on both sides says nothing of its own.
    if (!s.Differ(EngineOffset::IconCheck, 1))
        return;
    // IconCheckByte recomputes the check from each side's own icon bytes.
    const bool matchA = s.A(EngineOffset::IconCheck) == IconCheckByte(s.a, s.address());
    const bool matchB = s.B(EngineOffset::IconCheck) == IconCheckByte(s.b, s.address());
    if (matchA && matchB) {
        s.Explain(EngineOffset::IconCheck, 1);
        return;
    }
    s.Field(QStringLiteral("icon check byte"), HexCode(s.A(EngineOffset::IconCheck)),
            HexCode(s.B(EngineOffset::IconCheck)), true, EngineOffset::IconCheck, 1);
}

// A three-byte value shown as six hexadecimal digits, first byte first.
void Hex6Field(RecordScan &s, const QString &field, int offset)
{
    // Listed when any of the three bytes differs, and then explains all three.
    s.Field(field, Hex6(s.a, s.address() + offset), Hex6(s.b, s.address() + offset), s.Differ(offset, 3), offset, 3);
}

void EngineAndTrainHead(RecordScan &s)
{
    KindCode(s);
    s.Name(QStringLiteral("name"), EngineOffset::NameLength, NameRoom);
    s.Name(QStringLiteral("road number"), EngineOffset::RoadLength, RoadRoom);
    s.Code(QStringLiteral("loco type"), EngineOffset::LocoType,
           [](uint8_t v) { return CodeText(v, RecordCodes::LocoTypeListText(v)); });
    s.Code(QStringLiteral("control type"), EngineOffset::ControlType,
           [](uint8_t v) { return CodeText(v, RecordCodes::ControlTypeListText(v)); });
    s.Code(QStringLiteral("sound type"), EngineOffset::SoundType,
           [](uint8_t v) { return CodeText(v, RecordCodes::SoundTypeListText(v)); });
}

bool Named(const ImageBytes &image, int address, int lengthOffset)
{
    // A record counts as named when its string holds at least one byte.
    return !ReadStringBytes(image, address + lengthOffset).isEmpty();
}

bool InUse(const ImageBytes &image, DiffKind kind, int number, const ValidTable &listed)
{
    // Decides Added or Removed in Compare. Engines and trains count when listed or named,
    // accessories by name or road number, switches by name, routes by name or active components.
    // Base and Memory never count.
    switch (kind) {
    case DiffKind::Engine:
        return listed[size_t(number)] || Named(image, RecordAddress(RecordKind::Engine, number), EngineOffset::NameLength);
    case DiffKind::Train:
        return listed[size_t(number)] || Named(image, RecordAddress(RecordKind::Train, number), EngineOffset::NameLength);
    case DiffKind::Acc: {
        const int a = RecordAddress(RecordKind::Acc, number);
        return Named(image, a, AccOffset::NameLength) || Named(image, a, AccOffset::RoadLength);
    }
    case DiffKind::Switch:
        return Named(image, RecordAddress(RecordKind::Switch, number), SwitchOffset::NameLength);
    case DiffKind::Route: {
        const int a = RecordAddress(RecordKind::Route, number);
        return Named(image, a, RouteOffset::NameLength) || CheckIfRouteActive(image, a);
    }
    case DiffKind::Base:
    case DiffKind::Memory:
        break;
    }
    return false;
}

RecordKind RecordKindOf(DiffKind kind)
{
    // Base and Memory both fall back to the base record kind.
    switch (kind) {
    case DiffKind::Engine: return RecordKind::Engine;
    case DiffKind::Train: return RecordKind::Train;
    case DiffKind::Acc: return RecordKind::Acc;
    case DiffKind::Switch: return RecordKind::Switch;
    case DiffKind::Route: return RecordKind::Route;
    case DiffKind::Base:
    case DiffKind::Memory: break;
    }
    return RecordKind::Base;
}

int NameOffsetOf(DiffKind kind)
{
    // Memory has no name and gets −1.
    switch (kind) {
    case DiffKind::Engine:
    case DiffKind::Train: return EngineOffset::NameLength;
    case DiffKind::Acc: return AccOffset::NameLength;
    case DiffKind::Switch: return SwitchOffset::NameLength;
    case DiffKind::Route: return RouteOffset::NameLength;
    case DiffKind::Base: return BaseOffset::NameLength;
    case DiffKind::Memory: break;
    }
    return -1;
}

// The fields of a user's record (0..99) of one kind.
void RecordFields(RecordScan &s, DiffKind kind, const ListSides *lists, int number)
{
    // Engines and trains dereference lists, so Compare must pass their ListSides for those kinds.
    switch (kind) {
    case DiffKind::Engine:
        Links(s, *lists, number);
        Membership(s, *lists, number, QStringLiteral("in the engine list"));
        EngineAndTrainHead(s);
        Hex6Field(s, QStringLiteral("hard status"), EngineOffset::HardStatus);
        s.Code(QStringLiteral("class code"), EngineOffset::ClassCode, NumberOrNone);
        Hex6Field(s, QStringLiteral("part number"), EngineOffset::PartNumber);
        break;
    case DiffKind::Train:
        Links(s, *lists, number);
        Membership(s, *lists, number, QStringLiteral("in the train list"));
        EngineAndTrainHead(s);
        break;
    case DiffKind::Acc:
        KindCode(s);
        s.Name(QStringLiteral("name"), AccOffset::NameLength, NameRoom);
        s.Name(QStringLiteral("road number"), AccOffset::RoadLength, RoadRoom);
        break;
    case DiffKind::Switch:
        KindCode(s);
        s.Name(QStringLiteral("name"), SwitchOffset::NameLength, NameRoom);
        s.Name(QStringLiteral("second string"), SwitchOffset::SecondString, SwitchOffset::SecondStringRoom);
        break;
    case DiffKind::Route:
        KindCode(s);
        s.Name(QStringLiteral("name"), RouteOffset::NameLength, NameRoom);
        for (int i = 0; i < RouteOffset::SlotCount; ++i) {
            const int o = RouteOffset::Slots + 2 * i;
            // Unchanged slots produce no field and leave their two bytes unexplained, which is
            // harmless since they do not differ.
            if (!s.Differ(o, 2))
                continue;
            const uint8_t ta = s.A(o), na = s.A(o + 1), tb = s.B(o), nb = s.B(o + 1);
            const QString from = ComponentText(ta, na);
            const QString to = ComponentText(tb, nb);
            // When both sides name the same switch and only its position changed, the switch
            // number moves into the field name and only the position words are shown.
            const bool sameSwitch = na == nb && na != NoLink && ta < RecordCodes::RouteComponentAnotherRoute &&
                                    tb < RecordCodes::RouteComponentAnotherRoute;
            if (sameSwitch) {
                s.Field(QStringLiteral("component %1 switch %2").arg(i + 1).arg(na), ComponentTypeWord(ta),
                        ComponentTypeWord(tb), true, o, 2);
            } else {
                // Unused slots whose type byte changed read "not used" on both sides. They are
                // therefore not listed and remain for UnexplainedBytes.
                s.Field(QStringLiteral("component %1").arg(i + 1), from, to, from != to, o, 2);
            }
        }
        break;
    case DiffKind::Base:
    case DiffKind::Memory:
        break;
    }
    // Icons run after the head fields for both engines and trains.
    if (kind == DiffKind::Engine || kind == DiffKind::Train)
        Icons(s);
    if (kind == DiffKind::Train) {
        for (int i = 0; i < TrainOffset::UnitCount; ++i) {
            const int o = TrainOffset::Units + 2 * i;
            // Each unit takes two bytes: a flags byte, then the engine number.
            const uint8_t ea = s.A(o + 1), eb = s.B(o + 1);
            const auto unit = [](uint8_t e) {
                return e == NoLink ? QStringLiteral("not used") : QStringLiteral("engine %1").arg(e);
            };
            s.Field(QStringLiteral("unit %1").arg(i + 1), unit(ea), unit(eb), ea != eb, o + 1, 1);
            if (s.A(o) == s.B(o))
                continue;
            // Flag changes are listed only when a unit exists on both sides.
            if (ea != NoLink && eb != NoLink)
                s.Field(QStringLiteral("unit %1 flags").arg(i + 1), HexCode(s.A(o)), HexCode(s.B(o)), true, o, 1);
            else if (ea != eb)
                s.Explain(o, 1); // the unit came or went: its flags go with it
        }
    }
}

void BaseFields(RecordScan &s)
{
    KindCode(s);
    const auto revision = [](const ImageBytes &image, int a) {
        // The revision reads major and minor, e.g. "V2.1", and is explained as two bytes together.
        return QStringLiteral("V%1.%2").arg(image[a + BaseOffset::RevisionMajor]).arg(image[a + BaseOffset::RevisionMinor]);
    };
    s.Field(QStringLiteral("revision"), revision(s.a, s.address()), revision(s.b, s.address()),
            s.Differ(BaseOffset::RevisionMajor, 2), BaseOffset::RevisionMajor, 2);
    // A listed code gets its text plus " s". Code 0 reads "none", and any other unlisted code
    // keeps its number.
    s.Code(QStringLiteral("throw rate"), BaseOffset::ThrowRate, [](uint8_t v) {
        const QString text = RecordCodes::ThrowRateText(v);
        if (!text.isEmpty())
            return text + QStringLiteral(" s");
        return v == 0 ? QStringLiteral("none") : QStringLiteral("code %1").arg(v);
    });
    s.Name(QStringLiteral("name"), BaseOffset::NameLength, NameRoom);
}

// The pages above the base record, runs of differing pages as one range.
void OutsideMemory(const ImageBytes &a, const ImageBytes &b, Comparison &c)
{
    RecordChange r;
    r.kind = DiffKind::Memory;
    // Walks 256-byte pages from OutsideStart to the image end and merges each run of consecutive
    // differing pages into one entry.
    for (int page = OutsideStart; page < AppConst::ImageSize; page += PageSize) {
        int count = 0;
        int last = page;
        // Extends the run page by page until a page with no differing byte, or the image end.
        for (; last < AppConst::ImageSize; last += PageSize) {
            int inPage = 0;
            for (int i = last; i < last + PageSize; ++i)
                inPage += a[size_t(i)] != b[size_t(i)] ? 1 : 0;
            if (inPage == 0)
                break;
            count += inPage;
        }
        if (count == 0)
            continue;
        FieldChange f;
        f.bytesOnly = true;
        f.byteCount = count;
        // The range label spans the run's first to last byte, and byteCount totals the differing
        // bytes in it.
        f.field = Address(page) + QChar(0x2013) + Address(last - 1);
        r.fields.push_back(f);
        // The loop's increment then skips the page at last, which is already known to be equal.
        page = last;
    }
    // The Memory record is added only when some page differs.
    if (!r.fields.empty())
        c.records.push_back(r);
}

bool SameBytes(const ImageBytes &a, const ImageBytes &b, int address, int size)
{
    // Compares size bytes of both images starting at the same address.
    return std::equal(a.begin() + address, a.begin() + address + size, b.begin() + address);
}

} // namespace

Comparison Compare(const ImageBytes &before, const ImageBytes &after)
{
    Comparison c;
    // Each list is walked once per side. The same walks supply both the expected links and the
    // membership tables.
    const ListSides engines{ExpectedLinks(EngineListOrder(before), true), ExpectedLinks(EngineListOrder(after), true),
                            ValidEngineWalk(before), ValidEngineWalk(after)};
    const ListSides trains{ExpectedLinks(TrainListOrder(before), false), ExpectedLinks(TrainListOrder(after), false),
                           ValidTrainWalk(before), ValidTrainWalk(after)};

    for (DiffKind kind : {DiffKind::Engine, DiffKind::Train, DiffKind::Acc, DiffKind::Switch, DiffKind::Route}) {
        // Only engines and trains have list data. Other kinds get nullptr, and their link bytes
        // are judged only as raw bytes.
        const ListSides *lists = kind == DiffKind::Engine ? &engines : kind == DiffKind::Train ? &trains : nullptr;
        const KindArea area = Area(RecordKindOf(kind));
        const int nameOffset = NameOffsetOf(kind);
        for (int n = 0; n < RecordsPerKind; ++n) {
            const int address = area.start + n * area.stride;
            // A record can join or leave a list through another record's links, so a membership
            // change forces a scan even when its own bytes are equal.
            const bool membershipMoved =
                lists && n < EditorRecords && lists->listedBefore[size_t(n)] != lists->listedAfter[size_t(n)];
            if (!membershipMoved && SameBytes(before, after, address, area.stride))
                continue;
            RecordChange r;
            r.kind = kind;
            r.number = n;
            RecordScan s(before, after, address, area.stride);
            if (n < EditorRecords) {
                const QString nameA = ReadString(before, address + nameOffset);
                const QString nameB = ReadString(after, address + nameOffset);
                const ValidTable none{};
                const bool usedA = InUse(before, kind, n, lists ? lists->listedBefore : none);
                const bool usedB = InUse(after, kind, n, lists ? lists->listedAfter : none);
                // A record that came into or went out of use is reported only as Added or Removed,
                // with no field list.
                if (usedA != usedB) {
                    r.change = usedA ? Change::Removed : Change::Added;
                    r.name = usedA ? nameA : nameB;
                    c.records.push_back(r);
                    continue;
                }
                // The before name is preferred, and the after name is used only when the before
                // side is empty.
                r.name = nameA.isEmpty() ? nameB : nameA;
                RecordFields(s, kind, lists, n);
            } else if (lists && (n == EngineHead || (kind == DiffKind::Engine && n == EngineTail))) {
                // The list sentinels hold list links; nothing else of them
                // (nor of the unused records above them) has a meaning.
                Links(s, *lists, n);
            }
            // Every record scanned, sentinels and unused high records included, lists its leftover
            // differing bytes last.
            s.UnexplainedBytes();
            // Records whose differences were all explained away, e.g. pure relinks, are left out.
            if (s.fields.empty())
                continue;
            r.fields = std::move(s.fields);
            c.records.push_back(r);
        }
    }

    const int baseAddress = RecordAddress(RecordKind::Base, 0);
    // Unlike the user records, the base record is added even when its field list ends up empty.
    if (!SameBytes(before, after, baseAddress, BaseRecordSize)) {
        RecordScan s(before, after, baseAddress, BaseRecordSize);
        BaseFields(s);
        s.UnexplainedBytes();
        RecordChange r;
        r.kind = DiffKind::Base;
        const QString nameA = ReadString(before, baseAddress + BaseOffset::NameLength);
        r.name = nameA.isEmpty() ? ReadString(after, baseAddress + BaseOffset::NameLength) : nameA;
        r.fields = std::move(s.fields);
        c.records.push_back(r);
    }
    // Memory outside the records is reported last, after every record kind and the base.
    OutsideMemory(before, after, c);
    return c;
}

QString IconText(int key, uint8_t icon)
{
    // Keys 9 and 11 hold the upper icon of a pair and keys 12 and 14 the lower one. A paired group
    // matching on that side gives the group's entry text.
    const bool upper = key == 9 || key == 11;
    const bool lower = key == 12 || key == 14;
    if (upper || lower) {
        for (const IconCatalogue::IconGroup &g : IconCatalogue::Groups) {
            if (g.hasPair && (upper ? g.upper : g.lower) == icon)
                return QString::fromLatin1(g.entry);
        }
    }
    if (const IconCatalogue::CatalogueIcon *c = IconCatalogue::Find(icon)) {
        const QString tip = QString::fromLatin1(c->toolTip).trimmed();
        // Keeps only the part of the tooltip after " - ", or the whole tooltip when it has none.
        const int dash = tip.indexOf(QLatin1String(" - "));
        return dash < 0 ? tip : tip.mid(dash + 3).trimmed();
    }
    // Icons that neither a group nor the catalogue knows keep their number.
    return QStringLiteral("custom icon %1").arg(icon);
}

} // namespace RecordComparer
