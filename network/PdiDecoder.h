// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The debug line of every packet the network link accepts: record and
// memory traffic as a running line of single letters ("e" per engine
// record, "m" per memory block), every other known command as a line with
// its PDI name and, where it has one, the name of its action. Pure text
// work; the link form appends the result to the debug panel.

#include <QByteArray>
#include <QString>

namespace PdiDecoder {

// "  Action: " followed by the name of the action byte (body byte 2) for
// this command; the name may be empty.
QString DecodeAction(const QByteArray &body);

// The command text of body byte 0 and, where the command has one, its
// action text.
QString CommandText(const QByteArray &body);

// What DecodePacket appends: the text followed by CR LF when it is longer
// than one character, else the text alone (a single letter, or nothing).
QString DebugLine(const QByteArray &body);

} // namespace PdiDecoder
