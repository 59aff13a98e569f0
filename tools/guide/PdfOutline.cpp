// SPDX-License-Identifier: GPL-3.0-or-later
#include "PdfOutline.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <climits>
#include <utility>

namespace {

// Thrown inside the reader when the file is not in a form it understands;
// Append turns it into its error and leaves the file alone.
struct Refusal {
    QString reason;
};

// Every check in the reader and the builder ends here, so a refusal unwinds the whole build and
// Append returns an empty array instead of a partly written file.
[[noreturn]] void Refuse(const QString &reason) { throw Refusal{reason}; }

// Limits that keep a damaged or hostile file from running the reader away.
constexpr int MaxDepth = 64;
// MaxPages caps how many leaf pages the page tree may yield; MaxUpdates bounds how many sections
// the /Prev chain may visit before readXrefChain refuses.
constexpr int MaxPages = 1000000;
constexpr int MaxUpdates = 1000;

// An object number and its generation, the pair written as "12 0 R".
struct Ref {
    int num = 0;
    int gen = 0;
};

// Only the fields for its kind are filled: text for Number and Name, ref for Reference, items for
// Array, entries for Dict; a String, Bool or Null carries nothing but its span.
struct Value {
    enum Kind { Null, Bool, Number, Name, String, Array, Dict, Reference } kind = Null;
    QByteArray text; // a number's or a name's characters (the name without '/')
    Ref ref;
    QList<Value> items;
    // Kept as a list in file order, so the catalog and the trailer are written back in the order
    // they were read.
    QList<std::pair<QByteArray, Value>> entries;
    // begin is past any leading whitespace and end is just after the value's last byte, so
    // Document::raw copies exactly the written value, for instance "12 0 R" for a reference.
    qsizetype begin = 0; // where the value is written in the file, to copy it as it is
    qsizetype end = 0;

