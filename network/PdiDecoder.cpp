// SPDX-License-Identifier: GPL-3.0-or-later
#include "PdiDecoder.h"

#include "NetworkConstants.h"

#include <cstdint>

using namespace PdiConst;

namespace {

// Reads past the end give 0, so a short body decodes as if padded with zeros: a one-byte body has
// action 0.
uint8_t At(const QByteArray &body, int i)
{
    return i < body.size() ? uint8_t(body[i]) : 0;
}

// The get, set and response commands of the maker's six other add-on module
// families: 0x30..0x32, 0x38..0x3A, 0x3C..0x3E, 0x40..0x42, 0x44..0x46,
// 0x48..0x4A. Family number 1..6 and direction 0 get, 1 set, 2 response;
// family 0 when the code is none of them.
struct Family {
    int number = 0;
    int direction = 0;
};
// Scans the six first codes in order: 0x39 lies in 0x38..0x3A and gives family 2, direction 1
// (set), while 0x33 matches no range and gives {0, 0}.
Family FamilyOf(uint8_t cmd)
{
    static const uint8_t firsts[] = {0x30, 0x38, 0x3C, 0x40, 0x44, 0x48};
    for (int f = 0; f < 6; ++f) {
        if (cmd >= firsts[f] && cmd <= firsts[f] + 2)
            return {f + 1, cmd - firsts[f]};
    }
    return {};
}

QString FamilyText(const Family &f)
{
    static const char *const directions[] = {"GET", "SET", "RESP"};
    // Expects a family from FamilyOf with a non-zero number, so direction is 0..2; {2, 1} gives
    // "PDI_CMD_MODULE2_SET".
    return QStringLiteral("PDI_CMD_MODULE%1_%2").arg(f.number).arg(QLatin1String(directions[f.direction]));
}

QString Hex2(uint8_t v)
{
    // Pads to two digits and upper-cases, so 0x0A gives "0A".
    return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

namespace PdiDecoder {

QString DecodeAction(const QByteArray &body)
{
    const uint8_t cmd = At(body, 0);
    const uint8_t action = At(body, 2);
    QString name;
    // Command codes below 0x10 name actions 1..7 from the table; action 0 or one above 7 leaves
    // the name empty.
    if (cmd < 0x10) {
        static const char *const names[] = {"Firmware", "Status", "Config", "Info",
                                            "Clear errors", "Reset", "Identify"};
        if (action >= 1 && action <= 7)
            name = QLatin1String(names[action - 1]);
    } else if (cmd >= CmdWiFiGet && cmd <= CmdWiFiResp) {
        switch (action) {
        case 0x10: {
            // Byte 4 is the first number and byte 3 the second: bytes 3 = 5 and 4 = 2 give "2/5
            // active connections, ". A mode byte other than 0..2 leaves the text ending in ", ".
            name = QStringLiteral("Connection info - %1/%2 active connections, ")
                       .arg(At(body, 4))
                       .arg(At(body, 3));
            switch (At(body, 5)) {
            case 0: name += QStringLiteral("Access point"); break;
            case 1: name += QStringLiteral("Infrastructure"); break;
            case 2: name += QStringLiteral("WPS"); break;
            default: break;
            }
            break;
        }
        case 0x11: name = QStringLiteral("IP addresses"); break;
        case 0x12: name = QStringLiteral("Block broadcasts"); break;
        case 0x13: name = QStringLiteral("Send unlock"); break;
        case 0x14: name = QStringLiteral("Get/set unlock code"); break;
        default: break;
        }
    } else if (FamilyOf(cmd).number != 0) {
        // What these modules' actions mean is theirs; the byte itself is
        // what helps someone reading the trace.
        name = QStringLiteral("0x") + Hex2(action);
    }
    // The prefix is returned even when no name was found, so an unnamed action still reads "
    // Action: ".
    return QStringLiteral("  Action: ") + name;
}

QString CommandText(const QByteArray &body)
{
    const uint8_t cmd = At(body, 0);
    // Record commands give one letter with no action text, so a run of records prints as a run of
    // letters; the two quiet commands give an empty text.
    switch (cmd) {
    case CmdAllGet: return QStringLiteral("PDI_CMD_ALLGET") + DecodeAction(body);
    case CmdAllSet: return QStringLiteral("PDI_CMD_ALLSET") + DecodeAction(body);
    case CmdEngine: return QStringLiteral("e");
    case CmdTrain: return QStringLiteral("t");
    case CmdAcc: return QStringLiteral("a");
    case CmdBase: return QStringLiteral("b");
    case CmdRoute: return QStringLiteral("r");
    case CmdSwitch: return QStringLiteral("s");
    case CmdMemory: return QStringLiteral("m");
    case CmdTxvraxData: return QStringLiteral("PDI_CMD_TXVRAXDATA");
    case CmdQuiet1:
    case CmdQuiet2: return QString();
    case CmdWiFiGet: return QStringLiteral("PDI_CMD_WIFIGET") + DecodeAction(body);
    case CmdWiFiSet: return QStringLiteral("PDI_CMD_WIFISET") + DecodeAction(body);
    case CmdWiFiResp: return QStringLiteral("PDI_CMD_WIFIRESP") + DecodeAction(body);
    case CmdWiFiPing: return QStringLiteral("PDI_CMD_WIFIPING");
    case CmdKorvexDiag: return QStringLiteral("PDI_CMD_KORVEX_DIAG");
    default: break;
    }
    // Codes not listed in the switch are tried against the add-on families before being called
    // unknown.
    const Family f = FamilyOf(cmd);
    if (f.number != 0)
        return FamilyText(f) + DecodeAction(body);
    // The code goes through Hex2, so it always shows as two upper-case digits.
    return QStringLiteral("PDI command unknown (0x") + Hex2(cmd) + QLatin1Char(')');
}

QString DebugLine(const QByteArray &body)
{
    const QString t = CommandText(body);
    // Only texts of two or more characters end the line; one letter or an empty text is returned
    // bare, and the next packet's text continues on the same line.
    return t.size() > 1 ? t + QStringLiteral("\r\n") : t;
}

} // namespace PdiDecoder
