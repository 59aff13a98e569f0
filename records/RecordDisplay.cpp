// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordDisplay.h"

#include "RecordCodes.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace RecordDisplay {

using namespace RecordMap;

// Example: " -2.5x" skips the blank, takes the minus sign, reads 2 and then .5, ignores the "x",
// and rounds -2.5 to -2 with the default rounding mode.
int RecordNumberValue(const QString &text)
{
    // Read the way the number boxes always read: leading blanks, an optional
    // sign, digits and an optional decimal part; whatever follows is ignored.
    int i = 0;
    const int n = int(text.size());
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    double value = 0;
    bool any = false;
    // Only ASCII digits are taken, because isDigit() also accepts other Unicode digits, which
    // would give wrong values after subtracting '0'.
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
        value = value * 10 + (text[i].unicode() - '0');
        any = true;
        ++i;
    }
    if (i < n && text[i] == QLatin1Char('.')) {
        ++i;
        double scale = 0.1;
        while (i < n && text[i].unicode() >= '0' && text[i].unicode() <= '9') {
            value += scale * (text[i].unicode() - '0');
            scale /= 10;
            any = true;
            ++i;
        }
    }
    // A text such as "-", "." or "abc" sets no digit, so it reads as 0 and not as a signed zero or
    // a partial value.
    if (!any)
        return 0;
    if (negative)
        value = -value;
    // Clamping before the conversion keeps a long digit string such as "99999" inside int range:
    // it becomes 32767.
    value = std::clamp(value, -32768.0, 32767.0);
    return static_cast<int>(std::nearbyint(value)); // halves to even
}

std::optional<int> Search(const std::function<bool(int)> &active, int from, bool upwards)
{
    if (upwards) {
        // A start below 0 is raised to 0, so upwards from -5 still searches 0..99, while upwards
        // from 100 searches nothing.
        for (int i = std::max(from, 0); i < EditorRecords; ++i) {
            if (active(i))
                return i;
        }
    } else {
        // A start above 99 is lowered to 99, so downwards from 150 still searches every record.
        for (int i = std::min(from, EditorRecords - 1); i >= 0; --i) {
            if (active(i))
                return i;
        }
    }
    return std::nullopt;
}

std::optional<int> FirstValid(const ValidTable &valid)
{
    return Search([&valid](int i) { return valid[size_t(i)]; }, 0, true);
}

EngineStats GetStats(const ImageBytes &image)
{
    EngineStats stats;
    QStringList numbers;
    for (int i = 0; i < EditorRecords; ++i) {
        const int a = RecordAddress(RecordKind::Engine, i);
        // An engine is skipped only when both tests hold; a loco type of 255 with both links
        // intact still counts.
        const bool noType = image[a + EngineOffset::LocoType] == NoLink;
        const bool unlinked = image[a + EngineOffset::Next] == NoLink || image[a + EngineOffset::Previous] == NoLink;
        if (noType && unlinked)
            continue;
        ++stats.count;
        numbers << QString::number(i);
    }
    stats.text = QString::number(stats.count) + QLatin1Char(' ');
    stats.toolTip = QStringLiteral(" Valid engine #'s: ") + numbers.join(QLatin1Char(',')) + QLatin1Char(' ');
    return stats;
}

static const char *KindWord(RecordKind kind)
{
    switch (kind) {
    case RecordKind::Engine: return "Engine";
    case RecordKind::Train: return "Train";
    case RecordKind::Acc: return "Acc";
    case RecordKind::Switch: return "Switch";
    case RecordKind::Route: return "Route";
    // The base yields an empty word, so QuestionWord gives an empty string for it; the return
    // after the switch covers a value outside the enum.
    case RecordKind::Base: return "";
    }
    return "";
}

QString FrameCaption(RecordKind kind, int number)
{
    if (kind == RecordKind::Base)
        return QStringLiteral("Base Data:");
    // The accessory frame spells its kind out; the question does not.
    const QString word = kind == RecordKind::Acc ? QStringLiteral("Accessory") : QLatin1String(KindWord(kind));
    return QStringLiteral("%1 #%2 Data:").arg(word).arg(number);
}

QString QuestionWord(RecordKind kind)
{
    return QLatin1String(KindWord(kind));
}

QString UnsavedChangesText(RecordKind kind, int number)
{
    return QStringLiteral("%1 #%2 data has been modified, but has not been\r"
                          "saved to the base.  Do you want to continue, which\r"
                          "will result in losing these changes?")
        .arg(QuestionWord(kind))
        .arg(number);
}

QString HexTriple(const ImageBytes &image, int address)
{
    // Three bytes must fit, so an address two bytes before the end of the image gives an empty
    // string.
    if (address < 0 || address + 3 > AppConst::ImageSize)
        return {};
    QString text;
    for (int i = 0; i < 3; ++i)
        text += QStringLiteral("%1").arg(image[size_t(address + i)], 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

int GetPictureIndex(const ImageBytes &image, int engine, uint8_t flags)
{
    const int f = flags ^ 4;
    const int a = RecordAddress(RecordKind::Engine, engine);
    const bool steam = a >= 0 && RecordCodes::LocoTypeSteamPicture(image[size_t(a + EngineOffset::LocoType)]);
    // Example: flags 0x14 gives f = 16, so 2 + 4 x 1 + 0 = 6, or 22 for steam. The largest result
    // is 2 + 12 + 3 + 16 = 33, which matches LastUnitPicture.
    return 2 + 4 * ((f / 16) % 4) + ((f % 8) / 2) + (steam ? 16 : 0);
}

} // namespace RecordDisplay