    // A linear search that returns the first entry with the key, or nullptr when the key is
    // absent.
    const Value *get(const QByteArray &key) const
    {
        for (const auto &entry : entries)
            if (entry.first == key)
                return &entry.second;
        return nullptr;
    }
};

// A name, number or keyword runs until the first byte that is whitespace or a delimiter; '%' is a
// delimiter, so a comment also ends a token.
bool IsWhite(char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool IsDelimiter(char c) { return QByteArrayView("()<>[]{}/%").contains(c); }
bool IsRegular(char c) { return !IsWhite(c) && !IsDelimiter(c); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads PDF values at a position; knows nothing of objects or pages.
class Lexer {
public:
    // data_ is held by reference, so the array must outlive the lexer.
    Lexer(const QByteArray &data, qsizetype pos) : data_(data), pos_(pos) {}

    qsizetype pos() const { return pos_; }
    bool atEnd() const { return pos_ >= data_.size(); }

    // A comment is skipped up to the line end, and the next pass of the loop skips that line end
    // as whitespace.
    void skipSpace()
    {
        while (pos_ < data_.size()) {
            if (IsWhite(data_[pos_])) {
                ++pos_;
            } else if (data_[pos_] == '%') {
                while (pos_ < data_.size() && data_[pos_] != '\n' && data_[pos_] != '\r')
                    ++pos_;
            } else {
                break;
            }
        }
    }

    // Consumes `word` if it comes next as a whole token.
    bool take(QByteArrayView word)
    {
        skipSpace();
        if (pos_ >= data_.size() || !QByteArrayView(data_).sliced(pos_).startsWith(word))
            return false;
        const qsizetype after = pos_ + word.size();
        // The boundary matters only when both sides are regular bytes. For example, take("n")
        // fails on "null" because 'u' follows, while take(">>") matches whatever follows.
        if (after < data_.size() && IsRegular(data_[after]) && IsRegular(word.back()))
            return false;
        pos_ = after;
        return true;
    }

    // Accepts no sign and at most 12 digits; a thirteenth digit is a regular byte and is refused,
    // so toLongLong cannot overflow.
    qint64 unsignedInteger(const char *what)
    {
        skipSpace();
        const qsizetype from = pos_;
        while (pos_ < data_.size() && IsDigit(data_[pos_]) && pos_ - from < 12)
            ++pos_;
        if (pos_ == from || (pos_ < data_.size() && IsRegular(data_[pos_])))
            Refuse(QStringLiteral("expected %1 at byte %2").arg(QLatin1String(what)).arg(from));
        return data_.mid(from, pos_ - from).toLongLong();
    }

    // depth grows by one for each array or dictionary, which bounds the recursion.
    Value value(int depth = 0)
    {
        if (depth > MaxDepth)
            Refuse(QStringLiteral("values nested too deep at byte %1").arg(pos_));
        skipSpace();
        if (atEnd())
            Refuse(QStringLiteral("the file ends inside an object"));
        Value v;
        v.begin = pos_;
        const char c = data_[pos_];
        if (c == '/') {
            ++pos_;
            v.kind = Value::Name;
            // The name keeps the raw bytes after '/', and keys are compared byte for byte.
            v.text = regularRun();
        } else if (c == '(') {
            v.kind = Value::String;
            // A string is only skipped; its span is kept for copying, and its content is not
            // decoded.
            literalString();
        } else if (c == '<' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '<') {
            v.kind = Value::Dict;
            pos_ += 2;
            for (;;) {
                skipSpace();
                if (take(">>"))
                    break;
                // A dictionary alternates a /Key with one value until ">>"; a key that is not a
                // name is refused.
                if (atEnd() || data_[pos_] != '/')
                    Refuse(QStringLiteral("expected a name in the dictionary at byte %1").arg(pos_));
                ++pos_;
                QByteArray key = regularRun();
                v.entries.append({key, value(depth + 1)});
            }
        } else if (c == '<') {
            v.kind = Value::String;
            // Content up to the first '>' is taken as the string without checking its characters.
            const qsizetype close = data_.indexOf('>', pos_);
            if (close < 0)
                Refuse(QStringLiteral("unterminated string at byte %1").arg(pos_));
            pos_ = close + 1;
        } else if (c == '[') {
            v.kind = Value::Array;
            ++pos_;
            for (;;) {
                skipSpace();
                if (take("]"))
                    break;
                v.items.append(value(depth + 1));
            }
        } else if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
            v.kind = Value::Number;
            v.text = regularRun();
            reference(v);
        } else {
            const QByteArray word = regularRun();
            if (word == "true" || word == "false")
                v.kind = Value::Bool;
            else if (word == "null")
                v.kind = Value::Null;
            else
                Refuse(QStringLiteral("unexpected \"%1\" at byte %2")
                           .arg(QString::fromLatin1(word.left(20)))
                           .arg(v.begin));
        }
        v.end = pos_;
        return v;
    }

private:
    // An empty run is refused, so a lone '/' or a stray delimiter stops the reader.
    QByteArray regularRun()
    {
        const qsizetype from = pos_;
        while (pos_ < data_.size() && IsRegular(data_[pos_]))
            ++pos_;
        if (pos_ == from)
            Refuse(QStringLiteral("unexpected character at byte %1").arg(from));
        return data_.mid(from, pos_ - from);
    }

    // Parentheses are counted from the opening one, and a backslash skips the byte after it. In
    // "(a(b)c)" open goes 1, 2, 1, 0, so the string ends at the last ')' and "\)" never closes it.
    void literalString()
    {
        int open = 0;
        for (; pos_ < data_.size(); ++pos_) {
            const char c = data_[pos_];
            if (c == '\\')
                ++pos_;
            else if (c == '(')
                ++open;
            else if (c == ')' && --open == 0) {
                ++pos_;
                return;
            }
        }
        Refuse(QStringLiteral("unterminated string"));
    }

    // "12 0 R" is one value: a number followed by a generation and R.
    void reference(Value &v)
    {
        // Only a non-negative integer written with a leading digit can be an object number, so
        // "+12" or "1.0" stays a plain number.
        bool isInt = false;
        const int num = v.text.toInt(&isInt);
        if (!isInt || num < 0 || !IsDigit(v.text[0]))
            return;
        // On any mismatch the position returns to just after the first number. For example, "[0 0
        // 612 792]" reads "0", then "0", then finds "612" instead of R, so all four stay separate
        // numbers.
        const qsizetype save = pos_;
        skipSpace();
        const qsizetype genFrom = pos_;
        while (pos_ < data_.size() && IsDigit(data_[pos_]))
            ++pos_;
        const qsizetype genEnd = pos_;
        // The generation must be one to five digits ending at a non-regular byte, and R must also
        // stand as a whole token.
        if (genEnd > genFrom && genEnd - genFrom <= 5 && (genEnd == data_.size() || !IsRegular(data_[genEnd]))) {
            skipSpace();
            if (pos_ < data_.size() && data_[pos_] == 'R'
                && (pos_ + 1 == data_.size() || !IsRegular(data_[pos_ + 1]))) {
                ++pos_;
                v.kind = Value::Reference;
                v.ref = {num, data_.mid(genFrom, genEnd - genFrom).toInt()};
                return;
            }
        }
        pos_ = save;
    }

    const QByteArray &data_;
    qsizetype pos_;
};

// One line of a cross-reference table: the byte offset, the generation, and whether it was marked
// n (in use) or f.
struct XrefEntry {
    qint64 offset = 0;
    int gen = 0;
    bool inUse = false;
};

// The parts of a PDF the outline needs, read from its cross-reference
// tables, trailer, catalog and page tree.
class Document {
public:
    // All reading happens here. If construction succeeds, the trailer has a positive /Size and a
    // /Root reference, the catalog is a dictionary and at least one page was found.
    explicit Document(const QByteArray &data) : data_(data)
    {
        if (!data.startsWith("%PDF-"))
            Refuse(QStringLiteral("not a PDF file"));
        // The last startxref belongs to the newest update; the 9 skips the keyword itself.
        const qsizetype at = data.lastIndexOf("startxref");
        if (at < 0)
            Refuse(QStringLiteral("no startxref at the end"));
        Lexer lex(data, at + 9);
        startxref_ = lex.unsignedInteger("the cross-reference offset");
        readXrefChain();
        const Value *size = trailer_.get("Size");
        const Value *root = trailer_.get("Root");
        if (trailer_.get("Encrypt"))
            Refuse(QStringLiteral("the file is encrypted"));
        if (!size || size->kind != Value::Number || size->text.toInt() <= 0)
            Refuse(QStringLiteral("the trailer has no /Size"));
        if (!root || root->kind != Value::Reference)
            Refuse(QStringLiteral("the trailer has no /Root"));
        // size_ is one past the highest object number in use; Build gives the new outline root
        // this number.
        size_ = size->text.toInt();
        root_ = root->ref;
        catalog_ = object(root_);
        if (catalog_.kind != Value::Dict)
            Refuse(QStringLiteral("the catalog is not a dictionary"));
        const Value *pages = catalog_.get("Pages");
        if (!pages || pages->kind != Value::Reference)
            Refuse(QStringLiteral("the catalog has no page tree"));
        QSet<int> seen;
        // seen is shared by the whole walk, so a node reached twice, whether through a loop or as
        // a shared kid, is refused.
        collectPages(pages->ref, nullptr, 0, seen);
        if (pages_.isEmpty())
            Refuse(QStringLiteral("the page tree holds no pages"));
    }

    struct Page {
        Ref ref;
        bool boxKnown = false;
        qreal bottom = 0; // the media box's lower and upper y
        qreal top = 0;
    };

    const QByteArray &data() const { return data_; }
    qint64 startxref() const { return startxref_; }
    int size() const { return size_; }
    Ref root() const { return root_; }
    const Value &trailer() const { return trailer_; }
    const Value &catalog() const { return catalog_; }
    const QList<Page> &pages() const { return pages_; }
    QByteArray raw(const Value &v) const { return data_.mid(v.begin, v.end - v.begin); }

private:
    // Starts at startxref and follows each trailer's /Prev to older sections. Only the newest
    // trailer is kept.
    void readXrefChain()
    {
        QSet<qint64> visited;
        qint64 at = startxref_;
        bool newest = true;
        while (at >= 0) {
            if (visited.contains(at) || visited.size() > MaxUpdates)
                Refuse(QStringLiteral("the cross-reference sections loop"));
            visited.insert(at);
            if (at >= data_.size())
                Refuse(QStringLiteral("a cross-reference offset points past the end of the file"));
            Lexer lex(data_, at);
            if (!lex.take("xref")) {
                // A digit here looks like the "N G obj" header of a cross-reference stream, which
                // gets its own message.
                if (IsDigit(data_[at]))
                    Refuse(QStringLiteral("cross-reference streams are not supported"));
                Refuse(QStringLiteral("no cross-reference table at byte %1").arg(at));
            }
            readXrefSubsections(lex);
            const Value trailer = lex.value();
            if (trailer.kind != Value::Dict)
                Refuse(QStringLiteral("the trailer is not a dictionary"));
            if (trailer.get("XRefStm"))
                Refuse(QStringLiteral("cross-reference streams are not supported"));
            if (newest)
                trailer_ = trailer;
            newest = false;
            const Value *prev = trailer.get("Prev");
            if (!prev)
                break;
            bool ok = false;
            // A /Prev that is not a plain number becomes -1 and is refused below.
            at = prev->kind == Value::Number ? prev->text.toLongLong(&ok) : -1;
            if (!ok || at < 0)
                Refuse(QStringLiteral("the trailer's /Prev is not an offset"));
        }
    }

    // Reads "first count" headers and that many entries each, until the trailer keyword.
    void readXrefSubsections(Lexer &lex)
    {
        while (!lex.take("trailer")) {
            const qint64 first = lex.unsignedInteger("a cross-reference subsection");
            const qint64 count = lex.unsignedInteger("a cross-reference subsection's length");
            // Bounds count by the file's size and keeps first + count within int, since the object
            // numbers below are int keys.
            if (first > INT_MAX || count > data_.size() / 18 || first + count > INT_MAX)
                Refuse(QStringLiteral("a cross-reference subsection is larger than the file"));
            for (qint64 i = 0; i < count; ++i) {
                XrefEntry entry;
                entry.offset = lex.unsignedInteger("a cross-reference entry");
                entry.gen = int(lex.unsignedInteger("a cross-reference entry"));
                if (lex.take("n"))
                    entry.inUse = true;
                else if (!lex.take("f"))
                    Refuse(QStringLiteral("a cross-reference entry is neither n nor f"));
                // A newer section's word on an object stands.
                if (!xref_.contains(int(first + i)))
                    xref_.insert(int(first + i), entry);
            }
        }
    }

    // The object must be in use in the merged table with a matching generation, and its offset
    // must start with "num gen obj". Only the value after obj is returned; endobj and any stream
    // are not read.
    Value object(Ref ref)
    {
        const auto it = xref_.constFind(ref.num);
        if (it == xref_.cend() || !it->inUse || it->gen != ref.gen)
            Refuse(QStringLiteral("object %1 %2 is not in the cross-reference table").arg(ref.num).arg(ref.gen));
        if (it->offset >= data_.size())
            Refuse(QStringLiteral("object %1 lies past the end of the file").arg(ref.num));
        Lexer lex(data_, it->offset);
        if (lex.unsignedInteger("an object number") != ref.num || lex.unsignedInteger("a generation") != ref.gen
            || !lex.take("obj"))
            Refuse(QStringLiteral("object %1 is not where the cross-reference table says").arg(ref.num));
        return lex.value();
    }

    // Resolves one level only: a reference to a reference comes back as a Reference value.
    Value resolve(const Value &v) { return v.kind == Value::Reference ? object(v.ref) : v; }

    // Only the y range is kept, because destinations place a vertical position. A box that is not
    // four numbers leaves the page's inherited values; a box with no height marks the box unknown.
    static bool ReadBox(const Value &box, Page &page)
    {
        if (box.kind != Value::Array || box.items.size() != 4)
            return false;
        for (const Value &n : box.items)
            if (n.kind != Value::Number)
                return false;
        const qreal y1 = box.items[1].text.toDouble();
        const qreal y2 = box.items[3].text.toDouble();
        page.bottom = qMin(y1, y2);
        page.top = qMax(y1, y2);
        page.boxKnown = page.top > page.bottom;
        return page.boxKnown;
    }

    // Pages in order, each with the media box it has or inherits.
    void collectPages(Ref ref, const Page *inherited, int depth, QSet<int> &seen)
    {
        if (depth > MaxDepth || seen.contains(ref.num))
            Refuse(QStringLiteral("the page tree loops"));
        seen.insert(ref.num);
        const Value node = object(ref);
        if (node.kind != Value::Dict)
            Refuse(QStringLiteral("object %1 in the page tree is not a dictionary").arg(ref.num));
        Page here;
        here.ref = ref;
        // A node starts with its parent's box, and its own /MediaBox, when readable, replaces it.
        if (inherited)
            here = {ref, inherited->boxKnown, inherited->bottom, inherited->top};
        if (const Value *box = node.get("MediaBox"))
            ReadBox(resolve(*box), here);
        const Value *type = node.get("Type");
        const Value *kids = node.get("Kids");
        // A node with /Kids or /Type /Pages is an inner node. Anything else counts as a page, even
        // without /Type /Page.
        if (kids || (type && type->text == "Pages")) {
            if (!kids)
                Refuse(QStringLiteral("a page tree node has no /Kids"));
            const Value list = resolve(*kids);
            if (list.kind != Value::Array)
                Refuse(QStringLiteral("a page tree node's /Kids is not a list"));
            // Kids are visited in order, so pages_ follows the document's page order, and Build's
            // 1-based entry.page indexes it.
            for (const Value &kid : list.items) {
                if (kid.kind != Value::Reference)
                    Refuse(QStringLiteral("a page tree node lists a page that is not a reference"));
                collectPages(kid.ref, &here, depth + 1, seen);
            }
            return;
        }
        if (pages_.size() >= MaxPages)
            Refuse(QStringLiteral("too many pages"));
        pages_.append(here);
    }

    const QByteArray &data_;
    QHash<int, XrefEntry> xref_;
    qint64 startxref_ = 0;
    Value trailer_;
    Value catalog_;
    int size_ = 0;
    Ref root_;
    QList<Page> pages_;
};

// New objects are always written with generation 0, which the int overload supplies.
QByteArray RefText(Ref ref) { return QByteArray::number(ref.num) + ' ' + QByteArray::number(ref.gen) + " R"; }
QByteArray RefText(int num) { return RefText(Ref{num, 0}); }

// One bookmark object to write. num is its object number; parent, prev, next, first and last hold
// object numbers, with 0 meaning none; children counts its direct kids.
struct Item {
    const PdfOutlineEntry *entry = nullptr;
    int num = 0;
    int parent = 0;
    int prev = 0, next = 0, first = 0, last = 0;
    int children = 0;
};

// Gives every entry an object number, depth first, and links it to its
// parent and neighbours; returns where `entries` themselves are in `items`.
QList<qsizetype> Number(const QList<PdfOutlineEntry> &entries, int parent, int &next, QList<Item> &items,
                        int pageCount, int depth)
{
    // Numbering is depth first in preorder. With entries [A with kids A1 and A2, B] and next at
    // 11: A=11, A1=12, A2=13, B=14. A then gets first 12 and last 13, A1's next is 13, and A's
    // next is 14.
    if (depth > MaxDepth)
        Refuse(QStringLiteral("bookmarks nested too deep"));
    QList<qsizetype> indices;
    for (const PdfOutlineEntry &entry : entries) {
        if (entry.page < 1 || entry.page > pageCount)
            Refuse(QStringLiteral("bookmark \"%1\" points to page %2 of %3")
                       .arg(entry.title)
                       .arg(entry.page)
                       .arg(pageCount));
        const qsizetype index = items.size();
        // items may reallocate while the kids are numbered, so the item is reached by its index;
        // entry points into the caller's list, which must outlive items.
        items.append({&entry, next++, parent});
        const QList<qsizetype> kids = Number(entry.children, items[index].num, next, items, pageCount, depth + 1);
        items[index].children = int(kids.size());
        if (!kids.isEmpty()) {
            items[index].first = items[kids.first()].num;
            items[index].last = items[kids.last()].num;
        }
        indices << index;
    }
    // Sibling links are set only after every sibling has its number.
    for (qsizetype i = 0; i < indices.size(); ++i) {
        items[indices[i]].prev = i > 0 ? items[indices[i - 1]].num : 0;
        items[indices[i]].next = i + 1 < indices.size() ? items[indices[i + 1]].num : 0;
    }
    return indices;
}

// An /XYZ destination with left and zoom left as null. top is measured from the top edge, while
// PDF y grows upward: for a box from 0 to 842 and top 0.25, y = 842 − 0.25 × 842 = 631.50. With no
// usable box, the vertical position is null as well.
QByteArray Destination(const Document::Page &page, qreal top)
{
    if (!page.boxKnown)
        return '[' + RefText(page.ref) + " /XYZ null null null]";
    const qreal y = page.top - qBound(0.0, top, 1.0) * (page.top - page.bottom);
    return '[' + RefText(page.ref) + " /XYZ null " + QByteArray::number(y, 'f', 2) + " null]";
}

// Writes an incremental update: the original bytes stay as they are, and new objects, a new
// cross-reference section and a trailer are appended after them.
QByteArray Build(const QByteArray &pdf, const QList<PdfOutlineEntry> &entries)
{
    if (entries.isEmpty())
        Refuse(QStringLiteral("no bookmarks to add"));
    const Document doc(pdf);
    // The new objects are numbered from /Size upward, so a catalog number below /Size cannot
    // collide with them.
    if (doc.root().num >= doc.size())
        Refuse(QStringLiteral("the catalog's number is beyond the trailer's /Size"));

    const int outlines = doc.size();
    int next = outlines + 1;
    QList<Item> items;
    const QList<qsizetype> top = Number(entries, outlines, next, items, int(doc.pages().size()), 0);

    QByteArray out = pdf;
    // Ensures the first appended object header starts on its own line.
    if (!out.endsWith('\n') && !out.endsWith('\r'))
        out += '\n';
    // Sorted by object number, so runs of consecutive numbers become the table's subsections.
    QMap<int, std::pair<qsizetype, int>> written; // number -> offset, generation

    written.insert(outlines, {out.size(), 0});
    // /Count is the number of top-level items and is positive, so the outline's top level shows
    // open.
    out += QByteArray::number(outlines) + " 0 obj\n<<\n/Type /Outlines\n/First " + RefText(items[top.first()].num)
           + "\n/Last " + RefText(items[top.last()].num) + "\n/Count " + QByteArray::number(top.size()) + "\n>>\nendobj\n";
    for (const Item &item : items) {
        written.insert(item.num, {out.size(), 0});
        out += QByteArray::number(item.num) + " 0 obj\n<<\n/Title " + PdfOutline::TextString(item.entry->title)
               + "\n/Parent " + RefText(item.parent) + '\n';
        if (item.prev)
            out += "/Prev " + RefText(item.prev) + '\n';
        if (item.next)
            out += "/Next " + RefText(item.next) + '\n';
        if (item.children) // shown closed: a negative count
            out += "/First " + RefText(item.first) + "\n/Last " + RefText(item.last) + "\n/Count -"
                   + QByteArray::number(item.children) + '\n';
        // Number has already checked that entry.page lies between 1 and the page count, so the
        // index is in range.
        out += "/Dest " + Destination(doc.pages()[item.entry->page - 1], item.entry->top) + "\n>>\nendobj\n";
    }

    // The catalog again, under its own number, with everything it had and
    // the outline in place of any earlier one.
    const Ref root = doc.root();
    // The same number and generation: the newer table entry makes a reader take this catalog over
    // the old one.
    written.insert(root.num, {out.size(), root.gen});
    out += QByteArray::number(root.num) + ' ' + QByteArray::number(root.gen) + " obj\n<<\n";
    // Values are copied byte for byte, so references and nested dictionaries stay as written.
    for (const auto &[key, value] : doc.catalog().entries)
        if (key != "Outlines" && key != "PageMode")
            out += '/' + key + ' ' + doc.raw(value) + '\n';
    out += "/Outlines " + RefText(outlines) + "\n/PageMode /UseOutlines\n>>\nendobj\n";

    const qsizetype xref = out.size();
    out += "xref\n";
    // Groups consecutive numbers into subsections. For example, keys 5, 10, 11 and 12 give "5 1"
    // and "10 3".
    for (auto it = written.cbegin(); it != written.cend();) {
        auto run = it;
        int count = 0;
        while (run != written.cend() && run.key() == it.key() + count) {
            ++run;
            ++count;
        }
        out += QByteArray::number(it.key()) + ' ' + QByteArray::number(count) + '\n';
        for (; it != run; ++it)
            out += QByteArray::number(it->first).rightJustified(10, '0') + ' '
                   + QByteArray::number(it->second).rightJustified(5, '0') + " n \n";
    }
    // next is one past the last bookmark's number, which makes it the highest number in use plus
    // one.
    out += "trailer\n<<\n/Size " + QByteArray::number(next) + '\n';
    // Other trailer keys such as /Root are copied as written; /Prev now points to the previous
    // cross-reference section.
    for (const auto &[key, value] : doc.trailer().entries)
        if (key != "Size" && key != "Prev")
            out += '/' + key + ' ' + doc.raw(value) + '\n';
    out += "/Prev " + QByteArray::number(doc.startxref()) + "\n>>\nstartxref\n" + QByteArray::number(xref)
           + "\n%%EOF\n";

    // Read back as a viewer would start: the update must lead to the same
    // pages and to the new outline, or the file is not given out.
    const Document check(out);
    // The reread must find the same number of pages and a catalog whose /Outlines names the new
    // outline root.
    const Value *outline = check.catalog().get("Outlines");
    if (check.pages().size() != doc.pages().size() || !outline || outline->ref.num != outlines)
        Refuse(QStringLiteral("the updated file does not read back as written"));
    return out;
}

} // namespace

// Printable ASCII becomes a literal string with '(' , ')' and '\' escaped. Any other text becomes
// UTF-16BE hex after the FEFF mark: "Café" gives <FEFF00430061006600E9>. A character outside the
// BMP comes as two QChars, each written as four hex digits, and an empty title gives "()".
QByteArray PdfOutline::TextString(const QString &text)
{
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7f;
    if (ascii) {
        QByteArray out = "(";
        for (const QChar c : text) {
            if (c == u'(' || c == u')' || c == u'\\')
                out += '\\';
            out += char(c.unicode());
        }
        return out + ')';
    }
    QByteArray out = "<FEFF";
    for (const QChar c : text)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out + '>';
}

// Only a Refusal is caught. On success the error is cleared; on refusal the result is empty with
// the reason set, and the input array is not changed.
QByteArray PdfOutline::Append(const QByteArray &pdf, const QList<PdfOutlineEntry> &entries, QString *error)
{
    try {
        QByteArray out = Build(pdf, entries);
        if (error)
            error->clear();
        return out;
    } catch (const Refusal &refusal) {
        if (error)
            *error = refusal.reason;
        return {};
    }
}
