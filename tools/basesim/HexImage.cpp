// SPDX-License-Identifier: GPL-3.0-or-later
#include "HexImage.h"

#include <QList>

namespace basesim {

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool Fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

void AppendLine(QByteArray &out, const QByteArray &bytes)
{
    int sum = 0;
    out += ':';
    for (char b : bytes) {
        out += QByteArray(1, b).toHex().toUpper();
        sum += uint8_t(b);
    }
    // The checksum is the two's complement of the byte sum, so a reader adding every byte of the
    // line, checksum included, gets 0 modulo 256; e.g. bytes summing to 0x1FE give a checksum of
    // 0x02.
    out += QByteArray(1, char((-sum) & 0xFF)).toHex().toUpper();
    out += "\r\n";
}

} // namespace

bool HexImage::Read(const QByteArray &text, QByteArray *image, QString *error)
{
    // Bytes that no data record covers stay 0xFF, and `result` only reaches `*image` when the
    // end-of-file record is reached, so every failure path leaves the caller's image as it was.
    QByteArray result(ImageSize, char(0xFF));
    qint64 base = 0;
    const QList<QByteArray> lines = text.split('\n');
    for (int lineNo = 0; lineNo < lines.size(); ++lineNo) {
        const QByteArray line = lines[lineNo].trimmed();
        const QString where = QStringLiteral("line %1: ").arg(lineNo + 1);
        if (line.isEmpty())
            continue;
        // The shortest record has eleven characters: the colon plus five bytes (count, two address
        // bytes, type, checksum). An odd number of digits after the colon cannot be split into
        // bytes.
        if (line[0] != ':' || line.size() < 11 || (line.size() - 1) % 2 != 0)
            return Fail(error, where + QStringLiteral("not an Intel HEX record"));
        QByteArray bytes;
        for (int i = 1; i + 1 < line.size(); i += 2) {
            const int hi = HexDigit(line[i]);
            const int lo = HexDigit(line[i + 1]);
            if (hi < 0 || lo < 0)
                return Fail(error, where + QStringLiteral("invalid hexadecimal digit"));
            bytes += char(hi * 16 + lo);
        }
        const int count = uint8_t(bytes[0]);
        // Count, address, type and checksum add five bytes to the data; e.g. a count of 0x10 needs
        // 21 bytes, so 43 characters with the colon.
        if (bytes.size() != count + 5)
            return Fail(error, where + QStringLiteral("byte count does not match the line"));
        int sum = 0;
        for (char b : bytes)
            sum += uint8_t(b);
        // The sum over every byte, checksum included, must be 0 modulo 256.
        if ((sum & 0xFF) != 0)
            return Fail(error, where + QStringLiteral("bad checksum"));
        const int address = uint8_t(bytes[1]) * 256 + uint8_t(bytes[2]);
        const int type = uint8_t(bytes[3]);
        switch (type) {
        case 0:
            for (int i = 0; i < count; ++i) {
                // The record's 16-bit address is added to the base from the last segment or linear
                // record; e.g. a linear 0x0001 sets the base to 0x10000, so address 0x0010 with i
                // = 3 lands at 0x10013.
                const qint64 at = base + address + i;
                if (at < 0 || at >= ImageSize)
                    return Fail(error, where + QStringLiteral("data outside the 128 KiB memory"));
                result[at] = bytes[4 + i];
            }
            break;
        case 1:
            *image = result;
            return true;
        case 2:
        case 4:
            if (count != 2)
                return Fail(error, where + QStringLiteral("malformed address record"));
            // Segment records scale the value by 16 and linear records by 65536; e.g. segment
            // 0x1000 and linear 0x0001 both give a base of 0x10000.
            base = (uint8_t(bytes[4]) * 256 + uint8_t(bytes[5])) * (type == 2 ? 16LL : 65536LL);
            break;
        case 3:
        case 5:
            break; // start addresses mean nothing to a memory image
        default:
            return Fail(error, where + QStringLiteral("invalid record type (%1)").arg(type));
        }
    }
    // Running out of lines without a type 1 record is an error, so a truncated file is refused
    // even when every line it does have is valid.
    return Fail(error, QStringLiteral("file incomplete: no end-of-file record"));
}

QByteArray HexImage::Write(const QByteArray &image)
{
    QByteArray out;
    // Opening record: count 2, address 0, type 2 (extended segment), data 0x0000, which sets the
    // base to 0.
    AppendLine(out, QByteArray("\x02\x00\x00\x02\x00\x00", 6));
    // Rounded down to whole 16-byte lines; e.g. a 20-byte image writes only its first 16 bytes,
    // and a full 0x20000 image writes every byte.
    const qsizetype length = image.size() - image.size() % 16;
    for (qsizetype a = 0; a < length; a += 16) {
        // Data records carry only 16-bit addresses, so each 64 KiB boundary gets a linear record
        // holding the upper 16 bits; at 0x10000 it carries 0x00 0x01.
        if (a > 0 && a % 0x10000 == 0) {
            QByteArray linear("\x02\x00\x00\x04", 4);
            linear += char((a >> 24) & 0xFF);
            linear += char((a >> 16) & 0xFF);
            AppendLine(out, linear);
        }
        QByteArray line;
        line += char(16);
        line += char((a >> 8) & 0xFF);
        line += char(a & 0xFF);
        line += char(0);
        line += image.mid(a, 16);
        AppendLine(out, line);
    }
    // The end-of-file record has no variable fields, so its text is fixed.
    out += ":00000001FF\r\n";
    return out;
}

} // namespace basesim
