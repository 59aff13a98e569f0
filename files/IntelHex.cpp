// SPDX-License-Identifier: GPL-3.0-or-later
#include "IntelHex.h"

#include <QIODevice>

#include <algorithm>

namespace IntelHex {

static const char HexDigits[] = "0123456789ABCDEF";

void HexLine::start()
{
    text = QByteArray(1, ':');
    checksum = 0;
}

void HexLine::lineAdd(uint8_t value)
{
    text.append(HexDigits[value >> 4]);
    text.append(HexDigits[value & 0x0F]);
    checksum = static_cast<int16_t>(checksum + value);
}

QByteArray HexLine::finish()
{
    const uint8_t sum = static_cast<uint8_t>(-checksum);
    text.append(HexDigits[sum >> 4]);
    text.append(HexDigits[sum & 0x0F]);
    return text;
}

QByteArray EncodeImage(const ImageBytes &image, int32_t imageLength)
{
    const int32_t length = std::min<int32_t>(imageLength, AppConst::ImageSize);
    QByteArray out;
    out.reserve((std::max(length, 0) / 16) * 45 + 64);
    out.append(SegmentZeroLine).append(LineEnd);
    HexLine line;
    for (int32_t a = 0; a + 16 <= length; a += 16) {
        if (a == 0x10000)
            out.append(LinearOneLine).append(LineEnd);
        line.start();
        line.lineAdd(16);
        line.lineAdd(static_cast<uint8_t>((a >> 8) & 0xFF));
        line.lineAdd(static_cast<uint8_t>(a & 0xFF));
        line.lineAdd(0);
        for (int i = 0; i < 16; ++i)
            line.lineAdd(image[a + i]);
        out.append(line.finish()).append(LineEnd);
    }
    out.append(EndOfFileLine).append(LineEnd);
    return out;
}

QString FileIncompleteText()
{
    return QStringLiteral("Aborted - file incomplete");
}

QString InvalidHexFileText()
{
    return QStringLiteral("Aborted - invalid hex file");
}

QString BadChecksumText(uint16_t addressField)
{
    return QStringLiteral("Aborted - bad checksum at address ") + QString::number(addressField, 16).toUpper();
}

QString InvalidRecordTypeText(int type)
{
    return QStringLiteral("Aborted - invalid record type (") + QString::number(type) + QLatin1Char(')');
}

QString OutsideImageText(int64_t address)
{
    return QStringLiteral("Aborted - data at address ") + QString::number(address, 16).toUpper() +
           QStringLiteral(" lies outside the memory image (00000 to 1FFFF)");
}

QString GapRange(const Gap &gap)
{
    auto hex5 = [](int32_t a) { return QString::number(a, 16).toUpper().rightJustified(5, QLatin1Char('0')); };
    return hex5(gap.first) + QStringLiteral(" to ") + hex5(gap.end - 1);
}

QString GapText(const std::vector<Gap> &gaps)
{
    if (gaps.empty())
        return QString();
    QString text = QStringLiteral("Aborted - no data at addresses ") + GapRange(gaps.front());
    if (gaps.size() > 1)
        text += QStringLiteral(" (and %1 more gaps)").arg(gaps.size() - 1);
    text += QStringLiteral(".\rA database backup holds every address up to its end, so this file is damaged; "
                           "nothing was restored.");
    return text;
}

// The stretches of [0, length) outside every covered [first, end).
static std::vector<Gap> GapsOf(std::vector<Gap> covered, int32_t length)
{
    std::sort(covered.begin(), covered.end(),
              [](const Gap &a, const Gap &b) { return a.first < b.first; });
    std::vector<Gap> gaps;
    int32_t reached = 0;
    for (const Gap &c : covered) {
        if (c.first > reached)
            gaps.push_back({reached, c.first});
        reached = std::max(reached, c.end);
    }
    if (reached < length)
        gaps.push_back({reached, length});
    return gaps;
}

// A valid record is at most 521 characters; anything past this is never
// looked at, so a line without an end costs no memory.
static constexpr int KeptLineLength = 1024;

// One line, ended by CR, LF or CR LF. False when the file has no further line.
// A line this long is no HEX record whatever follows; giving up on it ends
// the read of a device that never sends a line end (/dev/zero, a stuck pipe).
constexpr qsizetype MaxScannedLineLength = 16 * 1024 * 1024;

static bool ReadLine(QIODevice &in, QByteArray &line, bool &overlong)
{
    line.clear();
    overlong = false;
    char c = 0;
    if (!in.getChar(&c))
        return false;
    for (qsizetype scanned = 1;; ++scanned) {
        if (scanned > MaxScannedLineLength) {
            overlong = true;
            return true;
        }
        if (c == '\n')
            return true;
        if (c == '\r') {
            char next = 0;
            if (in.peek(&next, 1) == 1 && next == '\n')
                in.getChar(&next);
            return true;
        }
        if (line.size() < KeptLineLength)
            line.append(c);
        if (!in.getChar(&c))
            return true;
    }
}

static int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The byte at 1-based character position `pos` (two digits), or -1.
static int PairAt(const QByteArray &line, int pos)
{
    if (pos < 1 || pos + 1 > line.size())
        return -1;
    const int hi = HexValue(line[pos - 1]);
    const int lo = HexValue(line[pos]);
    return (hi < 0 || lo < 0) ? -1 : hi * 16 + lo;
}

ReadResult Read(QIODevice &in, ImageBytes &image, int32_t &imageLength)
{
    ReadResult r;
    image.fill(AppConst::Erased);
    imageLength = 0;
    int64_t addressBase = 0;
    QByteArray line;
    std::array<uint8_t, 255 + 5> bytes{};
    std::vector<Gap> covered;

    for (;;) {
        bool overlong = false;
        if (!ReadLine(in, line, overlong)) {
            r.message = FileIncompleteText();
            return r;
        }
        ++r.lineCount;
        if (overlong || line.isEmpty() || line[0] != ':') {
            r.message = InvalidHexFileText();
            return r;
        }
        // Byte count, address, type, data and checksum must all be hex
        // pairs; a short or garbled line is not a HEX record at all.
        const int count = PairAt(line, 2);
        if (count < 0) {
            r.message = InvalidHexFileText();
            return r;
        }
        int sum = 0;
        for (int i = 0; i < count + 5; ++i) {
            const int v = PairAt(line, 2 + 2 * i);
            if (v < 0) {
                r.message = InvalidHexFileText();
                return r;
            }
            bytes[i] = static_cast<uint8_t>(v);
            sum += v;
        }
        const uint16_t addressField = static_cast<uint16_t>(bytes[1] << 8 | bytes[2]);
        if ((sum & 0xFF) != 0) {
            r.message = BadChecksumText(addressField);
            return r;
        }
        const int type = bytes[3];
        const uint8_t *data = bytes.data() + 4;
        switch (type) {
        case 0: {
            const int64_t first = addressBase + addressField;
            const int64_t end = first + count;
            if (end > AppConst::ImageSize) {
                r.message = OutsideImageText(std::max<int64_t>(first, AppConst::ImageSize));
                return r;
            }
            for (int i = 0; i < count; ++i)
                image[static_cast<size_t>(first + i)] = data[i];
            // A record without data stores nothing, so it cannot make the
            // image longer: the links would send 0xFF up to its address.
            if (count > 0 && end > imageLength)
                imageLength = static_cast<int32_t>(end);
            if (count > 0) {
                // Consecutive lines extend one stretch, so a whole backup
                // costs no more than a handful of entries.
                if (!covered.empty() && covered.back().end == first)
                    covered.back().end = static_cast<int32_t>(end);
                else
                    covered.push_back({static_cast<int32_t>(first), static_cast<int32_t>(end)});
            }
            ++r.dataRecords;
            break;
        }
        case 1:
            r.ok = true;
            r.gaps = GapsOf(std::move(covered), imageLength);
            return r;
        case 2:
        case 4:
            if (count < 2) {
                r.message = InvalidHexFileText();
                return r;
            }
            addressBase = int64_t(data[0] << 8 | data[1]) * (type == 2 ? 16 : 65536);
            break;
        default:
            r.message = InvalidRecordTypeText(type);
            return r;
        }
    }
}

} // namespace IntelHex
