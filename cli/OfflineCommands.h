// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commands that need no base: show, engine-module --from, check.

#include "AppState.h"
#include "RecordMap.h"

#include <QString>
#include <vector>

class QTextStream;

class CommandTable;
class Host;

namespace IntelHex {
struct ReadResult;
}

void RegisterOfflineCommands(CommandTable &table);

// Reads a HEX file into the state's image the way a restore does: the image
// is erased first, the image length becomes the file's extent, and an abort
// or an unreadable file is told through the host as a critical message.
// `details` (optional) receives the reader's line and record counts.
// The message is one line: "cannot open PATH: reason", or "PATH, line N:"
// followed by the reader's abort text.
bool LoadHexImage(Host &host, const QString &path, AppState &state, IntelHex::ReadResult *details = nullptr);
QString HexReadFailure(const QString &path, const IntelHex::ReadResult &r);

// When engine record `engine` is not in use (neither in the engine list nor
// named), warns on stderr that a module compiled from it holds an empty
// engine; the module is still made, as the window makes it.
void WarnIfEngineUnused(QTextStream &err, const QString &prefix, const ImageBytes &image, int engine);

// "N bytes, k engines" and one line per engine of a compiled module (number,
// name, road number), as the engine-module commands report it.
void PrintModuleEngines(QTextStream &out, const ImageBytes &image, qint64 moduleSize, const std::vector<int> &engines);
